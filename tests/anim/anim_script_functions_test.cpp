// The animation script functions as scripts call them, on an animation system over an asset manager that reads the
// test's files: the compression tables, the cache's start and its statistics and upkeep, and loading, finding,
// measuring, reloading and unloading animations.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../script/lib_fixture.h"
#include "anim/anim_cache.h"
#include "anim/anim_system.h"
#include "anim_test_support.h"
#include "asset_fakes.h"
#include "assets/ass_man.h"
#include "assets/asset.h"
#include "async_file_fixture.h"
#include "core/crc.h"
#include "core/mem_alloc.h"
#include "files/file_api.h"
#include "render/scene/skeleton_assets.h"

namespace AnimScriptFunctionsTests
{

using namespace Crc::literals;
using namespace AnimTestSupport;

// A table file's bytes: the entries big-endian, 8 bytes each.
FileDeviceTest::Bytes TableFile(const Gfx::CompressTable& table)
{
	FileDeviceTest::Bytes bytes;
	for (const Gfx::SCompressEntry& entry : table)
	{
		for (int16_t value : {entry.x, entry.y, entry.z, entry.single})
		{
			bytes.push_back(static_cast<uint8_t>(static_cast<uint16_t>(value) >> 8));
			bytes.push_back(static_cast<uint8_t>(value));
		}
	}
	return bytes;
}

bool SameTable(const Gfx::CompressTable& a, const Gfx::CompressTable& b)
{
	return std::memcmp(a.data(), b.data(), sizeof(Gfx::SCompressEntry) * a.size()) == 0;
}

// One call: the function and its arguments as script source, the expected result and the parameters it adds to the
// calling script (empty: none).
struct SCall
{
	const char* function;
	const char* args;
	bool result;
	const char* added;
};

class AnimScriptFunctions : public AsyncFileTest::FileSystemFixture
{
protected:
	void SetUp() override
	{
		FileSystemFixture::SetUp();
		WriteFile(GameData("anims/t_q48.xen"), TableFile(Anm::Converter::MakeRotationTable()));
		WriteFile(GameData("anims/t_t48.xen"), TableFile(Anm::Converter::MakeTranslationTable()));
		WriteFile(GameData("anims/short_q48.xen"), FileDeviceTest::Bytes(100, 7));
		WriteFile(GameData("anims/zero_q48.xen"), FileDeviceTest::Bytes(Gfx::kCompressTableBytes, 0));
		// The same two bones over one second and over two.
		WriteFile(GameData("anims/walk.ska.xen"), MakeImage(TwoBones(), 0, 0, 1.0f, true));
		WriteFile(GameData("anims/walk_slow.ska.xen"), MakeImage(TwoBones(), 0, 0, 2.0f, true));
		rig.m_animationOwner = &skeletons;
		rig.MakeManager();
		world.AddRows(Anm::CAnimSystem::Rows(), system);
		// The script ReloadAnim runs first.
		world.Load("script #0x08F3020E\n\tPrintf\nendscript\n");
	}
	void TearDown() override
	{
		rig.m_manager.reset(); // the animations go while their system stands
		FileSystemFixture::TearDown();
	}

	void Run(std::initializer_list<SCall> calls)
	{
		for (const SCall& c : calls)
		{
			SCOPED_TRACE(std::string(c.function) + " " + c.args);
			const LibTest::SCallResult call = world.Call(c.function, c.args);
			EXPECT_EQ(call.result, c.result);
			EXPECT_EQ(LibTest::Describe(&call.locals), world.Expect(c.added));
		}
	}

	Gfx::CBonedAnimFrameData* Walk() { return system.GetAnimAsset("walk"_crc, false); }

	// The file's exact bytes, read as the entry reads them for the animation system.
	static bool ReadFile(const char* name, std::vector<uint8_t>& out)
	{
		int64_t size = 0;
		void* bytes = File::LoadToMemoryByExtent(name, &size, 0, nullptr);
		if (bytes == nullptr)
			return false;
		const auto* begin = static_cast<const uint8_t*>(bytes);
		out.assign(begin, begin + size);
		Mem::AlignedFree(bytes);
		return true;
	}

