// The asset manager: lookups by context, handles, deferred destruction, dependencies, failed loads, the context
// stack and the extension table.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "asset_fakes.h"
#include "assets/ass_man.h"
#include "assets/asset_types.h"
#include "core/crc.h"
#include "core/mem_manager.h"

namespace AssetManagerTests
{

using namespace Crc::literals;

using Ass::AssetType::kNavMesh;
using Ass::AssetType::kSkeleton;
using Ass::AssetType::kTexDict;

// Both are non-zero because context 0 is the global one, current when nothing is pushed. Further
// asset names are made by adding small offsets to kName.
constexpr uint32_t kZone = 0x11111111;
constexpr uint32_t kOtherZone = 0x22222222;
constexpr uint32_t kName = 0xABCD0001;

class AssMan : public AssetTest::ManagerFixture
{
protected:
	// A navigation mesh: the simplest type that needs no owner.
	Ass::CAssetHandle Make(uint32_t name, uint32_t dependency = 0)
	{
		// The asset lands in whatever context is current at the call, and a dependency of 0 means
		// none. All assets made here share m_bytes, so tests tell them apart by name or by asset
		// pointer, not by data.
		return Manager().CreateAssetFromBuffer(name, kNavMesh, dependency, m_bytes, sizeof m_bytes);
	}

