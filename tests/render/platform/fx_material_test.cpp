// FX material updates: requests built from script structures (every field kind, parameters of each type, the
// ones left out and the ones refused) written into the materials a name finds, the fixed match list, and what
// happens when no material, scene or effect is there.
#include <gtest/gtest.h>

#include <bit>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "core/crc.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"
#include "log_capture.h"
#include "material_fakes.h"
#include "render/platform/fx_material.h"
#include "render/platform/material.h"

namespace FxMaterialTests
{

using Crc::NameChecksum;
using Crc::literals::operator""_crc;
using MaterialFakes::FakeEffect;
using MaterialFakes::FakeTexture;
using MaterialFakes::Param;

// The scenes: materials by scene, the materials the scene lists find first, every place a name occurs, textures.
class FakeScenes final : public VynXenon::IFXMaterialScenes
{
public:
	// Keeps two failures apart: false means the scene is not loaded and leaves out untouched,
	// while true with a null out means the scene is there but lacks the material. The loop does
	// not stop at a match, so the last material of that name wins.
	bool FindSceneMaterial(uint32_t scene, uint32_t name, VynXenon::sMaterial** out) override
	{
		auto found = scenes.find(scene);
		if (found == scenes.end())
			return false;
		*out = nullptr;
		for (VynXenon::sMaterial* material : found->second)
			if (material->name == name)
				*out = material;
		return true;
	}
	// Stops at the first match, unlike the scene lookup above.
	VynXenon::sMaterial* FindMaterial(uint32_t name) override
	{
		for (VynXenon::sMaterial* material : listed)
			if (material->name == name)
				return material;
		return nullptr;
	}
	// Hands over every match without checking for room; the list itself has to refuse and count
	// what it cannot hold.
	void FindAllMaterials(uint32_t name, VynXenon::CFXMaterialMatches& matches) override
	{
		for (VynXenon::sMaterial* material : everywhere)
			if (material->name == name)
				matches.Add(material);
	}
	// The expectation checks the order of calls: the updater must have switched the dynamic lookup
	// on before it asks for a texture. An unknown name gives null.
	Vyn::CTexture* FindTexture(uint32_t name) override
	{
		EXPECT_TRUE(dynamicLookup) << "textures are looked up among dynamically loaded assets too";
		auto found = textures.find(name);
		return found != textures.end() ? found->second : nullptr;
	}
	// Returns the previous state, which lets the caller put it back afterwards instead of assuming
	// it was off.
	bool SetDynamicLookup(bool on) override
	{
		const bool old = dynamicLookup;
		dynamicLookup = on;
		return old;
	}

	// These containers own nothing; the materials and textures a test puts in have to live as long
	// as the updater uses them.
	std::map<uint32_t, std::vector<VynXenon::sMaterial*>> scenes;
	std::vector<VynXenon::sMaterial*> listed;
	std::vector<VynXenon::sMaterial*> everywhere;
	std::map<uint32_t, Vyn::CTexture*> textures;
	bool dynamicLookup = false;
};

// An effect with a one-register colour, a two-register parameter and a sampler in pixel slot 2.
struct Effect
{
	// The last two numbers are the first register or slot and the count. With four floats to a
	// register, "Colour" covers block[0] to block[3] and "Wide" block[4] to block[11] of the
	// material below.
	FakeEffect fake{"Glow",
	                "Default",
	                {Param("Colour", VynXenon::kParamConstantBlock1, 0, 1),
	                 Param("Wide", VynXenon::kParamConstantBlock1, 1, 2),
	                 Param("Diffuse", VynXenon::kParamPixelTexture, 2, 1)}};
};

// A material named "Shiny" drawn with the effect, with its own three-register constant block.
struct Material
{
	// The material keeps the address of the effect, so the effect has to be declared first and
	// outlive it.
	explicit Material(const Effect& effect, uint32_t name = NameChecksum("Shiny"))
	{
		material.name = name;
		material.SetEffect(&effect.fake.effect);
		material.technique = 0;
		// Three registers of four floats are the 12 floats of block; the two must be changed
		// together.
		material.constantRegisters1 = 3;
		material.constants1 = block;
		// 3 and 77 are markers. An update without a blend key writes 0, so a blend mode still at 3
		// proves that the material was not written at all.
		material.blendMode = 3;
		material.setting4 = 77;
		material.textures.pixel[2] = &old;
	}
	// The material points into this object, at block and at old. A copy would still point into the
	// first object, so copying is ruled out, and with it moving.
	Material(const Material&) = delete;
	Material& operator=(const Material&) = delete;
	// The block is a member and not a heap allocation, so the pointer is dropped before the
	// material is destroyed and its destruction finds no block to release.
	~Material() { material.constants1 = nullptr; }

