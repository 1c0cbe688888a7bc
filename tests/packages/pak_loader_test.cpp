// Package loading through the file system: whole and split packages, unloads (at once and pending), raw packages,
// asynchronous loads with their callback script, refusals of malformed packages, scene results, capacities,
// signatures of downloaded content, and the boot packages the build makes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "asset_fakes.h"
#include "assets/ass_man.h"
#include "assets/asset_types.h"
#include "async_file_fixture.h"
#include "core/crc.h"
#include "core/mem_alloc.h"
#include "files/file_api.h"
#include "gel/scripting/loading/checksum_names.h"
#include "gel/scripting/loading/qb_loader.h"
#include "gel/scripting/loading/symbol_table.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"
#include "gel/scripting/vm/script.h"
#include "gel/scripting/vm/spawn_scripts.h"
#include "gel/scripting/vm/wait_state.h"
#include "host/crypto.h"
#include "log_capture.h"
#include "packages/pak_man.h"
#include "packages/pak_signature.h"
#include "pak_test_util.h"
#include "qb_writer.h"

namespace PakLoaderTests
{

using Bytes = std::vector<uint8_t>;
using PakTest::Entry;

uint32_t Crc(const char* text) { return Crc::GenerateChecksumValue(text); }

Bytes ScriptImage(const char* file, const char* name, int32_t value)
{
	return Qb::WriteImage(std::vector<Qb::SRecord>{{Crc(name), Crc(file), Qb::SValue::Integer(value)}});
}

Bytes Checksums(std::vector<uint32_t> values)
{
	Bytes bytes;
	for (uint32_t value : values)
		for (int i = 0; i < 4; ++i)
			bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
	return bytes;
}

// The usual test package: a script file, a checksum table and a particle entry (which nothing takes).
std::vector<Pak::SEntry> Entries()
{
	std::vector<Pak::SEntry> entries;
	entries.push_back(Entry(".qb", "scripts\\a.qb", ScriptImage("scripts\\a.qb", "pak_value", 42)));
	entries.push_back(Entry(".table", "list", Checksums({1, 2, 3})));
	entries.push_back(Entry(".pfx", "fx", Bytes(16, 0)));
	return entries;
}

// A whole package whose entries' data lies back to back from an odd byte after the table: the format allows it,
// though our writer aligns every entry to 16 bytes.
Bytes Unaligned(const std::vector<Pak::SEntry>& entries)
{
	const size_t tableEnd = (entries.size() + 1) * PakMan::kEntrySize;
	Bytes bytes(tableEnd + 1, 0);
	for (size_t i = 0; i < entries.size(); ++i)
	{
		const Pak::SEntry& entry = entries[i];
		const size_t at = i * PakMan::kEntrySize;
		const uint32_t words[8] = {entry.type,
		                           static_cast<uint32_t>(bytes.size() - at),
		                           static_cast<uint32_t>(entry.data.size()),
		                           entry.ownerContext,
		                           entry.name,
		                           entry.baseName,
		                           entry.dependency,
		                           entry.flags};
		for (int w = 0; w < 8; ++w)
			PakTest::PutBE(bytes, at + 4 * w, words[w]);
		bytes.insert(bytes.end(), entry.data.begin(), entry.data.end());
	}
	PakTest::PutBE(bytes, entries.size() * PakMan::kEntrySize, PakMan::Ext::kLast);
	return bytes;
}

class PakLoad : public AsyncFileTest::FileSystemFixture, protected AssetTest::SManagerRig
{
protected:
	void SetUp() override
	{
		FileSystemFixture::SetUp();
		m_loader.SetAssetManager(&Manager());
		Install(&m_loader);
	}

	// LoadPak's parameters: the package path and flags.
	Script::CStruct& Params(const char* path, std::vector<const char*> flags = {})
	{
		m_params.Clear();
		m_params.AddString(0, path);
		for (const char* flag : flags)
			m_params.AddChecksum(0, Crc(flag));
		return m_params;
	}

	void WriteWhole(const char* name, std::vector<Pak::SEntry> entries)
	{
		WriteFile(GameData(name), PakTest::Whole(std::move(entries)));
	}

	// Frames until the file thread's work and its completions are done.
	void Frames(int count = 4)
	{
		for (int i = 0; i < count; ++i)
			Frame();
	}

