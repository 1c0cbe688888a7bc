// The save manager and the memory-card script functions over a temporary
// save root: operations run step by step and report "result" and
// "errorcode" to the script that started them.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/crc.h"
#include "core/task.h"
#include "file_device_fixture.h"
#include "files/async_file_sys.h"
#include "files/file_api.h"
#include "gel/scripting/compiler/qcomp.h"
#include "gel/scripting/loading/function_registry.h"
#include "gel/scripting/loading/symbol_table.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"
#include "gel/scripting/vm/script.h"
#include "gel/scripting/vm/script_system.h"
#include "gel/scripting/vm/script_text_loader.h"
#include "gel/scripting/vm/spawn_scripts.h"
#include "log_capture.h"
#include "saves/mc_pools.h"
#include "saves/null_services.h"
#include "saves/save_file.h"
#include "saves/save_manager.h"
#include "saves/save_system.h"
#include "test_script_cache.h"

namespace SaveManagerTests
{

using Crc::NameChecksum;
using namespace Crc::literals;
using FileDeviceTest::Bytes;

// The save data of the file types and folder descriptions, as the game's
// scripts define them.
constexpr std::string_view kSaveGlobals = R"(
memcard_file_types = [
	{ name = progress fixed_size = 4096 version = 3 }
	{ name = options fixed_size = 512 version = 1 }
]
memcard_folder_desc = {
	band = { file_types = [ { name = progress slots_reserve = 1 } ] }
}
)";

// Global tags held the way gameplay will hold them: one structure per tag.
class CTags final : public Mc::IProgressionData
{
public:
	bool GatherGlobalTags(Script::CStruct& tags) override
	{
		tags.AppendStructure(&current);
		return true;
	}
	void ApplyGlobalTags(const Script::CStruct& tags) override
	{
		current.Clear();
		current.AppendStructure(&tags);
		++applied;
	}
	void Set(uint32_t version, int32_t stars)
	{
		current.Clear();
		Script::CStruct versionTag;
		versionTag.AddChecksum(Mc::kProgressVersionKey, version);
		current.AddStructure(Mc::kProgressVersionKey, &versionTag);
		Script::CStruct career;
		career.AddInteger("stars"_crc, stars);
		current.AddStructure("career"_crc, &career);
	}
	int32_t Stars() const
	{
		Script::CStruct* career = nullptr;
		int32_t stars = -1;
		if (current.GetStructure("career"_crc, &career))
			career->GetInteger("stars"_crc, &stars);
		return stars;
	}

	Script::CStruct current;
	int applied = 0;
};

std::vector<uint32_t> sNotes;

// Bound as "Printf": keeps the "result" the calling script holds.
bool Note(Script::CStruct*, Script::CScript* script)
{
	uint32_t result = 0;
	script->GetParams()->GetChecksum("result"_crc, &result);
	sNotes.push_back(result);
	return true;
}

class SaveManager : public FileDeviceTest::DeviceFixture
{
protected:
	void SetUp() override
	{
		DeviceFixture::SetUp();
		sNotes.clear();
		const Script::SFunctionRow noteRow[] = {{"Printf", Note}};
		NewSession();
		ASSERT_TRUE(m_registry.AddScriptFunctions(noteRow));
		for (const auto rows : {Mc::CSaveSystem::ScriptFunctionRows(), std::span<const Script::SFunctionRow>(noteRow)})
			for (const Script::SFunctionRow& row : rows)
				m_table.AddScriptFunction(NameChecksum(row.name),
				                          *m_registry.Functions().FindIndex(NameChecksum(row.name)));
		Load(kSaveGlobals);
		Load("script caller\nendscript\n");
		m_caller = NewCaller();
		m_tags.Set("v3"_crc, 12);
		ASSERT_TRUE(Call("MemCardSystemInitialize"));
	}

	void TearDown() override
	{
		for (Script::CScript* script = Script::GetNextScript(nullptr); script != nullptr;)
		{
			Script::CScript* next = Script::GetNextScript(script);
			if (script->IsSpawned())
				delete script;
			script = next;
		}
		m_caller.reset();
		m_registry.RemoveOwner(m_saves.get());
		m_manager = nullptr;
		m_saves.reset();
		DeviceFixture::TearDown();
	}