	AssetTest::SManagerRig rig;
	uint64_t frame = 0;
	Anm::CAnimSystem system{Anm::SAnimServices{
	    .assets = [this] { return &rig.Manager(); }, .loadFile = &ReadFile, .frameNumber = [this] { return frame; }}};
	Gfx::CSkeletonAssets skeletons{system};
	// Last: its symbol table is the current one (the reload script is found in it).
	LibTest::CLibWorld world;
};

// The tables: q48 and t48 load their files ("<base>.xen"); any other name, a file too short and a missing file
// load nothing, and every call answers true.
TEST_F(AnimScriptFunctions, CompressTablesLoadByKind)
{
	Gfx::SAnimShared& shared = system.Shared();
	Run({
	    {"InitAnimCompressTable", "\"anims/t_q48\" q48", true, ""},
	    {"InitAnimCompressTable", "\"anims/t_t48\" t48", true, ""},
	});
	EXPECT_TRUE(SameTable(shared.rotationTable, Anm::Converter::MakeRotationTable()));
	EXPECT_TRUE(SameTable(shared.translationTable, Anm::Converter::MakeTranslationTable()));
	for (const char* args :
	     {"\"anims/zero_q48\" x48", "\"anims/short_q48\" q48", "\"anims/none_q48\" q48", "q48", "\"anims/zero_q48\""})
	{
		Run({{"InitAnimCompressTable", args, true, ""}});
		EXPECT_TRUE(SameTable(shared.rotationTable, Anm::Converter::MakeRotationTable())) << args;
		EXPECT_TRUE(SameTable(shared.translationTable, Anm::Converter::MakeTranslationTable())) << args;
	}
	Run({{"InitAnimCompressTable", "\"anims/zero_q48\" t48", true, ""}});
	EXPECT_TRUE(SameTable(shared.translationTable, Gfx::CompressTable{}));
}

// The cache: none before InitAnimSystem (its statistics are zero and its upkeep does nothing); the first
// InitAnimSystem starts it with its block size and scratch buffer, a second changes nothing. Hits and misses are
// counted since the previous GetAnimCacheState; priority_count counts the cached animations whose age lies in the
// range; enable or disable make UpdateAnimCache do nothing, defrag keeps what a source reads from, clear empties.
TEST_F(AnimScriptFunctions, TheCacheStartsOnceAndReportsAndKeepsItsAnimations)
{
	const char* kNothing = "num_cached = 0 cache_hits = 0 cache_misses = 0 priority_count = 0";
	Run({
	    {"GetAnimCacheState", "priority_range = (0, -1)", true, kNothing},
	    {"UpdateAnimCache", "clear", true, ""},
	    {"InitAnimCompressTable", "\"anims/t_q48\" q48", true, ""},
	    {"InitAnimSystem",
	     "AnimHeapSize = 65536 #0x7AA8C11C = 1024 #0x599D67C7 = 4096 #0x5F63F886 = 1 #0xD14E9A11 = 2 #0x416BC96B = 3",
	     true, ""},
	});
	Anm::CAnimCache* cache = system.GetAnimCache();
	ASSERT_NE(cache, nullptr);
	EXPECT_EQ(cache->GetBlockSize(), 1024u);
	ASSERT_NE(system.GetScratchBuffer(), nullptr);
	Run({{"InitAnimSystem", "AnimHeapSize = 4096 #0x7AA8C11C = 64 #0x599D67C7 = 0", true, ""}});
	EXPECT_EQ(system.GetAnimCache(), cache);
	EXPECT_EQ(cache->GetBlockSize(), 1024u);

	Run({{"LoadAnim", "name = \"anims/walk.ska\" descchecksum = walk", true, ""}});
	Gfx::CBonedAnimFrameData* walk = Walk();
	ASSERT_NE(walk, nullptr);
	// The first sample starts the decompression into the cache; without a cursor row it is a miss.
	Mth::Quat rotations[Gfx::kPoseSlots];
	Mth::Vector translations[Gfx::kPoseSlots];
	float weights[Gfx::kPoseSlots];
	ASSERT_TRUE(walk->Sample(rotations, translations, nullptr, weights, 0.25f, -1, nullptr));
	ASSERT_NE(walk->GetCacheSlot(), nullptr);
	Run({
	    {"GetAnimCacheState", "priority_range = (0, -1)", true,
	     "num_cached = 1 cache_hits = 0 cache_misses = 1 priority_count = 1"},
	    {"GetAnimCacheState", "priority_range = (0, -1)", true,
	     "num_cached = 1 cache_hits = 0 cache_misses = 0 priority_count = 1"},
	    {"GetAnimCacheState", "priority_range = (1000, 2000)", true,
	     "num_cached = 1 cache_hits = 0 cache_misses = 0 priority_count = 0"},
	    {"UpdateAnimCache", "enable clear", true, ""},
	    {"UpdateAnimCache", "disable clear", true, ""},
	    {"UpdateAnimCache", "", true, ""},
	});
	EXPECT_EQ(cache->GetSlotCount(), 1);

	// A source holds a cursor row: the defragmentation keeps the slot and the keys read the same from its new buffer.
	const int row = walk->AcquireCursorRow();
	ASSERT_GE(row, 0);
	Mth::Quat before[Gfx::kPoseSlots];
	ASSERT_TRUE(walk->Sample(before, translations, nullptr, weights, 0.6f, row, nullptr));
	Run({{"UpdateAnimCache", "defrag", true, ""}});
	ASSERT_NE(walk->GetCacheSlot(), nullptr);
	Mth::Quat after[Gfx::kPoseSlots];
	ASSERT_TRUE(walk->Sample(after, translations, nullptr, weights, 0.6f, row, nullptr));
	for (int c = 0; c < 4; ++c)
		EXPECT_FLOAT_EQ(after[0][c], before[0][c]) << c;
	walk->ReleaseCursorRow(row);
	Run({
	    {"UpdateAnimCache", "clear", true, ""},
	    {"GetAnimCacheState", "priority_range = (0, -1)", true, kNothing},
	});
	EXPECT_EQ(walk->GetCacheSlot(), nullptr);
}

// Animations by name: LoadAnim loads under the global context whatever context is current (and leaves that one
// current), a second load of the name answers false; Anim_AnimExists and Anim_GetAnimLength find it (with an asset
// context pushed and popped around the look-up too); ReloadAnim runs the reload script and loads the file again
// under the same name (without a file name it refuses, keeping the animation), UnloadAnim unloads it by name, or by
// the file's name when the name is 0. Missing required values refuse the call, and so does a context stack too full
// to push the global context on.
TEST_F(AnimScriptFunctions, AnimationsLoadReloadAndUnloadByName)
{
	Run({{"InitAnimCompressTable", "\"anims/t_q48\" q48", true, ""}});
	ASSERT_TRUE(rig.Manager().PushContext("band"_crc));
	Run({
	    {"Anim_AnimExists", "anim = walk", false, ""},
	    {"LoadAnim", "name = \"anims/walk.ska\" descchecksum = walk", true, ""},
	    {"LoadAnim", "name = \"anims/walk.ska\" descchecksum = walk", false, ""},
	    {"LoadAnim", "name = \"anims/walk.ska\"", false, ""},
	    {"LoadAnim", "descchecksum = stroll", false, ""},
	});
	EXPECT_EQ(rig.Manager().GetCurrentContext(), "band"_crc);
	ASSERT_TRUE(rig.Manager().PopContext());
	const Ass::CAsset* asset = rig.Manager().FindAsset("walk"_crc);
	ASSERT_NE(asset, nullptr);
	EXPECT_EQ(asset->GetContext(), 0u);
	EXPECT_EQ(rig.Manager().FindAsset("stroll"_crc), nullptr);

	Run({
	    {"Anim_AnimExists", "anim = walk", true, ""},
	    {"Anim_AnimExists", "anim = walk assetcontext = band", true, ""},
	    {"Anim_AnimExists", "anim = run", false, ""},
	    {"Anim_AnimExists", "", false, ""},
	    {"Anim_GetAnimLength", "anim = walk", true, "length = 1.0"},
	    {"Anim_GetAnimLength", "anim = walk assetcontext = band", true, "length = 1.0"},
	    {"Anim_GetAnimLength", "anim = run", true, ""},
	});
	EXPECT_EQ(rig.Manager().GetCurrentContext(), 0u);

	const int reloads = ScriptTest::CallLog().printfCalls;
	Run({
	    {"ReloadAnim", "anim = run filename = \"anims/walk_slow.ska\"", false, ""},
	    {"ReloadAnim", "filename = \"anims/walk_slow.ska\"", false, ""},
	    {"ReloadAnim", "anim = walk", false, ""},
	    {"Anim_GetAnimLength", "anim = walk", true, "length = 1.0"},
	});
	EXPECT_EQ(ScriptTest::CallLog().printfCalls, reloads) << "nothing to reload, or nothing to reload from";
	Run({
	    {"ReloadAnim", "anim = walk filename = \"anims/walk_slow.ska\"", true, ""},
	    {"Anim_GetAnimLength", "anim = walk", true, "length = 2.0"},
	});
	EXPECT_EQ(ScriptTest::CallLog().printfCalls, reloads + 1);

	// With the context stack full the global context cannot be pushed: the load is refused and the caller's context
	// stays current.
	int pushed = 0;
	while (rig.Manager().PushContext("band"_crc))
		++pushed;
	ASSERT_TRUE(rig.Manager().PopContext());
	ASSERT_TRUE(rig.Manager().PushContext("crew"_crc));
	Run({{"LoadAnim", "name = \"anims/walk.ska\" descchecksum = stroll", false, ""}});
	EXPECT_EQ(rig.Manager().GetCurrentContext(), "crew"_crc);
	EXPECT_EQ(rig.Manager().FindAsset("stroll"_crc), nullptr);
	while (pushed-- > 0)
		rig.Manager().PopContext();
	EXPECT_EQ(rig.Manager().GetCurrentContext(), 0u);

	Run({
	    {"UnloadAnim", "name = \"anims/walk.ska\"", true, ""},
	    {"Anim_AnimExists", "anim = walk", true, ""},
	    {"UnloadAnim", "name = \"anims/walk.ska\" descchecksum = walk", true, ""},
	    {"Anim_AnimExists", "anim = walk", false, ""},
	    {"UnloadAnim", "name = \"anims/walk.ska\" descchecksum = walk", true, ""},
	    // Loaded under the file's own name, unloaded by it.
	    {"LoadAnim", "name = \"anims/walk.ska\" descchecksum = #\"anims/walk.ska\"", true, ""},
	    {"Anim_AnimExists", "anim = #\"anims/walk.ska\"", true, ""},
	    {"UnloadAnim", "name = \"anims/walk.ska\" descchecksum = #0x00000000", true, ""},
	    {"Anim_AnimExists", "anim = #\"anims/walk.ska\"", false, ""},
	});
}

} // namespace AnimScriptFunctionsTests