	PakMan::CPakLoader m_loader;
	Script::CStruct m_params;
};

TEST_F(PakLoad, WholePackageLinksItsEntriesAndUnloadsAtOnce)
{
	WriteWhole("pak/test.pak.xen", Entries());
	ASSERT_TRUE(m_loader.ScriptLoadPak(&Params("pak/test.pak"), nullptr));
	ASSERT_EQ(m_loader.CountSlots(), 1);
	const PakMan::SPakSlot* slot = m_loader.GetSlot(0);
	EXPECT_EQ(slot->key, Crc("pak/test.pak.xen"));
	EXPECT_TRUE(slot->ready);
	EXPECT_EQ(Script::GetInteger("pak_value"), 42);
	Ass::CAssetHandle list = Manager().GetAsset(Crc("list"));
	ASSERT_TRUE(list);
	EXPECT_EQ(static_cast<const Ass::CCrcTable*>(list.GetData())->GetChecksums(), (std::vector<uint32_t>{1, 2, 3}));
	list.Release();
	EXPECT_EQ(m_loader.CountContextsInUse(), 0);

	EXPECT_TRUE(m_loader.ScriptUnloadPak(&Params("pak/test.pak"), nullptr));
	EXPECT_EQ(m_loader.CountSlots(), 0);
	EXPECT_EQ(Script::GetInteger("pak_value"), 0);
	EXPECT_EQ(Manager().CountAssets(), 0);
	EXPECT_FALSE(m_loader.ScriptUnloadPak(&Params("pak/test.pak"), nullptr));
}

// A script entry whose file the script loader refuses: the package loads without it, and a line names the package
// and the entry, not only the file's checksum.
TEST_F(PakLoad, ARefusedScriptEntryIsNamedByItsPackage)
{
	std::vector<Pak::SEntry> entries = Entries();
	Bytes broken = ScriptImage("scripts\\b.qb", "pak_other", 7);
	PakTest::PutBE(broken, 4, 0xFFFFFFFFu); // the end offset, past the file
	entries.push_back(Entry(".qb", "scripts\\b.qb", broken));
	entries.push_back(Entry(".sqb", "scripts\\c.qb", broken));
	WriteWhole("pak/refused.pak.xen", entries);
	LogTest::CLogCapture log;
	ASSERT_TRUE(m_loader.ScriptLoadPak(&Params("pak/refused.pak"), nullptr));
	EXPECT_EQ(Script::GetInteger("pak_value"), 42);
	struct SRefused
	{
		int index;
		const char* name;
		const char* type;
	};
	for (const SRefused& refused : {SRefused{3, "scripts\\b.qb", ".qb"}, SRefused{4, "scripts\\c.qb", ".sqb"}})
	{
		// By its name where the checksum-name table knows it, else by its checksum.
		const char* known = Script::FindChecksumNameOrNull(Crc(refused.name));
		char line[200];
		if (known != nullptr)
			std::snprintf(line, sizeof line, "Packages: pak/refused.pak.xen: entry %d (%s, a %s entry) was refused",
			              refused.index, known, refused.type);
		else
			std::snprintf(line, sizeof line, "Packages: pak/refused.pak.xen: entry %d (0x%08x, a %s entry) was refused",
			              refused.index, Crc(refused.name), refused.type);
		EXPECT_TRUE(log.Contains(line)) << log.Text();
	}
	EXPECT_TRUE(m_loader.ScriptUnloadPak(&Params("pak/refused.pak"), nullptr));
}

TEST_F(PakLoad, SplitPackageKeepsItsDataInTheBody)
{
	Bytes table;
	Bytes body;
	PakTest::Split(Entries(), &table, &body);
	WriteFile(GameData("pak/split.pak.xen"), table);
	WriteFile(GameData("pak/split.pab.xen"), body);
	ASSERT_TRUE(m_loader.ScriptLoadPak(&Params("pak/split.pak", {"splitfile", "no_vram"}), nullptr));
	EXPECT_EQ(Script::GetInteger("pak_value"), 42);
	const PakMan::SPakSlot* slot = m_loader.GetSlot(0);
	ASSERT_NE(slot->body, nullptr);
	EXPECT_EQ(slot->headerSize, table.size());
	Ass::CAsset* list = Manager().FindAsset(Crc("list"));
	ASSERT_NE(list, nullptr);
	EXPECT_EQ(list->GetSize(), 12u);
	EXPECT_TRUE(m_loader.ScriptUnloadPak(&Params("pak/split.pak"), nullptr));
	EXPECT_EQ(m_loader.CountSlots(), 0);
	EXPECT_EQ(Manager().CountAssets(), 0);
}

TEST_F(PakLoad, UnloadStaysPendingWhileAHandleHoldsAnAsset)
{
	WriteWhole("pak/test.pak.xen", Entries());
	ASSERT_TRUE(m_loader.ScriptLoadPak(&Params("pak/test.pak"), nullptr));
	const uint32_t key = Crc("pak/test.pak.xen");
	Ass::CAssetHandle held = Manager().GetAsset(Crc("list"));
	ASSERT_TRUE(held);

	EXPECT_TRUE(m_loader.ScriptUnloadPak(&Params("pak/test.pak"), nullptr));
	EXPECT_TRUE(m_loader.IsUnloadPending(key));
	EXPECT_EQ(m_loader.CountSlots(), 1);
	EXPECT_EQ(Manager().FindAsset(Crc("list")), nullptr);
	// The held asset still reads the package's bytes.
	EXPECT_EQ(static_cast<const Ass::CCrcTable*>(held.GetData())->GetChecksums().size(), 3u);
	// A second unload of the same package is ignored.
	EXPECT_TRUE(m_loader.ScriptUnloadPak(&Params("pak/test.pak"), nullptr));

	EXPECT_FALSE(m_loader.ScriptWaitUnloadPak(&Params("pak/test.pak", {"noblock"}), nullptr));
	int scriptStandIn = 0;
	EXPECT_TRUE(
	    m_loader.ScriptWaitUnloadPak(&Params("pak/test.pak"), reinterpret_cast<Script::CScript*>(&scriptStandIn)));
	ASSERT_EQ(m_scripts.waits.size(), 1u);
	EXPECT_EQ(m_scripts.waits[0].second, key);
	EXPECT_FALSE(m_scripts.waits[0].first(Crc::CChecksum(key)));
	// Waiting for every unload ends instead of hanging while the handle lives.
	EXPECT_FALSE(m_loader.WaitForAllUnloads());

	held.Release();
	Manager().ProcessDeadAssets();
	m_loader.ProcessPendingUnloads();
	EXPECT_FALSE(m_loader.IsUnloadPending(key));
	EXPECT_TRUE(m_scripts.waits[0].first(Crc::CChecksum(key)));
	EXPECT_EQ(m_loader.CountSlots(), 0);
	EXPECT_TRUE(m_loader.ScriptWaitUnloadPak(&Params("pak/test.pak", {"noblock"}), nullptr));
}

TEST_F(PakLoad, MalformedPackagesAreRefusedBeforeAnyEntryIsUsed)
{
	const Bytes good = PakTest::Whole(Entries());
	Bytes noEnd = good;
	PakTest::PutBE(noEnd, 96, Crc(".qb"));
	Bytes outside = good;
	PakTest::PutBE(outside, 8, 0x00100000);
	Bytes overTable = good;
	PakTest::PutBE(overTable, 36, 0);
	struct Case
	{
		Bytes bytes;
		const char* refusal; // the reason the message gives
	};
	const std::vector<Case> cases = {
	    {Bytes(good.begin(), good.begin() + 50), "no end entry (.last) inside the table (table byte 32)"},
	    {noEnd, "no end entry (.last) inside the table (table byte 192)"},
	    {outside, "entry data lies outside the file (table byte 0)"},
	    {overTable, "entry data overlaps the table (table byte 32)"},
	    {Bytes(good.begin(), good.end() - 8), "entry data lies outside the file (table byte 64)"},
	    {Bytes(8, 0), "the table is shorter than one entry (table byte 0)"},
	};
	for (size_t i = 0; i < cases.size(); ++i)
	{
		LogTest::CLogCapture log;
		WriteFile(GameData("pak/bad.pak.xen"), cases[i].bytes);
		EXPECT_FALSE(m_loader.ScriptLoadPak(&Params("pak/bad.pak"), nullptr)) << i;
		EXPECT_TRUE(log.Contains(std::string("Packages: pak/bad.pak.xen refused: ") + cases[i].refusal + "\n"))
		    << i << ": " << log.Text();
		EXPECT_EQ(m_loader.CountSlots(), 0) << i;
		EXPECT_EQ(Manager().CountAssets(), 0) << i;
		EXPECT_EQ(Script::GetInteger("pak_value"), 0) << i;
		EXPECT_EQ(m_loader.CountContextsInUse(), 0) << i;
	}
	LogTest::CLogCapture log;
	EXPECT_FALSE(m_loader.ScriptLoadPak(&Params("pak/missing.pak"), nullptr));
	EXPECT_TRUE(log.Contains("Packages: pak/missing.pak.xen not loaded: the file cannot be opened or is empty\n"))
	    << log.Text();
	Bytes table;
	Bytes body;
	PakTest::Split(Entries(), &table, &body);
	WriteFile(GameData("pak/cut.pak.xen"), table);
	WriteFile(GameData("pak/cut.pab.xen"), Bytes(body.begin(), body.begin() + 20));
	EXPECT_FALSE(m_loader.ScriptLoadPak(&Params("pak/cut.pak", {"splitfile"}), nullptr));
	EXPECT_TRUE(
	    log.Contains("Packages: pak/cut.pak.xen refused: entry data lies outside the body file (table byte 0)\n"))
	    << log.Text();
	EXPECT_EQ(m_loader.CountSlots(), 0);
}

TEST_F(PakLoad, UnalignedEntriesLoadAndLinkAsAlignedOnesDo)
{
	const Bytes picture = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
	std::vector<Pak::SEntry> entries = Entries();
	entries.push_back(Entry(".img", "picture", picture));
	struct Case
	{
		const char* what;
		Bytes file;
	};
	const Case cases[] = {{"aligned", PakTest::Whole(entries)}, {"unaligned", Unaligned(entries)}};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.what);
		m_render.made.clear();
		WriteFile(GameData("pak/test.pak.xen"), c.file);
		ASSERT_TRUE(m_loader.ScriptLoadPak(&Params("pak/test.pak"), nullptr));
		EXPECT_EQ(Script::GetInteger("pak_value"), 42);
		Ass::CAssetHandle list = Manager().GetAsset(Crc("list"));
		ASSERT_TRUE(list);
		EXPECT_EQ(static_cast<const Ass::CCrcTable*>(list.GetData())->GetChecksums(), (std::vector<uint32_t>{1, 2, 3}));
		list.Release();
		// The image is handed on in place: it gets its bytes 16-byte aligned, copied when the entry's are not.
		const Ass::CAsset* image = Manager().FindAsset(Crc("picture"));
		ASSERT_NE(image, nullptr);
		ASSERT_EQ(m_render.made.size(), 1u);
		const AssetTest::SFakeObject& made = *m_render.made[0];
		EXPECT_EQ(reinterpret_cast<uintptr_t>(made.data) % 16, 0u);
		EXPECT_EQ(made.size, picture.size());
		EXPECT_EQ(Bytes(static_cast<const uint8_t*>(made.data), static_cast<const uint8_t*>(made.data) + made.size),
		          picture);
		const bool entryAligned = reinterpret_cast<uintptr_t>(image->GetSource()) % 16 == 0;
		EXPECT_EQ(entryAligned, std::string(c.what) == "aligned");
		EXPECT_EQ(made.data == image->GetSource(), entryAligned) << "copied only when not aligned";

