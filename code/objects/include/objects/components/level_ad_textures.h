// The level's textures as ad images replace them. A poster (a PNG file) becomes a texture of the billboard
// texture's own size and format, with one level, which the billboard texture takes; the billboard's own device
// texture is kept so that RestoreTexture puts it back. A poster that is no readable PNG, whose size differs from
// the billboard's, or that names no texture of the level is refused (said once per texture and reason) and the
// billboard keeps its own texture.
//
// The level's dictionary and the device are asked for on every use: they come and go with the level and the
// display. A kept texture whose dictionary went is let go without being put back.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/graphics_device.h"
#include "objects/components/ad_component.h"
#include "render/platform/tex_dict.h"

namespace Obj
{

// Where the level's textures are: the higher layer fills it.
class IAdTextureDictionary
{
public:
	virtual ~IAdTextureDictionary() = default;
	// The level's texture dictionary; null while none is loaded.
	virtual Vyn::CTexDict* LevelTextures() = 0;
	// The device the textures live on; null while there is none.
	virtual Host::IGraphicsDevice* Device() = 0;
};

class CLevelAdTextures final : public IAdTextures
{
public:
	explicit CLevelAdTextures(IAdTextureDictionary& source) : m_source(source) {}
	~CLevelAdTextures() override;
	CLevelAdTextures(const CLevelAdTextures&) = delete;
	CLevelAdTextures& operator=(const CLevelAdTextures&) = delete;

	bool ReplaceTexture(std::string_view name, std::span<const uint8_t> image) override;
	void RestoreTexture(std::string_view name) override;

private:
	// A billboard texture's own device texture (one reference of ours) while an ad replaces it.
	struct SKept
	{
		std::string name;
		Vyn::CTexDictRef dictionary;
		Host::TextureHandle own;
		uint32_t dataSize = 0;
	};

	bool Refuse(std::string_view name, const std::string& why);

	IAdTextureDictionary& m_source;
	std::vector<SKept> m_kept;
	// The device the kept references were taken on.
	Host::IGraphicsDevice* m_device = nullptr;
};

} // namespace Obj