	// A save system of its own over the device and the tags (the test's
	// unless given), its functions bound in the test's registry in place of
	// the last one's.
	void NewSession(Mc::IProgressionData* tags = nullptr)
	{
		if (m_saves != nullptr)
			m_registry.RemoveOwner(m_saves.get());
		m_saves = std::make_unique<Mc::CSaveSystem>(Mc::SSaveServices{
		    *m_device, tags != nullptr ? *tags : static_cast<Mc::IProgressionData&>(m_tags), m_tasks});
		m_manager = &m_saves->GetManager();
		ASSERT_TRUE(m_registry.AddScriptFunctions(Mc::CSaveSystem::ScriptFunctionRows(), *m_saves));
	}

	static void Load(std::string_view source)
	{
		Script::CQComp compiler;
		std::vector<uint8_t> tokens;
		ASSERT_TRUE(compiler.Compile(source, tokens, "saves.q")) << source;
		ASSERT_TRUE(Script::LoadScriptTextFromMemory("saves.qb", tokens)) << Script::GetLastScriptTextError();
	}

	// A script with parameters of its own that receive results.
	static std::unique_ptr<Script::CScript> NewCaller()
	{
		auto script = std::make_unique<Script::CScript>();
		EXPECT_TRUE(script->SetScript("caller"_crc, nullptr, nullptr));
		return script;
	}

	// Calls a bound function as the caller script would, with `params`.
	bool Call(const char* name, Script::CStruct* params = nullptr)
	{
		Script::CStruct empty;
		const std::optional<uint32_t> index = m_registry.Functions().FindIndex(NameChecksum(name));
		EXPECT_TRUE(index.has_value()) << name;
		return index && m_registry.GetFunction(*index)(params != nullptr ? params : &empty, m_caller.get());
	}

	// Runs the manager until idle (a bounded number of steps).
	void Run()
	{
		for (int steps = 0; steps < 2000 && !m_manager->IsIdle(); ++steps)
			m_manager->Update();
		ASSERT_TRUE(m_manager->IsIdle());
		m_caller->ClearWait();
	}

	// The caller's "result" ("true"/"false"), and its "errorcode" (-1 when absent).
	bool Result() const
	{
		uint32_t result = 0;
		m_caller->GetParams()->GetChecksum("result"_crc, &result);
		return result == "true"_crc;
	}
	int64_t ErrorCode() const
	{
		uint32_t error = 0;
		return m_caller->GetParams()->GetChecksum("errorcode"_crc, &error) ? int64_t{error} : -1;
	}

	// Runs an operation function and the manager; the caller's "result".
	bool Operation(const char* name, Script::CStruct* params = nullptr)
	{
		Call(name, params);
		Run();
		return Result();
	}

	static Script::CStruct Args(std::initializer_list<std::pair<const char*, const char*>> texts,
	                            std::initializer_list<std::pair<const char*, const char*>> names = {})
	{
		Script::CStruct args;
		for (const auto& [key, text] : texts)
		{
			std::u16string wide(text, text + std::strlen(text));
			args.AddLocalString(NameChecksum(key), wide.c_str());
		}
		for (const auto& [key, name] : names)
			args.AddChecksum(NameChecksum(key), NameChecksum(name));
		return args;
	}

	bool CreateFolder(const char* name)
	{
		Script::CStruct args = Args({{"name", name}}, {{"desc", "band"}});
		return Operation("MC_CreateFolder", &args);
	}

	std::filesystem::path SaveRoot() const { return std::filesystem::path(m_visible) / "Save"; }

	Script::CSymbolTable m_table;
	Script::CFunctionRegistry m_registry;
	// Scripts call the functions of m_registry and run from m_cache.
	ScriptTest::CTestScriptCache m_cache;
	Script::CScriptSystem m_system{{.functions = m_registry, .scriptCache = m_cache.Pointer()}};
	CTags m_tags;
	// The save task joins it; the tests run the manager's update themselves.
	Tsk::Stack m_tasks;
	std::unique_ptr<Mc::CSaveSystem> m_saves;
	Mc::CSaveMgr* m_manager = nullptr;
	std::unique_ptr<Script::CScript> m_caller;
	// Declared last: the table is current from SetUp on and stops being so before the other members go.
	Script::CSymbolTable::CScope m_tableScope{m_table};
};