		EXPECT_TRUE(m_loader.ScriptUnloadPak(&Params("pak/test.pak"), nullptr));
		EXPECT_EQ(m_loader.CountSlots(), 0);
		EXPECT_EQ(Manager().CountAssets(), 0);
		EXPECT_EQ(Script::GetInteger("pak_value"), 0);
	}
}

TEST_F(PakLoad, BytesAfterWhatTheTableAccountsForAreNeverRead)
{
	// Appended bytes (and a body longer than its entries) would each cost a buffer as large as the file.
	const Bytes good = PakTest::Whole(Entries());
	Bytes appended = good;
	appended.insert(appended.end(), 300000, 0xEE);
	Bytes table;
	Bytes body;
	PakTest::Split(Entries(), &table, &body);
	Bytes longTable = table;
	longTable.insert(longTable.end(), 300000, 0xEE);
	Bytes longBody = body;
	longBody.insert(longBody.end(), 300000, 0xEE);
	struct Case
	{
		const char* what;
		std::vector<const char*> flags;
		bool asynchronous;
		size_t tableBytes; // the most the table buffer may hold
		size_t bodyBytes;
	};
	const Case cases[] = {
	    {"whole", {}, false, good.size(), 0},
	    {"whole, asynchronous", {}, true, good.size(), 0},
	    {"split", {"splitfile"}, false, table.size(), body.size()},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.what);
		if (c.bodyBytes != 0)
		{
			WriteFile(GameData("pak/long.pak.xen"), longTable);
			WriteFile(GameData("pak/long.pab.xen"), longBody);
		}
		else
			WriteFile(GameData("pak/long.pak.xen"), appended);
		Script::CStruct& params = Params("pak/long.pak", c.flags);
		if (c.asynchronous)
			params.AddChecksum(Crc("load_callback"), Crc("pak_loaded"));
		ASSERT_TRUE(m_loader.ScriptLoadPak(&params, nullptr));
		Frames();
		ASSERT_EQ(m_loader.CountSlots(), 1);
		const PakMan::SPakSlot* slot = m_loader.GetSlot(0);
		EXPECT_TRUE(slot->ready);
		EXPECT_EQ(slot->size, c.tableBytes);
		EXPECT_LE(slot->tableBytes, File::RoundToSectors(c.tableBytes));
		EXPECT_LE(slot->bodyBytes, File::RoundToSectors(c.bodyBytes));
		EXPECT_EQ(Script::GetInteger("pak_value"), 42);
		EXPECT_TRUE(m_loader.ScriptUnloadPak(&Params("pak/long.pak"), nullptr));
		EXPECT_EQ(m_loader.CountSlots(), 0);
	}
}

