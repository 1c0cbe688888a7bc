// Vyn::CTextureAssets: the render side of the image and texture-dictionary assets, over the texture owner
// (CTextureSystem); every other kind of render asset goes on to `others`.
//
// A texture-dictionary asset's bytes become a platform dictionary named by the asset's name
// (CXboxTexDict::CreateFromImage); the image stays the asset's, which releases the dictionary before it frees the
// bytes. Release drops one reference and the last one deletes the dictionary. The three option bytes the asset
// passes along change nothing in how a dictionary is built here. An image asset's bytes (one texture record and
// its data) become one texture named by the asset's name, with the keep flag, held in this owner's own image
// dictionary until it is released.
//
// Refused bytes (a truncated or corrupt dictionary or image) make nothing: null is returned and the log says
// which asset and why. The dictionaries and images made here tell the texture owner's overrides of every texture
// they delete, so this object must go before the texture owner does.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "assets/asset_services.h"
#include "assets/chained_render_assets.h"
#include "render/platform/tex_dict.h"
#include "render/scene/texture_system.h"

namespace Vyn
{

class CTextureAssets final : public Ass::CChainedRenderAssets
{
public:
	CTextureAssets(CTextureSystem& textures, Ass::IRenderAssets& others);
	~CTextureAssets() override;
	CTextureAssets(const CTextureAssets&) = delete;
	CTextureAssets& operator=(const CTextureAssets&) = delete;

	bool HasLoader(const char* typeName) override;
	void* CreateImage(void* data, uint32_t size, uint32_t name) override;
	void ReleaseImage(void* image) override;
	void* CreateTexDict(uint32_t name, void* data, uint32_t size, bool optionD, bool optionE, bool optionF) override;
	void ReleaseTexDict(void* texDict) override;

	// The dictionaries the assets made that are still alive, in the order they were made.
	size_t GetDictionaryCount() const { return m_dictionaries.size(); }
	size_t GetImageCount() const { return m_images->GetTextureCount(); }

private:
	CTextureSystem& m_textures;
	std::unique_ptr<CXboxTexDict> m_images;
	std::vector<std::unique_ptr<CXboxTexDict>> m_dictionaries;
};

} // namespace Vyn
