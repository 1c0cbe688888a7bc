// Packed script files: images made by the writer are checked, linked as native records, read back through the
// symbol table, and unlinked by image and by file name; bad images are refused whole.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/crc.h"
#include "core/mem_pool.h"
#include "gel/scripting/loading/qb_loader.h"
#include "gel/scripting/loading/symbol_table.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/pair_vector.h"
#include "gel/scripting/values/script_strings.h"
#include "gel/scripting/values/struct.h"
#include "gel/scripting/values/symbol_ref.h"
#include "gel/scripting/vm/script_pools.h"
#include "qb_writer.h"

namespace QbLoaderTests
{

using Qb::EType;
using Qb::SComponent;
using Qb::SRecord;
using Qb::SValue;
using Script::CSymbolTableEntry;
using Script::EQbError;
using Script::ESymbolType;

// Checks the loading and unloading of packed script files against a real symbol table.
// Qb::WriteImage turns record descriptions into big-endian file bytes; the fixture's Link hands
// them to the loader, which checks the image, copies it and enters its records in the table, where
// the Script getters find them. The address of the caller's buffer is the key for Unload, while
// unloading by file goes by the checksum of the file's name. Damaged images must leave the table
// and the image list as they were, and the last test ends owners inside their own scopes.
uint32_t Crc(const char* name) { return Crc::GenerateChecksumValue(name); }

// Both a function and a scope are called Crc here. Before `::` the compiler looks for namespaces
// and types and passes over functions, so Crc(...) means the function above while Crc:: still
// reaches the checksum code.
const uint32_t kFileA = Crc("scripts\\a.qb");
const uint32_t kFileB = Crc("scripts\\b.qb");

std::vector<uint8_t> Image(std::vector<SRecord> records) { return Qb::WriteImage(records); }

// The source stored in the record is separate from the file name given to Link, so a test for a
// second file has to pass kFileB in both places.
SRecord Record(const char* name, SValue value, uint32_t source = kFileA) { return {Crc(name), source, value}; }

// A table and its loader, installed for the test.
struct CLoaderTest : testing::Test
{
	// Members end in reverse order of declaration, so each scope closes before the table or loader
	// it made current. Ending an owner inside its scope stops the program, which makes this order
	// binding.
	Script::CSymbolTable table;
	Script::CSymbolTable::CScope tableScope{table};
	Script::CQbLoader loader{table};
	Script::CQbLoader::CScope loaderScope{loader};

	Script::CQbImage* Link(const std::vector<uint8_t>& bytes, uint32_t file = kFileA)
	{
		return loader.LoadFromBuffer(file, bytes, 0, "test.qb");
	}
};

// Records what the loader tells the rest of the script system.
struct CWatcher : Script::IScriptCodeWatcher
{
	// Pairs of script name and whether the new content differs from the old, in the order the
	// loader reported them.
	std::vector<std::pair<uint32_t, bool>> replaced;
	int removed = 0;
	void ScriptReplaced(uint32_t name, bool contentChanged) override { replaced.push_back({name, contentChanged}); }
	void CodeRemoved() override { ++removed; }
};

TEST_F(CLoaderTest, LinksEveryValueTypeAsNativeRecords)
{
	const std::vector<uint8_t> bytes = Image({
	    Record("count", SValue::Integer(-7)),
	    Record("speed", SValue::Float(2.5f)),
	    Record("alias", SValue::Name(Crc("count"))),
	    Record("ref", SValue::GlobalReference(Crc("speed"))),
	    Record("title", SValue::String("Zub")),
	    Record("wide", SValue::LocalString(u"AB")),
	    Record("offset", SValue::Pair(1.0f, -2.0f)),
	    Record("position", SValue::Vector(1.0f, 2.0f, 3.0f)),
	    Record("intro", SValue::ScriptPayload(0xC0FFEE, 40, {9, 8, 7, 6, 5})),
	});
	// Link returns null when the image is refused, so success is asserted before the image is
	// used.
	Script::CQbImage* image = Link(bytes);
	ASSERT_NE(image, nullptr);
	EXPECT_EQ(image->GetRecords().size(), 9u);
	EXPECT_EQ(image->GetFileName(), kFileA);

	EXPECT_EQ(Script::GetInteger("count"), -7);
	// The record holds the name "count" rather than a number; the getter follows it to that global
	// and returns its -7. "ref" reaches "speed" in the same way.
	EXPECT_EQ(Script::GetInteger("alias"), -7);
	EXPECT_FLOAT_EQ(Script::GetFloat("speed"), 2.5f);
	EXPECT_FLOAT_EQ(Script::GetFloat("ref"), 2.5f);
	EXPECT_STREQ(Script::GetString("title"), "Zub");
	EXPECT_EQ(std::u16string(Script::GetLocalString("wide")), u"AB");
	ASSERT_NE(Script::GetPair("offset"), nullptr);
	EXPECT_FLOAT_EQ(Script::GetPair("offset")->y, -2.0f);
	ASSERT_NE(Script::GetVector("position"), nullptr);
	EXPECT_FLOAT_EQ(Script::GetVector("position")->z, 3.0f);

	// The script payload keeps its bytes, with its header words in machine order.
	const CSymbolTableEntry* intro = table.Find(Crc("intro"));
	ASSERT_NE(intro, nullptr);
	EXPECT_EQ(intro->GetType(), ESymbolType::Script);
	// The payload is reached through a byte pointer, so the three header words are copied out
	// instead of being read through a cast pointer. The third word is the number of payload bytes,
	// 5, and these start at 12, right after the header.
	uint32_t header[3];
	std::memcpy(header, intro->value.script, sizeof(header));
	EXPECT_EQ(header[0], 0xC0FFEEu);
	EXPECT_EQ(header[1], 40u);
	EXPECT_EQ(header[2], 5u);
	EXPECT_EQ(std::vector<uint8_t>(intro->value.script + 12, intro->value.script + 17),
	          (std::vector<uint8_t>{9, 8, 7, 6, 5}));

	// Every record belongs to the image and names its file; the image holds its values.
	for (const CSymbolTableEntry* record : image->GetRecords())
	{
		EXPECT_NE(record->flags & CSymbolTableEntry::kFlagInImage, 0);
		EXPECT_EQ(record->source, kFileA);
		EXPECT_TRUE(image->Holds(record));
	}
	EXPECT_TRUE(image->Holds(Script::GetString("title")));
	// The image keeps its own copy, so its records do not point into the caller's buffer and the
	// buffer's address serves as a key alone.
	EXPECT_FALSE(image->Holds(bytes.data()));
}

TEST_F(CLoaderTest, LocalStringBytesFromTheFile)
{
	const std::vector<uint8_t> bytes = Image({Record("wide", SValue::LocalString(u"AB"))});
	// 28 bytes of file header, 20 of record and 8 of text: two characters and the zero character
	// make 6 bytes, padded to 8.
	ASSERT_EQ(bytes.size(), 28u + 20u + 8u);
	// The text follows the single record, at 28 + 20 = 48. In the file the high byte of a
	// character comes first, so 'A' is 0x00, 0x41; linking turns the characters into machine
	// order.
	EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 48, bytes.end()),
	          (std::vector<uint8_t>{0x00, 0x41, 0x00, 0x42, 0x00, 0x00, 0x00, 0x00}));
	ASSERT_NE(Link(bytes), nullptr);
	const char16_t* text = Script::GetLocalString("wide");
	EXPECT_EQ(text[0], u'A');
	EXPECT_EQ(text[1], u'B');
	EXPECT_EQ(text[2], 0);
}

