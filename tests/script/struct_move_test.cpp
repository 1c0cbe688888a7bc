// The moving forms of the structure operations give exactly what the copying forms give: MoveFrom against
// CopyFrom, AppendStructureMoving against AppendStructure, and AddValue against AddComponent.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "struct_test_util.h"

namespace StructMoveTests
{

using namespace Crc::literals;
using Script::CComponent;
using Script::CStruct;
using Script::ESymbolType;
using Script::UValue;

// Every byte of a structure that a copy decides: each component's name, type byte (marker included), size and
// value, nested structures with their flag bytes, texts and the records of pairs and vectors.
std::string Dump(const CStruct& structure)
{
	std::string out = "{" + std::to_string(structure.GetNamesUnique()) + std::to_string(structure.IsEmbedded());
	for (const CComponent* c = structure.GetHead(); c != nullptr; c = c->next)
	{
		// The raw type byte is written, not GetType(), so a lost or added marker bit shows up as a
		// difference.
		out += " " + std::to_string(c->name) + ":" + std::to_string(c->typeByte) + ":" + std::to_string(c->unused0) +
		       ":" + std::to_string(c->size) + "=";
		switch (c->GetType())
		{
		// Kinds that hold a pointer are written by content, since the two structures compared have
		// separate allocations and their addresses would differ.
		case ESymbolType::String:
			out += c->value.string;
			break;
		case ESymbolType::Pair:
			out += std::to_string(c->value.pair->x) + "," + std::to_string(c->value.pair->marker);
			break;
		case ESymbolType::Vector:
			out += std::to_string(c->value.vector->z) + "," + std::to_string(c->value.vector->marker);
			break;
		case ESymbolType::Structure:
			out += Dump(*c->value.structure);
			break;
		default:
			// Numbers and checksums are compared by their stored bits. A source case with a
			// further pointer kind needs its own branch above, or its address would be printed
			// here.
			out += std::to_string(c->value.raw);
			break;
		}
	}
	return out + "}";
}

using Builder = std::function<void(CStruct&)>;

struct SSourceCase
{
	const char* label;
	// Run twice for each form, so it must build the same content every time and share nothing
	// between the two structures.
	Builder build;
};

// Sources and targets use these same two names, so that moving or appending meets existing
// components and has to settle the clash.
const uint32_t kA = "a"_crc;
const uint32_t kB = "b"_crc;

std::vector<SSourceCase> SourceCases()
{
	return {
	    {"empty", [](CStruct&) {}},
	    {"numbers, names and a flag",
	     [](CStruct& s)
	     {
		     s.AddInteger(kA, 7);
		     s.AddFloat(kB, 2.5f);
		     s.AddChecksum("c"_crc, "d"_crc);
		     s.AddChecksum(0, "flag"_crc);
	     }},
	    {"repeated name kept by a different kind",
	     [](CStruct& s)
	     {
		     s.AddInteger(kA, 1);
		     s.AddString(kA, "text");
	     }},
	    {"marker bit and size on a number",
	     [](CStruct& s)
	     {
		     s.AddInteger(kA, 3);
		     // Set directly on the component, to check that bits outside the type itself and the
		     // size travel along with the value.
		     s.GetHead()->typeByte |= 1u;
		     s.GetHead()->size = 4;
	     }},
	    {"pair and vector records with markers",
	     [](CStruct& s)
	     {
		     s.AddPair(kA, 1.0f, 2.0f);
		     s.AddVector(kB, 1.0f, 2.0f, 3.0f);
		     // The pair was added first, so it is the head and the vector follows it; changing the
		     // order of the adds would make these lines read the wrong member of the value.
		     s.GetHead()->value.pair->marker = 5;
		     s.GetHead()->next->value.vector->marker = 6;
	     }},
	    {"nested structure whose names are unique",
	     [](CStruct& s)
	     {
		     auto* inner = new CStruct;
		     inner->AddInteger(kA, 1);
		     // The inner flag differs from the outer one, so a form that dropped it or took it
		     // from the parent would change the dump.
		     inner->SetNamesUnique(true);
		     s.AddStructurePointer(kB, inner);
		     s.AddInteger(kA, 2);
	     }},
	    {"global reference and include",
	     [](CStruct& s)
	     {
		     s.AddGlobalReference(kA, "g"_crc);
		     s.AddGlobalReference(0, "h"_crc);
	     }},
	};
}

// A target that already holds same-named values of the same and of other kinds.
void BuildTarget(CStruct& target)
{
	target.AddFloat(kA, 9.0f);
	target.AddString(kB, "old");
	target.AddChecksum(0, "flag"_crc);
}

TEST(StructMove, EachMovingFormGivesWhatItsCopyingFormGives)
{
	ScriptTest::CTestSymbols symbols;
	struct SForm
	{
		const char* label;
		// Both functions have one signature, with a non-const source because moving empties it, so
		// a single loop can drive every pair of forms.
		void (*copy)(CStruct& target, CStruct* source);
		void (*move)(CStruct& target, CStruct* source);
	};
	const SForm forms[] = {
	    {"MoveFrom", [](CStruct& t, CStruct* s) { t.CopyFrom(s); }, [](CStruct& t, CStruct* s) { t.MoveFrom(s); }},
	    {"AppendStructureMoving", [](CStruct& t, CStruct* s) { t.AppendStructure(s); },
	     [](CStruct& t, CStruct* s) { t.AppendStructureMoving(s); }},
	};
	for (const SForm& form : forms)
	{
		for (const SSourceCase& c : SourceCases())
		{
			SCOPED_TRACE(std::string(form.label) + ": " + c.label);
			// Two separate builds are needed: the move takes the components out of its source,
			// which would leave nothing for the copy to read.
			CStruct original;
			CStruct source;
			c.build(original);
			c.build(source);
			CStruct copied;
			CStruct moved;
			BuildTarget(copied);
			BuildTarget(moved);
			form.copy(copied, &original);
			form.move(moved, &source);
			EXPECT_EQ(Dump(moved), Dump(copied));
			// An emptied source shows that the components changed hands; if both lists still held
			// them, both would own the same memory.
			EXPECT_EQ(source.GetHead(), nullptr);
		}
	}
}

TEST(StructMove, AddValueGivesWhatAddComponentGives)
{
	ScriptTest::CTestSymbols symbols;
	struct SCase
	{
		const char* label;
		uint32_t name;
		ESymbolType type;
		// The value as a plain 32-bit word. FromChecksum stores it for every type here, so the
		// integer case holds the word 5 and the dump prints it back unchanged.
		uint32_t word;
		bool namesUnique;
	};
	const SCase cases[] = {
	    {"new name", "n"_crc, ESymbolType::Integer, 5, false},
	    {"integer replaces a float", kA, ESymbolType::Integer, 5, false},
	    {"name beside a same-named text", kB, ESymbolType::Name, "x"_crc, true},
	    {"same flag again", 0, ESymbolType::Name, "flag"_crc, false},
	    {"another flag", 0, ESymbolType::Name, "other"_crc, true},
	    {"include", 0, ESymbolType::GlobalReference, "g"_crc, true},
	};
	for (const SCase& c : cases)
	{
		SCOPED_TRACE(c.label);
		CStruct added;
		CStruct reused;
		for (CStruct* s : {&added, &reused})
		{
			BuildTarget(*s);
			s->AddInteger(kA, 8);
			// Set once the contents are in place, so both structures start out equal and the flag
			// can affect just the addition under test.
			s->SetNamesUnique(c.namesUnique);
		}
		// Allocated on the heap because AddComponent takes the component over; AddValue below is
		// given bare values and needs no component from the caller.
		auto* component = new CComponent;
		component->name = c.name;
		component->SetType(c.type);
		component->value = UValue::FromChecksum(c.word);
		added.AddComponent(component);
		// A local component used just to let SetType encode the type byte, which AddValue expects
		// in its raw form.
		CComponent model;
		model.SetType(c.type);
		reused.AddValue(c.name, model.typeByte, UValue::FromChecksum(c.word), 0);
		EXPECT_EQ(Dump(reused), Dump(added));
	}
}

} // namespace StructMoveTests