// Files that no asset type reads (a venue's region) are found in any loaded package, raw or not, while it is loaded.
TEST_F(PakLoad, LoadedFilesAreFoundInEveryPackage)
{
	WriteWhole("pak/plain.pak.xen", Entries());
	ASSERT_TRUE(m_loader.ScriptLoadPak(&Params("pak/plain.pak"), nullptr));
	uint32_t size = 0;
	EXPECT_NE(m_loader.FindLoadedFile(Crc("list"), &size), nullptr);
	EXPECT_EQ(size, 12u);
	EXPECT_EQ(m_loader.FindRawFile(0, Crc("list"), &size), nullptr) << "not a raw package";
	EXPECT_EQ(m_loader.FindLoadedFile(Crc("absent"), &size), nullptr);
	EXPECT_TRUE(m_loader.ScriptUnloadPak(&Params("pak/plain.pak"), nullptr));
	EXPECT_EQ(m_loader.FindLoadedFile(Crc("list"), &size), nullptr);
}

TEST_F(PakLoad, RawPackageLinksAssetsOnRequestAndStaysWhileTheyAreLinked)
{
	WriteWhole("pak/raw.pak.xen", Entries());
	ASSERT_TRUE(m_loader.ScriptLoadPak(&Params("pak/raw.pak", {"is_raw"}), nullptr));
	EXPECT_EQ(Manager().CountAssets(), 0);
	EXPECT_EQ(Script::GetInteger("pak_value"), 0);

	uint32_t size = 0;
	const uint8_t* found = m_loader.FindRawFile(0, Crc("list"), &size);
	ASSERT_NE(found, nullptr);
	EXPECT_EQ(size, 12u);
	EXPECT_EQ(found[0], 1);
	EXPECT_EQ(m_loader.FindRawFile(Crc("pak/other.pak.xen"), Crc("list"), &size), nullptr);
	// Whole-file loads find the file in the raw package before the disk.
	int64_t loadedSize = 0;
	void* copy = File::LoadToMemory("list", &loadedSize, nullptr);
	ASSERT_NE(copy, nullptr);
	EXPECT_EQ(loadedSize, 12);
	EXPECT_EQ(static_cast<const uint8_t*>(copy)[0], 1);
	Mem::AlignedFree(copy);

	Script::CStruct link;
	link.AddString(0, "list");
	link.AddString(Crc("pak"), "pak/raw.pak.xen");
	EXPECT_TRUE(m_loader.ScriptLinkRawAsset(&link, nullptr));
	const Bytes firstEntry(m_loader.GetSlot(0)->buffer, m_loader.GetSlot(0)->buffer + 96);
	EXPECT_TRUE(m_loader.ScriptLinkRawAsset(&link, nullptr));
	// The second walk converts nothing again.
	EXPECT_EQ(Bytes(m_loader.GetSlot(0)->buffer, m_loader.GetSlot(0)->buffer + 96), firstEntry);
	EXPECT_EQ(m_loader.GetSlot(0)->useCount, 2);
	EXPECT_NE(Manager().FindAsset(Crc("list")), nullptr);
	EXPECT_EQ(Script::GetInteger("pak_value"), 0);

	EXPECT_FALSE(m_loader.ScriptUnloadPak(&Params("pak/raw.pak"), nullptr));
	EXPECT_EQ(m_loader.CountSlots(), 1);
	EXPECT_TRUE(m_loader.ScriptUnlinkRawAsset(&link, nullptr));
	EXPECT_TRUE(m_loader.ScriptUnlinkRawAsset(&link, nullptr));
	EXPECT_EQ(m_loader.GetSlot(0)->useCount, 0);
	EXPECT_TRUE(m_loader.ScriptUnloadPak(&Params("pak/raw.pak"), nullptr));
	EXPECT_EQ(m_loader.CountSlots(), 0);

	Script::CStruct missing;
	missing.AddString(0, "list");
	missing.AddString(Crc("pak"), "pak/none.pak.xen");
	EXPECT_FALSE(m_loader.ScriptUnlinkRawAsset(&missing, nullptr));
}

