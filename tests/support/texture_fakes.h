// Textures and texture assets for the suites that give sprites and materials an image without a device: a texture of
// a size whose record holds that size, and an asset of a type whose data is a texture.
#pragma once

#include <cstdint>

#include "assets/asset.h"
#include "render/platform/texture.h"
#include "render/platform/texture_record.h"

namespace TestSupport
{

class CSizedTexture final : public Vyn::CTexture
{
public:
	CSizedTexture(uint32_t width, uint32_t height) : m_width(width), m_height(height)
	{
		record.width = record.storedWidth = static_cast<uint16_t>(width);
		record.height = record.storedHeight = static_cast<uint16_t>(height);
	}
	const uint32_t* GetSourcePixels() const override { return nullptr; }
	const uint32_t* GetPixels() const override { return nullptr; }
	uint32_t* GetPixelsForWrite() override { return nullptr; }
	uint32_t GetWidth() const override { return m_width; }
	uint32_t GetHeight() const override { return m_height; }
	VynXenon::sTexture* GetRecord() override { return &record; }

	VynXenon::sTexture record;

private:
	uint32_t m_width;
	uint32_t m_height;
};

class CTextureAsset final : public Ass::CAsset
{
public:
	explicit CTextureAsset(Vyn::CTexture& texture, int type = Ass::AssetType::kImage) : m_type(type)
	{
		SetData(&texture);
	}
	int GetType() const override { return m_type; }

private:
	int m_type;
};

} // namespace TestSupport