TEST_F(SaveManager, FoldersAreListedInNameOrderAndANinthIsRefused)
{
	for (const char* name : {"b", "A", "Cc", "d", "E", "f", "G", "h"})
		EXPECT_TRUE(CreateFolder(name)) << name;
	EXPECT_FALSE(CreateFolder("Ninth"));
	EXPECT_EQ(ErrorCode(), 0) << "a ninth folder fails with errorcode 0";
	EXPECT_FALSE(std::filesystem::exists(SaveRoot() / "Ninth}{Ninth"));

	EXPECT_TRUE(Operation("MC_EnumerateFolders"));
	Script::CArray* listing = nullptr;
	ASSERT_TRUE(m_caller->GetParams()->GetArray("folderlisting"_crc, &listing));
	ASSERT_EQ(listing->GetSize(), 8u);
	const char* expected[] = {"A", "b", "Cc", "d", "E", "f", "G", "h"};
	for (uint32_t i = 0; i < 8; ++i)
	{
		const char16_t* name = nullptr;
		ASSERT_TRUE(listing->GetStructure(i)->GetLocalString("foldername"_crc, &name));
		EXPECT_EQ(std::u16string(name), std::u16string(expected[i], expected[i] + std::strlen(expected[i])));
		int32_t index = -1;
		listing->GetStructure(i)->GetInteger("folderindex"_crc, &index);
		EXPECT_EQ(index, static_cast<int32_t>(i));
	}
}

TEST_F(SaveManager, FailuresReportTheirErrorCodes)
{
	Script::CStruct progress = Args({{"filename", "Career"}}, {{"filetype", "progress"}});
	Script::CStruct options = Args({{"filename", "Opts"}}, {{"filetype", "options"}});
	Script::CStruct unknownFolder = Args({{"foldername", "Nobody"}});
	// Each failed load and save says on the log why.
	LogTest::CLogCapture log;

	// No table loaded: no active folder.
	EXPECT_FALSE(Operation("SaveToMemoryCard", &progress));
	EXPECT_EQ(ErrorCode(), Mc::kErrorBadFolder);
	EXPECT_TRUE(log.Contains("save: \"Career\" not saved: no save folder is open")) << log.Text();
	EXPECT_FALSE(Operation("MC_DeleteFolder", &unknownFolder));
	EXPECT_EQ(ErrorCode(), Mc::kErrorBadFolder);

	ASSERT_TRUE(CreateFolder("Band"));
	EXPECT_FALSE(Operation("LoadFromMemoryCard", &progress));
	EXPECT_EQ(ErrorCode(), Mc::kErrorBadFileName) << "nothing written yet";
	EXPECT_TRUE(log.Contains("save folder \"Band\": \"Career\" not loaded: no save yet (there is no such file)"))
	    << log.Text();

	// A type the factory makes no save object for: the save fails cleanly.
	EXPECT_FALSE(Operation("SaveToMemoryCard", &options));
	EXPECT_EQ(ErrorCode(), 0);
	EXPECT_FALSE(Call("MemCardFileExists", &options));

	EXPECT_TRUE(Operation("SaveToMemoryCard", &progress));
	EXPECT_EQ(ErrorCode(), -1) << "success removes errorcode";
	EXPECT_TRUE(Call("MemCardFileExists", &progress));

	// One byte of the record file changed: the load is corrupt and applies nothing.
	const std::filesystem::path file = SaveRoot() / "Band}{Band" / "s000.d";
	Bytes bytes = ReadFile(file);
	ASSERT_FALSE(bytes.empty());
	bytes[3] ^= 0x40;
	WriteFile(file, bytes);
	m_tags.applied = 0;
	EXPECT_FALSE(Operation("LoadFromMemoryCard", &progress));
	EXPECT_EQ(ErrorCode(), Mc::kErrorCorrupt);
	EXPECT_EQ(m_tags.applied, 0);
	EXPECT_TRUE(log.Contains("\"Career\" not loaded: it is damaged, or of another version; nothing was applied"))
	    << log.Text();

	// A corrupt table is reported as such.
	const std::filesystem::path toc = SaveRoot() / "Band}{Band" / "toc.dat";
	Bytes table = ReadFile(toc);
	table[100] ^= 1;
	WriteFile(toc, table);
	EXPECT_TRUE(Operation("MC_EnumerateFolders"));
	Script::CStruct band = Args({{"foldername", "Band"}});
	Call("MC_SetActiveFolder", &band);
	EXPECT_FALSE(Operation("MC_LoadTOCInActiveFolder"));
	EXPECT_EQ(ErrorCode(), Mc::kErrorCorrupt);
	EXPECT_TRUE(log.Contains("save folder \"Band\": its table was not read: it is damaged")) << log.Text();
}

