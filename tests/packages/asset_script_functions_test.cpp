// The asset-context and loading-lock script functions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "asset_fakes.h"
#include "assets/ass_man.h"
#include "async_file_fixture.h"
#include "core/crc.h"
#include "gel/scripting/values/struct.h"
#include "packages/asset_script_functions.h"
#include "packages/pak_man.h"
#include "pak_test_util.h"

namespace AssetScriptFunctionsTests
{

using Crc::NameChecksum;
using namespace Crc::literals;

// Calls the pak loader's script functions directly, with parameter structures built by hand, and
// checks what they do to the asset manager. SetUp binds the loader to the rig's manager, so a
// change made through m_loader is read back through Manager(). File system and manager are set up
// anew for each test, so no lock, context or loaded pak carries over.
class AssetFunctions : public AsyncFileTest::FileSystemFixture, protected AssetTest::SManagerRig
{
protected:
	void SetUp() override
	{
		FileSystemFixture::SetUp();
		m_loader.SetAssetManager(&Manager());
	}

	// A flag is a checksum added under the name 0, that is, a value without a name. An empty list
	// gives an empty structure, which the functions take as switching on.
	static Script::CStruct Flags(std::vector<const char*> flags)
	{
		Script::CStruct params;
		for (const char* flag : flags)
			params.AddChecksum(0, NameChecksum(flag));
		return params;
	}

	PakMan::CPakLoader m_loader;
};

TEST_F(AssetFunctions, ContextStackLockAndSearchSwitch)
{
	Script::CStruct context;
	context.AddChecksum("context"_crc, "band"_crc);
	ASSERT_TRUE(m_loader.PushAssetContext(&context, nullptr));
	EXPECT_EQ(Manager().GetCurrentContext(), "band"_crc);
	EXPECT_TRUE(m_loader.PopAssetContext(nullptr, nullptr));
	EXPECT_EQ(Manager().GetCurrentContext(), 0u);

	struct SCase
	{
		bool (PakMan::CPakLoader::*function)(Script::CStruct*, Script::CScript*);
		std::vector<const char*> flags;
		bool locked;
		bool searchAll;
	};
	const SCase cases[] = {
	    {&PakMan::CPakLoader::AllowAssetLoading, {"off"}, true, false},
	    {&PakMan::CPakLoader::AllowAssetLoading, {}, false, false},
	    {&PakMan::CPakLoader::SetSearchAllAssetContexts, {}, false, true},
	    {&PakMan::CPakLoader::SetSearchAllAssetContexts, {"off"}, false, false},
	};
	// The rows share one manager and depend on their order: the first locks, the second must undo
	// that, the third turns the wide search on and the last turns it off.
	for (const SCase& c : cases)
	{
		Script::CStruct params = Flags(c.flags);
		EXPECT_TRUE((m_loader.*c.function)(&params, nullptr));
		EXPECT_EQ(Manager().AreAssetsLocked(), c.locked);
		EXPECT_EQ(m_loader.AreAssetsLocked(nullptr, nullptr), c.locked);
		EXPECT_EQ(Manager().GetSearchAllContexts(), c.searchAll);
	}
}

TEST_F(AssetFunctions, IsAssetLoadedLooksWithoutLoading)
{
	std::vector<Pak::SEntry> entries;
	entries.push_back(PakTest::Entry(".table", "list", std::vector<uint8_t>(8, 0)));
	WriteFile(GameData("pak/assets.pak.xen"), PakTest::Whole(std::move(entries)));
	Script::CStruct load;
	load.AddString(0, "pak/assets.pak");
	ASSERT_TRUE(m_loader.ScriptLoadPak(&load, nullptr));
	Script::CStruct list;
	list.AddChecksum("name"_crc, "list"_crc);
	Script::CStruct other;
	other.AddChecksum("name"_crc, "other"_crc);
	// Counted after the pak is loaded, so a query that loaded something itself would raise the
	// number.
	const int before = Manager().CountAssets();
	EXPECT_TRUE(m_loader.IsAssetLoaded(&list, nullptr));
	EXPECT_FALSE(m_loader.IsAssetLoaded(&other, nullptr));
	// Without parameters there is no name to look for, and the answer is false.
	EXPECT_FALSE(m_loader.IsAssetLoaded(nullptr, nullptr));
	EXPECT_EQ(Manager().CountAssets(), before);
	EXPECT_TRUE(m_loader.ScriptUnloadPak(&load, nullptr));
	// The same query was true before the unload, so the answer follows the manager's present
	// state.
	EXPECT_FALSE(m_loader.IsAssetLoaded(&list, nullptr));
}

} // namespace AssetScriptFunctionsTests
