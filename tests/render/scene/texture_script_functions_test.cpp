// The texture, colour, textured-poly and vertex-colour script functions: the colour conversions on the script
// data's scales (a table), the texture functions over an asset manager whose image assets are textures of ours,
// their refusals, and the rows whose service this version lacks.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <limits>

#include <gtest/gtest.h>

#include "asset_fakes.h"
#include "core/crc.h"
#include "gel/scripting/loading/function_registry.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"
#include "gel/scripting/vm/script.h"
#include "log_capture.h"
#include "render/platform/texture.h"
#include "render/scene/texture_script_functions.h"

namespace TextureFunctionTests
{

using Crc::NameChecksum;
using F = Vyn::CTextureScriptFunctions;

// A calling script of one empty line whose parameters take the results.
struct Caller
{
	// The script functions write their results into this script's parameters, where ResultOf reads
	// them back. A failed SetScript is reported here, before a test can misread it as a missing
	// result.
	Caller() { EXPECT_TRUE(script.SetScript(NameChecksum("texture_test"), kTokens, nullptr, nullptr)); }
	static constexpr uint8_t kTokens[] = {1, 36};
	Script::CScript script;
};

// The callers hand the new array straight to AddArrayPointer and do not delete it themselves.
Script::CArray* Integers(std::vector<int32_t> values)
{
	auto* array = new Script::CArray;
	array->SetSizeAndType(static_cast<uint32_t>(values.size()), Script::ESymbolType::Integer);
	for (uint32_t i = 0; i < values.size(); ++i)
		array->SetInteger(i, values[i]);
	return array;
}

// An absent key gives an empty vector, so a refused conversion and an unwritten result look the
// same to a test. Elements are read with GetInteger, so this suits integer results.
std::vector<int32_t> ResultOf(Caller& caller, const char* key)
{
	Script::CArray* array = nullptr;
	std::vector<int32_t> values;
	if (caller.script.GetParams()->GetArray(NameChecksum(key), &array) && array != nullptr)
		for (uint32_t i = 0; i < array->GetSize(); ++i)
			values.push_back(array->GetInteger(i));
	return values;
}

TEST(TextureFunctions, ColoursConvertBetweenTheScriptScales)
{
	// `from` is both the parameter name and the choice of direction; the result is expected under
	// the other name.
	struct Case
	{
		const char* from;
		std::vector<int32_t> input;
		std::vector<int32_t> output;
	};
	// Full scale is 90 for saturation, 60 for value and 128 for a colour channel, with hue in
	// degrees. So {60, 90, 30} is yellow at half value: 30/60 x 128 = 64 in red and green.
	// Backwards, {128, 0, 64} has a spread of 128, so its hue is (0 - 64)/128 x 60 = -30, which
	// becomes 330.
	const Case cases[] = {
	    {"hsv", {0, 90, 60}, {128, 0, 0}},
	    {"hsv", {120, 90, 60}, {0, 128, 0}},
	    {"hsv", {240, 90, 60}, {0, 0, 128}},
	    {"hsv", {-120, 90, 60}, {0, 0, 128}},       // hue brought into 0..360
	    {"hsv", {60, 90, 30, 77}, {64, 64, 0, 77}}, // alpha copied
	    {"hsv", {0, 200, 600}, {128, 0, 0}},        // saturation and value at most 1
	    {"hsv", {INT32_MAX, 90, 60}, {0, 0, 128}},  // in one step from the integer limit
	    {"rgb", {0, 0, 0}, {0, 0, 0}},
	    {"rgb", {128, 128, 128}, {0, 0, 60}},
	    {"rgb", {128, 0, 0}, {0, 90, 60}},
	    {"rgb", {0, 128, 0, 5}, {120, 90, 60, 5}},
	    {"rgb", {0, 0, 128}, {240, 90, 60}},
	    {"rgb", {128, 0, 64}, {330, 90, 60}}, // a negative hue gets 360 added
	};
	// The conversions must work with no asset manager at all.
	Ass::CAssMan* const noAssets = nullptr;
	F functions(noAssets);
	for (const Case& c : cases)
	{
		const bool fromHsv = std::string(c.from) == "hsv";
		// A new caller for each row keeps one row's result from being read as the next one's.
		Caller caller;
		Script::CStruct params;
		params.AddArrayPointer(NameChecksum(c.from), Integers(c.input));
		EXPECT_TRUE(fromHsv ? functions.HSVtoRGB(&params, &caller.script)
		                    : functions.RGBtoHSV(&params, &caller.script));
		// Whole vectors are compared, so a three-number input must give three numbers back and a
		// four-number input four.
		EXPECT_EQ(ResultOf(caller, fromHsv ? "rgb" : "hsv"), c.output) << c.from << " " << c.input[0];
	}
}

// Float channels beyond the integer range are held at its ends, NaN taken as 0.
TEST(TextureFunctions, FloatChannelsOutsideTheIntegerRangeAreHeld)
{
	struct Case
	{
		float hue;
		std::vector<int32_t> rgb;
	};
	// 1e20 is held at INT32_MAX and so gives the same blue as that row of the integer table. NaN
	// becomes hue 0, red. For 120.5 the half is lost: kept, it would add about 0.5/60 x 128 = 1 to
	// blue.
	const Case cases[] = {
	    {1e20f, {0, 0, 128}},
	    {std::numeric_limits<float>::quiet_NaN(), {128, 0, 0}},
	    {120.5f, {0, 128, 0}},
	};
	Ass::CAssMan* const noAssets = nullptr;
	F functions(noAssets);
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.hue);
		Caller caller;
		// Built by hand because Integers makes integer arrays, and this test needs the float path.
		auto* array = new Script::CArray;
		array->SetSizeAndType(3, Script::ESymbolType::Float);
		array->SetFloat(0, c.hue);
		array->SetFloat(1, 90.0f);
		array->SetFloat(2, 60.0f);
		Script::CStruct params;
		params.AddArrayPointer(NameChecksum("hsv"), array);
		EXPECT_TRUE(functions.HSVtoRGB(&params, &caller.script));
		EXPECT_EQ(ResultOf(caller, "rgb"), c.rgb);
	}
}