	// Register r is filled with r + 1, so an untouched register is recognised by its 1, 2 or 3.
	float block[12] = {1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3};
	FakeTexture old{NameChecksum("old"), 1};
	VynXenon::sMaterial material;
};

// A structure for the material "Shiny" with the given parameter structures under "shader_constants".
std::unique_ptr<Script::CStruct> Request(std::vector<Script::CStruct*> params = {})
{
	auto request = std::make_unique<Script::CStruct>();
	request->AddChecksum(NameChecksum("name_checksum"), NameChecksum("Shiny"));
	if (!params.empty())
	{
		auto* array = new Script::CArray;
		// The array gets its size and element type before it is filled, so that each index has a
		// slot to go into.
		array->SetSizeAndType(static_cast<uint32_t>(params.size()), Script::ESymbolType::Structure);
		for (uint32_t i = 0; i < params.size(); ++i)
			array->SetStructure(i, params[i]);
		request->AddArrayPointer(NameChecksum("shader_constants"), array);
	}
	return request;
}

// Only the name is set here. The fill function adds the type keys, and can leave them out or add
// several, which the refusal and last-key cases depend on.
Script::CStruct* Constant(const char* name, const std::function<void(Script::CStruct&)>& fill)
{
	auto* param = new Script::CStruct;
	param->AddString(NameChecksum("name"), name);
	fill(*param);
	return param;
}

// Reinterprets the bits without converting: Bits(7) is not 7.0f. Integers and booleans are stored
// in the float block in this way, so they have to be compared as words.
float Bits(uint32_t word) { return std::bit_cast<float>(word); }

TEST(FxMaterialUpdate, RequestsWriteEveryFieldKindIntoEachMaterialFound)
{
	// Outside the loop because the texture case captures it by reference and every case registers
	// it under "flame".
	FakeTexture diffuse(NameChecksum("flame"), 2);
	struct Case
	{
		const char* what;
		// A function and not a finished structure, so each case builds its own request when it
		// runs.
		std::function<std::unique_ptr<Script::CStruct>()> request;
		std::function<void(const Material&)> check;
	};
	const Case cases[] = {
	    {"material values",
	     []
	     {
		     auto request = Request();
		     request->AddChecksum(NameChecksum("blendmode"), NameChecksum("add"));
		     // The ownership bit of the constant blocks stays the material's own.
		     request->AddInteger(NameChecksum("flags"), static_cast<int32_t>(0x80000018u));
		     // Only the low byte is kept: 0x180 becomes 0x80, where clamping would give 0xFF.
		     request->AddInteger(NameChecksum("alphacutoff"), 0x180);
		     request->AddInteger(NameChecksum("sortgroup"), 3);
		     request->AddInteger(NameChecksum("techniqueindex"), 0);
		     request->AddFloat(NameChecksum("draworder"), 2.5f);
		     request->AddChecksum(NameChecksum("Terrain"), NameChecksum("grass"));
		     return request;
	     },
	     [](const Material& m)
	     {
		     EXPECT_EQ(m.material.blendMode, 1u);
		     EXPECT_EQ(m.material.flags, 0x18u);
		     EXPECT_EQ(m.material.alphaRef, 0x80);
		     EXPECT_EQ(m.material.sortLayer, 3);
		     EXPECT_EQ(m.material.technique, 0);
		     EXPECT_EQ(m.material.sortPriority, 2.5f);
		     // The terrain is written as a checksum and replaces the 77.
		     EXPECT_EQ(m.material.setting4, NameChecksum("grass"));
	     }},
	    // Without a blend key the blend mode becomes 0; without a terrain the word stays.
	    {"defaults", [] { return Request(); },
	     [](const Material& m)
	     {
		     EXPECT_EQ(m.material.blendMode, 0u);
		     EXPECT_EQ(m.material.setting4, 77u);
	     }},
	    {"integer",
	     [] { return Request({Constant("Colour", [](Script::CStruct& p) { p.AddInteger("int"_crc, 7); })}); },
	     [](const Material& m) { EXPECT_EQ(std::bit_cast<uint32_t>(m.block[0]), 7u); }},
	    {"float",
	     [] { return Request({Constant("Colour", [](Script::CStruct& p) { p.AddFloat("float"_crc, 0.5f); })}); },
	     [](const Material& m)
	     {
		     EXPECT_EQ(m.block[0], 0.5f);
		     // One float fills the whole register: the value goes first and the rest, 1 before,
		     // becomes 0.
		     EXPECT_EQ(m.block[1], Bits(0));
	     }},
	    {"boolean",
	     []
	     { return Request({Constant("Colour", [](Script::CStruct& p) { p.AddChecksum("bool"_crc, "true"_crc); })}); },
	     [](const Material& m) { EXPECT_EQ(std::bit_cast<uint32_t>(m.block[0]), 1u); }},
	    // A two-register parameter takes the four values in its first register and keeps its second.
	    {"vector",
	     []
	     {
		     return Request({Constant("Wide",
		                              [](Script::CStruct& p)
		                              {
			                              p.AddFloat("vector_x"_crc, 5.0f);
			                              p.AddFloat("vector_y"_crc, 6.0f);
			                              p.AddFloat("vector_z"_crc, 7.0f);
			                              p.AddFloat("vector_w"_crc, 8.0f);
		                              })});
	     },
	     [](const Material& m)
	     {
		     // "Wide" starts at register 1, so x to w land in block[4] to block[7]. The checks on
		     // block[0] and block[8] show that neither the register before nor the one after was
		     // touched.
		     EXPECT_EQ(m.block[0], 1.0f);
		     EXPECT_EQ(m.block[4], 5.0f);
		     EXPECT_EQ(m.block[7], 8.0f);
		     EXPECT_EQ(m.block[8], 3.0f);
	     }},
	    {"texture",
	     [] {
		     return Request(
		         {Constant("Diffuse", [](Script::CStruct& p) { p.AddChecksum("texture"_crc, "flame"_crc); })});
	     },
	     [&diffuse](const Material& m) { EXPECT_EQ(m.material.textures.pixel[2], &diffuse); }},
	    {"texture not loaded",
	     [] {
		     // A missing texture is no failure: UpdateOne still answers true and the slot keeps
		     // the texture it had.
		     return Request(
		         {Constant("Diffuse", [](Script::CStruct& p) { p.AddChecksum("texture"_crc, "gone"_crc); })});
	     },
	     [](const Material& m) { EXPECT_EQ(m.material.textures.pixel[2], &m.old); }},
	    // A parameter with a "string" value, one without a name and one the effect lacks are left out; the last
	    // type key decides the type.
	    {"left out and last key",
	     []
	     {
		     // Has a valid type and value but no "name" key, so nothing tells which parameter it
		     // is for.
		     auto* unnamed = new Script::CStruct;
		     unnamed->AddFloat("float"_crc, 9.0f);
		     return Request({Constant("Colour",
		                              [](Script::CStruct& p)
		                              {
			                              p.AddFloat("float"_crc, 9.0f);
			                              p.AddString("string"_crc, "x");
		                              }),
		                     unnamed, Constant("Missing", [](Script::CStruct& p) { p.AddFloat("float"_crc, 9.0f); }),
		                     Constant("Wide",
		                              [](Script::CStruct& p)
		                              {
			                              // Both type keys are present and the integer wins:
			                              // block[4] holds the word 4, not 9.0f.
			                              p.AddFloat("vector_x"_crc, 9.0f);
			                              p.AddInteger("int"_crc, 4);
		                              })});
	     },
	     [](const Material& m)
	     {
		     // The float of 9 beside the "string" value must not get through, so the register
		     // keeps its 1.
		     EXPECT_EQ(m.block[0], 1.0f);
		     EXPECT_EQ(std::bit_cast<uint32_t>(m.block[4]), 4u);
	     }},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.what);
		Effect effect;
		Material first(effect);
		Material second(effect);
		Material other(effect, NameChecksum("Dull"));
		FakeScenes scenes;
		// A material of another name stands first, so the search has to pass over it and still
		// reach both matches.
		scenes.everywhere = {&other.material, &first.material, &second.material};
		scenes.textures[NameChecksum("flame")] = &diffuse;
		VynXenon::CFXMaterialUpdater updater(scenes);
		auto request = c.request();
		EXPECT_TRUE(updater.UpdateOne(*request));
		EXPECT_EQ(updater.GetMatches().GetCount(), 2u);
		c.check(first);
		c.check(second);
		EXPECT_EQ(other.material.blendMode, 3u);
		EXPECT_EQ(other.block[0], 1.0f);
		// The lookup was on while textures were searched, as FindTexture checks, and is off again
		// as it was before the call.
		EXPECT_FALSE(scenes.dynamicLookup);
	}
}

