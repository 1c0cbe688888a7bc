// The structure family of the script-function library: components of the caller's parameters and of global
// structures, RequireParams, InterpolateParameters and GetRandomValue.
#include <gtest/gtest.h>

#include <set>

#include "core/random.h"
#include "gel/scripting/library/lib_keys.h"
#include "gel/scripting/loading/qb_loader.h"
#include "gel/scripting/loading/symbol_table.h"
#include "lib_fixture.h"
#include "qb_writer.h"

namespace LibStructuresTests
{

using LibTest::CLibWorld;
using LibTest::Describe;
using LibTest::Name;

using LibTest::RunCases;
using LibTest::SCase;

std::string LocalsAfter(CLibWorld& world, const char* function, const char* args)
{
	const LibTest::SCallResult call = world.Call(function, args);
	return Describe(&call.locals);
}

TEST(LibStructures, ComponentsOfTheCallersParameters)
{
	CLibWorld world;
	const SCase cases[] = {
	    {"AddParams", "a = 1 b = foo", "c = 2", true, "c = 2 a = 1 b = foo"},
	    {"AddParams", "a = 1", "a = 5", true, "a = 1"},
	    {"AddParams", "", "c = 2", true, nullptr},
	    {"AddParam", "name = x value = 1", "", true, "x = 1"},
	    {"AddParam", "name = x value = 1 value = 2", "", true, "x = 2"},
	    {"AddParam", "name = x value = 'text'", "", true, "x = 'text'"},
	    {"AddParam", "name = x value = {a = 1}", "", true, "x = {a = 1}"},
	    {"AddParam", "name = x value = [1 2]", "", true, "x = [1 2]"},
	    {"AddParam", "name = x value = foo", "", true, "x = foo"},
	    // Pairs, vectors and local strings are not copied; without a value nothing is added.
	    {"AddParam", "name = x value = (1.0, 2.0)", "", true, ""},
	    {"AddParam", "name = x value = \"wide\"", "", true, ""},
	    {"AddParam", "name = x", "y = 1", true, nullptr},
	    {"AddParam", "name = x value = 1 structure_name = s", "", true, "s = {x = 1}"},
	    {"AddParam", "name = x value = 1 structure_name = s", "s = {y = 2}", true, "s = {y = 2 x = 1}"},
	    {"RemoveComponent", "name = x", "x = 1 x = 'a' y = 2", true, "y = 2"},
	    {"RemoveComponent", "x", "x = 1 y = 2", true, "y = 2"},
	    {"RemoveComponent", "name = x structure_name = s", "s = {x = 1 y = 2}", true, "s = {y = 2}"},
	    // A structure that the caller does not have is not used.
	    {"RemoveComponent", "name = x structure_name = s", "x = 1", false, nullptr},
	    {"RemoveParameter", "x", "x = 1 x y = 2", true, "y = 2"},
	    {"RemoveFlag", "x", "x = 1 x y", true, "x = 1 y"},
	    {"AddFlag", "foo", "a = 1", true, "a = 1 foo"},
	    {"AddFlag", "", "a = 1", true, nullptr},
	    {"ClearStruct", "struct = s", "s = {a = 1 b} t = 2", true, "s = {} t = 2"},
	    {"ClearStruct", "struct = s", "t = 2", false, nullptr},
	    {"AppendStruct", "struct = s field = f params = {a = 1}", "s = {b = 2}", true, "s = {b = 2 f = {a = 1}}"},
	    {"AppendStruct", "struct = s field = f params = {a = 1}", "", false, ""},
	    {"AppendStruct", "struct = s field = f", "s = {}", false, nullptr},
	    {"StructureContains", "structure = {a = 1} name = a", "", true, nullptr},
	    {"StructureContains", "structure = {a = 1} b", "", false, nullptr},
	    {"StructureContains", "structure = s a", "s = {a}", true, nullptr},
	    {"StructureContains", "structure = s a", "s = 1", false, nullptr},
	    {"StructureContains", "name = a", "a = 1", false, nullptr},
	};
	RunCases(world, cases);
}

TEST(LibStructures, GlobalStructures)
{
	CLibWorld world;
	world.SetGlobal("g", "{a = 1 b = 2}");
	EXPECT_TRUE(world.Call("AppendStruct", "struct = g field = f params = {c = 3} globalstruct").result);
	EXPECT_EQ(Describe(Script::GetStructure(Name("g"))), world.Expect("a = 1 b = 2 f = {c = 3}"));

	const LibTest::SCallResult updated = world.Call("UpdateStructElement", "struct = g element = a value = 5");
	EXPECT_TRUE(updated.result);
	EXPECT_EQ(Describe(&updated.locals), world.Expect("newstruct = {a = 5 b = 2 f = {c = 3}}"));
	EXPECT_EQ(LocalsAfter(world, "UpdateStructElement", "struct = g element = a checksum = foo"),
	          world.Expect("newstruct = {a = foo b = 2 f = {c = 3}}"));
	// The global itself is not changed; a name that is no global structure starts from nothing.
	EXPECT_EQ(Describe(Script::GetStructure(Name("g"))), world.Expect("a = 1 b = 2 f = {c = 3}"));
	EXPECT_EQ(LocalsAfter(world, "UpdateStructElement", "struct = nothing element = a value = 3"),
	          world.Expect("newstruct = {a = 3}"));

	EXPECT_TRUE(world.Call("ClearStruct", "struct = g globalstruct").result);
	EXPECT_EQ(Describe(Script::GetStructure(Name("g"))), "");
	EXPECT_FALSE(world.Call("ClearStruct", "struct = nothing globalstruct").result);
	EXPECT_FALSE(world.Call("AppendStruct", "struct = nothing field = f params = {} globalstruct").result);
}

// Structures of a loaded script file are given a run-time copy before they change: the file's own records are
// never freed one by one.
TEST(LibStructures, ScriptFileStructuresAreCopiedBeforeTheyChange)
{
	CLibWorld world;
	Script::CQbLoader loader(world.table);
	Script::CQbLoader::CScope loaderScope(loader);
	const Qb::SRecord records[] = {
	    {Name("filed"), Name("scripts\\lib.qb"),
	     Qb::SValue::Structure({{Name("a"), Qb::SValue::Integer(1)}, {Name("t"), Qb::SValue::String("x")}})},
	    {Name("kept"), Name("scripts\\lib.qb"),
	     Qb::SValue::Structure({{Name("f"), Qb::SValue::Structure({{Name("x"), Qb::SValue::Integer(1)}})}})},
	};
	const std::vector<uint8_t> image = Qb::WriteImage(records);
	ASSERT_NE(loader.LoadFromBuffer(Name("scripts\\lib.qb"), image, 0, "lib.qb"), nullptr);

	EXPECT_TRUE(world.Call("ClearStruct", "struct = filed globalstruct").result);
	EXPECT_EQ(Describe(Script::GetStructure(Name("filed"))), "");
	EXPECT_TRUE(world.Call("AppendStruct", "struct = kept field = f params = {b = 2} globalstruct").result);
	EXPECT_EQ(Describe(Script::GetStructure(Name("kept"))), world.Expect("f = {b = 2}"));
	const Script::CSymbolTableEntry* kept = Script::FindSymbol(Name("kept"));
	ASSERT_NE(kept, nullptr);
	EXPECT_EQ(kept->flags & Script::CSymbolTableEntry::kFlagInImage, 0);
	EXPECT_EQ(kept->source, Name("scripts\\lib.qb"));
}

TEST(LibStructures, RequireParams)
{
	CLibWorld world;
	world.SetGlobal("shared", "{a = 1}");
	const SCase cases[] = {
	    {"RequireParams", "[a b]", "a = 1 b = 2", true, nullptr},
	    {"RequireParams", "[a b]", "a = 1", true, nullptr},
	    {"RequireParams", "[a b]", "c = 1", false, nullptr},
	    {"RequireParams", "[a b] all", "a = 1", false, nullptr},
	    {"RequireParams", "[a b] all", "a = 1 b = 2", true, nullptr},
	    {"RequireParams", "[a] only", "a = 1 b = 2", false, nullptr},
	    {"RequireParams", "[a b] only", "a = 1", true, nullptr},
	    // A flag counts by its value.
	    {"RequireParams", "[a]", "a", true, nullptr},
	    {"RequireParams", "[] all", "a = 1", false, nullptr},
	    {"RequireParams", "[]", "a = 1", false, nullptr},
	    // Without a names array: true exactly when the structure is empty.
	    {"RequireParams", "", "", true, nullptr},
	    {"RequireParams", "", "a = 1", false, nullptr},
	    {"RequireParams", "[a] structure = {a = 1}", "b = 1", true, nullptr},
	    {"RequireParams", "[a] structure = s", "s = {b = 1} a = 1", false, nullptr},
	    // The components of an included global structure count.
	    {"RequireParams", "[a] all", "$shared", true, nullptr},
	};
	RunCases(world, cases);
}

TEST(LibStructures, InterpolateParameters)
{
	CLibWorld world;
	const SCase cases[] = {
	    {"InterpolateParameters", "a = {x = 0 y = 10} b = {x = 10 y = 20} proportion = 0.5", "", true,
	     "interpolated = {x = 5 y = 15}"},
	    // A float on either side makes a float result.
	    {"InterpolateParameters", "a = {x = 1.0} b = {x = 2} proportion = 0.5", "", true, "interpolated = {x = 1.5}"},
	    {"InterpolateParameters", "a = {x = 1} b = {x = 2.0} proportion = 0.5", "", true, "interpolated = {x = 1.5}"},
	    {"InterpolateParameters", "a = {x = 0 y = 0} b = {x = 10 y = 10} proportion = 0.5 ignore = [y]", "", true,
	     "interpolated = {x = 5}"},
	    // Names, text and components missing from b are left out.
	    {"InterpolateParameters", "a = {n = foo s = 'a' m = 1} b = {n = bar s = 'b'} proportion = 0.5", "", true,
	     "interpolated = {}"},
	    // Angles go the short way round through 360.
	    {"InterpolateParameters", "a = {x = 350} b = {x = 10} proportion = 0.5 angles = [x]", "", true,
	     "interpolated = {x = 0}"},
	    {"InterpolateParameters", "a = {x = 10.0} b = {x = 350.0} proportion = 0.25 angles = [x]", "", true,
	     "interpolated = {x = 5.0}"},
	    {"InterpolateParameters", "a = {x = 90.0} b = {x = 180.0} proportion = 1.0 angles = [x]", "", true,
	     "interpolated = {x = 180.0}"},
	    {"InterpolateParameters", "a = {x = 1}", "", false, nullptr},
	};
	RunCases(world, cases);

	// An angle far outside one turn is brought back without stepping a turn at a time.
	Script::CStruct params;
	auto* a = new Script::CStruct;
	a->AddFloat(Name("x"), 1.0e30f);
	auto* b = new Script::CStruct;
	b->AddFloat(Name("x"), 0.0f);
	params.AddStructurePointer(Name("a"), a);
	params.AddStructurePointer(Name("b"), b);
	params.AddFloat(Name("proportion"), 0.5f);
	auto* angles = new Script::CArray;
	angles->SetSizeAndType(1, Script::ESymbolType::Name);
	angles->SetChecksum(0, Name("x"));
	params.AddArrayPointer(Name("angles"), angles);
	const LibTest::SCallResult huge = world.CallWith("InterpolateParameters", &params);
	EXPECT_TRUE(huge.result);
	Script::CStruct* interpolated = nullptr;
	ASSERT_TRUE(huge.locals.GetStructure(Name("interpolated"), &interpolated));
	float x = -1.0f;
	ASSERT_TRUE(interpolated->GetFloat(Name("x"), &x));
	EXPECT_GE(x, 0.0f);
	EXPECT_LT(x, 360.0f);
}

float RandomFloat(CLibWorld& world, const char* args)
{
	float value = -1000.0f;
	EXPECT_TRUE(world.Call("GetRandomValue", args).locals.GetFloat(Name("r"), &value)) << args;
	return value;
}

int32_t RandomInteger(CLibWorld& world, const char* args)
{
	int32_t value = -1000;
	EXPECT_TRUE(world.Call("GetRandomValue", args).locals.GetInteger(Name("r"), &value)) << args;
	return value;
}

TEST(LibStructures, GetRandomValue)
{
	CLibWorld world;
	std::set<int32_t> integers;
	std::set<float> floats;
	for (int i = 0; i < 200; ++i)
	{
		// Bounds given the wrong way round are swapped.
		integers.insert(RandomInteger(world, "name = r integer a = 5 b = 1"));
		floats.insert(RandomFloat(world, "name = r a = 0.0 b = 1.0 resolution = 3"));
	}
	EXPECT_EQ(integers, (std::set<int32_t>{1, 2, 3, 4, 5}));
	EXPECT_EQ(floats, (std::set<float>{0.0f, 0.5f, 1.0f}));

	// The first random stream gives the draw.
	Mth::SetRandomSeed(1);
	EXPECT_EQ(RandomInteger(world, "name = r integer a = 0 b = 15"), 10);
	Mth::SetRandomSeed(1);
	EXPECT_EQ(RandomFloat(world, "name = r a = 0.0 b = 15.0 resolution = 16"), 10.0f);

	// A resolution of one or less gives the low bound (no division by zero), and the stream still steps.
	for (const char* args : {"name = r a = 2.0 b = 3.0 resolution = 1", "name = r a = 2.0 b = 3.0 resolution = 0",
	                         "name = r a = 2.0 b = 3.0 resolution = -4"})
	{
		Mth::SetRandomSeed(1);
		EXPECT_EQ(RandomFloat(world, args), 2.0f) << args;
		EXPECT_EQ(Mth::Rnd(16), 1) << args;
	}
	EXPECT_EQ(Mth::Rnd(0), 0);
	EXPECT_EQ(Mth::Rnd(-5), 0);

	// The widest integer bounds draw without overflow.
	const int32_t wide = RandomInteger(world, "name = r integer a = -2147483647 b = 2147483647");
	EXPECT_GE(wide, -2147483647);

	// Without a name the value is added unnamed.
	EXPECT_EQ(LocalsAfter(world, "GetRandomValue", "integer a = 3 b = 3"), world.Expect("3"));
}

} // namespace LibStructuresTests