TEST(TextureFunctions, ColourConversionsRefuseWhatIsNotThreeOrFourNumbers)
{
	Ass::CAssMan* const noAssets = nullptr;
	F functions(noAssets);
	Caller caller;
	Script::CStruct none;
	Script::CStruct two;
	two.AddArrayPointer(NameChecksum("hsv"), Integers({1, 2}));
	Script::CStruct names;
	// Three elements is an accepted length, so it is the Name type that must cause the refusal.
	// `two` is the opposite case: the right type but too short.
	auto* array = new Script::CArray;
	array->SetSizeAndType(3, Script::ESymbolType::Name);
	names.AddArrayPointer(NameChecksum("rgb"), array);
	LogTest::CLogCapture log;
	EXPECT_FALSE(functions.HSVtoRGB(&none, &caller.script));
	EXPECT_FALSE(functions.HSVtoRGB(&two, &caller.script));
	EXPECT_FALSE(functions.RGBtoHSV(&names, &caller.script));
	// Null parameters must be refused like an empty structure, not read.
	EXPECT_FALSE(functions.RGBtoHSV(nullptr, &caller.script));
	EXPECT_TRUE(log.Contains("HSVtoRGB: no hsv array")) << log.Text();
	EXPECT_TRUE(ResultOf(caller, "rgb").empty());
}

// A texture that records the texture it was given.
class CopyTexture final : public Vyn::CTexture
{
public:
	const uint32_t* GetSourcePixels() const override { return nullptr; }
	const uint32_t* GetPixels() const override { return nullptr; }
	uint32_t* GetPixelsForWrite() override { return nullptr; }
	// Keeps the address and copies no pixels, so a test can check which texture was the source and
	// which the destination.
	bool CopyTextureFrom(CTexture& other) override
	{
		copiedFrom = &other;
		return true;
	}
	CTexture* copiedFrom = nullptr;
};