TEST_F(CLoaderTest, StructuresAndArraysBecomeScriptData)
{
	const std::vector<uint8_t> tokens = {0x01, 0x16, 0xAA, 0xBB, 0xCC, 0xDD, 0x24};
	const std::vector<uint8_t> bytes = Image({
	    Record("settings",
	           SValue::Structure(
	               {{Crc("volume"), SValue::Integer(80)},
	                {0, SValue::Name(Crc("loud"))},
	                {Crc("label"), SValue::String("Guitar")},
	                {Crc("scale"), SValue::Pair(0.5f, 0.25f)},
	                {Crc("on_hit"), SValue::ScriptTokens(tokens)},
	                {Crc("inner"), SValue::Structure({{Crc("depth"), SValue::Integer(2)}}), true},
	                {Crc("empty"), SValue::Structure({})},
	                {Crc("list"), SValue::Array(EType::Integer, {SValue::Integer(1), SValue::Integer(2)})}})),
	    Record("names", SValue::Array(EType::String, {SValue::String("a"), SValue::String("bcd"), SValue::String("")})),
	    Record("one", SValue::Array(EType::LocalString, {SValue::LocalString(u"solo")})),
	    Record("none", SValue::Array(EType::Integer, {})),
	    Record("vectors", SValue::Array(EType::Vector, {SValue::Vector(1, 2, 3), SValue::Vector(4, 5, 6)})),
	    Record("rows", SValue::Array(EType::Structure,
	                                 {SValue::Structure({{Crc("a"), SValue::Integer(1)}}), SValue::Structure({})})),
	    Record("grid", SValue::Array(EType::Array, {SValue::Array(EType::Float, {SValue::Float(0.5f)}),
	                                                SValue::Array(EType::Name, {SValue::Name(1), SValue::Name(2)})})),
	});
	ASSERT_NE(Link(bytes), nullptr);

	Script::CStruct* settings = Script::GetStructure("settings");
	ASSERT_NE(settings, nullptr);
	EXPECT_TRUE(settings->IsEmbedded());
	// The count includes the unnamed component and the component that holds an empty structure.
	EXPECT_EQ(settings->CountComponents(), 8);
	int32_t volume = 0;
	EXPECT_TRUE(settings->GetInteger(Crc("volume"), &volume));
	EXPECT_EQ(volume, 80);
	// A name value in a component whose own name is 0 is how a flag is stored.
	EXPECT_TRUE(settings->ContainsFlag(Crc("loud")));
	const char* label = nullptr;
	EXPECT_TRUE(settings->GetString(Crc("label"), &label));
	EXPECT_STREQ(label, "Guitar");
	float x = 0, y = 0;
	EXPECT_TRUE(settings->GetPair(Crc("scale"), &x, &y));
	EXPECT_FLOAT_EQ(y, 0.25f);
	Script::SScriptValue script;
	ASSERT_TRUE(settings->GetScript(Crc("on_hit"), &script));
	const Script::CComponent* onHit = settings->FindNamedComponent(Crc("on_hit"));
	// A token stream has no header of its own; its length is kept in the component's size field.
	EXPECT_EQ(onHit->size, tokens.size());
	EXPECT_EQ(std::vector<uint8_t>(onHit->value.script, onHit->value.script + onHit->size), tokens);
	const Script::CComponent* inner = settings->FindNamedComponent(Crc("inner"));
	// The marker is set for the component written with the extra `true` and stays clear for one
	// written without it.
	EXPECT_TRUE(inner->GetMarker());
	EXPECT_FALSE(settings->FindNamedComponent(Crc("label"))->GetMarker());
	EXPECT_EQ(inner->value.structure->GetRequiredInteger(Crc("depth")), 2);
	Script::CStruct* empty = nullptr;
	ASSERT_TRUE(settings->GetStructure(Crc("empty"), &empty));
	// An empty structure is still a component with a structure of its own; that structure merely
	// has no first component.
	EXPECT_EQ(empty->GetHead(), nullptr);
	Script::CArray* list = nullptr;
	ASSERT_TRUE(settings->GetArray(Crc("list"), &list));
	EXPECT_EQ(list->GetSize(), 2u);
	EXPECT_EQ(list->GetInteger(1), 2);

	Script::CArray* names = Script::GetArray("names");
	ASSERT_NE(names, nullptr);
	ASSERT_EQ(names->GetSize(), 3u);
	EXPECT_STREQ(names->GetString(0), "a");
	EXPECT_STREQ(names->GetString(1), "bcd");
	EXPECT_STREQ(names->GetString(2), "");
	EXPECT_EQ(std::u16string(Script::GetArray("one")->GetLocalString(0)), u"solo");
	EXPECT_EQ(Script::GetArray("none")->GetSize(), 0u);
	// Reading y of the second element gives 5, which shows that the elements are stepped over at
	// the right distance.
	EXPECT_FLOAT_EQ(Script::GetArray("vectors")->GetVector(1)->y, 5.0f);
	EXPECT_EQ(Script::GetArray("rows")->GetStructure(0)->GetRequiredInteger(Crc("a")), 1);
	Script::CArray* grid = Script::GetArray("grid");
	EXPECT_FLOAT_EQ(grid->GetArray(0)->GetFloat(0), 0.5f);
	// The inner arrays carry their own element types, so one outer array can hold an array of
	// floats beside an array of names.
	EXPECT_EQ(grid->GetArray(1)->GetChecksum(1).GetValue(), 2u);
}

