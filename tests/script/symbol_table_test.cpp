// The symbol table: entries and buckets, resolution, typed getters, modifiable copies, cached-value holders and
// registration as symbols.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/crc.h"
#include "gel/scripting/loading/function_registry.h"
#include "gel/scripting/loading/symbol_table.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/pair_vector.h"
#include "gel/scripting/values/script_strings.h"
#include "gel/scripting/values/struct.h"
#include "gel/scripting/values/symbol_ref.h"

namespace SymbolTableTests
{

using Script::CSymbolTable;
using Script::CSymbolTableEntry;
using Script::ESymbolType;
using Script::UValue;

// Exercises the symbol table and the free functions that look symbols up by name or checksum. The
// tests build an installed table as their first step, because functions such as FindSymbol,
// GetInteger and NewSymbol take no table and work on whichever one is installed. Values enter
// through the Add helpers and are then read back through the table itself and through the free
// functions, so both routes are compared on the same entries. Pointer values handed to Add belong
// to the table from then on, while entries marked as part of an image stay with the test that
// declared them.
uint32_t Crc(const char* name) { return Crc::GenerateChecksumValue(name); }

// A table installed for the test; the destructor puts back what was installed before.
struct CInstalledTable
{
	// Declared before the scope on purpose: members are destroyed in reverse order, so the scope
	// restores the earlier table while this one still exists.
	CSymbolTable table;
	CSymbolTable::CScope scope{table};