	// Aligned, so that the manager links the bytes in place: an oversized test size is then never copied.
	alignas(16) uint8_t m_bytes[16] = {1, 2, 3, 4};
};

// One asset is made in kZone and one in the global context, then a table of lookups runs against
// both.
TEST_F(AssMan, LookupOrderIsCurrentContextThenGlobalThenEveryContextWithSearchAll)
{
	ASSERT_TRUE(Manager().PushContext(kZone));
	Ass::CAssetHandle zoned = Make(kName);
	ASSERT_TRUE(zoned);
	EXPECT_EQ(zoned.GetAsset()->GetContext(), kZone);
	// Back to the global context before the second asset is made; without this pop it would land
	// in kZone too.
	ASSERT_TRUE(Manager().PopContext());
	Ass::CAssetHandle global = Make(kName + 1);

	// A current of 0 means that nothing is pushed and the lookup runs from the global context.
	struct Case
	{
		uint32_t current;
		bool searchAll;
		uint32_t name;
		bool found;
	};
	// The asset in kZone is found from kZone, but from kOtherZone or the global context only with
	// searchAll. The global one, kName + 1, is found from either zone without it. kName + 2 was
	// never made, so even searchAll misses it.
	const Case cases[] = {
	    {kZone, false, kName, true},          {kOtherZone, false, kName, false},    {0, false, kName, false},
	    {kOtherZone, true, kName, true},      {kOtherZone, false, kName + 1, true}, {kZone, false, kName + 1, true},
	    {kOtherZone, true, kName + 2, false},
	};
	for (const Case& c : cases)
	{
		if (c.current != 0)
		{
			ASSERT_TRUE(Manager().PushContext(c.current));
		}
		Manager().SetSearchAllContexts(c.searchAll);
		EXPECT_EQ(Manager().FindAsset(c.name) != nullptr, c.found) << std::hex << c.current << " " << c.name;
		// FindAsset, GetAsset and IsAssetLoaded have to agree on each case.
		EXPECT_EQ(static_cast<bool>(Manager().GetAsset(c.name)), c.found);
		EXPECT_EQ(Manager().IsAssetLoaded(c.name), c.found);
		if (c.current != 0)
		{
			// Pairs with the push above, so that each case starts from the global context.
			ASSERT_TRUE(Manager().PopContext());
		}
	}

	// A hidden asset is skipped by the search of every context only.
	Manager().SetSearchAllContexts(true);
	zoned.GetAsset()->SetHidden(true);
	ASSERT_TRUE(Manager().PushContext(kOtherZone));
	EXPECT_EQ(Manager().FindAsset(kName), nullptr);
	ASSERT_TRUE(Manager().PopContext());
	ASSERT_TRUE(Manager().PushContext(kZone));
	EXPECT_NE(Manager().FindAsset(kName), nullptr);
}

TEST_F(AssMan, UnloadWithALiveHandleDefersDestructionUntilTheHandleGoes)
{
	Ass::CAssetHandle first = Make(kName);
	Ass::CAssetHandle second = first;
	Ass::CAsset* asset = first.GetAsset();
	EXPECT_EQ(asset->CountHandles(), 2);

	// Unloading empties the handle passed in, while the copy keeps the asset and its data
	// reachable. Lookups by name stop finding it at once.
	Manager().UnloadAsset(first);
	EXPECT_TRUE(first.IsEmpty());
	EXPECT_EQ(Manager().FindAsset(kName), nullptr);
	EXPECT_EQ(second.GetAsset(), asset);
	EXPECT_EQ(asset->GetState(), Ass::EAssetState::Dead);
	EXPECT_EQ(second.GetData(), m_bytes);
	// No key was given to UnloadAsset, so the dying entry is filed under key 0.
	EXPECT_FALSE(Manager().NoDyingAssetsFor(0));
	// A pass while a handle is still out must leave the asset alone.
	Manager().ProcessDeadAssets();
	EXPECT_EQ(second.GetAsset(), asset);

	second.Release();
	Manager().ProcessDeadAssets();
	EXPECT_TRUE(Manager().NoDyingAssets());
	EXPECT_EQ(Manager().CountDyingAssets(), 0);
}

TEST_F(AssMan, UnloadKeyNamesTheDyingEntryAndASecondUnloadKeepsItsPlace)
{
	constexpr uint32_t kPackage = 0x50AC0001;
	Ass::CAssetHandle held = Make(kName);
	Ass::CAssetHandle other = held;
	Ass::CAssetHandle third = held;
	// The entry is filed under kPackage, and key 0 must not report it: a key matches only its own
	// entries.
	Manager().UnloadAsset(other, kPackage);
	EXPECT_FALSE(Manager().NoDyingAssetsFor(kPackage));
	EXPECT_TRUE(Manager().NoDyingAssetsFor(0));
	// Unloading the dying asset again through another handle must not destroy it under the dying list.
	Manager().UnloadAsset(third, 0x1234);
	// Still one entry, not two, and the first key stays: the last check asks for kPackage again
	// once the entry is gone.
	EXPECT_EQ(Manager().CountDyingAssets(), 1);
	EXPECT_EQ(held.GetAsset()->GetState(), Ass::EAssetState::Dead);
	// The other two handles were given to UnloadAsset, so this is the last one that holds the
	// asset.
	held.Release();
	Manager().ProcessDeadAssets();
	EXPECT_TRUE(Manager().NoDyingAssetsFor(kPackage));
}

TEST_F(AssMan, ADependencyStaysAliveUntilItsDependentIsDestroyed)
{
	Ass::CAssetHandle base = Make(kName);
	Ass::CAssetHandle dependent = Make(kName + 1, kName);
	ASSERT_EQ(dependent.GetAsset()->GetDependency(), base.GetAsset());
	EXPECT_EQ(base.GetAsset()->CountDependents(), 1u);

	// No handle is left on the base, yet the pass must keep it dying because its dependent still
	// counts on it.
	Manager().UnloadAsset(base);
	Manager().ProcessDeadAssets();
	EXPECT_EQ(Manager().CountDyingAssets(), 1);

	Manager().UnloadAsset(dependent);
	// The one entry is the base: the dependent had no other handle or dependent, so it does not
	// wait on the dying list. The next pass can then collect the base.
	EXPECT_EQ(Manager().CountDyingAssets(), 1);
	Manager().ProcessDeadAssets();
	EXPECT_EQ(Manager().CountDyingAssets(), 0);
}

// An ordinary lookup from kZone would fall back to the global context and find kName. The
// dependency lookup does not, and the dependent is still created, only without a dependency.
TEST_F(AssMan, DependenciesAreLookedUpInTheCurrentContextOnly)
{
	Ass::CAssetHandle global = Make(kName);
	ASSERT_TRUE(Manager().PushContext(kZone));
	Ass::CAssetHandle zoned = Make(kName + 1, kName);
	EXPECT_EQ(zoned.GetAsset()->GetDependency(), nullptr);
}

TEST_F(AssMan, AFailedLoadIsNotFoundAndGivesItsLoadContextBack)
{
	m_animation.skeletonLoads = false;
	uint8_t data[8] = {};
	// Two rounds more than the pool holds, so a failed load that kept its load context would
	// exhaust the pool.
	for (int i = 0; i < Ass::CLoadContextPool::kCapacity + 2; ++i)
	{
		Ass::CAssetHandle handle = Manager().CreateAssetFromBuffer(kName, kSkeleton, 0, data, sizeof data);
		EXPECT_TRUE(handle.IsEmpty());
	}
	EXPECT_EQ(Manager().GetLoadContextPool().CountInUse(), 0);
	// Lookups answer at once instead of waiting for a load that cannot finish.
	EXPECT_TRUE(Manager().GetAsset(kName).IsEmpty());
	EXPECT_FALSE(Manager().IsAssetLoaded(kName));

	// The failed attempts must not leave the name taken: the same call now succeeds.
	m_animation.skeletonLoads = true;
	EXPECT_TRUE(Manager().CreateAssetFromBuffer(kName, kSkeleton, 0, data, sizeof data));
	EXPECT_TRUE(Manager().IsAssetLoaded(kName));
}

TEST_F(AssMan, TypesWithoutAnOwnerOrAClassCreateNothing)
{
	// The owner is replaced first, so that the manager made on the next line is built with it.
	m_renderOwner = &Ass::NullRenderAssets();
	MakeManager();
	uint8_t data[8] = {};
	// 21 is one past the highest type in the extension table below (20), and -1 lies under the
	// lowest.
	for (int type : {Ass::AssetType::kNone, Ass::AssetType::kBinary, Ass::AssetType::kEmpty, 21, -1, kTexDict,
	                 Ass::AssetType::kImage, Ass::AssetType::kScene, Ass::AssetType::kSkin})
	{
		EXPECT_TRUE(Manager().CreateAssetFromBuffer(kName, type, 0, data, sizeof data).IsEmpty()) << type;
	}
	EXPECT_EQ(Manager().CountAssets(), 0);
	EXPECT_EQ(Manager().GetLoadContextPool().CountInUse(), 0);
}

TEST_F(AssMan, SizesAboveSixteenMegabytesAreKeptWhole)
{
	// This is 16 bytes above 2^24: a size cut to 24 bits would come back as 0x10.
	constexpr uint32_t kSize = 0x01000010;
	Ass::CAssetHandle handle = Manager().CreateAssetFromBuffer(kName, kNavMesh, 0, m_bytes, kSize);
	ASSERT_TRUE(handle);
	EXPECT_EQ(handle.GetAsset()->GetSize(), kSize);
	EXPECT_EQ(handle.GetAsset()->GetState(), Ass::EAssetState::Loaded);
}

TEST_F(AssMan, ContextStackHoldsThirtyOneContextsAboveTheGlobalOne)
{
	// The global context at the bottom of the stack cannot be popped.
	EXPECT_FALSE(Manager().PopContext());
	for (int i = 1; i < Ass::CAssMan::kContextStackSize; ++i)
		ASSERT_TRUE(Manager().PushContext(0x100u + i));
	EXPECT_FALSE(Manager().PushContext(0xDEAD));
	// The refused push leaves the top as it was. With 32 entries the last accepted context is
	// 0x100 + 31 = 0x11F.
	EXPECT_EQ(Manager().GetCurrentContext(), 0x100u + Ass::CAssMan::kContextStackSize - 1);
	for (int i = 1; i < Ass::CAssMan::kContextStackSize; ++i)
		ASSERT_TRUE(Manager().PopContext());
	EXPECT_EQ(Manager().GetCurrentContext(), 0u);
	EXPECT_FALSE(Manager().PopContext());
}

TEST_F(AssMan, TheFirstAssetOfAContextLeavesAFullHeapContextStackAsItWas)
{
	// The context's table is made in heap 1; on a full heap-context stack that push is refused, and the caller's own
	// top entry must survive it.
	Mem::Heap* callers = Mem::Manager::Instance()->GetHeap(0);
	int pushed = 0;
	// Stops one short of the limit, so that the last free place goes to the caller's own heap,
	// pushed next. Counting the pushes lets the test undo exactly its own.
	while (Mem::Manager::GetContextCount() < Mem::Manager::kContextDepth - 1 && Mem::Manager::PushBottomUpContext())
		++pushed;
	ASSERT_TRUE(Mem::Manager::PushContextHeap(callers));
	++pushed;
	ASSERT_EQ(Mem::Manager::GetContextCount(), Mem::Manager::kContextDepth);

	ASSERT_TRUE(Manager().PushContext(kZone));
	Ass::CAssetHandle made = Make(kName);
	// Depth and current heap are read before the unwinding below, which changes both. The
	// unwinding comes before the expectations because the heap-context stack is shared by the
	// whole process.
	const int depthAfter = Mem::Manager::GetContextCount();
	Mem::Heap* currentAfter = Mem::Manager::GetCurrentHeap();
	for (int i = 0; i < pushed; ++i)
		Mem::Manager::PopContext();

	EXPECT_TRUE(made);
	EXPECT_EQ(depthAfter, Mem::Manager::kContextDepth);
	EXPECT_EQ(currentAfter, callers);
	EXPECT_EQ(Manager().FindAsset(kName), made.GetAsset());
}

TEST_F(AssMan, HandlesAreClearedWhenTheManagerDestroysItsAssets)
{
	const int nodesBefore = Ass::CountHandleNodesInUse();
	Ass::CAssetHandle handle = Make(kName);
	Ass::CAssetHandle copy;
	copy = handle;
	std::vector<Ass::CAssetHandle> list(3, handle);
	// One node each for handle, copy and the three list entries.
	EXPECT_EQ(Ass::CountHandleNodesInUse(), nodesBefore + 5);
	// The manager goes while all five handles are still in scope. They must end up empty and give
	// their nodes back, rather than point at destroyed assets.
	m_manager.reset();
	EXPECT_TRUE(handle.IsEmpty());
	EXPECT_TRUE(copy.IsEmpty());
	for (const Ass::CAssetHandle& entry : list)
		EXPECT_TRUE(entry.IsEmpty());
	EXPECT_EQ(Ass::CountHandleNodesInUse(), nodesBefore);
}

TEST_F(AssMan, RenameIterationAndCounts)
{
	Ass::CAssetHandle a = Make(kName);
	Ass::CAssetHandle b = Make(kName + 1);
	uint8_t crc[4] = {};
	Ass::CAssetHandle table = Manager().CreateAssetFromBuffer(kName + 2, Ass::AssetType::kCrcTable, 0, crc, 4);
	EXPECT_EQ(Manager().CountAssets(), 3);

	Manager().RenameAsset(kName, kName + 10);
	EXPECT_EQ(Manager().FindAsset(kName), nullptr);
	EXPECT_EQ(Manager().FindAsset(kName + 10), a.GetAsset());
	// No asset has this name, so the rename must change nothing; the counts below still hold.
	Manager().RenameAsset(0x999, 0x1000);

	std::vector<Ass::CAssetHandle> list;
	EXPECT_EQ(Manager().GetAssetsOfType(kNavMesh, list), 2);
	int seen = 0;
	EXPECT_EQ(Manager().ForEachAssetOfType(
	              kNavMesh, [](Ass::CAssetHandle&, void* user) { ++*static_cast<int*>(user); }, &seen),
	          2);
	EXPECT_EQ(seen, 2);
	// Without a callback nothing is visited and the result is 0, although two assets match.
	EXPECT_EQ(Manager().ForEachAssetOfType(kNavMesh, nullptr, nullptr), 0);
	// The list is reused from the call above, but the result counts only this type's assets.
	EXPECT_EQ(Manager().GetAssetsOfType(Ass::AssetType::kCrcTable, list), 1);
}

TEST_F(AssMan, LoadFromItsOwnFileFailsCleanlyWithoutAFileSystem)
{
	Ass::CAssetHandle handle;
	// The first name has a known extension but no file behind it; the second has no extension, so
	// no type either. Both must leave the handle empty and return any load context.
	Manager().LoadAsset(handle, "missing.tex");
	EXPECT_TRUE(handle.IsEmpty());
	Manager().LoadAsset(handle, "foo");
	EXPECT_TRUE(handle.IsEmpty());
	EXPECT_EQ(Manager().GetLoadContextPool().CountInUse(), 0);
}

TEST(AssExtensions, TypeOfExtension)
{
	struct Case
	{
		const char* name;
		int type;
	};
	// Case is ignored and the last dot decides, so "a.b.skin" is a skin. A dot in a folder name
	// does not count, and an unknown extension, a bare trailing dot or a null name gives 0.
	const Case cases[] = {
	    {"foo.tex", 4}, {"FOO.TEX", 4},      {"foo", 0},        {"foo.", 0},       {"a.b.skin", 8}, {"x.mdl", 8},
	    {"x.ska", 6},   {"x.fam", 6},        {"x.ske", 7},      {"x.rag", 9},      {"x.img", 2},    {"x.scn", 3},
	    {"x.geom", 3},  {"x.hkc", 5},        {"x.rnb_lvl", 13}, {"x.RNB_MDL", 13}, {"x.nav", 15},   {"x.gap", 14},
	    {"x.fnt", 16},  {"x.fnc", 17},       {"x.wav", 18},     {"x.table", 19},   {"x.empty", 20}, {"x.bin", 1},
	    {"x.qb", 0},    {"dir.tex/file", 0}, {nullptr, 0},
	};
	for (const Case& c : cases)
		EXPECT_EQ(Ass::CAssMan::GetTypeOfExtension(c.name), c.type) << (c.name ? c.name : "(null)");
}

TEST(AssExtensions, ExtensionChecksumsMatchTheirNames)
{
	// The dot is part of the text that is hashed.
	EXPECT_EQ(".img"_crc, 0xDAD5E950u);
	EXPECT_EQ(".tex"_crc, 0x8BFA5E8Eu);
	EXPECT_EQ(".qb"_crc, 0xA7F505C4u);
}

} // namespace AssetManagerTests
