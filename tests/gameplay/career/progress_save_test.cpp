// The game's global tags carried by the save manager's "progress" file: saved to a folder, then, in a new session
// whose tags changed meanwhile, loaded back whole; a save of another progression version is not taken.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "core/task.h"
#include "file_device_fixture.h"
#include "game/career/career.h"
#include "game/career/global_tags.h"
#include "gel/scripting/values/struct.h"
#include "gel/scripting/vm/script.h"
#include "lib_run_fixture.h"
#include "saves/save_manager.h"
#include "saves/save_system.h"

namespace ProgressSaveTests
{

using LibTest::Name;

class CNoRelease final : public Game::IReleaseConfig
{
public:
	bool IsCdBuild() override { return true; }
};

class CNoCutscenes final : public Game::ICutscenes
{
public:
	bool IsCutsceneRunning() override { return false; }
};

class ProgressSave : public FileDeviceTest::DeviceFixture, public LibTest::CRunWorld
{
protected:
	void SetUp() override
	{
		DeviceFixture::SetUp();
		Load("script caller\nendscript\n");
		ASSERT_TRUE(caller.SetScript(Name("caller"), nullptr, nullptr));
		AddRows(Game::CGlobalTags::Rows(), tags);
		SetGlobal("memcard_file_types", "[ { name = progress fixed_size = 8192 version = 1 } ]");
		SetGlobal("memcard_folder_desc", "{ band = { file_types = [ { name = progress slots_reserve = 1 } ] } }");
		NewSession();
	}
	void TearDown() override
	{
		registry.RemoveOwner(saves.get());
		registry.RemoveOwner(&tags);
		saves.reset();
		DeviceFixture::TearDown();
	}

	// A save system of its own over the device and the game's progression data, as after a restart.
	void NewSession()
	{
		if (saves != nullptr)
			registry.RemoveOwner(saves.get());
		saves = std::make_unique<Mc::CSaveSystem>(Mc::SSaveServices{*m_device, progression, tasks});
		AddRows(Mc::CSaveSystem::ScriptFunctionRows(), *saves);
		ASSERT_TRUE(CallOn(&caller, "MemCardSystemInitialize", ""));
	}

	// Runs a save operation to its end; the "result" it left the caller.
	bool Operation(const char* function, std::string_view args)
	{
		CallOn(&caller, function, args);
		Mc::CSaveMgr& manager = saves->GetManager();
		for (int steps = 0; steps < 2000 && !manager.IsIdle(); ++steps)
			manager.Update();
		EXPECT_TRUE(manager.IsIdle()) << function;
		caller.ClearWait();
		uint32_t result = 0;
		caller.GetParams()->GetChecksum(Name("result"), &result);
		return result == Name("true");
	}

	int32_t Stars()
	{
		const Script::CStruct* opts = tags.Find(Name("opts"));
		int32_t stars = -1;
		if (opts != nullptr)
			opts->GetInteger(Name("stars"), &stars);
		return stars;
	}

	CNoRelease release;
	CNoCutscenes cutscenes;
	Game::CGlobalTags tags;
	Game::CCareer career{{.release = release, .cutscenes = cutscenes, .tags = tags}};
	Game::CProgressionData progression{tags, career};
	Tsk::Stack tasks;
	std::unique_ptr<Mc::CSaveSystem> saves;
	Script::CScript caller;
};

TEST_F(ProgressSave, RoundTripsTheGlobalTagsThroughTheSaveManager)
{
	const char* version = "#0x33FFBCC2 params = { #0x33FFBCC2 = zub_progress_1 }";
	ASSERT_TRUE(Call("SetGlobalTags", version).result);
	ASSERT_TRUE(Call("SetGlobalTags", "opts params = { stars = 12 }").result);
	ASSERT_TRUE(Operation("MC_CreateFolder", "name = \"Band\" desc = band"));
	ASSERT_TRUE(Operation("SaveToMemoryCard", "filename = \"Career\" filetype = progress"));

	// A restart: the tags changed meanwhile, a new save system lists the folder and loads the progression.
	ASSERT_TRUE(Call("ClearGlobalTags", "").result);
	ASSERT_TRUE(Call("SetGlobalTags", version).result);
	ASSERT_TRUE(Call("SetGlobalTags", "opts params = { stars = 0 }").result);
	ASSERT_TRUE(Call("SetGlobalTags", "later params = { x = 1 }").result);
	NewSession();
	ASSERT_TRUE(Operation("MC_EnumerateFolders", ""));
	ASSERT_TRUE(Operation("MC_SetActiveFolder", "foldername = \"Band\""));
	ASSERT_TRUE(Operation("MC_LoadTOCInActiveFolder", ""));
	ASSERT_TRUE(Operation("LoadFromMemoryCard", "filename = \"Career\" filetype = progress"));
	EXPECT_EQ(Stars(), 12);
	EXPECT_EQ(tags.Find(Name("later")), nullptr) << "the saved set replaces every tag";

	// The running game's progression version differs: the saved one is not taken.
	ASSERT_TRUE(Call("SetGlobalTags", "#0x33FFBCC2 params = { #0x33FFBCC2 = zub_progress_2 }").result);
	ASSERT_TRUE(Call("SetGlobalTags", "opts params = { stars = 3 }").result);
	EXPECT_FALSE(Operation("LoadFromMemoryCard", "filename = \"Career\" filetype = progress"));
	EXPECT_EQ(Stars(), 3);
}

} // namespace ProgressSaveTests