TEST_F(PakLoad, AsynchronousLoadRunsItsCallbackScriptAtStartAndEnd)
{
	WriteWhole("pak/async.pak.xen", Entries());
	Script::CStruct& params = Params("pak/async.pak");
	params.AddChecksum(Crc("load_callback"), Crc("pak_loaded"));
	params.AddChecksum(Crc("callback_data"), Crc("zone_a"));
	ASSERT_TRUE(m_loader.ScriptLoadPak(&params, nullptr));
	EXPECT_TRUE(m_loader.AsyncLoadInProgress());
	EXPECT_FALSE(m_loader.GetSlot(0)->ready);
	EXPECT_FALSE(m_loader.ScriptUnloadPak(&Params("pak/async.pak"), nullptr));
	// A synchronous load that fails meanwhile leaves the asynchronous one in progress.
	WriteFile(GameData("pak/bad.pak.xen"), Bytes(40, 0));
	EXPECT_FALSE(m_loader.ScriptLoadPak(&Params("pak/bad.pak"), nullptr));
	EXPECT_TRUE(m_loader.AsyncLoadInProgress());
	Frames();
	EXPECT_FALSE(m_loader.ScriptAsyncLoadPakInProgress(nullptr, nullptr));
	ASSERT_EQ(m_scripts.spawned.size(), 2u);
	EXPECT_EQ(m_scripts.spawned[0].phase, PakMan::kPhaseStart);
	EXPECT_EQ(m_scripts.spawned[1].phase, PakMan::kPhaseEnd);
	for (const auto& spawn : m_scripts.spawned)
	{
		EXPECT_EQ(spawn.name, Crc("pak_loaded"));
		EXPECT_EQ(spawn.data, Crc("zone_a"));
		EXPECT_EQ(spawn.scene, 0u);
		EXPECT_EQ(spawn.result, 0);
	}
	EXPECT_TRUE(m_loader.GetSlot(0)->ready);
	EXPECT_EQ(Script::GetInteger("pak_value"), 42);
	EXPECT_EQ(m_loader.CountContextsInUse(), 0);
}

