// Structure removal, copying, iteration, rearranging and counting.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "struct_test_util.h"

namespace StructEditTests
{

using namespace Crc::literals;
using Script::CComponent;
using Script::CStruct;
using Script::ESymbolType;
using ScriptTest::CTestSymbols;

// Reads the list through the next pointers, so the result shows order and duplicates as well as
// presence. Flags, includes and other unnamed components appear as 0.
std::vector<uint32_t> Names(const CStruct& s)
{
	std::vector<uint32_t> names;
	for (const CComponent* component = s.GetHead(); component != nullptr; component = component->next)
		names.push_back(component->name);
	return names;
}

TEST(StructEdit, Removal)
{
	CStruct s;
	// An integer and a string may share a name, since adding replaces only a component of the same
	// kind.
	s.AddInteger("x"_crc, 1);
	s.AddString("x"_crc, "text");
	s.AddChecksum(0, "f"_crc);
	CComponent* unnamedInteger = new CComponent;
	unnamedInteger->SetType(ESymbolType::Integer);
	// The integer carries the same 32 bits as the flag's checksum, so it matches by value although
	// its type is not a name. AddComponent then hands it over to s.
	unnamedInteger->value = Script::UValue::FromChecksum("f"_crc);
	s.AddComponent(unnamedInteger);
	s.AddChecksum("named"_crc, "f"_crc);

	s.RemoveFlag("f"_crc); // the flag and the unnamed integer of that value; never a named component
	EXPECT_EQ(Names(s), (std::vector<uint32_t>{"x"_crc, "x"_crc, "named"_crc}));
	s.RemoveComponentOfType("x"_crc, ESymbolType::String);
	EXPECT_EQ(Names(s), (std::vector<uint32_t>{"x"_crc, "named"_crc}));
	// Removal by name alone ignores the type; only the integer is left under "x" at this point.
	s.RemoveComponent("x"_crc);
	EXPECT_EQ(Names(s), (std::vector<uint32_t>{"named"_crc}));
}

TEST(StructEdit, ZeroChecksum)
{
	CStruct s;
	s.AddChecksum(0, "flag"_crc);
	s.AddInteger("node"_crc, 3);
	s.AddGlobalReference("node"_crc, "global"_crc);
	s.AddChecksum("node"_crc, "later"_crc); // a name component of the same name: not reached
	// The integer "node" is passed over because it holds no checksum. The reference after it is
	// the first match: it becomes a name with value 0, and the search ends there.
	EXPECT_TRUE(s.ZeroChecksum("node"_crc));
	const CComponent* reference = s.GetHead()->next->next;
	EXPECT_EQ(reference->GetType(), ESymbolType::Name);
	EXPECT_EQ(reference->value.checksum, 0u);
	EXPECT_EQ(reference->next->value.checksum, "later"_crc);
	// Flags are not touched when a named member is asked for.
	EXPECT_EQ(s.GetHead()->value.checksum, "flag"_crc);
	EXPECT_FALSE(s.ZeroChecksum("missing"_crc));

	CComponent* marked = new CComponent;
	// The marker shares its byte with the type, so it is set first to show that SetType and
	// ZeroChecksum both change the type without losing the marker.
	marked->typeByte = 1; // marker bit set
	marked->name = "m"_crc;
	marked->SetType(ESymbolType::GlobalReference);
	s.AddComponent(marked);
	EXPECT_TRUE(s.ZeroChecksum("m"_crc));
	EXPECT_TRUE(marked->GetMarker());
	EXPECT_EQ(marked->GetType(), ESymbolType::Name);
}

TEST(StructEdit, CopyFrom)
{
	CStruct source;
	source.AddInteger("a"_crc, 1);
	source.AddString("s"_crc, "text");
	source.AddChecksum(0, "flag"_crc);
	// Passing null adds an empty structure, which the next line fetches and fills in place.
	source.AddStructure("inner"_crc, nullptr);
	source.GetRequiredStructure("inner"_crc)->AddFloat("f"_crc, 1.5f);

	CStruct copy;
	copy.SetNamesUnique(true);
	copy.AddInteger("old"_crc, 9);
	copy.CopyFrom(&source);
	EXPECT_TRUE(copy.GetNamesUnique()); // the flag bytes are left alone
	EXPECT_EQ(Names(copy), Names(source));
	const char* a = nullptr;
	const char* b = nullptr;
	source.GetString("s"_crc, &a);
	copy.GetString("s"_crc, &b);
	EXPECT_STREQ(a, b);
	// Equal text at different addresses shows a deep copy; a shared pointer would be freed twice
	// when both structures are destroyed.
	EXPECT_NE(a, b);
	EXPECT_NE(copy.GetRequiredStructure("inner"_crc), source.GetRequiredStructure("inner"_crc));
	// Being a subset in both directions is equality, independent of the order of the members.
	EXPECT_TRUE(copy.IsSubsetOf(&source));
	EXPECT_TRUE(source.IsSubsetOf(&copy));

	// Copying onto itself must not clear the list before reading it, or the structure would end up
	// empty.
	copy.CopyFrom(&copy);
	EXPECT_EQ(Names(copy), Names(source));

	// Copying a structure from one of its own members: the member lives until the copy is made.
	CStruct outer;
	outer.AddStructure("inner"_crc, &source);
	outer.CopyFrom(outer.GetRequiredStructure("inner"_crc));
	EXPECT_EQ(Names(outer), Names(source));

	CStruct constructed(source);
	EXPECT_EQ(Names(constructed), Names(source));
}

TEST(StructEdit, AppendStructure)
{
	CStruct base;
	base.AddInteger("a"_crc, 1);
	base.AddString("b"_crc, "text");
	CStruct extra;
	extra.AddFloat("a"_crc, 2.0f);
	extra.AddInteger("b"_crc, 3);

	CStruct same;
	same.CopyFrom(&base);
	same.AppendStructure(&extra);
	// Appending goes member by member. Float "a" replaces integer "a", as numbers are one kind,
	// and lands at the end: b, a. Integer "b" does not replace string "b", so it is added as well:
	// b, a, b.
	EXPECT_EQ(Names(same), (std::vector<uint32_t>{"b"_crc, "a"_crc, "b"_crc}));

	CStruct replacing;
	replacing.CopyFrom(&base);
	// This variant replaces by name whatever the type. From a, b the new "a" gives b, a and the
	// new "b" then gives a, b, with no duplicates.
	replacing.AppendStructureReplacing(&extra);
	EXPECT_EQ(Names(replacing), (std::vector<uint32_t>{"a"_crc, "b"_crc}));

	// A null source is accepted here and changes nothing.
	replacing.AppendStructureChecked(nullptr);
	EXPECT_EQ(replacing.CountComponents(), 2);

	// Onto itself: each copy replaces its original.
	same.AppendStructure(&same);
	EXPECT_EQ(same.CountComponents(), 3);
	// From a member of itself whose component the append replaces.
	CStruct outer;
	outer.AddStructure("n"_crc, nullptr);
	outer.GetRequiredStructure("n"_crc)->AddStructure("n"_crc, nullptr);
	// The source is owned by the component that its own member "n" replaces. It has to stay alive
	// until the append is done, and one "n" remains.
	outer.AppendStructure(outer.GetRequiredStructure("n"_crc));
	EXPECT_EQ(outer.CountComponents(), 1);
}

TEST(StructEdit, AppendStructureExpanded)
{
	CTestSymbols symbols;
	CStruct* global = symbols.AddStructure("g"_crc);
	global->AddInteger("y"_crc, 5);
	global->AddGlobalReference(0, "h"_crc);
	symbols.AddStructure("h"_crc)->AddInteger("z"_crc, 6);

	CStruct source;
	source.AddInteger("x"_crc, 1);
	source.AddGlobalReference(0, "g"_crc);
	source.AddGlobalReference(0, "missing"_crc);
	CStruct expanded;
	// Includes are followed through several levels: "g" brings y and then, through its own
	// include, z from "h". The include of "missing" cannot be resolved and is kept as a reference,
	// which is the 0 at the end.
	Script::AppendStructureExpanded(&expanded, &source);
	EXPECT_EQ(Names(expanded), (std::vector<uint32_t>{"x"_crc, "y"_crc, "z"_crc, 0}));
	EXPECT_EQ(expanded.GetHead()->next->next->next->GetType(), ESymbolType::GlobalReference);

	// A global structure appended into itself through its own include.
	Script::AppendStructureExpanded(global, &source);
	EXPECT_EQ(global->GetRequiredInteger("x"_crc), 1);
}

TEST(StructEdit, ConvertLocalStrings)
{
	CStruct s;
	// The characters are chosen to show the narrowing: U+00E9 becomes E9, and U+20AC keeps only
	// its low byte AC, so such text cannot be converted back.
	s.AddLocalString("w"_crc, u"h\u00e9\u20ac");
	s.AddStructure("inner"_crc, nullptr);
	s.GetRequiredStructure("inner"_crc)->AddLocalString("w"_crc, u"in");
	Script::CArray* array = new Script::CArray;
	array->SetSizeAndType(2, ESymbolType::LocalString);
	array->SetLocalString(0, Script::CopyLocalString(u"zero"));
	array->SetLocalString(1, Script::CopyLocalString(u"one"));
	// The structure owns the array from here on. The local pointer stays usable because the
	// conversion changes the array's elements and type in place.
	s.AddArrayPointer("list"_crc, array);

	Script::ConvertLocalStrings(&s);
	const char* text = nullptr;
	ASSERT_TRUE(s.GetString("w"_crc, &text));
	EXPECT_EQ(std::string(text), "h\xe9\xac"); // low bytes
	EXPECT_EQ(s.FindNamedComponent("w"_crc)->GetType(), ESymbolType::String);
	EXPECT_STREQ(s.GetRequiredStructure("inner"_crc)->GetRequiredString("w"_crc), "in");
	EXPECT_EQ(array->GetType(), ESymbolType::String);
	EXPECT_STREQ(array->GetString(1), "one");
}

TEST(StructEdit, Iteration)
{
	CTestSymbols symbols;
	CStruct* global = symbols.AddStructure("g"_crc);
	global->AddInteger("in"_crc, 1);
	global->AddChecksum(0, "inner_flag"_crc);

	CStruct s;
	s.AddInteger("a"_crc, 1);
	s.AddChecksum(0, "flag"_crc);
	s.AddGlobalReference(0, "g"_crc);
	s.AddGlobalReference(0, "missing"_crc);
	// Neither a flag nor an include: it has no name and its value is 0, so the callback records it
	// as 0 when a walk reports it.
	CComponent* unnamed = new CComponent;
	unnamed->SetType(ESymbolType::Integer);
	s.AddComponent(unnamed);

	std::vector<uint32_t> seen;
	// Flags have no name, so their checksum is recorded in its place. The lambda captures nothing
	// and can be passed as a plain function pointer; its target comes through the user pointer.
	auto record = [](CComponent* component, void* user)
	{
		static_cast<std::vector<uint32_t>*>(user)->push_back(component->name ? component->name
		                                                                     : component->value.checksum);
	};
	s.ForEachComponent(record, &seen);
	// The include of "g" is replaced by the members of "g", while the unresolved include is not
	// reported.
	EXPECT_EQ(seen, (std::vector<uint32_t>{"a"_crc, "flag"_crc, "in"_crc, "inner_flag"_crc, 0}));

	seen.clear();
	// The named walk leaves out the unnamed integer. With 0 as the last argument it stays out of
	// includes, with 1 it goes into "g".
	s.ForEachNamedComponent(record, &seen, 0);
	EXPECT_EQ(seen, (std::vector<uint32_t>{"a"_crc, "flag"_crc}));
	seen.clear();
	s.ForEachNamedComponent(record, &seen, 1);
	EXPECT_EQ(seen, (std::vector<uint32_t>{"a"_crc, "flag"_crc, "in"_crc, "inner_flag"_crc}));

	// The named walk lets the callback remove the component it is given.
	int removed = 0;
	// Since the callback may free the component it was given, the walk must not read that
	// component afterwards. The two removals are "a" and the flag, which is found by name 0 and
	// its type.
	s.ForEachNamedComponent(
	    [](CComponent* component, void* user, void* arg)
	    {
		    static_cast<CStruct*>(user)->RemoveComponentOfType(component->name, component->GetType());
		    ++*static_cast<int*>(arg);
	    },
	    &s, &removed, 0);
	EXPECT_EQ(removed, 2);
	EXPECT_FALSE(s.HasComponentNamed("a"_crc));
}

TEST(StructEdit, Rearranging)
{
	CStruct s;
	for (uint32_t name : {"a"_crc, "b"_crc, "c"_crc, "d"_crc})
		s.AddInteger(name, 1);
	EXPECT_EQ(s.MoveComponentToFront("c"_crc)->name, "c"_crc);
	// Only "c" moves; the others keep their relative order.
	EXPECT_EQ(Names(s), (std::vector<uint32_t>{"c"_crc, "a"_crc, "b"_crc, "d"_crc}));
	EXPECT_EQ(s.MoveComponentToFront("missing"_crc), nullptr);

	CStruct tail;
	CComponent* b = s.GetHead()->next->next;
	tail.AddString("old"_crc, "freed");
	// The split moves b and everything behind it. What the target held before is freed, so "old"
	// does not show up in its names.
	ASSERT_TRUE(s.SplitAt(b, &tail));
	EXPECT_EQ(Names(s), (std::vector<uint32_t>{"c"_crc, "a"_crc}));
	EXPECT_EQ(Names(tail), (std::vector<uint32_t>{"b"_crc, "d"_crc}));
	CComponent stranger;
	// A component that is not in the list, or a target that is the list itself, is refused. Both
	// lists stay as they were, as the later append of b and d shows.
	EXPECT_FALSE(s.SplitAt(&stranger, &tail));
	EXPECT_FALSE(s.SplitAt(s.GetHead(), &s));

	// The components are moved to the end, not copied, and the source is left empty. Taking from
	// itself changes nothing.
	s.TakeComponents(&tail);
	EXPECT_EQ(Names(s), (std::vector<uint32_t>{"c"_crc, "a"_crc, "b"_crc, "d"_crc}));
	EXPECT_EQ(tail.GetHead(), nullptr);
	s.TakeComponents(&s);
	EXPECT_EQ(s.CountComponents(), 4);

	// Splitting off indexed components takes a new snapshot on both sides.
	s.BuildLookupIndex();
	// A lookup still using the old index would find "b" in s although it now belongs to tail.
	ASSERT_TRUE(s.SplitAt(s.FindNamedComponent("b"_crc), &tail));
	EXPECT_EQ(s.FindNamedComponent("b"_crc), nullptr);
	EXPECT_EQ(s.FindNamedComponent("a"_crc)->name, "a"_crc);

	// Null asks for the first component, so a walk can start without a special case.
	const CComponent* first = s.GetNextComponent(nullptr);
	EXPECT_EQ(first, s.GetHead());
	EXPECT_EQ(s.GetNextComponent(first), first->next);
}

TEST(StructEdit, Counting)
{
	CStruct s;
	s.AddChecksum(0, "f1"_crc);
	s.AddChecksum(0, "f2"_crc);
	s.AddInteger("a"_crc, 1);
	CStruct* inner = new CStruct;
	inner->AddInteger("x"_crc, 1);
	inner->AddInteger("y"_crc, 1);
	s.AddStructurePointer("inner"_crc, inner);
	Script::CArray* array = new Script::CArray;
	array->SetSizeAndType(2, ESymbolType::Structure);
	// Handing inner to s gave away ownership but not the object, so it can still be copied here.
	array->SetStructure(0, new CStruct(*inner));
	array->SetStructure(1, new CStruct);
	s.AddArrayPointer("list"_crc, array);

	EXPECT_EQ(s.CountComponents(), 5);
	EXPECT_EQ(s.CountFlags(), 2);
	// 5 at the top, 2 in "inner" and 2 in the first array element; the second element is empty.
	// The containers themselves are counted, the array's elements are not.
	EXPECT_EQ(s.CountComponentsRecursive(), 5 + 2 + 2);

	EXPECT_FALSE(s.CheckNamesUnique()); // two flags share name 0
	CStruct unique;
	unique.AddInteger("a"_crc, 1);
	unique.AddString("b"_crc, "x");
	unique.SetNamesUnique(true);
	EXPECT_TRUE(unique.CheckNamesUnique());
	// The check reports true but leaves the flag off, even though it was set just above. Whoever
	// wants it on must set it after checking.
	EXPECT_FALSE(unique.GetNamesUnique());
	// One include is enough to fail the check, although no name occurs twice in the list itself.
	unique.AddGlobalReference(0, "g"_crc);
	EXPECT_FALSE(unique.CheckNamesUnique());
}

TEST(StructEdit, EmbeddedStructuresAreNotFreedByTheirHolder)
{
	CStruct embedded;
	// The object lives on the stack, so the flag must be set before it is handed over. Without it
	// the holder's destructor would free memory that did not come from the heap.
	embedded.SetEmbedded(true);
	embedded.AddInteger("a"_crc, 1);
	{
		CStruct holder;
		holder.AddStructurePointer("e"_crc, &embedded);
	}
	EXPECT_EQ(embedded.GetRequiredInteger("a"_crc), 1);
}

} // namespace StructEditTests
