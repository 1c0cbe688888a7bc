// The array family of the script-function library: element readers, iteration, searching, shuffling, building
// arrays, ForEachIn and the per-script stack.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "core/random.h"
#include "gel/scripting/library/lib_keys.h"
#include "gel/scripting/loading/symbol_table.h"
#include "gel/scripting/vm/script.h"
#include "lib_fixture.h"
#include "lib_run_fixture.h"

namespace LibArraysTests
{

using LibTest::CLibWorld;
using LibTest::Describe;
using LibTest::Name;
using LibTest::RunCases;
using LibTest::SCase;

// Every row names a function, its arguments, the caller's locals before the call, the expected
// result and the locals expected afterwards. The array may be written in the arguments, named from
// the caller's locals or named from the globals, and the rows cover all three.
TEST(LibArrays, Readers)
{
	CLibWorld world;
	// The rows differ in length on purpose: index2 = 2 is valid in row 1, where it reads 5, and
	// out of range in row 0. A bounds check against the wrong row would pass one of these cases
	// wrongly.
	world.SetGlobal("grid", "[[1 2] [3 4 5]]");
	// The values count up in index order, so element [i][j][k] is 4i + 2j + k + 1. Indices 1, 0, 1
	// give 6 and indices 1, 1, 0 give 7, so swapped indices show up as a wrong number.
	world.SetGlobal("cube", "[[[1 2] [3 4]] [[5 6] [7 8]]]");
	// A missing array is not treated alike everywhere: GetArraySize and GetElement succeed on it,
	// while the 2D reader fails. GetNDArrayData may stop early and hand back a whole inner array,
	// as [1] does on grid, but it needs at least one index.
	const SCase cases[] = {
	    {"GetArraySize", "[1 2 3]", "", true, "array_size = 3"},
	    {"GetArraySize", "arr", "arr = [[1] [2 3]]", true, "arr = [[1] [2 3]] array_size = 2"},
	    {"GetArraySize", "arr index1 = 1", "arr = [[1] [2 3]]", true, "arr = [[1] [2 3]] array_size = 2"},
	    {"GetArraySize", "grid globalarray", "", true, "array_size = 2"},
	    // Each index is checked: out of range or not a nested array adds nothing and fails.
	    {"GetArraySize", "arr index1 = 2", "arr = [[1] [2 3]]", false, nullptr},
	    {"GetArraySize", "arr index1 = -1", "arr = [[1] [2 3]]", false, nullptr},
	    {"GetArraySize", "[1 2] index1 = 0", "", false, ""},
	    {"GetArraySize", "nothing", "", true, ""},
	    {"Get2DArrayData", "arrayname = grid index1 = 1 index2 = 2", "", true, "val = 5"},
	    {"Get2DArrayData", "arrayname = a index1 = 0 index2 = 1", "a = [['x' 'y']]", true, "a = [['x' 'y']] val = 'y'"},
	    {"Get2DArrayData", "arrayname = grid index1 = 0 index2 = 2", "", false, ""},
	    {"Get2DArrayData", "arrayname = grid index1 = 2 index2 = 0", "", false, ""},
	    {"Get2DArrayData", "arrayname = missing index1 = 0 index2 = 0", "", false, ""},
	    {"Get3DArrayData", "arrayname = cube index1 = 1 index2 = 0 index3 = 1", "", true, "val = 6"},
	    {"Get3DArrayData", "arrayname = cube index1 = 1 index2 = 0 index3 = 2", "", false, ""},
	    {"GetNDArrayData", "arrayname = cube indices = [1 1 0]", "", true, "val = 7"},
	    {"GetNDArrayData", "arrayname = grid indices = [1]", "", true, "val = [3 4 5]"},
	    {"GetNDArrayData", "arrayname = grid indices = [1 9]", "", false, ""},
	    {"GetNDArrayData", "arrayname = grid indices = []", "", false, ""},
	    {"GetElement", "[7 8 9] index = 2", "element = 1", true, "element = 9"},
	    {"GetElement", "[{a = 1}] index = 0", "", true, "element = {a = 1}"},
	    {"GetElement", "[[1 2]] index = 0", "", true, "element = [1 2]"},
	    // Other element types hand nothing back; a bad index fails after the old element is gone.
	    {"GetElement", "['a'] index = 0", "element = 1", true, ""},
	    {"GetElement", "[7 8 9] index = 3", "element = 1", false, ""},
	    {"GetElement", "[7 8 9] index = -1", "", false, ""},
	    {"GetElement", "nothing", "element = 1", true, nullptr},
	};
	RunCases(world, cases);
}

// The iteration keeps no state of its own: its position is the "index" local of the caller. A call
// without one starts at 0, and each later call reads the old index, adds one and stores the new
// index with its element.
TEST(LibArrays, GetNextArrayElementWalksThenFailsOnce)
{
	CLibWorld world;
	// The first four rows form one loop over [10 20 30], each starting from the locals that the
	// row before it expects. A negative index such as -5 counts as no position, so that walk
	// starts at 0 as well.
	const SCase cases[] = {
	    {"GetNextArrayElement", "arr", "arr = [10 20 30]", true, "arr = [10 20 30] index = 0 element = 10"},
	    {"GetNextArrayElement", "arr", "arr = [10 20 30] index = 0 element = 10", true,
	     "arr = [10 20 30] index = 1 element = 20"},
	    {"GetNextArrayElement", "arr", "arr = [10 20 30] index = 1 element = 20", true,
	     "arr = [10 20 30] index = 2 element = 30"},
	    // Past the end: fails and leaves neither "index" nor "element", so the next call starts again at 0.
	    {"GetNextArrayElement", "arr", "arr = [10 20 30] index = 2 element = 30", false, "arr = [10 20 30]"},
	    {"GetNextArrayElement", "[{a = 1}]", "index = -5", true, "index = 0 element = {a = 1}"},
	    {"GetNextArrayElement", "[]", "", false, ""},
	    {"GetNextArrayElement", "nothing", "", false, ""},
	};
	RunCases(world, cases);
}

TEST(LibArrays, RandomElementFollowsTheFirstStream)
{
	CLibWorld world;
	// The expected index is drawn first and the generator is then seeded again with the same
	// number. The function must therefore take its index from Rnd with the array's size, here 4,
	// as its first draw; an extra draw before it would break the match.
	Mth::SetRandomSeed(1234);
	const int expected = Mth::Rnd(4);
	Mth::SetRandomSeed(1234);
	// The old element is a string, so the expected locals also show that it is replaced by the
	// integer and not kept beside it.
	const LibTest::SCallResult call = world.Call("GetRandomArrayElement", "[10 11 12 13]", "element = 'old'");
	EXPECT_TRUE(call.result);
	char locals[64];
	// The array holds 10 to 13 in order, so the element is the index plus 10: a draw of 2 gives
	// "index = 2 element = 12".
	std::snprintf(locals, sizeof locals, "index = %d element = %d", expected, 10 + expected);
	EXPECT_EQ(Describe(&call.locals), world.Expect(locals));
	EXPECT_FALSE(world.Call("GetRandomArrayElement", "[]", "").result);
}

// The two membership tests differ in how they compare strings: ArrayContains ignores case,
// IsInArray does not. Neither finds a float, even when the same value is in the array, and both
// fail when the array or the value is left out.
TEST(LibArrays, Searching)
{
	CLibWorld world;
	// The value b stands at 1 and 3, with a structure lacking "id" between them. A search from
	// index 2 must pass over that structure and find 3, and c is not found because it is stored
	// under another name.
	world.SetGlobal("items", "[{id = a} {id = b} {other = c} {id = b}]");
	const SCase cases[] = {
	    {"ArrayContains", "array = [1 2 3] contains = 2", "", true, nullptr},
	    {"ArrayContains", "array = [1 2 3] contains = 4", "", false, nullptr},
	    {"ArrayContains", "array = ['Abc' 'd'] contains = 'aBC'", "", true, nullptr},
	    {"ArrayContains", "array = [\"Wide\"] contains = \"wIDE\"", "", true, nullptr},
	    {"ArrayContains", "array = [foo bar] contains = bar", "", true, nullptr},
	    {"ArrayContains", "array = [1.0 2.0] contains = 1.0", "", false, nullptr},
	    {"ArrayContains", "contains = 1", "", false, nullptr},
	    {"IsInArray", "array = [1 2 3] element = 3", "", true, nullptr},
	    {"IsInArray", "array = ['abc'] element = 'abc'", "", true, nullptr},
	    {"IsInArray", "array = ['abc'] element = 'ABC'", "", false, nullptr},
	    {"IsInArray", "array = [1.0 2.0] element = 1.0", "", false, nullptr},
	    {"IsInArray", "array = [1 2]", "", false, nullptr},
	    {"GetIndexOfItemContaining", "array = items name = id value = b", "", true, "index = 1"},
	    {"GetIndexOfItemContaining", "array = items name = id value = b index = 2", "", true, "index = 3"},
	    {"GetIndexOfItemContaining", "array = items name = id value = c", "", false, ""},
	    {"GetIndexOfItemContaining", "array = items name = id value = a index = -1", "", false, ""},
	    {"GetIndexOfItemContaining", "array = items name = id value = a index = 9", "", false, ""},
	};
	RunCases(world, cases);
}

TEST(LibArrays, PermuteArrayWithAFixedSeed)
{
	CLibWorld world;
	std::vector<std::string> results;
	// Both passes seed the generator alike and keep the described result, so the comparison after
	// the loop can show that the order depends on the seed alone.
	for (int pass = 0; pass < 2; ++pass)
	{
		Mth::SetRandomSeed(77);
		const LibTest::SCallResult call = world.Call("PermuteArray", "array = [1 2 3 4 5 6] newarrayname = shuffled");
		EXPECT_TRUE(call.result);
		results.push_back(Describe(&call.locals));
		Script::CArray* shuffled = nullptr;
		// The loop below reads through this pointer, so a missing result has to end the test here.
		ASSERT_TRUE(call.locals.GetArray(Name("shuffled"), &shuffled));
		std::vector<int> values;
		for (uint32_t i = 0; i < shuffled->GetSize(); ++i)
			values.push_back(shuffled->GetInteger(i));
		// Sorting removes the order and leaves the contents: getting 1 to 6 back proves that the
		// shuffle neither lost nor doubled an element.
		std::sort(values.begin(), values.end());
		EXPECT_EQ(values, (std::vector<int>{1, 2, 3, 4, 5, 6}));
	}
	EXPECT_EQ(results[0], results[1]) << "the same seed gives the same order";
	// This holds for seed 77 in particular. A shuffle may also return the starting order, so
	// another seed or another way of drawing could fail here without the function being wrong.
	EXPECT_NE(results[0], world.Expect("shuffled = [1 2 3 4 5 6]"));

	// The no-repeat flag never leaves the old last element first.
	for (int seed = 0; seed < 40; ++seed)
	{
		// With three elements, an unrestricted shuffle would put 3 first about one time in three,
		// so forty seeds are very likely to show a flag that is ignored.
		Mth::SetRandomSeed(static_cast<uint32_t>(seed));
		auto args = world.Params("array = [1 2 3] newarrayname = s");
		// The flag is a component without a name: its name is 0 and the key is its value. It is
		// added by hand, and the finished parameters then go through CallWith instead of being
		// given as text to Call.
		args->AddChecksum(0, Script::LibKey::kPermuteNoRepeat);
		const LibTest::SCallResult call = world.CallWith("PermuteArray", args.get());
		Script::CArray* s = nullptr;
		ASSERT_TRUE(call.locals.GetArray(Name("s"), &s));
		EXPECT_NE(s->GetInteger(0), 3) << "seed " << seed;
	}

	// One element comes back unchanged under the new name. Without the in-place flag both the
	// array and newarrayname are required, and a refused call leaves the locals empty.
	const SCase cases[] = {
	    {"PermuteArray", "array = [5] newarrayname = one", "", true, "one = [5]"},
	    {"PermuteArray", "array = [1 2]", "", false, ""},
	    {"PermuteArray", "newarrayname = x", "", false, ""},
	};
	RunCases(world, cases);

	// In place: the array argument itself is shuffled and nothing is added.
	auto inPlace = world.Params("array = [1 2 3 4 5 6 7 8]");
	inPlace->AddChecksum(0, Script::LibKey::kPermuteInPlace);
	Mth::SetRandomSeed(77);
	// The function is fetched from the registry and called directly, because its result is a
	// change to the parameters themselves and the test must read them afterwards. The script
	// pointer is null, so the in-place path has to work without a calling script.
	const auto permute = world.registry.Functions().FindIndex(Name("PermuteArray"));
	// The index is an optional and is dereferenced on the next line, so the test cannot go on
	// without it.
	ASSERT_TRUE(permute.has_value());
	EXPECT_TRUE(world.registry.GetFunction(*permute)(inPlace.get(), nullptr));
	Script::CArray* deck = nullptr;
	ASSERT_TRUE(inPlace->GetArray(Name("array"), &deck));
	// The size is checked apart from the order, since a deck that had lost an element would also
	// pass the inequality below.
	EXPECT_EQ(deck->GetSize(), 8u);
	EXPECT_NE(LibTest::DescribeValue(Script::ESymbolType::Array, Script::UValue::FromPointer(deck)),
	          "[1 2 3 4 5 6 7 8]");
}

// The results come back under fixed names: index_array, array and char_array. Refused calls add
// nothing to the caller, which the empty expected locals show.
TEST(LibArrays, BuildingArrays)
{
	CLibWorld world;
	// A count of zero or less gives an empty array and still succeeds. An empty array takes the
	// type of the first element added to it, so foo can join [], while a float cannot join
	// integers. Removal by value takes only the first match: ['a' 'b' 'a'] without 'a' is ['b'
	// 'a'].
	const SCase cases[] = {
	    {"CreateIndexArray", "4", "", true, "index_array = [0 1 2 3]"},
	    {"CreateIndexArray", "0", "", true, "index_array = []"},
	    {"CreateIndexArray", "-3", "", true, "index_array = []"},
	    {"AddArrayElement", "array = [1 2] element = 3", "", true, "array = [1 2 3]"},
	    {"AddArrayElement", "array = ['a'] element = 'b'", "", true, "array = ['a' 'b']"},
	    {"AddArrayElement", "array = [{a = 1}] element = {b = 2}", "", true, "array = [{a = 1} {b = 2}]"},
	    {"AddArrayElement", "array = [] element = foo", "", true, "array = [foo]"},
	    // Another element type would have the old elements read as the new type: refused.
	    {"AddArrayElement", "array = [1 2] element = 'text'", "", false, ""},
	    {"AddArrayElement", "array = [1 2] element = 1.5", "", false, ""},
	    {"AddArrayElement", "array = [1 2]", "", false, ""},
	    {"RemoveArrayElement", "array = [1 2 3] index = 0", "", true, "array = [2 3]"},
	    {"RemoveArrayElement", "array = [1 2 3] element = 2", "", true, "array = [1 3]"},
	    {"RemoveArrayElement", "array = [1.5 2.5] element = 2.5", "", true, "array = [1.5]"},
	    {"RemoveArrayElement", "array = ['a' 'b' 'a'] element = 'a'", "", true, "array = ['b' 'a']"},
	    // Neither a matching index nor a matching element: the last element goes.
	    {"RemoveArrayElement", "array = [1 2 3] element = 9", "", true, "array = [1 2]"},
	    {"RemoveArrayElement", "array = [1 2 3]", "", true, "array = [1 2]"},
	    // Both select different elements: both go, and the array still has count - 1 slots filled from the rest.
	    {"RemoveArrayElement", "array = [1 2 3 4] index = 0 element = 3", "", true, "array = [2 4]"},
	    {"RemoveArrayElement", "array = [{a = 1} {b = 2}] index = 1", "", true, "array = [{a = 1}]"},
	    {"RemoveArrayElement", "array = []", "", false, ""},
	    {"StringToCharArray", "string = 'abc'", "", true, "char_array = ['a' 'b' 'c']"},
	    {"StringToCharArray", "string = \"ab\"", "", true, "char_array = [\"a\" \"b\"]"},
	    {"StringToCharArray", "string = 5", "", false, ""},
	};
	RunCases(world, cases);
}

// In a running script the argument array grows into the result; the caller's array and every earlier result stay as
// they were, and a refused element leaves the last result.
TEST(LibArrays, AddArrayElementInScriptsLeavesEveryOtherArray)
{
	LibTest::CRunWorld world;
	// The loop adds 0, 2, 4 and 6, storing each result back in list. Adding 9 gives longer, and
	// adding 8 to list afterwards must not write into longer, although both grew from the same
	// array. The element bad is refused by [1]. Adding b to names then makes array [a b], and the
	// refused 1.5 leaves that in place.
	world.Load("script main\n list = []\n i = 0\n begin\n AddArrayElement array=<list> element=(<i> * 2)\n"
	           " list = <array>\n i = (<i> + 1)\n repeat 4\n AddArrayElement array=<list> element=9\n"
	           " longer = <array>\n AddArrayElement array=<list> element=8\n AddArrayElement array=[1] element=bad\n"
	           " names = [a]\n AddArrayElement array=<names> element=b\n"
	           " if AddArrayElement array=<names> element=1.5\n refused = 0\n endif\nendscript\n");
	// The same script runs once in each execution mode with a new script object, so both modes
	// must leave identical locals.
	for (const bool decoded : {false, true})
	{
		world.runSystem.SetDecodedExecution(decoded);
		Script::CScript script;
		ASSERT_TRUE(script.SetScript(Name("main"), nullptr, nullptr));
		// Nothing in the script waits, so one update carries it to its end and the locals can be
		// read straight after.
		script.Update();
		// The list has no "refused", which shows that the last call returned false and the if
		// block was skipped. That names is still [a] shows that the caller's array was not
		// extended.
		EXPECT_EQ(Describe(script.GetParams()),
		          world.Expect("list = [0 2 4 6] i = 4 longer = [0 2 4 6 9] array = [a b] names = [a]"))
		    << (decoded ? "decoded" : "walked");
	}
}

TEST(LibArrays, SetArrayElementChecksIndexAndType)
{
	CLibWorld world;
	// The global gives the name ten two possible meanings. Resolved, it is the integer 10 and fits
	// an integer array; with resolveglobals = 0 it stays a name and fits an array of names.
	world.SetGlobal("ten", "10");
	world.SetGlobal("g", "[1 2 3]");
	// The type must match the array's, with one conversion shown: the integer 4 goes into a float
	// array as 4.0. A refused call, whether for a bad index, a wrong type, a missing value or an
	// unknown array, reports false.
	const SCase cases[] = {
	    {"SetArrayElement", "arrayname = a index = 1 newvalue = 9", "a = [1 2 3]", true, "a = [1 9 3]"},
	    {"SetArrayElement", "arrayname = a index = 0 newvalue = 4", "a = [1.5 2.5]", true, "a = [4.0 2.5]"},
	    {"SetArrayElement", "arrayname = a index = 0 newvalue = 'z'", "a = ['x' 'y']", true, "a = ['z' 'y']"},
	    {"SetArrayElement", "arrayname = a index = 1 newvalue = {b = 2}", "a = [{a = 1} {}]", true,
	     "a = [{a = 1} {b = 2}]"},
	    {"SetArrayElement", "arrayname = a index = 0 newvalue = [5]", "a = [[1] [2]]", true, "a = [[5] [2]]"},
	    // A name of a global stands for its value unless resolveglobals is 0.
	    {"SetArrayElement", "arrayname = a index = 0 newvalue = ten", "a = [1]", true, "a = [10]"},
	    {"SetArrayElement", "arrayname = a index = 0 newvalue = ten resolveglobals = 0", "a = [foo]", true,
	     "a = [ten]"},
	    // No bounds test in the original: every index is checked and nothing changes.
	    {"SetArrayElement", "arrayname = a index = 3 newvalue = 9", "a = [1 2 3]", false, nullptr},
	    {"SetArrayElement", "arrayname = a index = -1 newvalue = 9", "a = [1 2 3]", false, nullptr},
	    {"SetArrayElement", "arrayname = a index = 0 newvalue = 'text'", "a = [1 2 3]", false, nullptr},
	    {"SetArrayElement", "arrayname = a index = 0", "a = [1 2 3]", false, nullptr},
	    {"SetArrayElement", "arrayname = b index = 0 newvalue = 1", "a = [1 2 3]", false, nullptr},
	};
	RunCases(world, cases);
	// With globalarray the name is looked up among the globals and the array there is changed in
	// place. The check therefore reads the global back and does not look at the caller's locals.
	EXPECT_TRUE(world.Call("SetArrayElement", "arrayname = g globalarray index = 2 newvalue = 7").result);
	EXPECT_EQ(Script::GetArray(Name("g"))->GetInteger(2), 7);
}

TEST(LibArrays, ForEachInRunsTheScriptPerElement)
{
	CLibWorld world;
	// The called script reports through globals, since its own parameters are not within the
	// test's reach once it has ended. Each run overwrites them, so what remains comes from the
	// last element.
	world.SetGlobal("last_a", "0");
	world.SetGlobal("last_p", "0");
	world.Load("script record\n Change last_a = <a>\n Change last_p = <p>\nendscript\n");
	// Each run gets the fields of its element together with those of params: the last one sees a =
	// 2 from the element and p = 5 from params.
	EXPECT_TRUE(world.Call("ForEachIn", "[{a = 1} {a = 2}] do = record params = {p = 5}").result);
	EXPECT_EQ(Script::GetInteger(Name("last_a")), 2);
	EXPECT_EQ(Script::GetInteger(Name("last_p")), 5);

	// Structure mode: only structure components run the script.
	auto args = world.Params("do = record pass_index");
	// The structure to walk is added without a name, and its components take the place of array
	// elements. Of the four, only first and second are structures, so second runs last and leaves
	// a = 4 and p = 6. No params are given here, so p can only come from the component itself.
	args->AddStructure(0, world.Params("first = {a = 3} skipped = 3 second = {a = 4 p = 6} third = 'x'").get());
	EXPECT_TRUE(world.CallWith("ForEachIn", args.get()).result);
	EXPECT_EQ(Script::GetInteger(Name("last_a")), 4);
	EXPECT_EQ(Script::GetInteger(Name("last_p")), 6);
}

// Runs `function` on a script whose parameters start as `locals`, and leaves the parameters afterwards in
// `locals`, so that a sequence of calls works on one caller.
bool CallKeeping(CLibWorld& world, const char* function, const char* args, Script::CStruct& locals)
{
	// The script is never updated. It needs just enough tokens to be set up, because it only
	// serves as the owner of the parameters that the function works on.
	static constexpr uint8_t kEmptyScript[] = {Script::ToByte(Script::EToken::EndOfLine),
	                                           Script::ToByte(Script::EToken::EndScript),
	                                           Script::ToByte(Script::EToken::EndOfFile)};
	Script::CScript script;
	EXPECT_TRUE(script.SetScript(Name("caller"), Script::TokenBytes(kEmptyScript), &locals, nullptr));
	const auto params = world.Params(args, script.GetParams());
	const std::optional<uint32_t> index = world.registry.Functions().FindIndex(Name(function));
	// The check below tests the index again, because this one does not stop the function: a fatal
	// assertion is not allowed where a value is returned. An unknown name thus gives false and no
	// dereference of an empty optional.
	EXPECT_TRUE(index.has_value());
	const bool result = index && world.registry.GetFunction(*index)(params.get(), &script);
	// The parameters belong to the script, which ends with this function, so they are copied out
	// for the next call. This is also how the stack structure survives from one step to the next.
	locals.CopyFrom(script.GetParams());
	return result;
}

std::string StackOf(const Script::CStruct& locals)
{
	Script::CStruct* stack = nullptr;
	// A caller without a stack gives "none", which keeps it apart from a stack structure that
	// exists but is empty.
	return locals.GetStructure(Script::LibKey::kScriptStack, &stack) ? Describe(stack) : "none";
}

TEST(LibArrays, PushPopAndCanPop)
{
	CLibWorld world;
	struct SStep
	{
		const char* function;
		const char* args;
		const char* setV; // a new value of the caller's v before the call; null: as it is
		bool result;
		const char* stackAfter; // "none": no stack structure
		const char* vAfter;     // the caller's v afterwards
	};
	// The steps share one caller, so their order matters. Push appends the current value of v or t
	// to the array of that name on the stack, and Pop writes the last value back: with v = [1 2],
	// v is set to 0 and popping restores 2, then 1. Pushing w fails because the caller has no such
	// local. Popping the only 't' removes that array but keeps v's.
	const SStep steps[] = {
	    {"CanPop", "v", nullptr, false, "none", "1"},
	    {"Pop", "v", nullptr, false, "none", "1"},
	    {"Push", "w", nullptr, false, "none", "1"},
	    {"Push", "v", nullptr, true, "v = [1]", "1"},
	    {"Push", "v", "2", true, "v = [1 2]", "2"},
	    {"Push", "t", nullptr, true, "v = [1 2] t = ['x']", "2"},
	    // A value of another type than the stack array's is refused.
	    {"Push", "v", "'y'", false, "v = [1 2] t = ['x']", "'y'"},
	    {"CanPop", "t", nullptr, true, "v = [1 2] t = ['x']", "'y'"},
	    {"Pop", "t", nullptr, true, "v = [1 2]", "'y'"},
	    {"CanPop", "t", nullptr, false, "v = [1 2]", "'y'"},
	    {"Pop", "v", "0", true, "v = [1]", "2"},
	    // The last value of the last array takes the stack structure with it.
	    {"Pop", "v", nullptr, true, "none", "1"},
	    {"CanPop", "v", nullptr, false, "none", "1"},
	};
	Script::CStruct locals;
	locals.CopyFrom(world.Params("v = 1 t = 'x'").get());
	for (const SStep& step : steps)
	{
		SCOPED_TRACE(std::string(step.function) + " " + step.args);
		// The old v is taken out before the new one is added, since the new value may have another
		// type, as when 2 gives way to 'y'.
		if (step.setV != nullptr)
		{
			locals.RemoveComponent(Name("v"));
			locals.AppendStructure(world.Params(std::string("v = ") + step.setV).get());
		}
		EXPECT_EQ(CallKeeping(world, step.function, step.args, locals), step.result);
		// The comparison goes through std::string because two char pointers would be compared by
		// address. The word "none" is used as it is, while a real stack goes through Expect like
		// the other expected texts.
		EXPECT_EQ(StackOf(locals), step.stackAfter == std::string("none") ? "none" : world.Expect(step.stackAfter));
		// The component is looked up without a type, because v is an integer in some steps and a
		// string in others.
		const Script::CComponent* v = locals.FindNamedComponent(Name("v"));
		ASSERT_NE(v, nullptr);
		// vAfter is compared directly and not passed through Expect, so the table must spell
		// values exactly as DescribeValue writes them.
		EXPECT_EQ(LibTest::DescribeValue(v->GetType(), v->value), std::string(step.vAfter));
	}
}

} // namespace LibArraysTests
