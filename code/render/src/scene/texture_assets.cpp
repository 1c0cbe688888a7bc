// The render side of the image and texture-dictionary assets.
#include "render/scene/texture_assets.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "core/crc.h"
#include "core/log.h"

namespace Vyn
{

// Makes textures and texture dictionaries from asset bytes and takes them back on release, as one
// link in a chain of asset handlers. Images go into a single dictionary created with the object,
// while texture dictionaries are kept in a list of their own. The create methods hand out plain
// pointers to objects that stay owned here, so each must come back through the matching release
// method.
CTextureAssets::CTextureAssets(CTextureSystem& textures, Ass::IRenderAssets& others)
    : Ass::CChainedRenderAssets(others), m_textures(textures),
      m_images(textures.CreateTexDict(Crc::NameChecksum("image assets")))
{
}

// The dictionaries go before the image dictionary and both before the texture owner (they tell its overrides).
CTextureAssets::~CTextureAssets() = default;

bool CTextureAssets::HasLoader(const char* typeName)
{
	// The rest of the chain is asked only for type names not handled here.
	return std::strcmp(typeName, "Image") == 0 || std::strcmp(typeName, "TexDict") == 0 || m_others.HasLoader(typeName);
}

void* CTextureAssets::CreateImage(void* data, uint32_t size, uint32_t name)
{
	if (data == nullptr)
		return nullptr;
	CTexture* texture =
	    m_images->AddImageTexture(std::span<const uint8_t>(static_cast<const uint8_t*>(data), size), name, true);
	if (texture == nullptr)
		Core::Log(Core::LogChannel::Assets, Core::LogLevel::Error,
		          "image asset 0x%08x: the image (%u bytes) is not a texture record with its data", name, size);
	return texture;
}

void CTextureAssets::ReleaseImage(void* image)
{
	// Null is accepted because CreateImage returns it when it fails.
	if (image != nullptr)
		m_images->RemoveTexture(static_cast<CTexture*>(image));
}

void* CTextureAssets::CreateTexDict(uint32_t name, void* data, uint32_t size, bool, bool, bool)
{
	if (data == nullptr)
		return nullptr;
	std::string error;
	std::unique_ptr<CXboxTexDict> dictionary = CXboxTexDict::CreateFromImage(
	    m_textures.GetServices(), name, std::span<const uint8_t>(static_cast<const uint8_t*>(data), size), &error);
	if (dictionary == nullptr)
	{
		Core::Log(Core::LogChannel::Assets, Core::LogLevel::Error, "texture dictionary asset 0x%08x refused: %s", name,
		          error.c_str());
		return nullptr;
	}
	m_dictionaries.push_back(std::move(dictionary));
	// The pointer is to the dictionary itself, not to the list's element, so it stays good when
	// the list grows.
	return m_dictionaries.back().get();
}

void CTextureAssets::ReleaseTexDict(void* texDict)
{
	const auto found = std::find_if(m_dictionaries.begin(), m_dictionaries.end(),
	                                [&](const std::unique_ptr<CXboxTexDict>& held) { return held.get() == texDict; });
	// A dictionary this owner did not make (or one already gone) is left alone.
	if (found == m_dictionaries.end())
		return;
	// The entry goes only when Release returns true. Otherwise it stays in the list, and a later
	// call with the same pointer finds it again.
	if ((*found)->Release())
		m_dictionaries.erase(found);
}

} // namespace Vyn