	// Makes a new entry even when the name is taken, which lets a test stack several entries under
	// one name. The type and the value are set separately and must agree, because the value is
	// later read and freed according to the type. A pointer value must therefore be a heap object
	// of that type.
	CSymbolTableEntry* Add(const char* name, ESymbolType type, UValue value)
	{
		CSymbolTableEntry* entry = table.NewSymbol(Crc(name));
		entry->SetType(type);
		entry->value = value;
		return entry;
	}
	CSymbolTableEntry* AddInteger(const char* name, int32_t value)
	{
		return Add(name, ESymbolType::Integer, UValue::FromInteger(value));
	}
	// Makes an alias: the value is the checksum of the target name, and the target need not exist
	// yet, since it is looked up when the alias is resolved.
	CSymbolTableEntry* AddName(const char* name, const char* target)
	{
		return Add(name, ESymbolType::Name, UValue::FromChecksum(Crc(target)));
	}
};

// Registered below as a script function. The test compares its address and does not call it, so
// the result has no meaning.
bool TestFunction(Script::CStruct*, Script::CScript*) { return true; }

// Entries of one name form a stack with the newest in front: a lookup gives 2 while both exist,
// and the entry holding 1 comes back once the newer one is taken out.
TEST(SymbolTable, NewerEntriesHideOlderOnesUntilRemoved)
{
	CInstalledTable t;
	CSymbolTableEntry* older = t.AddInteger("speed", 1);
	CSymbolTableEntry* newer = t.AddInteger("speed", 2);
	EXPECT_EQ(older->flags, CSymbolTableEntry::kFlagMadeAtRunTime);
	EXPECT_EQ(t.table.Find(Crc("speed")), newer);
	EXPECT_EQ(Script::FindSymbol(Crc("speed")), newer);

	// Remove takes the entry out of its bucket and hands it back without freeing it, so newer can
	// still be read below. Removing it a second time finds nothing and returns null. The test owns
	// the entry in between and must give it to Destroy, which also accepts an entry that is no
	// longer linked.
	EXPECT_EQ(t.table.Remove(newer), newer);
	EXPECT_EQ(newer->next, nullptr);
	EXPECT_EQ(t.table.Find(Crc("speed")), older);
	EXPECT_EQ(t.table.Remove(newer), nullptr);
	EXPECT_FALSE(t.table.Contains(newer));
	t.table.Destroy(newer);

	// Names sharing a bucket stay apart.
	const uint32_t sameBucket = Crc("speed") ^ 0x10000;
	// The flipped bit lies above the low 15 bits that choose the bucket, so both names land in one
	// chain and the full checksum has to tell them apart.
	CSymbolTableEntry* other = t.table.NewSymbol(sameBucket);
	EXPECT_EQ(t.table.Find(Crc("speed")), older);
	EXPECT_EQ(t.table.Find(sameBucket), other);
	EXPECT_EQ(t.table.Find(Crc("missing")), nullptr);
}

TEST(SymbolTable, DestroyFreesRunTimeValuesAndOnlyUnlinksImageEntries)
{
	CInstalledTable t;
	// Run-time values are freed by type (the sanitizer build reports anything left).
	t.Add("title", ESymbolType::String, UValue::FromPointer(Script::CopyString("Zub")));
	t.Add("offset", ESymbolType::Pair, UValue::FromPointer(new Script::CPair(1, 2)));
	auto* structure = new Script::CStruct;
	structure->AddString(Crc("label"), "x");
	t.Add("settings", ESymbolType::Structure, UValue::FromPointer(structure));
	auto* array = new Script::CArray;
	ASSERT_TRUE(array->SetSizeAndType(3, ESymbolType::Integer));
	t.Add("list", ESymbolType::Array, UValue::FromPointer(array));
	for (const char* name : {"title", "offset", "settings", "list"})
		t.table.Destroy(t.table.Find(Crc(name)));
	// Confirms that Destroy unlinks as well as frees. The entries were found by name first, so
	// none of them is reached through a stale pointer.
	EXPECT_EQ(t.table.CountEntries(), 0u);

	// An entry of a script file is only unlinked: its value and memory stay.
	char text[] = "image text";
	// This entry lives on the stack and goes away before t does, because t was declared first. It
	// has to be unlinked before the test ends, or the table would be left with a dangling pointer
	// in its chain.
	CSymbolTableEntry imageEntry;
	imageEntry.flags = CSymbolTableEntry::kFlagInImage;
	imageEntry.name = Crc("image");
	imageEntry.SetType(ESymbolType::String);
	imageEntry.value.string = text;
	t.table.Link(&imageEntry);
	// The free function finds the entry's bucket in the installed table. The image flag is what
	// keeps it from freeing text, which is an array on the stack and not a heap string.
	Script::DestroySymbol(&imageEntry);
	EXPECT_EQ(t.table.Find(Crc("image")), nullptr);
	EXPECT_EQ(imageEntry.value.string, text);
	EXPECT_STREQ(text, "image text");
}

TEST(SymbolTable, IterationVisitsEveryEntryBucketByBucket)
{
	CInstalledTable t;
	// The bucket is the low 15 bits of the name: 5 and 0x8005 share bucket 5, while 3 and 0x7FFF
	// have their own. The second 5 is added last to show where a newer duplicate appears.
	const uint32_t names[] = {5, 5 + 0x8000, 3, 0x7FFF, 5};
	for (uint32_t name : names)
		t.table.NewSymbol(name);
	std::vector<uint32_t> seen;
	// Null asks for the first entry, and passing an entry asks for the one after it. The loop must
	// not destroy the entry it stands on, since the next step starts from it.
	for (CSymbolTableEntry* e = Script::GetNextSymbol(nullptr); e != nullptr; e = Script::GetNextSymbol(e))
		seen.push_back(e->name);
	// Buckets come in rising order, and inside a bucket the newest entry is first. Bucket 5
	// therefore gives the second 5, then 0x8005, then the first 5.
	EXPECT_EQ(seen, (std::vector<uint32_t>{3, 5, 5 + 0x8000, 5, 0x7FFF}));
	EXPECT_EQ(t.table.CountEntries(), 5u);
}

TEST(SymbolTable, ResolutionFollowsAliasesWithinTheHopLimit)
{
	CInstalledTable t;
	// a = b, b = d, d = 5.
	t.AddName("a", "b");
	t.AddName("b", "d");
	t.AddInteger("d", 5);
	EXPECT_EQ(Script::GetInteger(Crc("a")), 5);
	EXPECT_EQ(Script::GetInteger("a"), 5);
	// x = y where y is no symbol: x stands for itself.
	t.AddName("x", "y");
	EXPECT_EQ(Script::GetChecksum("x"), Crc("y"));
	// The lookup ends on x itself, whose type is a name, and a name does not convert to an
	// integer, so the result is 0.
	EXPECT_EQ(Script::GetInteger("x"), 0);
	// A global reference is followed as a name is.
	t.Add("ref", ESymbolType::GlobalReference, UValue::FromChecksum(Crc("d")));
	EXPECT_EQ(t.table.Resolve(Crc("ref"))->value.integer, 5);

	// Cycles and over-long chains resolve to nothing.
	t.AddName("loop1", "loop2");
	t.AddName("loop2", "loop1");
	EXPECT_EQ(t.table.Resolve(Crc("loop1")), nullptr);
	// A cycle differs from the dangling alias above: there the target's checksum came back, here
	// the getter gives 0 because there is no final entry to read.
	EXPECT_EQ(Script::GetChecksum("loop1"), 0u);
	// Builds a chain of raw checksums, 1000 to 1064 with a limit of 64, where entry n names n + 1.
	// The integer at 1065 ends it. Starting at 1001 takes exactly 64 hops and succeeds, and
	// starting one earlier needs 65 and fails.
	for (int i = 0; i < Script::kMaxAliasHops + 1; ++i)
		t.table.NewSymbol(1000 + i)->value.checksum = 1000 + i + 1;
	for (int i = 0; i < Script::kMaxAliasHops + 1; ++i)
		t.table.Find(1000 + i)->SetType(ESymbolType::Name);
	t.table.NewSymbol(1000 + Script::kMaxAliasHops + 1)->SetType(ESymbolType::Integer);
	EXPECT_EQ(t.table.Resolve(1001), t.table.Find(1000 + Script::kMaxAliasHops + 1)); // 64 hops
	EXPECT_EQ(t.table.Resolve(1000), nullptr);                                        // 65 hops
}

TEST(SymbolTable, TypedGetters)
{
	CInstalledTable t;
	t.Add("f", ESymbolType::Float, UValue::FromFloat(2.75f));
	t.Add("negative", ESymbolType::Float, UValue::FromFloat(-2.75f));
	t.AddInteger("i", 7);
	t.Add("title", ESymbolType::String, UValue::FromPointer(Script::CopyString("Zub")));
	t.Add("wide", ESymbolType::LocalString, UValue::FromPointer(Script::CopyLocalString(u"h\u00e9")));
	// 150 units is longer than the conversion buffer, so this value and the narrow one below show
	// truncation in both directions.
	const std::u16string longWide(150, u'w');
	t.Add("long", ESymbolType::LocalString, UValue::FromPointer(Script::CopyLocalString(longWide.c_str())));
	const std::string longText(150, 'n');
	t.Add("longText", ESymbolType::String, UValue::FromPointer(Script::CopyString(longText.c_str())));
	// The raw pointers are kept to compare addresses later: the getters hand out the stored object
	// and not a copy, so a caller must not free it.
	auto* pair = new Script::CPair(1, 2);
	t.Add("pair", ESymbolType::Pair, UValue::FromPointer(pair));
	auto* vector = new Script::CVector(1, 2, 3);
	t.Add("vector", ESymbolType::Vector, UValue::FromPointer(vector));
	auto* structure = new Script::CStruct;
	t.Add("structure", ESymbolType::Structure, UValue::FromPointer(structure));
	t.AddName("alias", "structure");

	EXPECT_EQ(Script::GetInteger("f"), 2);
	// Conversion cuts toward zero; rounding down would give -3 here.
	EXPECT_EQ(Script::GetInteger("negative"), -2);
	EXPECT_EQ(Script::GetInteger("title"), 0);
	EXPECT_FLOAT_EQ(Script::GetFloat("i"), 7.0f);
	EXPECT_FLOAT_EQ(Script::GetFloat("f"), 2.75f);
	EXPECT_FLOAT_EQ(Script::GetFloat("missing"), 0.0f);
	// An integer is handed over unchanged as a checksum, so GetChecksum does not require a name.
	EXPECT_EQ(Script::GetChecksum("i"), 7u);
	EXPECT_EQ(Script::GetChecksum("missing"), 0u);

	EXPECT_STREQ(Script::GetString("title"), "Zub");
	// The wide text is converted to UTF-8: the single unit 0x00E9 becomes the two bytes C3 A9.
	EXPECT_STREQ(Script::GetString("wide"), "h\xC3\xA9");
	EXPECT_EQ(std::strlen(Script::GetString("long")), 99u); // cut to the 100-byte buffer
	EXPECT_STREQ(Script::GetString("i"), "");
	EXPECT_EQ(std::u16string(Script::GetLocalString("wide")), u"h\u00e9");
	EXPECT_EQ(std::u16string(Script::GetLocalString("title")), u"Zub");
	EXPECT_EQ(std::u16string(Script::GetLocalString("longText")).size(), 99u);
	EXPECT_EQ(std::u16string(Script::GetLocalString("missing")), u"");

	EXPECT_EQ(Script::GetPair("pair"), pair);
	EXPECT_EQ(Script::GetVector("vector"), vector);
	EXPECT_EQ(Script::GetStructure("alias"), structure);
	// Pointer getters check the type before handing out the pointer. A vector is not accepted as a
	// pair although both hold floats, and a structure is not accepted as an array.
	EXPECT_EQ(Script::GetPair("vector"), nullptr);
	EXPECT_EQ(Script::GetArray("structure"), nullptr);
	EXPECT_EQ(Script::GetStructure("missing"), nullptr);

	// A script-function symbol whose slot holds no function, and a symbol of another type, give no function.
	t.Add("Wait", ESymbolType::ScriptFunction, UValue::FromChecksum(Script::kScriptFunctionCount));
	EXPECT_EQ(Script::GetScriptFunction("Wait"), nullptr);
	EXPECT_EQ(Script::GetScriptFunction("i"), nullptr);
}

TEST(SymbolTable, MakeGlobalModifiableCopiesOnlyScriptFileData)
{
	CInstalledTable t;
	// A structure of a script file, with its entry outside the pools as images keep them.
	Script::CStruct fileStructure;
	fileStructure.AddInteger(Crc("volume"), 80);
	CSymbolTableEntry fileEntry;
	fileEntry.flags = CSymbolTableEntry::kFlagInImage;
	fileEntry.name = Crc("settings");
	fileEntry.source = Crc("scripts\\game.qb");
	fileEntry.SetType(ESymbolType::Structure);
	fileEntry.value.structure = &fileStructure;
	t.table.Link(&fileEntry);

	// Replaces the linked entry with one the table owns, holding a copy of the structure. Pointers
	// to the old entry remain valid here but no longer lead to the global, so the entry has to be
	// looked up again.
	Script::MakeGlobalModifiable(Crc("settings"));
	CSymbolTableEntry* copy = t.table.Find(Crc("settings"));
	ASSERT_NE(copy, &fileEntry);
	EXPECT_FALSE(t.table.Contains(&fileEntry));
	EXPECT_EQ(copy->GetType(), ESymbolType::Structure);
	EXPECT_EQ(copy->source, fileEntry.source);
	ASSERT_NE(copy->value.structure, &fileStructure);
	int32_t volume = 0;
	EXPECT_TRUE(copy->value.structure->GetInteger(Crc("volume"), &volume));
	EXPECT_EQ(volume, 80);
	// Changing the copy to 90 and still reading 80 from the original proves that the components
	// were copied and are not shared.
	copy->value.structure->AddInteger(Crc("volume"), 90);
	EXPECT_TRUE(fileStructure.GetInteger(Crc("volume"), &volume));
	EXPECT_EQ(volume, 80);

	// The copy owns its value already: a second call keeps it.
	t.table.MakeGlobalModifiable(Crc("settings"));
	EXPECT_EQ(t.table.Find(Crc("settings")), copy);

	// Other types and missing names are left alone.
	CSymbolTableEntry* integer = t.AddInteger("count", 3);
	// The image flag is added so that the type alone decides: an integer is left in place even
	// when it is marked as script file data.
	integer->flags |= CSymbolTableEntry::kFlagInImage;
	t.table.MakeGlobalModifiable(Crc("count"));
	t.table.MakeGlobalModifiable(Crc("missing"));
	EXPECT_EQ(t.table.Find(Crc("count")), integer);
	EXPECT_EQ(t.table.CountEntries(), 2u);
	// Destroying an entry with the image flag would merely unlink it. This one was allocated by
	// the table, so its run-time mark is put back to let it be freed.
	integer->flags = CSymbolTableEntry::kFlagMadeAtRunTime;
}

TEST(SymbolTable, CachedHoldersFollowInvalidation)
{
	CInstalledTable t;
	t.Add("speed", ESymbolType::Float, UValue::FromFloat(1.5f));
	t.AddInteger("count", 4);

	Script::CSymbolRef speed(Crc("speed"));
	Script::CSymbolRef count(Crc("count"));
	Script::CSymbolRef missing(Crc("missing"));
	// A holder starts invalid and unlinked. Attaching puts it in the list that invalidation walks,
	// and the valid flag is set by hand to give the calls below something to clear.
	for (Script::CSymbolRef* holder : {&speed, &count, &missing})
	{
		EXPECT_FALSE(holder->IsValid());
		holder->Attach();
		holder->SetValid(true);
		EXPECT_TRUE(holder->IsLinked());
	}
	EXPECT_EQ(speed.GetType(), ESymbolType::Float);
	EXPECT_FLOAT_EQ(speed.GetValue().number, 1.5f);
	// A name without a symbol reads as type None with an all-zero value, so a holder may be made
	// for a name that does not exist.
	EXPECT_EQ(missing.GetType(), ESymbolType::None);
	EXPECT_EQ(missing.GetValue().raw, 0u);

	// Invalidation by name reaches the holders of that name and leaves count valid; the call
	// without a name clears the rest of the attached holders.
	Script::InvalidateSymbolRef(Crc("speed"));
	EXPECT_FALSE(speed.IsValid());
	EXPECT_TRUE(count.IsValid());
	Script::InvalidateSymbolRefs();
	EXPECT_FALSE(count.IsValid());

	count.Detach();
	EXPECT_FALSE(count.IsLinked());
	// Once detached, the holder is out of reach of invalidation and keeps its flag, so whoever
	// detaches it has to track changes by other means.
	count.SetValid(true);
	Script::InvalidateSymbolRefs();
	EXPECT_TRUE(count.IsValid());

	// A holder that dies while attached leaves the list.
	{
		Script::CSymbolRef shortLived(Crc("count"));
		// If the destructor left it in the list, the invalidation after this block would write to
		// a dead object.
		shortLived.Attach();
	}
	Script::InvalidateSymbolRefs();
	EXPECT_FALSE(speed.IsValid());
}

TEST(SymbolTable, RegistrationMakesFunctionSymbols)
{
	CInstalledTable t;
	Script::CFunctionRegistry registry;
	const Script::SFunctionRow rows[] = {{"Wait", TestFunction}};
	ASSERT_TRUE(registry.AddScriptFunctions(rows));
	// Registration fills the table passed in. The symbol's value is the key that GetFunction takes
	// to find the function, not the function's address.
	registry.RegisterScriptFunctions(t.table);
	registry.RegisterMemberFunctionNames(t.table);

	const CSymbolTableEntry* wait = t.table.Resolve(Crc("Wait"));
	ASSERT_NE(wait, nullptr);
	EXPECT_EQ(wait->GetType(), ESymbolType::ScriptFunction);
	EXPECT_EQ(registry.GetFunction(wait->value.checksum), &TestFunction);
	// This name was not added by the test: it comes from the registry's own list of member
	// functions. Its value stays zero, since the symbol just marks the name as a member function.
	const CSymbolTableEntry* animLoaded = t.table.Resolve(Crc("AnimLoaded"));
	ASSERT_NE(animLoaded, nullptr);
	EXPECT_EQ(animLoaded->GetType(), ESymbolType::MemberFunction);
	EXPECT_EQ(animLoaded->value.raw, 0u);
	EXPECT_EQ(t.table.Find(Crc("Block")), nullptr);

	// The installed table is where the process-wide registrations go.
	EXPECT_EQ(Script::GetCurrentSymbolTable(), &t.table);
	// The row with a zero name ends the list, so the call needs no count.
	const Script::SMemberEntry members[] = {{Crc("Obj_Test"), 0x57525413, nullptr}, {0, 0, nullptr}};
	EXPECT_TRUE(Script::RegisterMemberFunctions(0x57525413, members));
	EXPECT_EQ(t.table.Find(Crc("Obj_Test"))->GetType(), ESymbolType::MemberFunction);
}

TEST(SymbolTable, InstallationIsUndoneInOrder)
{
	// Both pointers are recorded, not assumed to be null, because something else in the process
	// may have installed a table already.
	const Script::ISymbolTable* before = Script::CSymbolLookupScope::CurrentTable();
	Script::CSymbolTable* currentBefore = Script::GetCurrentSymbolTable();
	{
		CInstalledTable outer;
		{
			CInstalledTable inner;
			EXPECT_EQ(Script::GetCurrentSymbolTable(), &inner.table);
			CSymbolTableEntry* made = Script::NewSymbol(1);
			EXPECT_EQ(made, inner.table.Find(1));
		}
		// Leaving the inner block restores the outer table in both places, the lookup scope and
		// the current table. Symbol 1 went into the inner table and is gone with it.
		EXPECT_EQ(Script::GetCurrentSymbolTable(), &outer.table);
		EXPECT_EQ(Script::CSymbolLookupScope::CurrentTable(), &outer.table);
		EXPECT_EQ(Script::FindSymbol(1), nullptr);
	}
	EXPECT_EQ(Script::CSymbolLookupScope::CurrentTable(), before);
	EXPECT_EQ(Script::GetCurrentSymbolTable(), currentBefore);
	// With no table installed NewSymbol gives null. If one was installed before the test, the call
	// would add a stray entry to it, so the check is skipped.
	if (currentBefore == nullptr)
	{
		EXPECT_EQ(Script::NewSymbol(1), nullptr);
	}
}

} // namespace SymbolTableTests