TEST_F(CLoaderTest, UnloadRemovesExactlyTheImagesOwnRecords)
{
	const std::vector<uint8_t> first = Image({Record("x", SValue::Integer(1)), Record("onlyA", SValue::Integer(3))});
	// Both images define "x", each under its own file, so linking the second replaces the
	// definition of the first.
	const std::vector<uint8_t> second = Image({Record("x", SValue::Integer(2), kFileB)});

	for (bool keep : {false, true})
	{
		SCOPED_TRACE(keep ? "keep on" : "keep off");
		table.SetKeepReplacedSymbols(keep);
		ASSERT_NE(Link(first), nullptr);
		ASSERT_NE(Link(second, kFileB), nullptr);
		EXPECT_EQ(Script::GetInteger("x"), 2);
		// Unloading the first file leaves the later file's definition in place.
		EXPECT_TRUE(loader.Unload(first.data()));
		// Unloading removes the records that lie in the image itself, not whatever now answers to
		// the same names. "x" therefore stays 2, while "onlyA" goes with its image.
		EXPECT_EQ(Script::GetInteger("x"), 2);
		EXPECT_EQ(table.Find(Crc("onlyA")), nullptr);
		EXPECT_TRUE(loader.Unload(second.data()));
		// With the switch on, the hidden "x" of the first image left the table at the first
		// unload, so nothing comes back when the second image goes.
		EXPECT_EQ(table.CountEntries(), 0u);
		// The key was forgotten with the image, so a second unload finds nothing and returns
		// false.
		EXPECT_FALSE(loader.Unload(second.data()));
	}

	// With the keep switch a replaced definition comes back when its replacement goes.
	table.SetKeepReplacedSymbols(true);
	ASSERT_NE(Link(first), nullptr);
	ASSERT_NE(Link(second, kFileB), nullptr);
	loader.Unload(second.data());
	EXPECT_EQ(Script::GetInteger("x"), 1);
	// Without it the replaced definition is gone for good.
	table.SetKeepReplacedSymbols(false);
	// The first image is still linked here, with "x" as 1. Linking the second with the switch off
	// takes that record out of the table instead of hiding it.
	ASSERT_NE(Link(second, kFileB), nullptr);
	loader.Unload(second.data());
	EXPECT_EQ(table.Find(Crc("x")), nullptr);
	// Replacement works record by record: the first image lost its "x" but remains linked with its
	// other record.
	EXPECT_EQ(Script::GetInteger("onlyA"), 3);
}