TEST_F(PakLoad, FailedAsynchronousLoadReportsAndClearsTheFlag)
{
	Bytes bad = PakTest::Whole(Entries());
	bad.resize(40);
	WriteFile(GameData("pak/async.pak.xen"), bad);
	Script::CStruct& params = Params("pak/async.pak");
	params.AddChecksum(Crc("load_callback"), Crc("pak_loaded"));
	ASSERT_TRUE(m_loader.ScriptLoadPak(&params, nullptr));
	Frames();
	EXPECT_FALSE(m_loader.AsyncLoadInProgress());
	ASSERT_EQ(m_scripts.spawned.size(), 1u);
	EXPECT_EQ(m_scripts.spawned[0].phase, PakMan::kPhaseStart);
	EXPECT_EQ(m_scripts.spawned[0].result, 1);
	EXPECT_EQ(m_loader.CountSlots(), 0);
	EXPECT_EQ(m_loader.CountContextsInUse(), 0);
}

TEST_F(PakLoad, ScenesGoToTheResultTheirFlagsName)
{
	struct Case
	{
		const char* name;
		uint32_t flags;
	};
	const Case cases[] = {{"s04", 0x04}, {"s02", 0x02}, {"s20", 0x20}, {"s40", 0x40}, {"s24", 0x24}, {"dict", 0x08}};
	std::vector<Pak::SEntry> entries;
	for (const Case& c : cases)
		entries.push_back(Entry(".scn", c.name, Bytes(16, 0), 0, c.flags));
	Bytes bytes = PakTest::Whole(std::move(entries));
	PakMan::SPakImage image{bytes.data(), bytes.size()};
	std::string why;
	ASSERT_TRUE(PakMan::CheckPakImage(image, true, &why)) << why;
	PakMan::SSceneResults scenes;
	EXPECT_EQ(m_loader.LinkEntries(0, image, &scenes, nullptr, 0, 0), 6);
	auto nameOf = [](void* scene) { return scene ? static_cast<AssetTest::SFakeObject*>(scene)->name : 0u; };
	EXPECT_EQ(nameOf(scenes.flag04), Crc("s04"));
	EXPECT_EQ(nameOf(scenes.flag02), Crc("s02"));
	EXPECT_EQ(nameOf(scenes.flag20), Crc("s20"));
	EXPECT_EQ(nameOf(scenes.flag40), Crc("s40"));
	// 0x24 passes none of the tests; the dictionary scene (last) also lands in the main result.
	EXPECT_EQ(nameOf(scenes.main), Crc("dict"));

	int entriesSeen = 0;
	const int linked = m_loader.LinkEntries(
	    Crc("s02"), image, nullptr, [](uint32_t, const uint8_t*, uintptr_t user) { ++*reinterpret_cast<int*>(user); },
	    reinterpret_cast<uintptr_t>(&entriesSeen), 0);
	EXPECT_EQ(linked, 1);
	EXPECT_EQ(entriesSeen, 1);
}

TEST_F(PakLoad, SlotCapacityIsChecked)
{
	LogTest::CLogCapture log;
	for (int i = 0; i <= PakMan::kSlotCapacity; ++i)
	{
		const std::string name = "pak/p" + std::to_string(i) + ".pak";
		WriteWhole((name + ".xen").c_str(), {});
		const bool loaded = m_loader.ScriptLoadPak(&Params(name.c_str()), nullptr);
		EXPECT_EQ(loaded, i < PakMan::kSlotCapacity) << i;
	}
	EXPECT_EQ(log.Text(), "Packages: pak/p" + std::to_string(PakMan::kSlotCapacity) + ".pak.xen not loaded: all " +
	                          std::to_string(PakMan::kSlotCapacity) + " package slots are in use\n");
	EXPECT_EQ(m_loader.CountSlots(), PakMan::kSlotCapacity);
	EXPECT_EQ(m_loader.CountContextsInUse(), 0);
	// Removing the first slot moves the last into its place.
	const uint32_t last = m_loader.GetSlot(PakMan::kSlotCapacity - 1)->key;
	EXPECT_TRUE(m_loader.ScriptUnloadPak(&Params("pak/p0.pak"), nullptr));
	EXPECT_EQ(m_loader.GetSlot(0)->key, last);
}

