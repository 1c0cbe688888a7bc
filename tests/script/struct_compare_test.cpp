// Component comparison, subsets, copying and the typed component reads.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "struct_test_util.h"

namespace StructCompareTests
{

using namespace Crc::literals;
using Script::CComponent;
using Script::CStruct;
using Script::ESymbolType;
using ScriptTest::CTestSymbols;

// A standalone component that frees its value when the test is done with it.
struct SComponent
{
	// The component is held by value, so the pointers handed out by the two accessors below stay
	// valid only as long as this wrapper lives.
	CComponent component;
	~SComponent() { component.ClearValue(); }
	const CComponent* operator->() const { return &component; }
	const CComponent* get() const { return &component; }
};

// Takes ownership of whatever the value points to: the wrapper's destructor clears it. A pointer
// passed in must therefore be a heap object that nobody else frees, which is why the helpers below
// copy text and allocate vectors, pairs and structures.
std::unique_ptr<SComponent> Make(ESymbolType type, Script::UValue value, uint32_t name = 0)
{
	auto made = std::make_unique<SComponent>();
	made->component.name = name;
	made->component.SetType(type);
	made->component.value = value;
	return made;
}

std::unique_ptr<SComponent> Int(int32_t v) { return Make(ESymbolType::Integer, Script::UValue::FromInteger(v)); }
std::unique_ptr<SComponent> Flt(float v) { return Make(ESymbolType::Float, Script::UValue::FromFloat(v)); }
std::unique_ptr<SComponent> Str(const char* text)
{
	return Make(ESymbolType::String, Script::UValue::FromPointer(Script::CopyString(text)));
}
std::unique_ptr<SComponent> Wide(const char16_t* text)
{
	return Make(ESymbolType::LocalString, Script::UValue::FromPointer(Script::CopyLocalString(text)));
}
// A name holds its checksum directly in the value, so nothing is allocated here.
std::unique_ptr<SComponent> Name(uint32_t checksum)
{
	return Make(ESymbolType::Name, Script::UValue::FromChecksum(checksum));
}
std::unique_ptr<SComponent> Vec(float x, float y, float z)
{
	return Make(ESymbolType::Vector, Script::UValue::FromPointer(new Script::CVector(x, y, z)));
}
std::unique_ptr<SComponent> Pair(float x, float y)
{
	return Make(ESymbolType::Pair, Script::UValue::FromPointer(new Script::CPair(x, y)));
}
// The structure must come from new and must not be used as an owned pointer elsewhere, since the
// returned component frees it.
std::unique_ptr<SComponent> Struct(CStruct* owned)
{
	return Make(ESymbolType::Structure, Script::UValue::FromPointer(owned));
}

// Members are appended in list order, which the case comparing {a, b} with {b, a} depends on. The
// caller owns the result until it is handed to Struct or to the test symbols.
CStruct* NewStruct(std::initializer_list<std::pair<uint32_t, int32_t>> members)
{
	CStruct* s = new CStruct;
	for (const auto& [name, value] : members)
		s->AddInteger(name, value);
	return s;
}

// Each row is checked through ComponentsEqual and ComponentNotEqual, so the two have to stay exact
// opposites, also for operands of unrelated types.
TEST(StructCompare, Equality)
{
	// The globals have to exist before the comparisons run, because a name against a non-name is
	// looked up here: "two" resolves to 2 and so equals Int(2).
	CTestSymbols symbols;
	symbols.AddInteger("two"_crc, 2);
	symbols.AddStructure("s1"_crc, NewStruct({{"a"_crc, 1}}));
	symbols.AddStructure("s2"_crc, NewStruct({{"a"_crc, 1}}));

	// The next float above 0.1f is about 7.5e-9 away, well inside a tolerance of 1e-7, while
	// 0.1001f in the following row is about 1e-4 away and must differ.
	const float justAbove = std::nextafter(0.1f, 1.0f);
	// 150 characters of two UTF-8 bytes each make 300 bytes, so a comparison that converted
	// through a short buffer would lose the end of the text.
	const std::u16string longWide(150, u'\u00e9');
	std::string longUtf8;
	for (int i = 0; i < 150; ++i)
		longUtf8 += "\xc3\xa9";
	// 98 bytes are exactly 49 two-byte characters. The cut falls between characters, so this text
	// is valid but shorter, and equality with the long one would mean the conversion had stopped
	// early.
	const std::string prefix(longUtf8.substr(0, 98));

	// The unique_ptr members make a row movable but not copyable, so the rows sit in a plain array
	// that is initialised in place and are walked by reference.
	struct SCase
	{
		const char* label;
		std::unique_ptr<SComponent> a, b;
		bool equal;
	};
	// The operand order matters for mixed text. With the string on the left, its bytes C3 A9 match
	// U+00E9 as UTF-8; with the local string on the left, the single byte E9 widens to the same
	// character. Two names are compared by checksum without looking up their globals, so "s1" and
	// "s2" differ although both structures hold a = 1.
	SCase cases[] = {
	    {"integer and float 2.0", Int(2), Flt(2.0f), true},
	    {"float 2.0 and integer", Flt(2.0f), Int(2), true},
	    {"integer and float 2.5", Int(2), Flt(2.5f), false},
	    {"floats within 1e-7", Flt(0.1f), Flt(justAbove), true},
	    {"floats apart", Flt(0.1f), Flt(0.1001f), false},
	    {"case matters in strings", Str("ab"), Str("AB"), false},
	    {"same strings", Str("ab"), Str("ab"), true},
	    {"string and local string", Str("h\xc3\xa9"), Wide(u"h\u00e9"), true},
	    {"local string and string widened", Wide(u"h\u00e9"), Str("h\xe9"), true},
	    {"long local string against its whole text", Str(longUtf8.c_str()), Wide(longWide.c_str()), true},
	    {"long local string against a cut text", Str(prefix.c_str()), Wide(longWide.c_str()), false},
	    {"vectors", Vec(1, 2, 3), Vec(1, 2, 3), true},
	    {"vectors differ", Vec(1, 2, 3), Vec(1, 2, 4), false},
	    {"pairs", Pair(1, 2), Pair(1, 2), true},
	    {"pair and vector", Pair(1, 2), Vec(1, 2, 0), false},
	    {"names", Name("a"_crc), Name("a"_crc), true},
	    {"name resolves to a global", Name("two"_crc), Int(2), true},
	    {"structures in another order", Struct(NewStruct({{"a"_crc, 1}, {"b"_crc, 2}})),
	     Struct(NewStruct({{"b"_crc, 2}, {"a"_crc, 1}})), true},
	    {"structure and superset", Struct(NewStruct({{"a"_crc, 1}})), Struct(NewStruct({{"a"_crc, 1}, {"b"_crc, 2}})),
	     false},
	    {"names of two equal global structures compare as names", Name("s1"_crc), Name("s2"_crc), false},
	    {"a name of a global structure against itself", Name("s1"_crc), Name("s1"_crc), true},
	    {"integer and string", Int(1), Str("1"), false},
	};
	for (const SCase& test : cases)
	{
		SCOPED_TRACE(test.label);
		EXPECT_EQ(Script::ComponentsEqual(test.a.get()->get(), test.b.get()->get()), test.equal);
		EXPECT_EQ(Script::ComponentNotEqual(test.a.get()->get(), test.b.get()->get()), !test.equal);
	}
}

// Less and greater are given separately because many pairs have no order at all, and then both are
// false.
TEST(StructCompare, Ordering)
{
	struct SCase
	{
		const char* label;
		std::unique_ptr<SComponent> a, b;
		bool less, greater;
	};
	// Strings are ordered by length alone: "zz" is less than "aaa" because 2 < 3, and "ab" and
	// "zz" are neither less nor greater. A string against a local string has no order even when
	// the lengths differ.
	SCase cases[] = {
	    {"integers", Int(1), Int(2), true, false},
	    {"integer and float", Int(1), Flt(1.5f), true, false},
	    {"float and integer", Flt(2.5f), Int(2), false, true},
	    {"shorter string is less", Str("zz"), Str("aaa"), true, false},
	    {"same length strings", Str("ab"), Str("zz"), false, false},
	    {"fewer characters", Wide(u"a"), Wide(u"bb"), true, false},
	    {"string against local string", Str("a"), Wide(u"bb"), false, false},
	    {"subset is less", Struct(NewStruct({{"a"_crc, 1}})), Struct(NewStruct({{"a"_crc, 1}, {"b"_crc, 2}})), true,
	     false},
	    {"names have no order", Name(1), Name(2), false, false},
	};
	for (const SCase& test : cases)
	{
		SCOPED_TRACE(test.label);
		const CComponent* a = test.a.get()->get();
		const CComponent* b = test.b.get()->get();
		EXPECT_EQ(Script::ComponentLess(a, b), test.less);
		EXPECT_EQ(Script::ComponentGreater(a, b), test.greater);
		const bool equal = Script::ComponentsEqual(a, b);
		// The combined comparison is not the negation of greater. For "ab" and "zz" nothing holds,
		// neither less, greater nor equal, so both this and the next check expect false.
		EXPECT_EQ(Script::ComponentLessOrEqual(a, b), test.less || equal);
		EXPECT_EQ(Script::ComponentGreaterOrEqual(a, b), test.greater || equal);
	}
	auto two = Int(2);
	// The temporary from Int(2) lives until the end of the full expression, so its component is
	// still valid during the call.
	EXPECT_TRUE(Script::ComponentLessOrEqual(two->get(), Int(2)->get()));
	EXPECT_FALSE(Script::ComponentLess(two->get(), Int(2)->get()));
}

TEST(StructCompare, Subsets)
{
	CStruct empty;
	CStruct s;
	s.AddInteger("a"_crc, 1);
	s.AddString("b"_crc, "x");
	CStruct bigger;
	// The same value under another type: the subset check accepts integer 1 against float 1.0,
	// following the rule for equal components.
	bigger.AddFloat("a"_crc, 1.0f);
	bigger.AddString("b"_crc, "x");
	bigger.AddInteger("c"_crc, 3);
	// An empty structure has no member that could be missing, so it is a subset.
	EXPECT_TRUE(empty.IsSubsetOf(&s));
	EXPECT_TRUE(s.IsSubsetOf(&bigger));
	EXPECT_FALSE(bigger.IsSubsetOf(&s));
	EXPECT_FALSE(s.IsSubsetOf(nullptr));

	// Structures that hold themselves through global references end at the depth limit.
	CTestSymbols symbols;
	symbols.AddStructure("loop_a"_crc)->AddGlobalReference("self"_crc, "loop_a"_crc);
	symbols.AddStructure("loop_b"_crc)->AddGlobalReference("self"_crc, "loop_b"_crc);
	auto a = Make(ESymbolType::GlobalReference, Script::UValue::FromChecksum("loop_a"_crc));
	auto b = Make(ESymbolType::GlobalReference, Script::UValue::FromChecksum("loop_b"_crc));
	// Resolving the two references leads to two structures whose "self" members lead back to the
	// same pair. The comparison has no answer of its own, and running into the limit counts as not
	// equal.
	EXPECT_FALSE(Script::ComponentsEqual(a->get(), b->get()));
}

TEST(StructCompare, CopyComponent)
{
	CTestSymbols symbols;
	symbols.AddString("global_text"_crc, "global");
	CStruct* global = symbols.AddStructure("g"_crc);
	global->AddInteger("y"_crc, 5);
	const uint8_t payload[] = {7};
	symbols.AddScript("script"_crc, payload, 1);

	CStruct inner;
	// A global reference without a name is an include: it stands for the members of "g" rather
	// than for a member of its own.
	inner.AddGlobalReference(0, "g"_crc);
	CStruct s;
	s.AddStructure("inner"_crc, &inner);
	s.AddGlobalReference("ref"_crc, "global_text"_crc);
	s.AddGlobalReference("code"_crc, "script"_crc);
	const uint8_t bytes[] = {1, 2, 3, 4};
	s.AddScript("bytes"_crc, bytes, 4);

	CComponent out;
	// The first flag asks for a borrowed pointer instead of a copy, the second for global
	// references to be resolved. The same out serves the following copies without being cleared in
	// between, so releasing its former value is left to CopyComponent.
	Script::CopyComponent(&out, s.FindNamedComponent("ref"_crc), false, true);
	EXPECT_EQ(out.GetType(), ESymbolType::String);
	EXPECT_STREQ(out.value.string, "global");
	Script::CopyComponent(&out, s.FindNamedComponent("ref"_crc), false, false);
	EXPECT_EQ(out.GetType(), ESymbolType::GlobalReference);
	Script::CopyComponent(&out, s.FindNamedComponent("code"_crc), false, true);
	EXPECT_EQ(out.GetType(), ESymbolType::GlobalReference); // scripts are not resolved

	Script::CopyComponent(&out, s.FindNamedComponent("inner"_crc), true, false);
	EXPECT_EQ(out.GetType(), ESymbolType::BorrowedStructure);
	// A borrowed result points at the very structure inside s, so it must not be used after s
	// changes or goes away.
	EXPECT_EQ(out.value.structure, s.GetRequiredStructure("inner"_crc));
	Script::CopyComponent(&out, s.FindNamedComponent("inner"_crc), false, true);
	EXPECT_EQ(out.GetType(), ESymbolType::Structure);
	EXPECT_EQ(out.value.structure->GetHead()->name, "y"_crc); // the include expanded

	Script::CopyComponent(&out, s.FindNamedComponent("bytes"_crc), false, false);
	EXPECT_EQ(out.size, 4);
	EXPECT_EQ(out.value.script[3], 4);
	// The four payload bytes are duplicated, so out and s can each free their own buffer.
	EXPECT_NE(out.value.script, s.FindNamedComponent("bytes"_crc)->value.script);

	// Onto itself: nothing happens.
	Script::CopyComponent(&out, &out, false, false);
	EXPECT_EQ(out.size, 4);

	// From a component held inside the destination's own structure.
	CComponent holder;
	holder.SetType(ESymbolType::Structure);
	holder.value = Script::UValue::FromPointer(new CStruct(s));
	// The source lives inside the structure that the destination owns. Freeing the old value
	// before reading the source would read released memory, so the new value has to be taken
	// first.
	const CComponent* member = holder.value.structure->FindNamedComponent("ref"_crc);
	Script::CopyComponent(&holder, member, false, false);
	EXPECT_EQ(holder.GetType(), ESymbolType::GlobalReference);
	EXPECT_EQ(holder.value.checksum, "global_text"_crc);
	// These are plain components without the SComponent wrapper, so their values are cleared by
	// hand.
	holder.ClearValue();
	out.ClearValue();
}

TEST(StructCompare, TypedComponentReads)
{
	CTestSymbols symbols;
	symbols.AddInteger("number"_crc, 4);
	symbols.AddFloat("real"_crc, 1.5f);
	symbols.AddName("word"_crc, "value"_crc);
	CStruct* global = symbols.AddStructure("g"_crc);

	float f = 0;
	int32_t i = 0;
	uint32_t c = 0;
	auto refNumber = Make(ESymbolType::GlobalReference, Script::UValue::FromChecksum("number"_crc));
	auto refReal = Make(ESymbolType::GlobalReference, Script::UValue::FromChecksum("real"_crc));
	auto refWord = Make(ESymbolType::GlobalReference, Script::UValue::FromChecksum("word"_crc));
	auto refStruct = Make(ESymbolType::GlobalReference, Script::UValue::FromChecksum("g"_crc));
	EXPECT_TRUE(Script::GetComponentFloat(Int(3)->get(), &f));
	EXPECT_EQ(f, 3.0f);
	EXPECT_TRUE(Script::GetComponentFloat(refReal->get(), &f));
	EXPECT_EQ(f, 1.5f);
	EXPECT_TRUE(Script::GetComponentFloat(refNumber->get(), &f));
	EXPECT_EQ(f, 4.0f);
	// A name whose checksum has no global behind it gives no number, so the read reports failure.
	EXPECT_FALSE(Script::GetComponentFloat(Name(1)->get(), &f));
	EXPECT_TRUE(Script::GetComponentInteger(refNumber->get(), &i));
	EXPECT_EQ(i, 4);
	// Integers convert to float but not the other way: even the whole number 2.0 is refused, and
	// so is the reference to a float global below.
	EXPECT_FALSE(Script::GetComponentInteger(Flt(2)->get(), &i));
	EXPECT_FALSE(Script::GetComponentInteger(refReal->get(), &i));
	EXPECT_TRUE(Script::GetComponentChecksum(refWord->get(), &c));
	EXPECT_EQ(c, "value"_crc);
	EXPECT_EQ(Script::ResolveStructureComponent(refStruct->get()), global);
	EXPECT_EQ(Script::ResolveArrayComponent(refStruct->get()), nullptr);
	auto vector = Vec(1, 2, 3);
	// The read returns the component's own pointer, not a copy, so the result lives only as long
	// as the component does.
	EXPECT_EQ(Script::GetComponentVector(vector->get()), vector->component.value.vector);
	EXPECT_EQ(Script::GetComponentPair(vector->get()), nullptr);

	CComponent resolved;
	// A plain name is resolved as well, not only a component of the global reference type. The
	// float replaces the checksum in place, and as it owns no memory nothing has to be cleared
	// afterwards.
	resolved.SetType(ESymbolType::Name);
	resolved.value = Script::UValue::FromChecksum("real"_crc);
	Script::ResolveGlobalReference(&resolved);
	EXPECT_EQ(resolved.GetType(), ESymbolType::Float);
	EXPECT_EQ(resolved.value.number, 1.5f);
}

} // namespace StructCompareTests