TEST_F(CLoaderTest, ReplacedRunTimeGlobalsAreDestroyedAndFunctionsOnlyHidden)
{
	CSymbolTableEntry* runTime = table.NewSymbol(Crc("title"));
	runTime->SetType(ESymbolType::String);
	// A string made at run time is owned by its entry, which is why the text is a copy that the
	// table can free when the entry is replaced.
	runTime->value.string = Script::CopyString("old");
	table.AddScriptFunction(Crc("Wait"), 20);

	const std::vector<uint8_t> bytes =
	    Image({Record("title", SValue::String("new")), Record("Wait", SValue::Integer(5))});
	ASSERT_NE(Link(bytes), nullptr);
	EXPECT_STREQ(Script::GetString("title"), "new");
	EXPECT_EQ(Script::GetInteger("Wait"), 5);
	// The three entries are the new "title", the integer "Wait" and the function hidden behind it.
	// Had the old "title" been hidden too, there would be four.
	EXPECT_EQ(table.CountEntries(), 3u); // the old text is freed; the function stays behind

	loader.Unload(bytes.data());
	const CSymbolTableEntry* wait = table.Find(Crc("Wait"));
	ASSERT_NE(wait, nullptr);
	// With the integer gone the function answers to its name again. "title" has nothing to return
	// to, since its run-time entry was destroyed.
	EXPECT_EQ(wait->GetType(), ESymbolType::ScriptFunction);
	EXPECT_EQ(table.Find(Crc("title")), nullptr);
}

TEST_F(CLoaderTest, UnloadByFileNameRemovesThatFilesSymbols)
{
	const std::vector<uint8_t> a = Image({Record("settings", SValue::Structure({{Crc("v"), SValue::Integer(1)}})),
	                                      Record("shared", SValue::Integer(1))});
	const std::vector<uint8_t> b = Image({Record("other", SValue::Integer(2), kFileB)});
	ASSERT_NE(Link(a), nullptr);
	ASSERT_NE(Link(b, kFileB), nullptr);
	// A modifiable global is a copy outside the image, so unloading by file must remove this copy
	// as well as the image's own record.
	table.MakeGlobalModifiable(Crc("settings"));
	table.AddScriptFunction(Crc("Wait"), 20);
	table.NewSymbol(Crc("runtime"));

	Script::UnloadQBFile("scripts\\a.qb");
	EXPECT_EQ(table.Find(Crc("settings")), nullptr); // the modifiable copy went too
	EXPECT_EQ(table.Find(Crc("shared")), nullptr);
	EXPECT_EQ(Script::GetInteger("other"), 2);
	// Functions and globals created at run time do not come from the unloaded file and stay.
	EXPECT_NE(table.Find(Crc("Wait")), nullptr);
	EXPECT_NE(table.Find(Crc("runtime")), nullptr);
	ASSERT_EQ(loader.GetImages().size(), 1u);
	EXPECT_FALSE(loader.IsLinked(a.data()));
	Script::UnloadQB(a.data()); // not linked: nothing happens
	// The overload taking a checksum does the same work as the one taking the file's path.
	Script::UnloadQBFile(kFileB);
	EXPECT_TRUE(loader.GetImages().empty());
}

TEST_F(CLoaderTest, RunTimeAdditionsAreReleasedWithTheImage)
{
	// Small pools of our own, so that every component's return can be counted.
	std::array<int, Script::kScriptPoolCount> counts{};
	counts.fill(8);
	Script::CScriptPools pools(counts);
	const Script::CScriptPools::CScope poolsScope(pools);
	Mem::CPool* components = pools.GetPool(Script::EScriptPool::Component);
	Mem::CPool* structures = pools.GetPool(Script::EScriptPool::Struct);

	{
		const std::vector<uint8_t> bytes = Image({Record(
		    "settings", SValue::Structure({{Crc("inner"), SValue::Structure({{Crc("depth"), SValue::Integer(1)}})}}))});
		ASSERT_NE(Link(bytes), nullptr);
		Script::CStruct* settings = Script::GetStructure("settings");
		settings->AddInteger(Crc("added"), 1);
		auto* child = new Script::CStruct;
		child->AddString(Crc("text"), "owned");
		// The parent structure takes ownership of the child: the test does not delete it, yet the
		// structure pool is empty after the unload.
		settings->AddStructurePointer(Crc("child"), child);
		Script::CStruct* inner = nullptr;
		ASSERT_TRUE(settings->GetStructure(Crc("inner"), &inner));
		inner->AddFloat(Crc("nested"), 2.0f);
		// The four are "added", "text", "child" and "nested". The components "inner" and "depth"
		// lie in the image's memory and take nothing from the pool.
		EXPECT_EQ(components->GetUsedCount(), 4);
		// Only the child was made with new; the two structures read from the file are part of the
		// image.
		EXPECT_EQ(structures->GetUsedCount(), 1);

		// This must come before the test body ends. The pools are locals and end before the
		// fixture's table and loader, so additions still alive at that point would outlast the
		// pools they came from.
		loader.Unload(bytes.data());
		EXPECT_EQ(components->GetUsedCount(), 0);
		EXPECT_EQ(structures->GetUsedCount(), 0);
	}
}

