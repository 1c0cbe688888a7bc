// The terrain-type table: names and indices from "terrain_types", parameter structures and floats with their
// defaults, and the script function that reads a terrain's parameter.
#include <gtest/gtest.h>

#include <cstdint>

#include "../nodes/node_test_util.h"
#include "gel/scripting/loading/symbol_table.h"
#include "objects/level/terrain_types.h"

namespace TerrainTypesTests
{

using NodeTest::Name;

// These names are known only as checksums, so globals under them are made with SetHashedGlobal.
constexpr uint32_t kDefaultParams = 0x5B80CFCB;
// Not a global in these tests: it names the structure inside a terrain's global, or inside the
// default one, that holds the floats.
constexpr uint32_t kFloatParams = 0xBC1F99E0;
constexpr uint32_t kDefaultFloatParams = 0x64967688;

// Four terrains that cover the different cases: grass (0) and ice (3) have a global structure,
// metal (1) has a name but no structure, and element 2 has no name.
struct CTerrainWorld : NodeTest::CNodeWorld
{
	CTerrainWorld()
	{
		AddRows(Obj::TerrainScriptFunctionRows(), terrain);
		SetGlobal("terrain_types", "[{checksum = grass} {checksum = metal} {} {checksum = ice}]");
		SetGlobal("grass", "{sound = {step = soft}}");
		SetGlobal("ice", "{sound = {step = crack}}");
		// Reads the global "terrain_types", so it has to follow the SetGlobal calls.
		terrain.BuildFromGlobals();
	}

	// A global under a name known only by its checksum.
	void SetHashedGlobal(uint32_t name, std::string_view source)
	{
		// Parses the source under a scratch name, then hands the type and value over to a new
		// symbol with the wanted checksum.
		Script::CSymbolTableEntry* made = SetGlobal("terrain_test_scratch", source);
		Script::CSymbolTableEntry* global = table.NewSymbol(name);
		global->type = made->type;
		global->value = made->value;
		// The value now belongs to the new symbol. Turning the scratch symbol into integer 0 keeps
		// two symbols from holding the same structure.
		made->type = static_cast<uint8_t>(Script::ESymbolType::Integer);
		made->value.raw = 0;
	}