TEST(FxMaterialUpdate, TargetsComeFromTheSceneOrTheListsBeforeEveryPlace)
{
	Effect effect;
	Material inScene(effect);
	Material listed(effect);
	Material elsewhere(effect);
	FakeScenes scenes;
	// Each place holds one material of the same name, so whichever blend mode drops from 3 to 0
	// tells which place was used.
	scenes.scenes[NameChecksum("stage")] = {&inScene.material};
	scenes.listed = {&listed.material};
	scenes.everywhere = {&elsewhere.material};
	VynXenon::CFXMaterialUpdater updater(scenes);

	auto request = Request();
	// The scene is given as text here and has to be found under its checksum; the next test gives
	// the checksum directly.
	request->AddString(NameChecksum("scene"), "stage");
	EXPECT_TRUE(updater.UpdateOne(*request));
	EXPECT_EQ(inScene.material.blendMode, 0u);
	EXPECT_EQ(listed.material.blendMode, 3u);

	// With no scene named, a match in the lists ends the search and the wider one is not used.
	EXPECT_TRUE(updater.UpdateOne(*Request()));
	EXPECT_EQ(listed.material.blendMode, 0u);
	EXPECT_EQ(elsewhere.material.blendMode, 3u);
}

TEST(FxMaterialUpdate, NothingIsWrittenWithoutAMaterialSceneOrEffect)
{
	Effect effect;
	Material material(effect);
	FakeScenes scenes;
	VynXenon::CFXMaterialUpdater updater(scenes);

	// Not found anywhere, and a scene that is not loaded.
	scenes.everywhere = {};
	EXPECT_FALSE(updater.UpdateOne(*Request()));
	// The material can now be found by name, yet a request that names an unloaded scene fails:
	// there is no fallback to the other places.
	scenes.everywhere = {&material.material};
	auto inScene = Request();
	inScene->AddChecksum(NameChecksum("scene_checksum"), NameChecksum("nowhere"));
	EXPECT_FALSE(updater.UpdateOne(*inScene));
	EXPECT_EQ(material.material.blendMode, 3u);

	// A material without an effect ends the walk; the dynamic lookup is back as it was.
	Material bare(effect);
	bare.material.effect = nullptr;
	// The material without an effect comes first, so the complete one after it shows whether the
	// walk went on.
	scenes.everywhere = {&bare.material, &material.material};
	// Starting from true catches code that merely switches the lookup off at the end instead of
	// restoring it.
	scenes.dynamicLookup = true;
	EXPECT_FALSE(updater.UpdateOne(*Request()));
	EXPECT_EQ(material.material.blendMode, 3u);
	EXPECT_TRUE(scenes.dynamicLookup);
}