TEST_F(CLoaderTest, WatchersAndHoldersHearOfLoadsAndUnloads)
{
	CWatcher watcher;
	table.AddWatcher(&watcher);
	Script::CSymbolRef holder(Crc("intro"));
	holder.Attach();
	// Attaching finds no entry yet. The mark is set by hand so that the check after the load can
	// see it being cleared.
	holder.SetValid(true);

	const std::vector<uint8_t> first = Image({Record("intro", SValue::ScriptPayload(0x111, 4, {1, 2, 3, 4}))});
	const std::vector<uint8_t> same = Image({Record("intro", SValue::ScriptPayload(0x111, 4, {1, 2, 3, 4}))});
	const std::vector<uint8_t> changed = Image({Record("intro", SValue::ScriptPayload(0x222, 4, {4, 3, 2, 1}))});
	ASSERT_NE(Link(first), nullptr);
	// A first definition replaces nothing, so the watcher hears of no replacement.
	EXPECT_TRUE(watcher.replaced.empty());
	EXPECT_FALSE(holder.IsValid());
	holder.Attach();
	EXPECT_EQ(holder.GetType(), ESymbolType::Script);

	ASSERT_NE(Link(same), nullptr);
	ASSERT_NE(Link(changed), nullptr);
	// An identical payload is reported as replaced without a change of content, the differing one
	// with a change. Both calls are made, in the order of the loads.
	EXPECT_EQ(watcher.replaced, (std::vector<std::pair<uint32_t, bool>>{{Crc("intro"), false}, {Crc("intro"), true}}));

	holder.SetValid(true);
	loader.Unload(changed.data());
	EXPECT_FALSE(holder.IsValid());
	EXPECT_EQ(watcher.removed, 1);
	// The watcher is a local that ends before the fixture's table, so the table must drop its
	// pointer first. The unload that follows leaves the count at 1, which shows that the watcher
	// is no longer told.
	table.RemoveWatcher(&watcher);
	loader.Unload(first.data());
	EXPECT_EQ(watcher.removed, 1);
}

TEST_F(CLoaderTest, RecordsBelongToTheImageWhateverTheirFlags)
{
	std::vector<SRecord> records = {Record("title", SValue::String("kept"))};
	records[0].flags = 0;
	const std::vector<uint8_t> bytes = Image(records);
	Script::CQbImage* image = Link(bytes);
	ASSERT_NE(image, nullptr);
	CSymbolTableEntry* title = table.Find(Crc("title"));
	// The file stores no flags at all here; linking itself sets the in-image flag. Without it the
	// entry would pass for a run-time one, and destroying it would free memory inside the image.
	EXPECT_EQ(title->flags, CSymbolTableEntry::kFlagInImage);
	// Destroying it only unlinks it: the image still owns the entry and its text.
	Script::DestroySymbol(title);
	EXPECT_STREQ(title->value.string, "kept");
	EXPECT_TRUE(image->Holds(title->value.string));
}

// ---- Bad images