TEST_F(SaveManager, TableCheckedAgainstTheRememberedOne)
{
	Script::CStruct progress = Args({{"filename", "Career"}}, {{"filetype", "progress"}});
	ASSERT_TRUE(CreateFolder("Band"));
	ASSERT_TRUE(Operation("SaveToMemoryCard", &progress));
	EXPECT_TRUE(Call("MC_HasValidatedFolder"));

	Script::CStruct check;
	check.AddChecksum(0, 0xC0BB8ECE);
	EXPECT_TRUE(Operation("MC_EnumerateFolders"));
	EXPECT_TRUE(Operation("MC_LoadTOCInActiveFolder", &check));

	// A sound table, but not the one last written: an older copy put back.
	const std::filesystem::path toc = SaveRoot() / "Band}{Band" / "toc.dat";
	const Bytes mine = ReadFile(toc);
	m_tags.Set("v3"_crc, 40);
	ASSERT_TRUE(Operation("SaveToMemoryCard", &progress));
	WriteFile(toc, mine);
	EXPECT_TRUE(Operation("MC_EnumerateFolders"));
	EXPECT_FALSE(Operation("MC_LoadTOCInActiveFolder", &check));
	EXPECT_EQ(ErrorCode(), Mc::kErrorInvalidToc);
	EXPECT_EQ(m_manager->GetActiveFolder(), -1);

	EXPECT_TRUE(Call("MC_ClearValidatedFolder"));
	EXPECT_FALSE(Operation("MC_LoadTOCInActiveFolder", &check));
	EXPECT_EQ(ErrorCode(), Mc::kErrorBadFolder);
}

TEST_F(SaveManager, ScriptEndedDuringItsOperationGetsNoReport)
{
	Call("MC_EnumerateFolders");
	EXPECT_EQ(m_caller->GetWait().GetKind(), Script::EWaitKind::Handler);
	m_caller.reset(); // the script ends; its wait handler goes with it
	m_caller = NewCaller();
	Run();
	EXPECT_FALSE(m_caller->GetParams()->HasComponentNamed("result"_crc));
	EXPECT_TRUE(m_manager->IsIdle());
}

TEST_F(SaveManager, UniqueNames)
{
	struct SCase
	{
		std::vector<const char*> folders;
		const char* asked;
		const char* unique;
	};
	const SCase cases[] = {
	    {{}, "Band", "Band"},
	    {{"Band"}, "Band", "Band 2"},
	    {{"Band", "Band 2"}, "band", "band 3"},
	    {{"Seventeen chars!!"}, "Seventeen chars!! and more", "Seventeen cha 2"},
	};
	for (const SCase& c : cases)
	{
		for (const char* folder : c.folders)
			ASSERT_TRUE(CreateFolder(folder)) << folder;
		EXPECT_TRUE(Operation("MC_EnumerateFolders"));
		Script::CStruct args = Args({{"foldername", c.asked}});
		EXPECT_FALSE(Call("MC_GetUniqueFolderName", &args));
		const char16_t* unique = nullptr;
		ASSERT_TRUE(m_caller->GetParams()->GetLocalString("uniquefoldername"_crc, &unique));
		EXPECT_EQ(std::u16string(unique), std::u16string(c.unique, c.unique + std::strlen(c.unique))) << c.asked;
		for (const char* folder : c.folders)
		{
			Script::CStruct named = Args({{"foldername", folder}});
			EXPECT_TRUE(Operation("MC_DeleteFolder", &named)) << folder;
		}
	}
}

