// The asset types that parse their data here: gap records, the animation header, checksum tables and compressed
// fonts. The first byte picks the type, the rest is the asset's data, created through an asset manager whose
// animation and font owners only record what they are given. Checks, for any input: nothing is read or written
// out of bounds (the sanitizers watch), a refused asset leaves nothing behind, and an accepted animation header
// only names offsets inside the data.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "assets/ass_man.h"
#include "assets/asset_parse.h"
#include "assets/asset_types.h"
#include "assets/null_services.h"
#include "fuzz_target.h"

namespace FuzzTarget_asset_types
{

namespace
{

struct CAnimation final : Ass::IAnimationAssets
{
	int object = 0;
	void* CreateFrameData(void*, uint32_t size, const Ass::SAnimHeader& header) override
	{
		for (int i = 0; i < Ass::SAnimHeader::kOffsetCount; ++i)
		{
			if (header.present[i] && header.offsets[i] >= size)
				std::abort();
		}
		return &object;
	}
	void DestroyFrameData(void*) override {}
	void* LoadSkeleton(void*, uint32_t, uint32_t) override { return nullptr; }
	void DeleteSkeleton(void*) override {}
};

struct CFonts final : Ass::IFontAssets
{
	int font = 0;
	void* LoadFontFromData(uint32_t, void*, uint32_t, uint32_t, bool, bool) override { return &font; }
	void UnloadFont(uint32_t) override {}
};

constexpr int kTypes[] = {Ass::AssetType::kGap, Ass::AssetType::kAnimation, Ass::AssetType::kCrcTable,
                          Ass::AssetType::kCompressedFont};

} // namespace

ZUB_FUZZ_TARGET(asset_types)
{
	if (size < 1)
		return 0;
	static CAnimation animation;
	static CFonts fonts;
	static const Ass::SAssetServices services{Ass::NullRenderAssets(),  animation,
	                                          Ass::NullPhysicsAssets(), fonts,
	                                          Ass::NullSoundAssets(),   Ass::NullNodeArrayAssets(),
	                                          Ass::ScriptVmAssets()};
	const int type = kTypes[data[0] % std::size(kTypes)];
	// The asset keeps pointers into its data: a copy of exactly the input's size, so reads past it are caught.
	std::vector<uint8_t> bytes(data + 1, data + size);
	const auto length = static_cast<uint32_t>(bytes.size());

	Ass::CAssMan manager(services);
	Ass::CAssetHandle handle = manager.CreateAssetFromBuffer(1, type, 0, bytes.data(), length);
	if (handle && type == Ass::AssetType::kCompressedFont)
	{
		std::vector<uint8_t> font(0x10000);
		static_cast<Ass::CCompressedFontAsset*>(handle.GetAsset())->Decompress(font.data(), font.size());
	}
	if (handle && type == Ass::AssetType::kCrcTable)
	{
		const auto* table = static_cast<const Ass::CCrcTable*>(handle.GetData());
		if (table->GetChecksums().size() != bytes.size() / 4)
			std::abort();
	}
	if (!handle && manager.CountAssets() != 0)
		std::abort();
	manager.UnloadAsset(handle);
	manager.ProcessDeadAssets();
	if (manager.CountAssets() != 0 || manager.GetLoadContextPool().CountInUse() != 0)
		std::abort();
	return 0;
}

} // namespace FuzzTarget_asset_types