TEST_F(PakLoad, DownloadedContentLinksScriptsOnlyWithAValidSignature)
{
	Bytes bytes = PakTest::Whole(Entries());
	std::vector<uint8_t> privateKey;
	std::vector<uint8_t> publicKey;
	ASSERT_TRUE(Host::MakeSigningKey(&privateKey, &publicKey));
	const std::span<const uint8_t> parts[] = {bytes};
	std::vector<uint8_t> signature;
	ASSERT_TRUE(Host::SignMessage(privateKey, parts, &signature));

	PakMan::SPakImage image{bytes.data(), bytes.size()};
	std::string why;
	ASSERT_TRUE(PakMan::CheckPakImage(image, true, &why));
	EXPECT_TRUE(PakMan::VerifyPakSignature(image, publicKey, signature));
	Bytes tampered = bytes;
	tampered.back() ^= 1;
	PakMan::SPakImage other{tampered.data(), tampered.size()};
	EXPECT_FALSE(PakMan::VerifyPakSignature(other, publicKey, signature));
	signature[signature.size() / 2] ^= 0x10;
	EXPECT_FALSE(PakMan::VerifyPakSignature(image, publicKey, signature));

	// Unsigned: the checksum table links, the script does not, and the message names it.
	LogTest::CLogCapture log;
	EXPECT_EQ(m_loader.LinkEntries(0, image, nullptr, nullptr, 0, 0, false), 3);
	char refusal[128];
	std::snprintf(refusal, sizeof refusal,
	              "Packages: script entry 0x%08x of an unsigned content package is not linked (no valid signature)\n",
	              Crc("scripts\\a.qb"));
	EXPECT_TRUE(log.Contains(refusal)) << log.Text();
	EXPECT_NE(Manager().FindAsset(Crc("list")), nullptr);
	EXPECT_EQ(Script::GetInteger("pak_value"), 0);
}

TEST_F(PakLoad, BootPackagesOfTheBuildLoadAndTheirSymbolsResolve)
{
	const std::filesystem::path data = ZUB_DATA_DIR;
	for (const char* name : {"pak/qb.pak.xen", "pak/qb.pab.xen", "pak/dbgq.pak.xen", "pak/dbgq.pab.xen"})
	{
		ASSERT_TRUE(std::filesystem::exists(data / name)) << name;
		WriteFile(GameData(name), ReadFile(data / name));
	}
	ASSERT_TRUE(m_loader.ScriptLoadPak(&Params("pak/dbgq.pak", {"splitfile", "no_vram"}), nullptr));
	ASSERT_TRUE(m_loader.ScriptLoadPak(&Params("pak/qb.pak", {"localized", "splitfile", "no_vram"}), nullptr));
	EXPECT_EQ(m_loader.CountSlots(), 2);
	EXPECT_GT(Manager().CountAssets(), 0);
	// Every entry of the script package became a script asset whose symbols are in the table.
	const PakMan::SPakSlot* slot = m_loader.FindSlot(Crc("pak/qb.pak.xen"));
	ASSERT_NE(slot, nullptr);
	for (size_t i = 0;; ++i)
	{
		const PakMan::SPakEntry entry = PakMan::ReadEntry(slot->buffer + i * PakMan::kEntrySize);
		if (entry.type == PakMan::Ext::kLast)
			break;
		EXPECT_EQ(entry.type, PakMan::Ext::kQb);
		EXPECT_TRUE(Manager().IsAssetLoaded(entry.name)) << std::hex << entry.name;
	}
	// Names the start-up scripts define (data/scripts/game/shell.q).
	EXPECT_NE(m_table.Find(0x33522008), nullptr);
	EXPECT_NE(m_table.Find(0x31BD7C36), nullptr);
}

} // namespace PakLoaderTests

namespace PakLoaderTests
{

bool Never(const void*, Crc::CChecksum) { return false; }

TEST(PakScriptVm, DefaultServicesSpawnThroughTheVmAndSetHandlerWaits)
{
	Ass::IScriptAssets* scripts = &Ass::ScriptVmAssets();
	ASSERT_NE(scripts, nullptr);
	Script::CScript script;
	const Ass::IScriptAssets::SWaitCondition never{&Never, nullptr, Crc::CChecksum(1)};
	EXPECT_FALSE(scripts->WaitUntil(nullptr, never));
	EXPECT_TRUE(scripts->WaitUntil(&script, never));
	EXPECT_EQ(script.GetWait().GetKind(), Script::EWaitKind::Handler);
	script.ClearWait();

	const int before = Script::CountSpawnedScripts();
	EXPECT_TRUE(scripts->SpawnScript(Crc("no_such_script"), nullptr));
	EXPECT_EQ(Script::CountSpawnedScripts(), before + 1);
	Script::UpdateSpawnedScripts();
	EXPECT_EQ(Script::CountSpawnedScripts(), before);
}

} // namespace PakLoaderTests