void PutWord(std::vector<uint8_t>& bytes, size_t offset, uint32_t value)
{
	// Writes the high byte first, as the file stores its words: 60 becomes 0, 0, 0, 0x3C.
	for (int i = 0; i < 4; ++i)
		bytes[offset + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
}

// One damaged image with the refusal expected for it. The offset is where the loader reports the
// fault: the position of the wrong field, or the start of a text that has no end.
struct SBadImage
{
	const char* what;
	std::vector<uint8_t> bytes;
	EQbError expected;
	uint32_t offset;
};

std::vector<SBadImage> BadImages()
{
	std::vector<SBadImage> cases;
	// Returns a fresh image per call, since the cases damage their copy. "title" lies at 28, its
	// text at 48 and "n" at 52, which makes 72 bytes.
	const auto good = [] { return Image({Record("title", SValue::String("Zub")), Record("n", SValue::Integer(1))}); };
	cases.push_back({"shorter than the header", std::vector<uint8_t>(27, 0), EQbError::TooShort, 0});
	{
		auto bytes = good();
		PutWord(bytes, 4, 27);
		cases.push_back({"end offset inside the header", bytes, EQbError::BadEndOffset, 4});
		PutWord(bytes, 4, static_cast<uint32_t>(bytes.size() + 4));
		cases.push_back({"end offset past the file", bytes, EQbError::BadEndOffset, 4});
		// The end offset becomes 68, inside the record that runs from 52 to 72, so the fault is
		// reported at that record's start.
		PutWord(bytes, 4, static_cast<uint32_t>(bytes.size() - 4));
		cases.push_back({"end offset inside a record", bytes, EQbError::Truncated, 52});
	}
	{
		auto bytes = good();
		// The type is the third byte of a record, so for the first record it lies at 28 + 2 = 30.
		bytes[28 + 2] = 9;
		cases.push_back({"member-function record", bytes, EQbError::UnknownType, 30});
		bytes[28 + 2] = 0;
		cases.push_back({"record of no type", bytes, EQbError::UnknownType, 30});
	}
	{
		auto bytes = good();
		// A record's value word lies 12 bytes in, at 40. It should give 48, where the text of the
		// first record lies.
		PutWord(bytes, 28 + 12, 0);
		cases.push_back({"text offset back to the header", bytes, EQbError::Misplaced, 40});
	}
	{
		auto bytes = Image({Record("title", SValue::String("abc"))});
		// "abc" fills 48 to 50 and its zero byte is at 51. With that byte overwritten the text
		// runs to the end of the file.
		bytes[51] = 'x';
		cases.push_back({"text without terminator", bytes, EQbError::Unterminated, 48});
	}
	{
		auto bytes = Image({Record("wide", SValue::LocalString(u"a"))});
		bytes[50] = 0x7F;
		cases.push_back({"wide text without terminator", bytes, EQbError::Unterminated, 48});
	}
	{
		auto bytes = Image({Record("intro", SValue::ScriptPayload(1, 4, {1, 2, 3, 4}))});
		// The byte count is the third header word, at 48 + 8 = 56. The value is so large that
		// adding the payload's offset of 60 would overflow a signed 32-bit sum, so the length has
		// to be compared without such an addition.
		PutWord(bytes, 48 + 8, 0x7FFFFFF0);
		cases.push_back({"script longer than the file", bytes, EQbError::Truncated, 56});
	}
	{
		auto bytes = Image({Record("s", SValue::Structure({{1, SValue::Integer(1)}, {2, SValue::Integer(2)}}))});
		// A structure's header takes 8 bytes and its second word names the first component, which
		// must be at 56. An offset of 60 lies inside that component.
		PutWord(bytes, 48 + 4, 60);
		cases.push_back({"first component elsewhere", bytes, EQbError::Misplaced, 52});
		bytes = Image({Record("s", SValue::Structure({{1, SValue::Integer(1)}, {2, SValue::Integer(2)}}))});
		// The last word of a component, at 56 + 12 = 68, links to the next one. Here it leads back
		// to the component itself, and following it unchecked would not end.
		PutWord(bytes, 56 + 12, 56);
		cases.push_back({"component linking back", bytes, EQbError::Misplaced, 68});
		bytes = Image({Record("s", SValue::Structure({{1, SValue::Integer(1)}, {2, SValue::Integer(2)}}))});
		bytes[56 + 1] = 8;
		cases.push_back({"function component", bytes, EQbError::UnknownType, 57});
		bytes = Image({Record("s", SValue::Structure({{1, SValue::ScriptTokens({1, 2, 3})}}))});
		// The length takes the last two bytes of the component's first word. Setting its high byte
		// turns 3 into 0x4003, or 16387 bytes.
		bytes[56 + 2] = 0x40;
		cases.push_back({"token stream longer than the file", bytes, EQbError::Truncated, 58});
	}
	{
		auto bytes = Image({Record("a", SValue::Array(EType::Integer, {SValue::Integer(1), SValue::Integer(2)}))});
		// At four bytes an element, 0x40000000 elements make 2^32 bytes, which is 0 in 32 bits. A
		// size computed in 32 bits would look as if it fitted.
		PutWord(bytes, 48 + 4, 0x40000000);
		cases.push_back({"array count beyond the file", bytes, EQbError::Truncated, 52});
		bytes = Image({Record("a", SValue::Array(EType::Integer, {SValue::Integer(1), SValue::Integer(2)}))});
		// The third word gives the position of the elements, which belong right after the 12-byte
		// array header, at 60. Here it points back at the header.
		PutWord(bytes, 48 + 8, 48);
		cases.push_back({"array table elsewhere", bytes, EQbError::Misplaced, 56});
		bytes = Image({Record("a", SValue::Array(EType::String, {SValue::String("p"), SValue::String("q")}))});
		// The element table is at 60 and 64 for the two texts. The second entry now gives 69,
		// which is inside the first text that starts at 68.
		PutWord(bytes, 64, 69);
		cases.push_back({"array text elsewhere", bytes, EQbError::Misplaced, 64});
		bytes = Image({Record("a", SValue::Array(EType::Integer, {SValue::Integer(1)}))});
		bytes[48 + 2] = 7;
		cases.push_back({"array of scripts", bytes, EQbError::UnknownType, 50});
	}
	{
		SValue deep = SValue::Integer(1);
		// Even levels make a structure and odd levels an array around the structure just made, so
		// the element type matches its content. The loop reaches the limit and the record's own
		// structure adds the one level too many; arrays and structures both count.
		for (int level = 0; level < Script::kQbMaxDepth; ++level)
			deep = level % 2 == 0 ? SValue::Structure({{1, deep}}) : SValue::Array(EType::Structure, {deep});
		cases.push_back({"nested one level too deep", Image({Record("deep", SValue::Structure({{1, deep}}))}),
		                 EQbError::TooDeep, 0});
	}
	return cases;
}

TEST_F(CLoaderTest, BadImagesAreRefusedWholeWithTheirReason)
{
	// This run-time "n" shares its name with a record in several of the images. The entry count
	// must still be 1 after each refusal, so no record may enter the table before the whole image
	// has passed.
	table.NewSymbol(Crc("n"))->SetType(ESymbolType::Integer);
	for (const SBadImage& bad : BadImages())
	{
		SCOPED_TRACE(bad.what);
		Script::SQbError error;
		EXPECT_EQ(loader.LoadFromBuffer(kFileA, bad.bytes, 0, "bad.qb", &error), nullptr);
		EXPECT_EQ(error.code, bad.expected) << Script::FormatQbError("bad.qb", error);
		if (bad.expected != EQbError::TooDeep)
		{
			EXPECT_EQ(error.offset, bad.offset) << Script::FormatQbError("bad.qb", error);
		}
		if (bad.expected == EQbError::BadEndOffset)
		{
			// The refusal names the size the header declares and the size the file has.
			EXPECT_EQ(error.detail, Script::QbImageExtent(bad.bytes));
			EXPECT_EQ(error.imageSize, bad.bytes.size());
		}
		EXPECT_EQ(table.CountEntries(), 1u);
		EXPECT_TRUE(loader.GetImages().empty());
	}
	// Just inside the depth limit links.
	SValue deep = SValue::Integer(1);
	// The limit itself is allowed: exactly kQbMaxDepth structures around an integer still link.
	for (int level = 0; level < Script::kQbMaxDepth; ++level)
		deep = SValue::Structure({{1, deep}});
	EXPECT_NE(Link(Image({Record("deep", deep)})), nullptr);
}

// A file refused whole keeps the names of the scripts its records held, found by their headers wherever the damage
// lies: a script asked for later can be named as lost with it. A script whose own header is damaged is not found.
TEST_F(CLoaderTest, ARefusedFileKeepsTheNamesOfItsScripts)
{
	// "n" at 28, "first" at 48 (a 20-byte payload), "title" at 88, "second" at 112 with its value word at 124.
	const std::vector<uint8_t> good = Image({
	    Record("n", SValue::Integer(1)),
	    Record("first", SValue::ScriptPayload(1, 8, {1, 2, 3, 4, 5})),
	    Record("title", SValue::String("Zub")),
	    Record("second", SValue::ScriptPayload(2, 8, {6, 7, 8})),
	});
	// The second script's header runs from 112 to 132 and its payload follows directly. The low
	// byte of the value word is the last of its four, hence 124 + 3, and 132 fits in that byte.
	ASSERT_EQ(good[124 + 3], 132u) << "the second script's value word is the offset after its header";
	struct SCase
	{
		const char* what;
		size_t at;
		uint8_t value;
		EQbError refusal;
		std::vector<uint32_t> scripts;
	};
	// Each row changes a single byte. At 4 it is the high byte of the end offset, at 30 a record
	// type, and at 127 the low byte of the offset 132, which becomes 0.
	const SCase cases[] = {
	    {"end offset past the file", 4, 0x7F, EQbError::BadEndOffset, {Crc("first"), Crc("second")}},
	    {"the first record's type unknown", 28 + 2, 0x7F, EQbError::UnknownType, {Crc("first"), Crc("second")}},
	    {"the second script's value word misplaced", 124 + 3, 0, EQbError::Misplaced, {Crc("first")}},
	};
	for (const SCase& c : cases)
	{
		SCOPED_TRACE(c.what);
		std::vector<uint8_t> bad = good;
		bad[c.at] = c.value;
		Script::SQbError error;
		ASSERT_EQ(loader.LoadFromBuffer(kFileA, bad, 0, "scripts\\a.qb", &error), nullptr);
		EXPECT_EQ(error.code, c.refusal);
		// The rows use one file name, so the list stays at one entry however often the file is
		// refused.
		ASSERT_EQ(loader.GetRefusedFiles().size(), 1u) << "a file refused again replaces its record";
		EXPECT_EQ(loader.GetRefusedFiles()[0].fileName, kFileA);
		EXPECT_EQ(loader.GetRefusedFiles()[0].displayName, "scripts\\a.qb");
		EXPECT_EQ(loader.GetRefusedFiles()[0].scripts, c.scripts);
	}
	// These checks see what the last row left behind, where "first" alone was found. Reordering
	// the rows would change what they have to expect.
	EXPECT_EQ(loader.FindRefusedFileOf(Crc("first")), &loader.GetRefusedFiles()[0]);
	EXPECT_EQ(loader.FindRefusedFileOf(Crc("n")), nullptr) << "no script";
	EXPECT_EQ(loader.FindRefusedFileOf(Crc("second")), nullptr) << "its header was damaged";

	// Another file's refusals are its own; a buffer linked already refuses no scripts; the file linked at last is
	// refused no more.
	std::vector<uint8_t> other = Image({Record("third", SValue::ScriptPayload(3, 8, {1}), kFileB)});
	other[4] = 0x7F;
	EXPECT_EQ(Link(other, kFileB), nullptr);
	EXPECT_EQ(loader.FindRefusedFileOf(Crc("third"))->fileName, kFileB);
	ASSERT_NE(Link(good), nullptr);
	// This buffer is linked already, so the load returns null, but the file is not entered among
	// the refused ones.
	EXPECT_EQ(Link(good), nullptr);
	EXPECT_EQ(loader.FindRefusedFileOf(Crc("first")), nullptr);
	ASSERT_EQ(loader.GetRefusedFiles().size(), 1u);
	EXPECT_EQ(loader.GetRefusedFiles()[0].fileName, kFileB);
}

TEST_F(CLoaderTest, BuffersLinkOnceAndReportsNameTheFile)
{
	const std::vector<uint8_t> bytes = Image({Record("n", SValue::Integer(1))});
	ASSERT_NE(Link(bytes), nullptr);
	Script::SQbError error;
	// The display name may be null; the error code is still filled in.
	EXPECT_EQ(loader.LoadFromBuffer(kFileA, bytes, 0, nullptr, &error), nullptr);
	EXPECT_EQ(error.code, EQbError::AlreadyLinked);
	EXPECT_EQ(table.CountEntries(), 1u);
	loader.Unload(bytes.data());
	// Unloading frees the key, so the same buffer can be linked again. The free function reaches
	// the loader that the fixture's scope made current.
	EXPECT_TRUE(Script::LoadQBFromBuffer(kFileA, bytes));
	EXPECT_EQ(Script::GetInteger("n"), 1);

	// An image without records links nothing.
	const std::vector<uint8_t> empty = Image({});
	EXPECT_NE(Link(empty, kFileB), nullptr);

	// The error's fields are code, offset, detail and file size. How the detail is printed depends
	// on the code: the expected offset in hexadecimal for a misplaced value, the declared size in
	// decimal for a bad end offset, and the type number for an unknown type.
	EXPECT_EQ(Script::FormatQbError("scripts\\x.qb", {EQbError::Misplaced, 0x30, 0x2C}),
	          "bad script file scripts\\x.qb: an offset that does not point where the value's data lies at offset 0x30 "
	          "(expected 0x2c)");
	EXPECT_EQ(Script::FormatQbError("z.qb", {EQbError::BadEndOffset, 4, 0x200, 100}),
	          "bad script file z.qb: end offset before the first record or past the end of the file at offset 0x4 (the "
	          "header declares 512 bytes; the file holds 100)");
	EXPECT_EQ(Script::FormatQbError("y.qb", {EQbError::UnknownType, 0x1E, 9}),
	          "bad script file y.qb: a value type that script files do not hold at offset 0x1e (type 9)");
}

// Script files read by name, from files held in memory.
struct CMemoryFiles : Script::IQbFileSource
{
	std::map<std::string, std::vector<uint8_t>> files;
	std::vector<std::pair<std::string, uint32_t>> asked;
	bool ReadFile(const char* path, uint32_t heapName, std::vector<uint8_t>* out) override
	{
		// Requests are noted before the lookup, so the list also shows the paths that were not
		// found.
		asked.push_back({path, heapName});
		auto found = files.find(path);
		if (found == files.end())
			return false;
		*out = found->second;
		return true;
	}
};

TEST_F(CLoaderTest, LoadQBReadsThroughTheFileSource)
{
	const char* name = "scripts\\engine\\engine_params.qb";
	Script::SQbError error;
	// No file source is set yet, so the load fails with NotAvailable before a file could be looked
	// for.
	EXPECT_FALSE(loader.Load(name, 0, &error));
	EXPECT_EQ(error.code, EQbError::NotAvailable);

	CMemoryFiles files;
	// The loader adds ".xen" to the name it was asked for before it goes to the source. The
	// record's source is the checksum of the name without that ending.
	files.files["scripts\\engine\\engine_params.qb.xen"] =
	    Image({Record("engine_param", SValue::Integer(42), Crc(name))});
	loader.SetFileSource(&files);
	EXPECT_FALSE(Script::LoadQB("scripts\\missing.qb", 0, 0));
	EXPECT_TRUE(Script::LoadQB(name, 0, Crc("BottomUp")));
	// The last argument of LoadQB reaches the source unchanged as the heap name.
	EXPECT_EQ(files.asked.back(),
	          (std::pair<std::string, uint32_t>{"scripts\\engine\\engine_params.qb.xen", Crc("BottomUp")}));
	EXPECT_EQ(Script::GetInteger("engine_param"), 42);
	ASSERT_EQ(loader.GetImages().size(), 1u);
	EXPECT_EQ(loader.GetImages()[0]->GetFileName(), Crc(name));
	// No caller's buffer stands behind this image, so it has no key and is unloaded by its file
	// name.
	EXPECT_EQ(loader.GetImages()[0]->GetKey(), nullptr);

	Script::UnloadQBFile(name);
	EXPECT_EQ(table.CountEntries(), 0u);
	EXPECT_TRUE(loader.GetImages().empty());
	// The source is a local that ends before the fixture's loader, so the loader must not keep its
	// address.
	loader.SetFileSource(nullptr);
}

} // namespace QbLoaderTests

// A table, loader or pool set that ends while its own scope is open would leave the current one pointing at freed
// memory: it stops the program in every build, naming what ended.
TEST(ScopedOwners, EndingInsideTheirOwnScopeStops)
{
	// EXPECT_DEATH runs the block in a child process and matches the text against its error
	// output, so the scope left open there does not reach the other tests. The scope is still open
	// at the delete because it lives until the end of the block.
	EXPECT_DEATH(
	    {
		    auto* table = new Script::CSymbolTable;
		    const Script::CSymbolTable::CScope scope{*table};
		    delete table;
	    },
	    "a symbol table ended inside its scope");
	// The table has no scope of its own here, so the loader's scope is the one that stops the
	// program.
	EXPECT_DEATH(
	    {
		    Script::CSymbolTable table;
		    auto* loader = new Script::CQbLoader(table, nullptr);
		    const Script::CQbLoader::CScope scope{*loader};
		    delete loader;
	    },
	    "a loader ended inside its scope");
	EXPECT_DEATH(
	    {
		    auto* pools = new Script::CScriptPools;
		    const Script::CScriptPools::CScope scope(*pools);
		    delete pools;
	    },
	    "script pools ended inside a scope of theirs");
}
