// Structure lookups: precedence (last match, names-unique, lookup index, includes), global references, GetChecksum's
// own rules, text conversions and the flag and name searches.
#include <gtest/gtest.h>

#include <string>

#include "struct_test_util.h"

namespace StructGetTests
{

using namespace Crc::literals;
using Script::CComponent;
using Script::CStruct;
using Script::ESymbolType;
using ScriptTest::CTestSymbols;

// Turns a lookup into one comparable number: a miss gives -1, so the cases that use it store other
// values. A caller that has to tell a stored -1 from a miss can pass found.
int32_t IntegerOf(const CStruct& s, uint32_t name, bool* found = nullptr)
{
	int32_t value = -1;
	const bool hit = s.GetInteger(name, &value);
	if (found != nullptr)
		*found = hit;
	// The miss returns a literal -1 instead of value, so the result doesn't depend on what
	// GetInteger does to its output when it fails.
	return hit ? value : -1;
}

// a = 1, a = "text", b = 2, a = 3: the last a is linked by hand, since adding it would replace the first.
void AddOneTwoThree(CStruct& s)
{
	s.AddInteger("a"_crc, 1);
	// The text doesn't displace the integer of the same name, because the two are of different
	// kinds. Both stay in the list, which is what lets the names-unique case still find 1.
	s.AddString("a"_crc, "text");
	s.AddInteger("b"_crc, 2);
	CComponent* later = new CComponent;
	later->name = "a"_crc;
	later->SetType(ESymbolType::Integer);
	later->value = Script::UValue::FromInteger(3);
	// The walk reads tail->next straight away, so it needs a non-empty list; the three adds above
	// guarantee that.
	CComponent* tail = s.GetHead();
	while (tail->next != nullptr)
		tail = tail->next;
	tail->next = later;
}

TEST(StructGet, Precedence)
{
	// The table has to exist before any global is looked up, and since it is declared first it
	// outlives the structures built below.
	CTestSymbols symbols;
	CStruct* global = symbols.AddStructure("g"_crc);
	global->AddInteger("y"_crc, 5);
	global->AddInteger("z"_crc, 8);

	struct SCase
	{
		const char* label;
		// A plain function pointer is enough because none of the lambdas captures anything; a case
		// that needs a local would have to change this type.
		void (*build)(CStruct&);
		bool namesUnique;
		uint32_t name;
		int32_t expected; // -1: not found
	};
	const SCase cases[] = {
	    {"last match wins", AddOneTwoThree, false, "a"_crc, 3},
	    {"names-unique: first match", AddOneTwoThree, true, "a"_crc, 1},
	    {"an include contributes its components", [](CStruct& s) { s.AddGlobalReference(0, "g"_crc); }, false, "y"_crc,
	     5},
	    {"a later member beats the include",
	     [](CStruct& s)
	     {
		     // The include has name 0, so adding y doesn't touch it. The list is then include (y =
		     // 5), y = 6, and the last match gives 6. The next case swaps the two steps and gets
		     // 5.
		     s.AddGlobalReference(0, "g"_crc);
		     s.AddInteger("y"_crc, 6);
	     },
	     false, "y"_crc, 6},
	    {"an include after the member wins",
	     [](CStruct& s)
	     {
		     s.AddInteger("y"_crc, 6);
		     s.AddGlobalReference(0, "g"_crc);
	     },
	     false, "y"_crc, 5},
	    {"a missing include changes nothing",
	     [](CStruct& s)
	     {
		     s.AddInteger("y"_crc, 6);
		     s.AddGlobalReference(0, "missing"_crc);
	     },
	     false, "y"_crc, 6},
	    {"an include of a non-structure contributes nothing", [](CStruct& s) { s.AddGlobalReference(0, "number"_crc); },
	     false, "y"_crc, -1},
	    {"a named reference reads the global", [](CStruct& s) { s.AddGlobalReference("x"_crc, "number"_crc); }, false,
	     "x"_crc, 9},
	    {"a named reference through an alias chain", [](CStruct& s) { s.AddGlobalReference("x"_crc, "alias"_crc); },
	     false, "x"_crc, 9},
	    {"a reference to a missing global is skipped",
	     [](CStruct& s)
	     {
		     s.AddInteger("x"_crc, 2);
		     s.AddGlobalReference("x"_crc, "missing"_crc);
	     },
	     false, "x"_crc, 2},
	    {"a float is not an integer", [](CStruct& s) { s.AddFloat("x"_crc, 2.5f); }, false, "x"_crc, -1},
	};
	// These globals are added after the table of cases is written but before any build function
	// runs, so the references in the cases can still resolve to them. The alias leads to number,
	// so both named references read 9.
	symbols.AddInteger("number"_crc, 9);
	symbols.AddName("alias"_crc, "number"_crc);
	for (const SCase& test : cases)
	{
		SCOPED_TRACE(test.label);
		CStruct s;
		test.build(s);
		// Set after the build, so the flag can influence the lookup but not how the components
		// were added. With AddOneTwoThree the same list gives 3 without it and 1 with it.
		s.SetNamesUnique(test.namesUnique);
		EXPECT_EQ(IntegerOf(s, test.name), test.expected);
	}
}

// A float lookup converts an integer, whether it is stored directly or reached through a global
// reference. The reverse doesn't hold: in Precedence an integer lookup of 2.5 finds nothing.
TEST(StructGet, FloatsAcceptIntegers)
{
	CTestSymbols symbols;
	symbols.AddInteger("seven"_crc, 7);
	CStruct s;
	s.AddInteger("i"_crc, 7);
	s.AddGlobalReference("r"_crc, "seven"_crc);
	float value = 0;
	ASSERT_TRUE(s.GetFloat("i"_crc, &value));
	EXPECT_EQ(value, 7.0f);
	// Reset so that the 7 left by the first lookup can't satisfy the second check.
	value = 0;
	ASSERT_TRUE(s.GetFloat("r"_crc, &value));
	EXPECT_EQ(value, 7.0f);
}

TEST(StructGet, MissesLeaveTheOutputAlone)
{
	CStruct s;
	s.AddString("x"_crc, "text");
	int32_t integer = 42;
	// The name exists but holds text, so this is a miss by type, and the caller's 42 survives it.
	EXPECT_FALSE(s.GetInteger("x"_crc, &integer, true));
	EXPECT_EQ(integer, 42);
	// A pair behaves differently from an integer: a miss overwrites it, so (3, 4) comes back as
	// (0, 0). A caller can't keep a default in the pair across a failed lookup.
	Script::CPair pair(3, 4);
	EXPECT_FALSE(s.GetPairObject("x"_crc, &pair));
	EXPECT_EQ(pair.x, 0.0f);
	EXPECT_EQ(pair.y, 0.0f);
	// The required getters return a neutral value on a miss: 0, a null pointer or a zero checksum.
	// A caller that gets a pointer must still test it.
	EXPECT_EQ(s.GetRequiredInteger("x"_crc), 0);
	EXPECT_EQ(s.GetRequiredStructure("x"_crc), nullptr);
	EXPECT_EQ(s.GetRequiredChecksum("x"_crc).GetValue(), 0u);
	// This asks for the absent y and not x, because x holds narrow text, which a wide-string
	// lookup would convert and return.
	EXPECT_EQ(s.GetRequiredLocalString("y"_crc), nullptr);
	EXPECT_STREQ(s.GetRequiredString("x"_crc), "text");
}

TEST(StructGet, BorrowedStructuresAndArraysAreNotFound)
{
	// The borrowed records live on the stack and are declared before s, so they outlast it.
	// Deleting them through s would be invalid, which is why the borrowed types must stay distinct
	// from the owned ones.
	CStruct inner;
	Script::CArray array;
	CStruct s;
	CComponent* borrowedStructure = new CComponent;
	borrowedStructure->name = "s"_crc;
	borrowedStructure->SetType(ESymbolType::BorrowedStructure);
	borrowedStructure->value = Script::UValue::FromPointer(&inner);
	s.AddComponent(borrowedStructure);
	CComponent* borrowedArray = new CComponent;
	borrowedArray->name = "a"_crc;
	borrowedArray->SetType(ESymbolType::BorrowedArray);
	borrowedArray->value = Script::UValue::FromPointer(&array);
	s.AddComponent(borrowedArray);
	CStruct* structure = nullptr;
	Script::CArray* found = nullptr;
	// The lookup compares types, and BorrowedStructure is not Structure, so a component with the
	// right name is still passed over. The array lookup works the same way.
	EXPECT_FALSE(s.GetStructure("s"_crc, &structure));
	EXPECT_FALSE(s.GetArray("a"_crc, &found));
	// Clearing the structure leaves the borrowed records alone.
	s.Clear();
	EXPECT_EQ(inner.CountComponents(), 0);
}

TEST(StructGet, LookupIndexIsASnapshot)
{
	CStruct s;
	s.AddInteger("a"_crc, 1);
	s.AddChecksum("n"_crc, "before"_crc);
	// The index is itself a component, placed at the head of the list. Code that takes the head
	// for the first real member must allow for it.
	CComponent* index = s.BuildLookupIndex();
	ASSERT_EQ(s.GetHead(), index);
	EXPECT_EQ(index->GetType(), ESymbolType::LookupIndex);
	EXPECT_EQ(IntegerOf(s, "a"_crc), 1);

	// Neither addition enters the existing index, so GetInteger and FindNamedComponent miss
	// "later" although it is in the list. GetChecksum still finds "late_name", so it doesn't
	// depend on the index.
	s.AddInteger("later"_crc, 2);
	s.AddChecksum("late_name"_crc, "after"_crc);
	EXPECT_EQ(IntegerOf(s, "later"_crc), -1);
	EXPECT_EQ(s.FindNamedComponent("later"_crc), nullptr);
	uint32_t checksum = 0;
	ASSERT_TRUE(s.GetChecksum("late_name"_crc, &checksum));
	EXPECT_EQ(checksum, "after"_crc);
	// An index hit of another type does not end GetValue's search with success.
	float number = 0;
	EXPECT_FALSE(s.GetFloat("n"_crc, &number));
	ASSERT_TRUE(s.GetFloat("a"_crc, &number));
	EXPECT_EQ(number, 1.0f);
}

TEST(StructGet, LookupIndexNeverPointsAtARemovedComponent)
{
	CStruct s;
	s.AddInteger("a"_crc, 1);
	s.AddString("t"_crc, "x");
	s.BuildLookupIndex();
	// Removal has to reach the index as well as the list; an entry left behind would lead the two
	// lookups below to a component that is gone.
	s.RemoveComponent("a"_crc);
	EXPECT_EQ(IntegerOf(s, "a"_crc), -1);
	EXPECT_EQ(s.FindNamedComponent("a"_crc), nullptr);
	// A replacement is found under its name.
	s.AddString("t"_crc, "y");
	const char* text = nullptr;
	ASSERT_TRUE(s.GetString("t"_crc, &text));
	EXPECT_STREQ(text, "y");

	// A copied structure holds an index component without a table: lookups walk the list.
	CStruct copy(s);
	ASSERT_TRUE(copy.GetString("t"_crc, &text));
	EXPECT_STREQ(text, "y");
}

TEST(StructGet, ChecksumRules)
{
	CTestSymbols symbols;
	const uint8_t payload[] = {0, 1};
	symbols.AddScript("a_script"_crc, payload, sizeof(payload));
	symbols.AddName("named"_crc, "target"_crc);
	symbols.AddInteger("number"_crc, 9);
	// One global holds a named checksum and the other a flag, which is a checksum under name 0.
	// They let the cases search an include both by name and by 0.
	symbols.AddStructure("g"_crc)->AddChecksum("inner"_crc, "from_include"_crc);
	symbols.AddStructure("flags"_crc)->AddChecksum(0, "first_flag"_crc);

	struct SCase
	{
		const char* label;
		void (*build)(CStruct&);
		uint32_t name;
		// Kept apart from the expected value, so that a miss and a found checksum of 0 would not
		// look alike.
		bool found;
		uint32_t expected;
	};
	const SCase cases[] = {
	    {"a name component", [](CStruct& s) { s.AddChecksum("x"_crc, "v"_crc); }, "x"_crc, true, "v"_crc},
	    {"a reference to a script gives its name", [](CStruct& s) { s.AddGlobalReference("x"_crc, "a_script"_crc); },
	     "x"_crc, true, "a_script"_crc},
	    {"a reference to a name global gives its value", [](CStruct& s) { s.AddGlobalReference("x"_crc, "named"_crc); },
	     "x"_crc, true, "target"_crc},
	    {"a reference to an integer gives nothing", [](CStruct& s) { s.AddGlobalReference("x"_crc, "number"_crc); },
	     "x"_crc, false, 0},
	    {"an include is searched", [](CStruct& s) { s.AddGlobalReference(0, "g"_crc); }, "inner"_crc, true,
	     "from_include"_crc},
	    {"name 0 finds a flag inside an include", [](CStruct& s) { s.AddGlobalReference(0, "flags"_crc); }, 0, true,
	     "first_flag"_crc},
	    {"the last taking wins",
	     [](CStruct& s)
	     {
		     // The own value comes first and the include second, so the later one, from_include,
		     // is the result.
		     s.AddChecksum("inner"_crc, "own"_crc);
		     s.AddGlobalReference(0, "g"_crc);
	     },
	     "inner"_crc, true, "from_include"_crc},
	};
	for (const SCase& test : cases)
	{
		SCOPED_TRACE(test.label);
		CStruct s;
		test.build(s);
		uint32_t value = 0;
		EXPECT_EQ(s.GetChecksum(test.name, &value), test.found);
		EXPECT_EQ(value, test.expected);
	}
}

TEST(StructGet, ChecksumFallbacks)
{
	CTestSymbols symbols;
	symbols.AddInteger("number"_crc, 9);
	symbols.AddStructure("g"_crc)->AddGlobalReference("inner"_crc, "number"_crc);
	CStruct s;
	s.AddString("text"_crc, "Hello");
	s.AddLocalString("wide"_crc, u"Wide");
	s.AddGlobalReference("ref"_crc, "number"_crc);
	s.AddGlobalReference(0, "g"_crc);
	uint32_t value = 0;
	// Text is hashed when no checksum is stored. "Hello" matches the checksum of "hello", so
	// letter case doesn't count, and the wide text below follows the same rule.
	ASSERT_TRUE(s.GetChecksumOrString("text"_crc, &value));
	EXPECT_EQ(value, "hello"_crc);
	ASSERT_TRUE(s.GetChecksumOrString("wide"_crc, &value));
	EXPECT_EQ(value, "wide"_crc);
	// The reference leads to an integer, which is neither a checksum nor text, so this form fails.
	// GetChecksumOrGlobalName falls back to the name the reference holds, and GetInteger follows
	// the same reference to 9.
	EXPECT_FALSE(s.GetChecksumOrString("ref"_crc, &value));
	ASSERT_TRUE(s.GetChecksumOrGlobalName("ref"_crc, &value));
	EXPECT_EQ(value, "number"_crc);
	// Here the reference sits inside the included g, so the fallback to a global's name also works
	// through includes.
	ASSERT_TRUE(s.GetChecksumOrGlobalName("inner"_crc, &value));
	EXPECT_EQ(value, "number"_crc);
	int32_t integer = 0;
	ASSERT_TRUE(s.GetInteger("ref"_crc, &integer));
	EXPECT_EQ(integer, 9);
}

TEST(StructGet, TextConversionsRotateThroughFiveBuffers)
{
	CStruct s;
	// Four wide characters become five bytes: U+00E9 is written in UTF-8 as C3 A9.
	s.AddLocalString("w"_crc, u"caf\u00e9");
	const char* first = nullptr;
	ASSERT_TRUE(s.GetString("w"_crc, &first));
	EXPECT_STREQ(first, "caf\xc3\xa9");
	const char* texts[5] = {first};
	// With the first call this makes five conversions, one for each buffer. A returned pointer
	// therefore holds its text until the fifth conversion after it; code that keeps the text
	// longer must copy it.
	for (int i = 1; i < 5; ++i)
		s.GetString("w"_crc, &texts[i]);
	for (int i = 1; i < 5; ++i)
		EXPECT_NE(texts[i], texts[i - 1]);
	const char* sixth = nullptr;
	// The sixth call comes back to the first buffer and writes the same text there, which is why
	// first still reads correctly at the end.
	s.GetString("w"_crc, &sixth);
	EXPECT_EQ(sixth, first);
	// GetRequiredString has buffers of its own.
	EXPECT_NE(s.GetRequiredString("w"_crc), first);
	EXPECT_STREQ(first, "caf\xc3\xa9");
}

TEST(StructGet, WideningIsCutToTheBuffer)
{
	CStruct s;
	// Far longer than the buffer: of 3,000 characters 1,023 are kept, followed by the terminating
	// zero. The lookup still reports success, so a caller gets no sign of the cut.
	const std::string longText(3000, 'q');
	s.AddString("long"_crc, longText.c_str());
	// The single byte E9 widens to the character of the same value, U+00E9.
	s.AddString("short"_crc, "ab\xe9");
	const char16_t* wide = nullptr;
	ASSERT_TRUE(s.GetLocalString("long"_crc, &wide));
	EXPECT_EQ(std::u16string(wide), std::u16string(1023, u'q'));
	ASSERT_TRUE(s.GetLocalString("short"_crc, &wide));
	EXPECT_EQ(std::u16string(wide), u"ab\u00e9");
	EXPECT_EQ(std::u16string(s.GetRequiredLocalString("long"_crc)).size(), 1023u);

	CStruct w;
	// 600 characters of three bytes each would need 1,800 bytes, so the narrowing has to cut as
	// well.
	w.AddLocalString("long"_crc, std::u16string(600, u'\u20ac').c_str());
	const char* text = nullptr;
	ASSERT_TRUE(w.GetString("long"_crc, &text));
	// 341 three-byte characters fill 1,023 bytes; the cut never splits one.
	EXPECT_EQ(std::string(text).size(), 1023u);
}

TEST(StructGet, FlagAndNameSearches)
{
	CTestSymbols symbols;
	CStruct* global = symbols.AddStructure("g"_crc);
	global->AddChecksum(0, "deep_flag"_crc);
	global->AddInteger("deep"_crc, 1);

	CStruct s;
	s.AddChecksum(0, "flag"_crc);
	s.AddInteger("a"_crc, 1);
	// A checksum with a name of its own is not a flag, so ContainsFlag must not match its value.
	s.AddChecksum("named"_crc, "not_a_flag"_crc);
	s.AddGlobalReference(0, "g"_crc);
	s.AddInteger("a"_crc, 2); // replaces the first a

	EXPECT_TRUE(s.ContainsFlag("flag"_crc));
	EXPECT_TRUE(s.ContainsFlag("deep_flag"_crc));
	EXPECT_FALSE(s.ContainsFlag("not_a_flag"_crc));
	EXPECT_FALSE(s.ContainsFlag("a"_crc));

	// This search also matches a flag by its value: the component returned has name 0 and carries
	// the checksum asked for.
	EXPECT_EQ(s.ContainsComponentNamed("flag"_crc)->value.checksum, "flag"_crc);
	// The result points into the global's own list and is not a copy, so changing it would change
	// the global for everything that includes it.
	EXPECT_EQ(s.ContainsComponentNamed("deep"_crc), global->GetHead()->next);
	EXPECT_EQ(s.ContainsComponentNamed("missing"_crc), nullptr);
	EXPECT_TRUE(s.HasComponentNamed("a"_crc));

	// The list now meets "deep" twice, first as an integer inside the include and then as this
	// text. The last match is the text; with names unique the search stops at the integer in g.
	s.AddString("deep"_crc, "own");
	CComponent* last = s.FindNamedComponent("deep"_crc);
	ASSERT_NE(last, nullptr);
	EXPECT_EQ(last->GetType(), ESymbolType::String);
	s.SetNamesUnique(true);
	EXPECT_EQ(s.FindNamedComponent("deep"_crc), global->GetHead()->next);
}

TEST(StructGet, IncludeCyclesEndAtTheDepthLimit)
{
	CTestSymbols symbols;
	CStruct* a = symbols.AddStructure("a"_crc);
	CStruct* b = symbols.AddStructure("b"_crc);
	a->AddGlobalReference(0, "b"_crc);
	b->AddGlobalReference(0, "a"_crc);
	// x stands after the include that leads back to a, so a search goes round the cycle before it
	// reaches x. Hitting the depth limit must end that branch without failing the whole lookup.
	b->AddInteger("x"_crc, 4);

	CStruct s;
	s.AddGlobalReference(0, "a"_crc);
	EXPECT_EQ(IntegerOf(s, "x"_crc), 4);
	// The absent y gives the searches no match to stop at, so each of these calls has to return by
	// way of the limit.
	EXPECT_EQ(IntegerOf(s, "y"_crc), -1);
	uint32_t checksum = 0;
	EXPECT_FALSE(s.GetChecksum("y"_crc, &checksum));
	EXPECT_FALSE(s.ContainsFlag("y"_crc));
	EXPECT_EQ(s.FindNamedComponent("y"_crc), nullptr);
	EXPECT_FALSE(s.GetChecksumOrGlobalName("y"_crc, &checksum));

	int visits = 0;
	s.ForEachComponent([](CComponent*, void* user) { ++*static_cast<int*>(user); }, &visits);
	// The exact count depends on the depth limit, so the test asks just for a walk that ends and
	// visits something.
	EXPECT_GT(visits, 0);
	CStruct expanded;
	s.CopyExpandedInto(&expanded);
	EXPECT_EQ(IntegerOf(expanded, "x"_crc), 4);
}

TEST(StructGet, ResolutionFollowsChainsAndRefusesCycles)
{
	CTestSymbols symbols;
	// a leads to b and b to d, so resolving a gives the entry of d with its 5.
	symbols.AddName("a"_crc, "b"_crc);
	symbols.AddName("b"_crc, "d"_crc);
	symbols.AddInteger("d"_crc, 5);
	// No symbol y exists, so the chain stops at x and the entry of x itself is the result. A name
	// whose value is not a symbol is thus an ordinary value and no error.
	symbols.AddName("x"_crc, "y"_crc);
	symbols.AddName("loop1"_crc, "loop2"_crc);
	symbols.AddName("loop2"_crc, "loop3"_crc);
	symbols.AddName("loop3"_crc, "loop1"_crc);
	symbols.AddName("self"_crc, "self"_crc);

	const Script::CSymbolTableEntry* resolved = Script::ResolveSymbol("a"_crc);
	ASSERT_NE(resolved, nullptr);
	EXPECT_EQ(resolved->value.integer, 5);
	resolved = Script::ResolveSymbol("x"_crc);
	ASSERT_NE(resolved, nullptr);
	EXPECT_EQ(resolved->name, "x"_crc);
	EXPECT_EQ(Script::ResolveSymbol("loop1"_crc), nullptr);
	EXPECT_EQ(Script::ResolveSymbol("self"_crc), nullptr);
	EXPECT_EQ(Script::ResolveSymbol("missing"_crc), nullptr);

	CStruct s;
	// Enters the loop at its second member; the failed resolution becomes a plain miss for the
	// structure lookup.
	s.AddGlobalReference("r"_crc, "loop2"_crc);
	EXPECT_EQ(IntegerOf(s, "r"_crc), -1);
}

TEST(StructGet, WithoutASymbolTableNoGlobalExists)
{
	// Each test's table goes with its test, so none is read here.
	ASSERT_EQ(Script::CSymbolLookupScope::CurrentTable(), nullptr);
	CStruct s;
	s.AddGlobalReference("r"_crc, "number"_crc);
	s.AddGlobalReference(0, "g"_crc);
	EXPECT_EQ(IntegerOf(s, "r"_crc), -1);
	EXPECT_EQ(Script::FindSymbol("number"_crc), nullptr);
	uint32_t checksum = 0;
	// The name is stored in the reference itself, so it can be given without any table, whereas
	// reading the global's value can't.
	ASSERT_TRUE(s.GetChecksumOrGlobalName("r"_crc, &checksum));
	EXPECT_EQ(checksum, "number"_crc);
}

} // namespace StructGetTests