TEST_F(SaveManager, StorageSelfTestLeavesNoFolderBehind)
{
	Script::CStruct newSave;
	newSave.AddChecksum(0, "newsave"_crc);
	EXPECT_FALSE(Call("SaveGameFile", &newSave));
	EXPECT_FALSE(std::filesystem::exists(SaveRoot() / "testsave}{testsave"));
	EXPECT_TRUE(Operation("MC_EnumerateFolders"));
	EXPECT_EQ(m_manager->GetFolderCount(), 0);
}

// The game without global tags (the null tags the entry gives): a progression
// save has nothing to gather, fails like any save that cannot be prepared,
// and says why once.
TEST_F(SaveManager, WithoutGlobalTagsAProgressionSaveFailsAndSaysSoOnce)
{
	Mc::CNullProgressionData none;
	NewSession(&none);
	ASSERT_TRUE(Call("MemCardSystemInitialize"));
	ASSERT_TRUE(CreateFolder("Band"));
	LogTest::CLogCapture log;
	Script::CStruct progress = Args({{"filename", "Career"}}, {{"filetype", "progress"}});
	EXPECT_FALSE(Operation("SaveToMemoryCard", &progress));
	EXPECT_FALSE(Operation("SaveToMemoryCard", &progress));
	EXPECT_FALSE(Call("MemCardFileExists", &progress));
	const std::string text = log.Text();
	const std::string line = "the game's global tags: not built in this version";
	ASSERT_NE(text.find(line), std::string::npos) << text;
	EXPECT_EQ(text.find(line, text.find(line) + 1), std::string::npos) << "said once: " << text;
}

// The whole path a save screen takes, as scripts: make a folder, save the
// progression, then in a later session list, select, load the table and
// load the progression back.
TEST_F(SaveManager, ProgressionRoundTripThroughScripts)
{
	Load(R"(
script save_career
	MemCardSystemInitialize
	MC_CreateFolder name = "Band" desc = band
	Printf
	SaveToMemoryCard filename = "Career" filetype = progress
	Printf
endscript
script load_career
	MemCardSystemInitialize
	MC_EnumerateFolders
	Printf
	MC_SetActiveFolder foldername = "Band"
	MC_LoadTOCInActiveFolder
	Printf
	LoadFromMemoryCard filename = "Career" filetype = progress
	Printf
endscript
)");
	auto run = [&](const char* name)
	{
		Script::CScript* script = Script::SpawnScript(NameChecksum(name), nullptr);
		ASSERT_NE(script, nullptr);
		for (int frame = 0; frame < 200 && Script::CountSpawnedScripts() > 0; ++frame)
		{
			Script::UpdateSpawnedScripts();
			m_manager->Update();
		}
		EXPECT_EQ(Script::CountSpawnedScripts(), 0) << name << " did not finish";
	};
	run("save_career");
	const uint32_t yes = "true"_crc;
	EXPECT_EQ(sNotes, (std::vector<uint32_t>{yes, yes}));

	// A new session: a fresh manager, the game's tags changed since.
	NewSession();
	m_tags.Set("v3"_crc, 0);
	sNotes.clear();
	run("load_career");
	EXPECT_EQ(sNotes, (std::vector<uint32_t>{yes, yes, yes}));
	EXPECT_EQ(m_tags.Stars(), 12);

	// Saved by another version of the game: not applied.
	m_tags.Set("v4"_crc, 0);
	sNotes.clear();
	run("load_career");
	EXPECT_EQ(sNotes.back(), "false"_crc);
	EXPECT_EQ(m_tags.Stars(), 0);
}

// ---- Downloaded content

class ContentFunctions : public SaveManager
{
protected:
	// Runs the listing of the download root to its end; the number of
	// folders it found.
	int Enumerate()
	{
		Script::CStruct args;
		args.AddChecksum(0, "download"_crc);
		args.AddChecksum(0, "dofiles"_crc);
		if (!Call("EnumContentFiles", &args))
			return 0;
		int folders = 0;
		while (!Call("EnumContentFilesFinished") && folders < 100)
			++folders;
		return folders;
	}

	std::filesystem::path DownloadRoot() const { return std::filesystem::path(m_hidden) / "Download"; }

	// One frame of the file system: completions are delivered.
	void Frame()
	{
		Drain();
		File::PollCompletions();
	}

