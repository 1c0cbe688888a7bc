/*
 * Swaps a named texture of the loaded level for a poster image and later puts the level's own
 * texture back. ReplaceTexture decodes and checks the image, uploads it as a new device texture
 * and hands that to the dictionary; a failure on the way ends in Refuse, and the billboard keeps
 * its picture. m_kept holds one referenced entry per replaced name, which RestoreTexture or the
 * destructor releases through m_device.
 */
#include "objects/components/level_ad_textures.h"

#include <algorithm>

#include "core/log_once.h"
#include "host/png_image.h"
#include "render/platform/texture.h"
#include "render/platform/texture_record.h"

namespace Obj
{

CLevelAdTextures::~CLevelAdTextures()
{
	// The kept textures are let go; the dictionaries that outlive us keep showing the ads.
	for (SKept& kept : m_kept)
		m_device->Release(kept.own);
}

// Returns false so that a failing check can log and leave ReplaceTexture in one statement. The
// reason is part of the log key, so one texture can still report different reasons.
bool CLevelAdTextures::Refuse(std::string_view name, const std::string& why)
{
	Core::LogOnce(Core::LogChannel::Object, "ad texture " + std::string(name) + " " + why, Core::LogLevel::Warning,
	              "advertising: the level's texture \"%.*s\" keeps its own picture: %s", static_cast<int>(name.size()),
	              name.data(), why.c_str());
	return false;
}

bool CLevelAdTextures::ReplaceTexture(std::string_view name, std::span<const uint8_t> image)
{
	Vyn::CTexDict* dictionary = m_source.LevelTextures();
	Host::IGraphicsDevice* device = m_source.Device();
	if (dictionary == nullptr || device == nullptr)
		return Refuse(name, "no level textures are loaded");
	Vyn::CTexture* billboard = dictionary->FindTextureByName(name);
	VynXenon::sTexture* record = billboard != nullptr ? billboard->GetRecord() : nullptr;
	if (record == nullptr || !record->texture)
		return Refuse(name, "the level has no such texture");
	const Host::TextureDesc own = device->GetTextureDesc(record->texture);

	uint32_t width = 0;
	uint32_t height = 0;
	std::vector<uint8_t> rgba;
	std::string error;
	if (!Host::DecodePng(image, width, height, rgba, error))
		return Refuse(name, "the poster is no readable PNG (" + error + ")");
	// Nothing here scales, so the size must match exactly: a 256 x 128 poster is refused for a 512
	// x 256 texture.
	if (width != own.width || height != own.height)
		return Refuse(name, "the poster is " + std::to_string(width) + " x " + std::to_string(height) +
		                        ", the texture " + std::to_string(own.width) + " x " + std::to_string(own.height));

	std::vector<uint32_t> pixels(size_t{width} * height);
	for (size_t i = 0; i < pixels.size(); ++i)
	{
		// The decoder gives bytes in R, G, B, A order; the word has alpha on top. Opaque red, 255,
		// 0, 0, 255, becomes 0xFFFF0000.
		const uint8_t* p = &rgba[i * 4];
		pixels[i] = (uint32_t{p[3]} << 24) | (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
	}
	Host::TextureDesc desc;
	desc.width = width;
	desc.height = height;
	desc.format = own.format;
	const Host::TextureHandle poster = device->CreateTexture(desc);
	if (!poster || !VynXenon::WriteTopLevelPixels(*device, poster, pixels))
	{
		if (poster)
			device->Release(poster);
		return Refuse(name, "the device refused the poster's texture");
	}

	// The billboard's own texture is kept the first time an ad replaces it.
	const bool keptAlready = std::ranges::any_of(m_kept, [&](const SKept& kept) { return kept.name == name; });
	const Host::TextureHandle ownTexture = record->texture;
	const uint32_t ownSize = record->dataSize;
	// The reference is taken before the swap changes what the record points to. For a second ad
	// under the same name the record already shows the first poster, so the entry kept earlier
	// must stay as it is.
	if (!keptAlready)
		device->AddRef(ownTexture);
	const bool replaced = dictionary->ApplyToTexture(name, poster, static_cast<uint32_t>(image.size()));
	// The billboard holds its own reference to the poster now.
	device->Release(poster);
	if (!replaced)
	{
		if (!keptAlready)
			device->Release(ownTexture);
		return Refuse(name, "the texture would not take the poster");
	}
	if (!keptAlready)
		m_kept.push_back({std::string(name), dictionary->GetRef(), ownTexture, ownSize});
	m_device = device;
	return true;
}

void CLevelAdTextures::RestoreTexture(std::string_view name)
{
	const auto kept = std::ranges::find_if(m_kept, [&](const SKept& k) { return k.name == name; });
	if (kept == m_kept.end())
		return;
	// With no dictionary left to take the texture back, only our reference is released.
	if (Vyn::CTexDict* dictionary = kept->dictionary.Get())
		dictionary->ApplyToTexture(name, kept->own, kept->dataSize);
	m_device->Release(kept->own);
	m_kept.erase(kept);
}

} // namespace Obj