// Render assets whose images are the textures queued, in order.
struct TextureRender final : Ass::IRenderAssets
{
	// The image data is ignored. Each call appends a texture, so an index into `textures` is the
	// order in which the assets were created.
	void* CreateImage(void*, uint32_t, uint32_t) override
	{
		textures.push_back(std::make_unique<CopyTexture>());
		return textures.back().get();
	}
	// The texture stays in `textures` after its release, so pointers taken from there hold until
	// the rig goes.
	void ReleaseImage(void*) override { ++released; }
	void* CreateTexDict(uint32_t, void*, uint32_t, bool, bool, bool) override { return nullptr; }
	void ReleaseTexDict(void*) override {}
	void* LoadScene(uint32_t, void*, uint32_t, std::span<void* const>, const Ass::SSceneOptions&) override
	{
		return nullptr;
	}
	void UnloadScene(void*) override {}
	void SetSceneActive(void*, bool) override {}
	void AddSceneCollision(void*, void*, uint32_t, bool) override {}
	void* LoadMesh(uint32_t, void*, uint32_t, std::span<void* const>) override { return nullptr; }
	void UnloadMesh(void*) override {}
	void SetMeshSceneActive(void*, bool) override {}
	void AddMeshCollision(void*, void*, uint32_t) override {}
	uint64_t GetPresentCount() override { return 0; }

	std::vector<std::unique_ptr<CopyTexture>> textures;
	int released = 0;
};

// An asset manager whose image assets are textures, with two loaded: "title.img" and "back".
struct AssetRig : AssetTest::SManagerRig
{
	AssetRig()
	{
		// The fake must be in place before MakeManager, because the images created below have to
		// come from it.
		m_renderOwner = &render;
		MakeManager();
		assets = &Manager();
		// This order is relied on later: "title.img" becomes textures[0] and "back" textures[1].
		EXPECT_FALSE(
		    Manager().CreateAssetFromBuffer(kTitle, Ass::AssetType::kImage, 0, bytes, sizeof(bytes)).IsEmpty());
		EXPECT_FALSE(Manager().CreateAssetFromBuffer(kBack, Ass::AssetType::kImage, 0, bytes, sizeof(bytes)).IsEmpty());
	}
	// The manager belongs to the base class, which is destroyed after this class's members.
	// Without the reset it would outlive `render` and `bytes`, which it was given to work with.
	~AssetRig() { m_manager.reset(); }

	// The checksum of the bare file name, which is what a full path has to be reduced to before
	// the lookup.
	static inline const uint32_t kTitle = Crc::GenerateChecksumValue("title.img");
	static inline const uint32_t kBack = NameChecksum("back");
	TextureRender render;
	alignas(16) uint8_t bytes[64] = {};
	Ass::CAssMan* assets = nullptr;
	// Constructed while `assets` is still null; the constructor body fills the pointer in
	// afterwards. The tests therefore depend on `functions` reading the variable itself at call
	// time, so `assets` must stay declared before it and live as long.
	F functions{assets};
	Caller caller;
};

TEST(TextureFunctions, TexturesAreFoundByTheFilePartOfTheirPath)
{
	AssetRig rig;
	ASSERT_EQ(rig.render.textures.size(), 2u);
	struct Case
	{
		const char* path;
		bool loaded;
	};
	// The two mixed paths end in different separators, a backslash in one and a slash in the
	// other. Cutting at just one kind would leave "menus\title.img" or "art/title.img" and miss
	// the asset.
	const Case cases[] = {{"title.img", true}, {"ui/menus\\title.img", true}, {"c:\\art/title.img", true}};
	for (const Case& c : cases)
	{
		Script::CStruct params;
		// The path is passed under name 0, unlike the lookups below, which use the name "id".
		params.AddString(0, c.path);
		EXPECT_EQ(rig.functions.LoadTexture(&params, &rig.caller.script), c.loaded) << c.path;
	}

	Script::CStruct id;
	id.AddChecksum(NameChecksum("id"), AssetRig::kBack);
	EXPECT_TRUE(rig.functions.IsTextureLoaded(&id, &rig.caller.script));
	Script::CStruct unknown;
	unknown.AddChecksum(NameChecksum("id"), NameChecksum("nothing"));
	EXPECT_FALSE(rig.functions.IsTextureLoaded(&unknown, &rig.caller.script));

	// Unloading by path, then by name.
	Script::CStruct byPath;
	// This path differs from the ones loaded above, since the directory plays no part in finding
	// the asset.
	byPath.AddString(0, "menus/title.img");
	EXPECT_TRUE(rig.functions.UnloadTexture(&byPath, &rig.caller.script));
	Script::CStruct byName;
	byName.AddChecksum(0, AssetRig::kBack);
	EXPECT_TRUE(rig.functions.UnloadTexture(&byName, &rig.caller.script));
	EXPECT_FALSE(rig.functions.IsTextureLoaded(&id, &rig.caller.script));
	// Asked of the manager directly, so the check does not lean on the script functions under
	// test.
	EXPECT_FALSE(rig.Manager().IsAssetLoaded(AssetRig::kTitle));
}