namespace PakLoaderTests
{

struct SPhases
{
	std::vector<std::pair<int, bool>> calls;
	int cancelled = 0;
	static void StartEnd(PakMan::CPakLoader&, int phase, void*, void*, void*, void*, void*, uintptr_t, uintptr_t user,
	                     bool failed)
	{
		reinterpret_cast<SPhases*>(user)->calls.push_back({phase, failed});
	}
	static void Cancel(uintptr_t, uintptr_t user) { ++reinterpret_cast<SPhases*>(user)->cancelled; }
};

TEST_F(PakLoad, CallerBufferLoadsLinkWithoutASlotAndCanBeCancelled)
{
	const Bytes bytes = PakTest::Whole(Entries());
	WriteFile(GameData("zones/z_a.pak.xen"), bytes);
	std::vector<uint8_t> buffer(4096);
	SPhases phases;
	File::CFileHandle* handle = m_loader.LoadPakAsync(
	    "zones/z_a.pak.xen", buffer.data(), static_cast<uint32_t>(buffer.size()), 0, &SPhases::StartEnd, nullptr, false,
	    reinterpret_cast<uintptr_t>(&phases), 0, 0, false, 256);
	EXPECT_NE(handle, nullptr);
	EXPECT_EQ(phases.calls, (std::vector<std::pair<int, bool>>{{1, false}, {0, false}}));
	EXPECT_EQ(m_loader.CountSlots(), 0);
	EXPECT_EQ(Script::GetInteger("pak_value"), 42);
	EXPECT_EQ(m_loader.CountContextsInUse(), 0);
	PakMan::SPakImage image{buffer.data(), bytes.size()};
	m_loader.UnlinkScriptEntries(image, 0, nullptr, 0, 7);
	m_loader.UnlinkAssetEntries(image, 0, nullptr, 0, 7);
	Manager().ProcessDeadAssets();
	EXPECT_EQ(Manager().CountAssets(), 0);

	SPhases cancelled;
	handle = m_loader.LoadPakAsync("zones/z_a.pak.xen", buffer.data(), static_cast<uint32_t>(buffer.size()), 0,
	                               &SPhases::StartEnd, nullptr, true, reinterpret_cast<uintptr_t>(&cancelled), 0, 0,
	                               false, 256);
	ASSERT_NE(handle, nullptr);
	m_loader.CancelPakLoad(handle, 0, &SPhases::Cancel);
	Frames();
	EXPECT_EQ(cancelled.cancelled, 1);
	EXPECT_TRUE(cancelled.calls.empty());
	EXPECT_EQ(m_loader.CountContextsInUse(), 0);
	EXPECT_EQ(Manager().CountAssets(), 0);
}

TEST_F(PakLoad, StructureScriptsUnlinkAndReleaseTheirCifObjects)
{
	constexpr uint32_t kFlag = PakMan::kCifObjectFlag;
	const uint32_t base = Crc("z_cif");
	Qb::SValue object = Qb::SValue::Structure({{0, Qb::SValue::Name(kFlag)}, {Crc("id"), Qb::SValue::Integer(1)}});
	const Bytes cif = Qb::WriteImage(std::vector<Qb::SRecord>{
	    {Crc::ExtendChecksum(base, "_cifstruct"), Crc("cif.qb"),
	     Qb::SValue::Structure({{Crc("objects"), Qb::SValue::Array(Qb::EType::Structure, {object})}})},
	});
	ASSERT_TRUE(Script::LoadQBFromBuffer(Crc("cif.qb"), cif));
	Bytes bytes = PakTest::Whole({Entry(".sqb", "z_cif.sqb", ScriptImage("z_cif.sqb", "sqb_value", 5), 0, 0, 0, base)});
	PakMan::SPakImage image{bytes.data(), bytes.size()};
	std::string why;
	ASSERT_TRUE(PakMan::CheckPakImage(image, true, &why)) << why;
	EXPECT_EQ(m_loader.LinkEntries(0, image, nullptr, nullptr, 0, 0), 1);
	EXPECT_EQ(Script::GetInteger("sqb_value"), 5);
	EXPECT_EQ(Manager().CountAssets(), 0);

	m_loader.UnlinkScriptEntries(image, 0, nullptr, 0, 0);
	EXPECT_EQ(Script::GetInteger("sqb_value"), 0);
	EXPECT_EQ(m_scripts.killed, (std::vector<uint32_t>{Crc("z_cif.sqb")}));
	Script::CStruct* kept = Script::GetStructure(Crc::ExtendChecksum(base, "_cifstruct"));
	ASSERT_NE(kept, nullptr);
	Script::CArray* objects = nullptr;
	ASSERT_TRUE(kept->GetArray(Crc("objects"), &objects));
	EXPECT_FALSE(objects->GetStructure(0)->ContainsFlag(kFlag));
	int32_t id = 0;
	EXPECT_TRUE(objects->GetStructure(0)->GetInteger(Crc("id"), &id));
	Script::UnloadQBFile(Crc("cif.qb"));
}

} // namespace PakLoaderTests