TEST(FxMaterialUpdate, BadParameterTypesAndUnnamedMaterialsAreRefused)
{
	struct Case
	{
		const char* what;
		std::function<std::unique_ptr<Script::CStruct>()> request;
	};
	// Each request has a single fault. Those with parameters would also write the default blend
	// mode if they got through, which is what the checks below rely on.
	const Case cases[] = {
	    {"integer as text",
	     [] { return Request({Constant("Colour", [](Script::CStruct& p) { p.AddString("int"_crc, "seven"); })}); }},
	    {"texture as a number",
	     [] { return Request({Constant("Diffuse", [](Script::CStruct& p) { p.AddInteger("texture"_crc, 3); })}); }},
	    {"vector part as a name",
	     [] { return Request({Constant("Wide", [](Script::CStruct& p) { p.AddChecksum("vector_y"_crc, 5); })}); }},
	    {"boolean as a name", []
	     { return Request({Constant("Colour", [](Script::CStruct& p) { p.AddChecksum("bool"_crc, "maybe"_crc); })}); }},
	    {"no type", [] { return Request({Constant("Colour", [](Script::CStruct&) {})}); }},
	    {"no material",
	     []
	     {
		     auto request = std::make_unique<Script::CStruct>();
		     // The material is identified by "name_checksum"; a plain "name" does not count.
		     request->AddString(NameChecksum("name"), "Shiny");
		     return request;
	     }},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.what);
		Effect effect;
		Material material(effect);
		FakeScenes scenes;
		scenes.everywhere = {&material.material};
		VynXenon::CFXMaterialUpdater updater(scenes);
		LogTest::CLogCapture log;
		EXPECT_FALSE(updater.UpdateOne(*c.request()));
		EXPECT_EQ(log.Lines().size(), 1u);
		EXPECT_TRUE(log.Contains("refused"));
		// A valid request without a blend key would have made this 0. It is still 3, so the whole
		// request is refused before the first write, not just the bad parameter.
		EXPECT_EQ(material.material.blendMode, 3u);
		EXPECT_EQ(material.block[0], 1.0f);
	}
}

