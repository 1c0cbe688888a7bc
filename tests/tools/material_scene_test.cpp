/*
 * Checks the path from a text description of materials to a scene file and back through the
 * engine's scene reader. A description is parsed into entries, the entries are built into a file
 * against a material library, and the file is read with the same library supplying the effects,
 * after which each material's technique, texture and parameters are compared. A small library made
 * in memory serves the tests of the tool itself, including the descriptions it must refuse. The
 * last two tests read the library and scenes that the data build made.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "core/crc.h"
#include "material_library_writer.h"
#include "material_scene.h"
#include "render/core/material_library.h"
#include "render/platform/material.h"
#include "render/scene/draw_2d_whammy.h"
#include "render/scene/scene_file.h"
#include "render/scene/sprite.h"
#include "render/screen_fx/light_volume_pass.h"

namespace MaterialSceneTest
{
namespace
{

// A library with the whammy bar's effect: its name parameter and player parameter known only by their checksums
// (pixel block), a width in the vertex block, and a glow with a default.
std::unique_ptr<Vyn::CMaterialLibrary> WhammyLibrary(Vyn::CShaderCacheEntries& shaders)
{
	Tools::SMatPass pass;
	pass.name = "P0";
	// Builds one parameter record; `first` and `count` are in registers of four floats each.
	const auto param = [](const char* name, uint32_t flags, uint32_t first, uint32_t count)
	{
		Tools::SMatShaderParam made;
		made.name = name;
		made.flags = flags;
		made.firstRegister = first;
		made.registerCount = count;
		return made;
	};
	// The two pixel parameters sit side by side: the name takes registers 0 to 15 and the player
	// takes register 16. The width's register 1 does not clash with the name, because it belongs
	// to the vertex block.
	pass.shaderParams = {param("0x7bdb9fe1", 2, 0, 16), param("0xe37030e5", 2, 16, 1), param("g_Width", 1, 1, 1)};
	Tools::SMatTechnique technique;
	technique.name = "WhammyBar";
	technique.passes = {pass};
	Tools::SMatTechnique other;
	other.name = "WhammyBar_Glow";
	other.passes = {pass};
	Tools::SMatEffect effect;
	effect.name = "WhammyBar_UI";
	// The glow technique is listed first, so WhammyBar has to be found by its name and not by
	// being the first technique of the effect.
	effect.techniques = {other, technique};
	std::string error;
	auto library = Vyn::CMaterialLibrary::Load(Tools::WriteMaterialLibrary({effect}), true, shaders, error);
	// A failed load is only recorded here and null is returned, so each test asserts the pointer
	// before using it.
	EXPECT_NE(library, nullptr) << error;
	return library;
}

// Lets the scene reader find effects in a material library by passing the checksum straight on. It
// keeps only a reference, so the library must outlive it.
class CLibraryEffects final : public VynXenon::IMaterialEffects
{
public:
	explicit CLibraryEffects(const Vyn::CMaterialLibrary& library) : m_library(library) {}
	const Vyn::CEffect* FindEffectByChecksum(uint32_t checksum) override
	{
		return m_library.FindEffectByChecksum(checksum);
	}

private:
	const Vyn::CMaterialLibrary& m_library;
};

TEST(MaterialScene, ParameterNamesWrittenAsChecksumsAreKeptAsTheyStand)
{
	// The form is 0x or 0X followed by exactly eight hex digits. The names further down each miss
	// it by one rule: no prefix, seven digits, nine digits, or letters that are not hex.
	EXPECT_EQ(Tools::MaterialParamChecksum("0x7bdb9fe1"), 0x7bdb9fe1u);
	EXPECT_EQ(Tools::MaterialParamChecksum("0X7BDB9FE1"), 0x7bdb9fe1u);
	// Anything else is a name, hashed.
	for (const char* name : {"g_Width", "0x7bdb9fe", "0x7bdb9fe1a", "0x7bdb9fgg"})
		EXPECT_EQ(Tools::MaterialParamChecksum(name), Crc::NameChecksum(name)) << name;

	Vyn::CShaderCacheEntries shaders;
	const auto library = WhammyLibrary(shaders);
	ASSERT_NE(library, nullptr);
	const Vyn::CEffect* effect = library->FindEffect("WhammyBar_UI");
	ASSERT_NE(effect, nullptr);
	const auto technique = static_cast<uint32_t>(effect->FindTechnique("WhammyBar"));
	// The library was written with hex strings, while these lookups use the engine's constants, so
	// they succeed only if both stand for the same checksums.
	EXPECT_NE(effect->FindParameter(Vyn::kSpriteMaterialName, technique), nullptr);
	EXPECT_NE(effect->FindParameter(VynXenon::kWhammyPlayerParam, technique), nullptr);
	EXPECT_NE(effect->FindParameter(Crc::NameChecksum("g_Width"), technique), nullptr);
}

TEST(MaterialScene, TheWrittenSceneHoldsEachMaterialWithItsNameAndPlayer)
{
	Vyn::CShaderCacheEntries shaders;
	const auto library = WhammyLibrary(shaders);
	ASSERT_NE(library, nullptr);
	// The first material leaves out the width and the second leaves out the player, so the test
	// also covers parameters that a description does not set. The second one writes its material
	// and texture names as checksums.
	const std::string description = R"(# two sustain bars
material sustain_green
effect WhammyBar_UI WhammyBar
texture sustain_green
text 0x7bdb9fe1 WhammyBar green   # a comment
value 0xe37030e5 1
material 0x5ad0dead
effect WhammyBar_UI WhammyBar
texture 0x12345678
text 0x7bdb9fe1 WhammyBar_dead
value g_Width 2.5 0 0 1
)";
	std::vector<SceneTool::SMaterialEntry> entries;
	std::string error;
	// Parsing needs no library; effect, technique and parameter names are resolved in the build
	// step that follows, which is given one.
	ASSERT_TRUE(SceneTool::ReadMaterialDescription(description, entries, error)) << error;
	std::vector<uint8_t> file;
	ASSERT_TRUE(SceneTool::BuildMaterialScene(entries, *library, file, error)) << error;

	CLibraryEffects effects(*library);
	VynXenon::CMaterialSection materials;
	VynXenon::SSceneImage image;
	Core::SImageError readError;
	ASSERT_TRUE(VynXenon::ReadSceneImage(file, {}, effects, materials, image, readError)) << readError.Describe();
	// The file carries materials alone, and the reader must accept it without any geometry.
	EXPECT_TRUE(image.sectors.empty());
	EXPECT_TRUE(image.meshes.empty());
	ASSERT_EQ(materials.GetCount(), 2u);

	struct SExpected
	{
		uint32_t material; // a name written as a checksum is kept as it stands
		const char* name;
		float player;
		float width;
		uint32_t texture;
	};
	// Parameters a description leaves out are expected as zero: the width of the first material
	// and the player of the second.
	const SExpected expected[] = {
	    {Crc::NameChecksum("sustain_green"), "WhammyBar green", 1.0f, 0.0f, Crc::NameChecksum("sustain_green")},
	    {0x5ad0deadu, "WhammyBar_dead", 0.0f, 2.5f, 0x12345678}};
	for (const SExpected& row : expected)
	{
		const VynXenon::sMaterial* material = materials.FindMaterial(row.material);
		ASSERT_NE(material, nullptr) << row.material;
		EXPECT_EQ(material->effect, library->FindEffect("WhammyBar_UI")) << row.material;
		EXPECT_EQ(material->technique, material->effect->FindTechnique("WhammyBar")) << row.material;
		ASSERT_EQ(material->pixelTextureCount, 1u) << row.material;
		EXPECT_EQ(material->pixelTextureNames[0], row.texture) << row.material;

		// The name's 16 registers of four floats make 64 floats, or 256 bytes. The text is packed
		// into those bytes, which is why it is compared as a C string below.
		float name[64] = {};
		ASSERT_TRUE(material->GetParam(Vyn::kSpriteMaterialName, name)) << row.material;
		EXPECT_STREQ(reinterpret_cast<const char*>(name), row.name);
		float player[4] = {};
		ASSERT_TRUE(material->GetParam(VynXenon::kWhammyPlayerParam, player)) << row.material;
		EXPECT_EQ(player[0], row.player) << row.material;
		float width[4] = {};
		ASSERT_TRUE(material->GetParam(Crc::NameChecksum("g_Width"), width)) << row.material;
		// Only the first of the register's four floats is compared, so the 0 0 1 that follows 2.5
		// in the description is not checked.
		EXPECT_EQ(width[0], row.width) << row.material;
	}
}

TEST(MaterialScene, DescriptionsThatBreakARuleAreRefusedWithAMessage)
{
	Vyn::CShaderCacheEntries shaders;
	const auto library = WhammyLibrary(shaders);
	ASSERT_NE(library, nullptr);
	struct SCase
	{
		const char* description;
		const char* message;
	};
	const std::string longName(256, 'W'); // 16 registers hold 255 characters and a zero
	// With 256 characters the text is one longer than the registers can hold together with its
	// closing zero.
	const std::string tooLong = "material a\neffect WhammyBar_UI WhammyBar\ntext 0x7bdb9fe1 " + longName + "\n";
	// Each message is a part of the expected error text, not the whole of it. The case with five
	// numbers goes one past the four that a register holds.
	const SCase cases[] = {
	    {"effect WhammyBar_UI WhammyBar\n", "before the first material"},
	    {"material a\nvalue g_Width one\n", "\"one\" is not a number"},
	    {"material a\nvalue g_Width 1 2 3 4 5\n", "cannot read"},
	    {"material a\n", "names no effect"},
	    {"material a\neffect Nothing WhammyBar\n", "no effect \"Nothing\""},
	    {"material a\neffect WhammyBar_UI Nothing\n", "no technique \"Nothing\""},
	    {"material a\neffect WhammyBar_UI WhammyBar\nvalue g_Other 1\n", "no parameter \"g_Other\""},
	    {tooLong.c_str(), "does not fit"},
	};
	for (const SCase& row : cases)
	{
		std::vector<SceneTool::SMaterialEntry> entries;
		std::vector<uint8_t> file;
		std::string error;
		// The build runs only if the parse succeeded, so either stage may refuse the description,
		// and `error` holds the message of the one that did.
		EXPECT_FALSE(SceneTool::ReadMaterialDescription(row.description, entries, error) &&
		             SceneTool::BuildMaterialScene(entries, *library, file, error))
		    << row.description;
		EXPECT_NE(error.find(row.message), std::string::npos) << row.description << ": " << error;
		// A refused description must leave no partly written file behind.
		EXPECT_TRUE(file.empty()) << row.description;
	}
}

// The path is relative to the data folder and may climb out of it with "..", as the scene files
// below do. A file that can't be opened is a recorded failure and gives empty bytes.
std::vector<uint8_t> ReadBuilt(const std::string& path)
{
	std::ifstream file(std::string(ZUB_DATA_DIR) + "/" + path, std::ios::binary);
	EXPECT_TRUE(file.good()) << path;
	return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Our sustain bars as the data build made them: every material the highway's looks name draws the whammy strip of
// its own bar image for player 1.
TEST(MaterialScene, TheBuiltSustainMaterialsDrawTheWhammyStrip)
{
	Vyn::CShaderCacheEntries shaders;
	std::string error;
	const auto library =
	    Vyn::CMaterialLibrary::Load(ReadBuilt("fxfiles/materiallibrary_sm20.bin.xen"), true, shaders, error);
	ASSERT_NE(library, nullptr) << error;
	// The library has to be loaded before the scene is read, because the reader asks it for the
	// effect of each material.
	CLibraryEffects effects(*library);
	VynXenon::CMaterialSection materials;
	VynXenon::SSceneImage image;
	Core::SImageError readError;
	ASSERT_TRUE(VynXenon::ReadSceneImage(ReadBuilt("../material_sources/sustain.scn"), {}, effects, materials, image,
	                                     readError))
	    << readError.Describe();
	// Each name serves twice: its checksum is both the material's name and the name of the one
	// texture it draws.
	for (const char* name : {"sustain_green", "sustain_red", "sustain_yellow", "sustain_blue", "sustain_orange",
	                         "sustain_starpower", "sustain_dead"})
	{
		const VynXenon::sMaterial* material = materials.FindMaterial(Crc::NameChecksum(name));
		ASSERT_NE(material, nullptr) << name;
		EXPECT_STREQ(material->GetTechniqueName(), "WhammyBar") << name;
		ASSERT_EQ(material->pixelTextureCount, 1u) << name;
		EXPECT_EQ(material->pixelTextureNames[0], Crc::NameChecksum(name)) << name;
		float text[64] = {};
		ASSERT_TRUE(material->GetParam(Vyn::kSpriteMaterialName, text)) << name;
		// Only the first four characters, which fill the first float, are compared; the rest of
		// the text may differ between the bars.
		EXPECT_EQ(std::memcmp(text, "Wham", 4), 0) << name;
		float player[4] = {};
		ASSERT_TRUE(material->GetParam(VynXenon::kWhammyPlayerParam, player)) << name;
		EXPECT_EQ(player[0], 1.0f) << name;
	}
}

// The light-volume pass's materials as the data build made them: each under its checksum, with its effect found.
TEST(MaterialScene, TheBuiltLightConeSceneHoldsThePassMaterials)
{
	Vyn::CShaderCacheEntries shaders;
	std::string error;
	const auto library =
	    Vyn::CMaterialLibrary::Load(ReadBuilt("fxfiles/materiallibrary_sm20.bin.xen"), true, shaders, error);
	ASSERT_NE(library, nullptr) << error;
	CLibraryEffects effects(*library);
	VynXenon::CMaterialSection materials;
	VynXenon::SSceneImage image;
	Core::SImageError readError;
	ASSERT_TRUE(VynXenon::ReadSceneImage(ReadBuilt("../material_sources/light_cone.scn"), {}, effects, materials, image,
	                                     readError))
	    << readError.Describe();
	for (const uint32_t name : Vyn::kLightConeMaterials)
	{
		const VynXenon::sMaterial* material = materials.FindMaterial(name);
		ASSERT_NE(material, nullptr) << std::hex << name;
		EXPECT_NE(material->effect, nullptr) << std::hex << name;
		// A pointer that is not null is not enough, since it could still be the library's
		// "Invalid" effect, so that one is ruled out as well.
		EXPECT_NE(material->effect, library->FindEffect("Invalid")) << std::hex << name;
	}
}

} // namespace
} // namespace MaterialSceneTest