TEST(TextureFunctions, ReplaceTextureGivesTheDestinationTheSourcesImage)
{
	AssetRig rig;
	Script::CStruct params;
	params.AddChecksum(NameChecksum("src"), AssetRig::kTitle);
	params.AddChecksum(NameChecksum("dest"), AssetRig::kBack);
	EXPECT_TRUE(rig.functions.ReplaceTexture(&params, &rig.caller.script));
	// Pins the direction: the destination's texture is told to copy from the source's, not the
	// other way round.
	EXPECT_EQ(rig.render.textures[1]->copiedFrom, rig.render.textures[0].get());

	// The source exists here, so the refusal must come from the unknown destination.
	Script::CStruct missing;
	missing.AddChecksum(NameChecksum("src"), AssetRig::kTitle);
	missing.AddChecksum(NameChecksum("dest"), NameChecksum("nothing"));
	EXPECT_FALSE(rig.functions.ReplaceTexture(&missing, &rig.caller.script));
}

TEST(TextureFunctions, RefusalsAndMissingServices)
{
	struct Case
	{
		bool (F::*function)(Script::CStruct*, Script::CScript*);
		const char* said;
	};
	const Case cases[] = {
	    {&F::LoadTexture, "LoadTexture: no texture path given"},
	    {&F::UnloadTexture, "UnloadTexture: no texture path or name given"},
	    {&F::IsTextureLoaded, "IsTextureLoaded: no id given"},
	    {&F::ReplaceTexture, "ReplaceTexture: no src given"},
	    {&F::SpawnPoly, "SpawnPoly: no pos, or start_pos and end_pos given"},
	    {&F::PreAllocTextureSplat, "texture splats: not started"},
	    {&F::KillTextureSplats, "texture splats: not started"},
	    {&F::CompressVC, "CompressVC: no target given"},
	    {&F::NudgeVC, "NudgeVC: no percent given"},
	};
	AssetRig rig;
	// A missing service is said once, whichever function finds it missing first.
	LogTest::CLogCapture said;
	// Both splat rows expect the same text, which is logged once. The capture therefore spans the
	// whole loop; one made per row would be empty of it for the second.
	for (const Case& c : cases)
	{
		Script::CStruct empty;
		EXPECT_FALSE((rig.functions.*c.function)(&empty, &rig.caller.script)) << c.said;
		EXPECT_TRUE(said.Contains(c.said)) << said.Text();
	}
	// Null parameters are accepted here, unlike in the colour conversions.
	EXPECT_TRUE(rig.functions.DumpTextures(nullptr, &rig.caller.script));

	// Before the asset manager exists the texture functions say so.
	Ass::CAssMan* const noAssets = nullptr;
	F early(noAssets);
	Script::CStruct params;
	params.AddString(0, "title.img");
	LogTest::CLogCapture log;
	EXPECT_FALSE(early.LoadTexture(&params, &rig.caller.script));
	EXPECT_TRUE(log.Contains("asset manager: not started")) << log.Text();
}

TEST(TextureFunctions, RowsRegisterAndNameTheServicesTheyWaitFor)
{
	Ass::CAssMan* const noAssets = nullptr;
	F functions(noAssets);
	Script::CFunctionRegistry registry;
	EXPECT_TRUE(registry.AddScriptFunctions(F::Rows(), functions));
	// The count removed must equal the table's size, which shows that every row was registered
	// under this object's address.
	EXPECT_EQ(registry.RemoveOwner(&functions), F::Rows().size());
	for (const Script::SFunctionRow& row : F::Rows())
	{
		const std::string name = row.name;
		// Putting a service name in any row's `needs` fails this test, and the message gives the
		// row.
		EXPECT_EQ(row.needs, nullptr) << name;
	}
}

} // namespace TextureFunctionTests