TEST(FxMaterialUpdate, ANameFoundInMorePlacesThanTheListHoldsUpdatesTheFirst)
{
	Effect effect;
	// Held by pointer because a Material can be neither copied nor moved, and because the scenes
	// keep addresses that must stay valid while the vector grows.
	std::vector<std::unique_ptr<Material>> materials;
	FakeScenes scenes;
	for (uint32_t i = 0; i < VynXenon::kMaxFXMaterialMatches + 1; ++i)
	{
		materials.push_back(std::make_unique<Material>(effect));
		scenes.everywhere.push_back(&materials.back()->material);
	}
	VynXenon::CFXMaterialUpdater updater(scenes);
	EXPECT_TRUE(updater.UpdateOne(*Request()));
	EXPECT_EQ(updater.GetMatches().GetCount(), VynXenon::kMaxFXMaterialMatches);
	EXPECT_EQ(updater.GetMatches().GetRefused(), 1u);
	// The last one that fits is at index kMaxFXMaterialMatches - 1 and is updated; the extra one
	// is counted as refused and keeps its 3. The call still succeeds.
	EXPECT_EQ(materials[VynXenon::kMaxFXMaterialMatches - 1]->material.blendMode, 0u);
	EXPECT_EQ(materials.back()->material.blendMode, 3u);
}

// The script function's parameters hold the list "material_array": each structure is applied in order, a refused
// one is skipped without stopping the others, and the answer is true whatever was found (also with no list).
TEST(FxMaterialUpdate, TheScriptsListIsAppliedEntryByEntry)
{
	Effect effect;
	Material shiny(effect);
	Material dull(effect, NameChecksum("Dull"));
	FakeScenes scenes;
	scenes.listed = {&shiny.material, &dull.material};
	VynXenon::CFXMaterialUpdater updater(scenes);

	Script::CStruct noList;
	EXPECT_TRUE(updater.Update(&noList));
	EXPECT_TRUE(updater.Update(nullptr));

	// The refused entry goes first, so the change to "Dull" proves that the walk went on past it.
	auto* unnamed = new Script::CStruct;
	unnamed->AddString(NameChecksum("name"), "Shiny");
	auto* dullEntry = new Script::CStruct;
	dullEntry->AddChecksum(NameChecksum("name_checksum"), NameChecksum("Dull"));
	dullEntry->AddChecksum(NameChecksum("blendmode"), NameChecksum("add"));
	auto* list = new Script::CArray;
	list->SetSizeAndType(2, Script::ESymbolType::Structure);
	list->SetStructure(0, unnamed);
	list->SetStructure(1, dullEntry);
	Script::CStruct params;
	params.AddArrayPointer(NameChecksum("material_array"), list);
	LogTest::CLogCapture log;
	EXPECT_TRUE(updater.Update(&params));
	EXPECT_TRUE(log.Contains("refused")) << log.Text();
	EXPECT_EQ(shiny.material.blendMode, 3u);
	EXPECT_EQ(dull.material.blendMode, 1u);

	// A list of something other than structures changes nothing.
	auto* numbers = new Script::CArray;
	// The element type decides before any entry is read as a structure; the call still answers
	// true.
	numbers->SetSizeAndType(1, Script::ESymbolType::Integer);
	Script::CStruct wrongKind;
	wrongKind.AddArrayPointer(NameChecksum("material_array"), numbers);
	EXPECT_TRUE(updater.Update(&wrongKind));
	EXPECT_EQ(shiny.material.blendMode, 3u);
}

TEST(FxMaterialUpdate, TheNullScenesSayOnceThatNoneWasStarted)
{
	VynXenon::CNullFXMaterialScenes scenes;
	VynXenon::CFXMaterialUpdater updater(scenes);
	LogTest::CLogCapture log;
	EXPECT_FALSE(updater.UpdateOne(*Request()));
	// A second attempt fails like the first but must not add another log line, so a script that
	// repeats the update does not fill the log.
	EXPECT_FALSE(updater.UpdateOne(*Request()));
	EXPECT_EQ(log.Lines().size(), 1u);
	EXPECT_TRUE(log.Contains("scenes: not started"));
}

} // namespace FxMaterialTests