	Obj::CTerrainTypeTable terrain;
};

uint32_t Step(const Script::CStruct* sound)
{
	// A null structure and one without "step" both give 0, so 0 in a case means that nothing was
	// found.
	uint32_t step = 0;
	if (sound != nullptr)
		sound->GetChecksum(Name("step"), &step);
	return step;
}

TEST(TerrainTypes, NamesAndIndicesComeFromTheTerrainArray)
{
	CTerrainWorld world;
	struct SCase
	{
		int index;
		uint32_t name;
	};
	// Zero is expected for the nameless element 2, for 4 (one past the end), and for -1 and 256,
	// which lie outside the range of a byte.
	const SCase cases[] = {
	    {0, Name("grass")}, {1, Name("metal")}, {2, 0}, {3, Name("ice")}, {4, 0}, {-1, 0}, {256, 0},
	};
	for (const SCase& c : cases)
		EXPECT_EQ(world.terrain.LookupTerrainType(c.index), c.name) << c.index;
	EXPECT_EQ(world.terrain.GetTerrainTypeIndex(Name("metal")), 1);
	EXPECT_EQ(world.terrain.GetTerrainTypeIndex(Name("ice")), 3);
	EXPECT_EQ(world.terrain.GetTerrainTypeIndex(Name("lava")), Obj::kUnknownTerrainType);

	world.terrain.Clear();
	EXPECT_EQ(world.terrain.LookupTerrainType(0), 0u);
	EXPECT_EQ(world.terrain.GetTerrainTypeIndex(Name("grass")), Obj::kUnknownTerrainType);
}

TEST(TerrainTypes, IndicesStopAtOneByte)
{
	CTerrainWorld world;
	std::string types = "[";
	// 300 elements are offered but only 0 to 255 are kept, so t255 is the last one found and t256
	// the first one dropped.
	for (int i = 0; i < 300; ++i)
		types += "{checksum = t" + std::to_string(i) + "} ";
	world.SetGlobal("many", types + "]");
	Obj::CTerrainTypeTable table;
	table.Build(Script::GetArray(Name("many")));
	EXPECT_EQ(table.Size(), 256u);
	EXPECT_EQ(table.LookupTerrainType(255), Name("t255"));
	EXPECT_EQ(table.GetTerrainTypeIndex(Name("t256")), Obj::kUnknownTerrainType);
	// Index 44 stays terrain 44: element 300 would have wrapped onto it as a byte.
	EXPECT_EQ(table.LookupTerrainType(44), Name("t44"));
}

TEST(TerrainTypes, ParametersFallBackToTheDefaults)
{
	CTerrainWorld world;
	// Set after the table was built and still expected to be found, so the defaults have to be
	// read when a parameter is asked for, not during the build.
	world.SetHashedGlobal(kDefaultParams, "{sound = {step = thud}}");
	struct SCase
	{
		int index;
		uint32_t step;
	};
	const SCase cases[] = {
	    {0, Name("soft")}, // own structure
	    {1, Name("thud")}, // named, no global structure of its name
	    {3, Name("crack")},
	    {-1, Name("thud")},
	};
	for (const SCase& c : cases)
	{
		Script::CStruct* sound = nullptr;
		EXPECT_TRUE(world.terrain.GetTerrainTypeStructure(c.index, Name("sound"), &sound)) << c.index;
		EXPECT_EQ(Step(sound), c.step) << c.index;
	}
	// A parameter that neither the terrain nor the defaults have fails and leaves the pointer
	// null.
	Script::CStruct* none = nullptr;
	EXPECT_FALSE(world.terrain.GetTerrainTypeStructure(0, Name("light"), &none));
	EXPECT_EQ(none, nullptr);
}

TEST(TerrainTypes, FloatsFallBackToTheDefaultFloats)
{
	CTerrainWorld world;
	// Metal now has a structure, but an empty one, so the fallback is tested for a missing float
	// structure instead of a missing global.
	world.SetGlobal("metal", "{ }");
	Script::CStruct own;
	own.AddFloat(Name("friction"), 0.25f);
	Script::GetStructure(Name("grass"))->AddStructure(kFloatParams, &own);
	// Without the default floats a missing parameter reads 0.
	EXPECT_FLOAT_EQ(world.terrain.GetTerrainTypeFloat(1, Name("friction")), 0.0f);
	Script::CStruct defaults;
	defaults.AddFloat(Name("friction"), 0.75f);
	defaults.AddFloat(Name("bounce"), 0.5f);
	// Made empty first; the inner structure's name is only a checksum, so it is added from code.
	world.SetHashedGlobal(kDefaultFloatParams, "{}");
	Script::GetStructure(kDefaultFloatParams)->AddStructure(kFloatParams, &defaults);

	// The fallback works per value: grass keeps its own friction of 0.25 instead of 0.75, yet
	// takes bounce 0.5 from the defaults. Metal and index -1 get 0.75, and "grip", which is in
	// neither place, gives 0.
	EXPECT_FLOAT_EQ(world.terrain.GetTerrainTypeFloat(0, Name("friction")), 0.25f);
	EXPECT_FLOAT_EQ(world.terrain.GetTerrainTypeFloat(0, Name("bounce")), 0.5f);
	EXPECT_FLOAT_EQ(world.terrain.GetTerrainTypeFloat(1, Name("friction")), 0.75f);
	EXPECT_FLOAT_EQ(world.terrain.GetTerrainTypeFloat(-1, Name("friction")), 0.75f);
	EXPECT_FLOAT_EQ(world.terrain.GetTerrainTypeFloat(0, Name("grip")), 0.0f);
}

TEST(TerrainTypes, GetTerrainTypeParamReturnsTheStructure)
{
	CTerrainWorld world;
	world.SetHashedGlobal(kDefaultParams, "{sound = {step = thud}}");
	struct SCase
	{
		const char* args;
		bool result;
		uint32_t step;
	};
	// The terrain is given by name or, as terrain_id, by index: 3 is ice, hence "crack". Lava is
	// not in the array and is treated like metal, with the default structure. A parameter found
	// nowhere makes the call return false.
	const SCase cases[] = {
	    {"param = sound terrain = grass", true, Name("soft")}, {"param = sound terrain_id = 3", true, Name("crack")},
	    {"param = sound terrain = metal", true, Name("thud")}, {"param = sound terrain = lava", true, Name("thud")},
	    {"param = light terrain = grass", false, 0},
	};
	for (const SCase& c : cases)
	{
		const LibTest::SCallResult call = world.Call("GetTerrainTypeParam", c.args);
		EXPECT_EQ(call.result, c.result) << c.args;
		// Stays null when the call returns no structure, and Step() turns that into the 0 of the
		// last case.
		Script::CStruct* sound = nullptr;
		call.locals.GetStructure(Name("sound"), &sound);
		EXPECT_EQ(Step(sound), c.step) << c.args;
	}
}

} // namespace TerrainTypesTests