	uint32_t Checksum(const char* key) const
	{
		uint32_t value = 0;
		m_caller->GetParams()->GetChecksum(NameChecksum(key), &value);
		return value;
	}
	int32_t Integer(const char* key) const
	{
		int32_t value = -1;
		m_caller->GetParams()->GetInteger(NameChecksum(key), &value);
		return value;
	}
};

TEST_F(ContentFunctions, LatestFileAndFolderIndexes)
{
	WriteFile(DownloadRoot() / "Pack1}{First pack" / "dl2.pak.xen", {1});
	WriteFile(DownloadRoot() / "Pack2}{Second pack" / "DL10.pak.xen", {1});
	WriteFile(DownloadRoot() / "Pack2}{Second pack" / "dlx.pak.xen", {1});
	WriteFile(DownloadRoot() / "NotContent" / "dl99.pak.xen", {1});
	EXPECT_EQ(Enumerate(), 2) << "a folder without \"}{\" is no content folder";
	EXPECT_FALSE(Call("IsEnumContentFilesDamaged"));

	EXPECT_TRUE(Call("GetLatestContentIndexFile"));
	const char* text = nullptr;
	ASSERT_TRUE(m_caller->GetParams()->GetString(0xDF406D1A, &text));
	EXPECT_STREQ(text, "dl10");
	const char16_t* name = nullptr;
	ASSERT_TRUE(m_caller->GetParams()->GetLocalString("filename"_crc, &name));
	EXPECT_EQ(std::u16string(name), u"DL10.pak") << "stored without the platform word";
	EXPECT_EQ(Integer("content_index"), 1);
	EXPECT_EQ(Checksum("device"), "content"_crc);

	struct SCase
	{
		const char* file;
		uint32_t device;
		int32_t index;
	};
	const SCase cases[] = {
	    {"dl2.pak", "content"_crc, 0},
	    {"DLX.PAK", "content"_crc, 1},
	    {"dl2.pak.xen", "default"_crc, -1},
	};
	for (const SCase& c : cases)
	{
		m_caller = NewCaller();
		Script::CStruct args;
		args.AddString(0, c.file);
		EXPECT_FALSE(Call("GetContentFolderIndexFromFile", &args));
		EXPECT_EQ(Checksum("device"), c.device) << c.file;
		EXPECT_EQ(Integer("content_index"), c.index) << c.file;
	}
}

TEST_F(ContentFunctions, FailedMountIsReportedOnce)
{
	File::FileSystemSetup setup;
	setup.device = m_device.get();
	setup.startThread = false;
	setup.loadCompressedToc = false;
	ASSERT_NE(File::InitFileSystem(setup), nullptr);
	WriteFile(DownloadRoot() / "Pack1}{First pack" / "dl1.pak.xen", {1});
	WriteFile(DownloadRoot() / "Pack2}{Second pack" / "dl2.pak.xen", {1});
	ASSERT_EQ(Enumerate(), 2);
	auto state = [&]
	{
		EXPECT_TRUE(Call("GetContentFolderState"));
		return Checksum("contentfolderstate");
	};
	Script::CStruct second;
	second.AddInteger("content_index"_crc, 1);
	// The folder is gone and cannot be made again: the mount fails.
	std::filesystem::remove_all(DownloadRoot() / "Pack2}{Second pack");
	Host::FileFault denied;
	denied.call = Host::FileCall::CreateDirectory;
	denied.error = Host::FileError::AccessDenied;
	denied.pathPart = "Pack2";
	m_faults->AddFault(denied);
	EXPECT_TRUE(Call("OpenContentFolder", &second));
	EXPECT_EQ(state(), "opening"_crc);
	Frame();
	EXPECT_EQ(state(), "failed"_crc);
	EXPECT_EQ(state(), "free"_crc) << "a failure is told once";

	Script::CStruct first;
	first.AddInteger("content_index"_crc, 0);
	EXPECT_TRUE(Call("OpenContentFolder", &first));
	Frame();
	EXPECT_EQ(state(), "opened"_crc);
	EXPECT_TRUE(Call("CloseContentFolder", &first));
	EXPECT_EQ(state(), "closing"_crc);
	Frame();
	EXPECT_EQ(state(), "free"_crc);
	File::ShutdownFileSystem();
}

} // namespace SaveManagerTests
