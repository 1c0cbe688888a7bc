// The texture owner: the global dictionary, dictionaries loaded by name, overrides.
#include "render/scene/texture_system.h"

#include <algorithm>

#include "core/crc.h"

namespace Vyn
{

namespace TextureSystemDetail
{
namespace
{

// Works on a copy, so the caller's services keep their own watch.
STextureServices Watched(const STextureServices& services, ITextureWatch& watch)
{
	STextureServices watched = services;
	watched.watch = &watch;
	return watched;
}

} // namespace
} // namespace TextureSystemDetail

// The watch in m_services points at m_overrides, and CreateTexDict reads m_services, so m_services
// must be initialised before m_global.
CTextureSystem::CTextureSystem(const STextureServices& services, IOverrideSources& overrideSources)
    : m_overrides(overrideSources), m_services(TextureSystemDetail::Watched(services, m_overrides)),
      m_global(CreateTexDict(Crc::NameChecksum("global")))
{
}

CTextureSystem::~CTextureSystem() = default;

std::unique_ptr<CXboxTexDict> CTextureSystem::CreateTexDict(uint32_t name)
{
	return std::make_unique<CXboxTexDict>(name, m_services);
}

// Each successful call takes one reference that UnloadTexDict gives back. A name already loaded
// returns the same dictionary without reading the file. On failure nothing is listed and null is
// returned.
CXboxTexDict* CTextureSystem::LoadTexDict(const char* name, std::string* error)
{
	const uint32_t checksum = Crc::NameChecksum(name);
	for (SLoaded& loaded : m_loaded)
	{
		if (loaded.name == checksum)
		{
			loaded.dictionary->AddRef();
			return loaded.dictionary.get();
		}
	}
	const std::string file = std::string(name) + "." + m_services.suffix;
	std::unique_ptr<CXboxTexDict> dictionary = CXboxTexDict::CreateFromFile(m_services, file.c_str(), error);
	if (dictionary == nullptr)
		return nullptr;
	// Taken before the move below, which leaves the local pointer empty.
	CXboxTexDict* made = dictionary.get();
	m_loaded.push_back({checksum, std::move(dictionary)});
	return made;
}

CXboxTexDict* CTextureSystem::FindTexDict(uint32_t name) const
{
	for (const SLoaded& loaded : m_loaded)
	{
		if (loaded.name == name)
			return loaded.dictionary.get();
	}
	return nullptr;
}

bool CTextureSystem::UnloadTexDict(uint32_t name)
{
	const auto found =
	    std::find_if(m_loaded.begin(), m_loaded.end(), [&](const SLoaded& loaded) { return loaded.name == name; });
	if (found == m_loaded.end())
		return false;
	// While Release returns false the dictionary stays listed, and the call still reports success.
	// False from this method means the name is not loaded.
	if (!found->dictionary->Release())
		return true;
	m_loaded.erase(found);
	return true;
}

// The global dictionary comes first, then the loaded ones in load order, so the earliest match
// hides later textures with the same checksum.
CTexture* CTextureSystem::FindTexture(uint32_t checksum) const
{
	if (CTexture* texture = m_global->FindTexture(checksum))
		return texture;
	for (const SLoaded& loaded : m_loaded)
	{
		if (CTexture* texture = loaded.dictionary->FindTexture(checksum))
			return texture;
	}
	return nullptr;
}

} // namespace Vyn
