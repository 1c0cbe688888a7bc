// Our guitarist's animations as the data build made them: loaded from the venue's package with the guitarist's
// skeleton and the compression tables, they sample the poses their generator (make_guitarist_anims.py) describes.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "../gameplay/our_scripts.h"
#include "anim/anim_cache.h"
#include "anim/anim_node_factory.h"
#include "anim/anim_source.h"
#include "anim/anim_system.h"
#include "anim/anim_tree.h"
#include "anim/pose.h"
#include "asset_fakes.h"
#include "assets/ass_man.h"
#include "core/crc.h"
#include "gel/scripting/loading/symbol_table.h"
#include "gel/scripting/values/struct.h"
#include "packages/pak_man.h"
#include "render/scene/skeleton_assets.h"

namespace VenueAnimsTests
{

std::vector<uint8_t> ReadData(const char* name)
{
	std::ifstream file(std::filesystem::path(ZUB_DATA_DIR) / name, std::ios::binary);
	EXPECT_TRUE(file) << "the build makes " << name;
	return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

class COwner final : public Anm::IAnimSourceOwner
{
public:
	const Gfx::CSkeletonData* GetSkeletonData() const override { return skeleton; }
	const Gfx::CBoneIndexList* GetKeptBones() const override { return nullptr; }
	uint32_t GetFallbackAnim() const override { return 0; }
	const Gfx::CSkeletonData* skeleton = nullptr;
};

// The conjugate of a turn about an axis: the skeleton's convention for a joint that turns by `angle`.
Mth::Quat JointTurn(float x, float y, float z, float angle)
{
	const float s = std::sin(angle / 2.0f);
	return {-x * s, -y * s, -z * s, std::cos(angle / 2.0f)};
}

void ExpectTurn(const Mth::Quat& q, const Mth::Quat& e)
{
	const float sign = Mth::DotProduct(q, e) < 0.0f ? -1.0f : 1.0f;
	for (int c = 0; c < 4; ++c)
		EXPECT_NEAR(q[c] * sign, e[c], 2e-3f) << c;
}

// The venue's package linked into an asset manager whose animations come from an animation system with our
// compression tables, and the guitarist's skeleton from it.
class VenueAnims : public ::testing::Test
{
protected:
	void SetUp() override
	{
		bytes = ReadData("pak/z_club.pak.xen");
		ASSERT_FALSE(bytes.empty());
		ASSERT_TRUE(system.LoadCompressTable("anims/zub_q48.xen", true));
		ASSERT_TRUE(system.LoadCompressTable("anims/zub_t48.xen", false));
		system.InitAnimCache(1u << 20, 1024, 0);
		rig.m_animationOwner = &skeletons;
		rig.MakeManager();
		PakMan::CPakLoader loader;
		loader.SetAssetManager(&rig.Manager());
		PakMan::SPakImage image{bytes.data(), bytes.size()};
		std::string why;
		ASSERT_TRUE(PakMan::CheckPakImage(image, true, &why)) << why;
		PakMan::SSceneResults scenes;
		EXPECT_EQ(loader.LinkEntries(0, image, &scenes, nullptr, 0, 0, true), 23)
		    << "the venue's entries, its texture dictionary, its region, the guitarist's ragdoll, the amp's collision "
		       "and the club's gobo too";
		rig.Manager().SetSearchAllContexts(true); // the package's assets live in its own context
	}
	void TearDown() override { rig.m_manager.reset(); }

	std::vector<uint8_t> bytes;
	AssetTest::SManagerRig rig;
	uint64_t frame = 0; // two pre-caches start a frame: each animation samples in a frame of its own
	Anm::CAnimSystem system{Anm::SAnimServices{.assets = [this] { return &rig.Manager(); },
	                                           .loadFile =
	                                               [](const char* name, std::vector<uint8_t>& out)
	                                           {
		                                           out = ReadData(name);
		                                           return !out.empty();
	                                           },
	                                           .frameNumber = [this] { return frame; }}};
	Gfx::CSkeletonAssets skeletons{system};
};

TEST_F(VenueAnims, TheGuitaristsAnimationsLoadAndSample)
{
	Ass::CAsset* skeletonAsset = rig.Manager().FindAsset(Crc::GenerateChecksumValue("models\\z_club\\guitarist.ske"));
	ASSERT_NE(skeletonAsset, nullptr);
	COwner owner;
	owner.skeleton = static_cast<const Gfx::CSkeletonData*>(skeletonAsset->GetData());
	ASSERT_NE(owner.skeleton, nullptr);
	const int hips = owner.skeleton->GetBoneIndex(Crc::GenerateChecksumValue("hips"));
	const int forearm = owner.skeleton->GetBoneIndex(Crc::GenerateChecksumValue("forearm_r"));
	const int target = owner.skeleton->GetBoneIndex(Crc::GenerateChecksumValue("fret_target"));
	ASSERT_EQ(hips, 0);
	ASSERT_GT(forearm, 0);
	ASSERT_GT(target, 0);

	struct SCheck
	{
		const char* name;
		float duration;
		float phase;
		int bone;
		Mth::Quat rotation;
	};
	const SCheck checks[] = {
	    // Idle: a quarter through, the hips turn 0.05 rad about y and sit 0.02 m to the left.
	    {"anims\\guitarist_idle.ska", 2.0f, 0.25f, hips, JointTurn(0, 1, 0, 0.05f)},
	    // Strum: at its key of 0.1 s, the forearm has swung 0.45 sin(0.4 pi) rad about x.
	    {"anims\\guitarist_strum.ska", 0.5f, 0.2f, forearm, JointTurn(1, 0, 0, 0.45f * std::sin(0.4f * 3.14159265f))},
	    // Fret: halfway, the fret target (the hand follows it) has turned into the chord shape (-0.5 rad about z).
	    {"anims\\guitarist_fret.ska", 1.0f, 0.5f, target, JointTurn(0, 0, 1, -0.5f)},
	};
	for (const SCheck& c : checks)
	{
		SCOPED_TRACE(c.name);
		++frame;
		const uint32_t name = Crc::GenerateChecksumValue(c.name);
		Gfx::CBonedAnimFrameData* frames = system.GetAnimAsset(name, false);
		ASSERT_NE(frames, nullptr);
		EXPECT_NEAR(frames->GetDuration(), c.duration, 1e-4f);
		EXPECT_EQ(frames->GetBoneCount(), owner.skeleton->GetBoneCount());
		EXPECT_NE(frames->GetFlags() & Gfx::SkaFlag::kCompressed, 0u);
		Anm::CAnimSource source(system);
		source.SetAnim(&owner, name);
		Anm::CPoseBuffer pose;
		source.Sample(pose, c.phase); // the first sample starts the pre-cache: it comes from the cache
		EXPECT_NE(frames->GetCacheSlot(), nullptr);
		const auto bone = static_cast<size_t>(c.bone);
		ExpectTurn(pose.rotations[bone], c.rotation);
		EXPECT_FLOAT_EQ(pose.boneWeights[bone], 1.0f);
		// The strum and the fret-hand shape are partial: the bones they do not move (the hips) are not sampled.
		EXPECT_FLOAT_EQ(pose.boneWeights[static_cast<size_t>(hips)], c.bone == hips ? 1.0f : 0.0f);
		if (c.bone == hips)
		{
			// Within the converter's translation tolerance (the peak key is one it may drop).
			EXPECT_NEAR(pose.translations[bone].x, 0.02f, 2.6e-4f);
			EXPECT_NEAR(pose.translations[bone].y, 0.95f, 1e-4f);
		}
		source.Release();
	}
	EXPECT_EQ(system.GetAnimCache()->GetSlotCount(), 3);
	rig.m_manager.reset();
	EXPECT_EQ(system.GetAnimCache()->GetSlotCount(), 0); // the unloaded animations gave their slots back
}

// The guitarist's animation tree as the game builds it: the tree and its IK chain from our band script, the skeleton
// and animations from the venue's package.
class CTreeOwner final : public Anm::IAnimTreeOwner
{
public:
	CTreeOwner(Anm::CAnimSystem& system, const Gfx::CSkeletonData* skeleton) : m_system(system), m_skeleton(skeleton) {}
	const Gfx::CSkeletonData* GetSkeletonData() const override { return m_skeleton; }
	const Gfx::CBoneIndexList* GetKeptBones() const override { return nullptr; }
	uint32_t GetFallbackAnim() const override { return 0; }
	Anm::IAnimLibrary& GetAnimLibrary() override { return m_system; }
	float GetAnimDuration(uint32_t anim) override
	{
		Gfx::CBonedAnimFrameData* frames = m_system.GetAnimAsset(anim, false);
		return frames != nullptr ? frames->GetDuration() : 0.0f;
	}
	void RegisterNamedNode(uint32_t id, Anm::CBaseAnimNode* node) override { named[id] = node; }
	void UnregisterNamedNode(uint32_t id, Anm::CBaseAnimNode*) override { named.erase(id); }
	float GetSyncValue(uint32_t) override { return 0.0f; }
	void SetSyncValue(uint32_t, float) override {}
	uint32_t GetDefaultAnimName() const override { return 0; }
	Anm::CActiveValueSource* FindActiveValueSource(uint32_t name) override
	{
		return name == cameraBearing.GetName() ? &cameraBearing : nullptr;
	}
	uint64_t GetFrameCount() const override { return 1; }
	Script::CStruct* FindGlobalStructure(uint32_t name) override { return Script::GetStructure(name); }
	Script::CArray* FindGlobalArray(uint32_t name) override { return Script::GetArray(name); }
	Gfx::IEventKeyOwner* GetEventKeyOwner() override { return nullptr; }
	void CountMotionSource(int) override {}
	Mth::Vector GetMotionScale() const override { return {1.0f, 1.0f, 1.0f, 1.0f}; }

	std::map<uint32_t, Anm::CBaseAnimNode*> named;
	// The value the objects' animation-tree component computes from the current camera.
	Anm::CPreviewActiveValueSource cameraBearing{Crc::GenerateChecksumValue("camera_bearing")};

private:
	Anm::CAnimSystem& m_system;
	const Gfx::CSkeletonData* m_skeleton;
};

// Every bone's model-space matrix in a finished pose, built as the skeleton builds its bone matrices: each bone's
// local matrix (the pose's rotation conjugated, its translation in row 3) times its parent's.
std::vector<Mth::Matrix> ModelMatrices(const Gfx::CSkeletonData& skeleton, const Anm::CPoseBuffer& pose)
{
	const auto count = static_cast<size_t>(skeleton.GetBoneCount());
	std::vector<Mth::Matrix> model(count);
	for (size_t i = 0; i < count; ++i)
	{
		const Mth::Quat& q = pose.rotations[i];
		Mth::Quat(-q.x, -q.y, -q.z, q.w).GetMatrix(model[i]);
		const Mth::Vector& t = pose.translations[i];
		model[i][3] = {t.x, t.y, t.z, 1.0f};
		const int parent = skeleton.GetParentIndex(static_cast<int>(i));
		if (i > 0 && parent >= 0)
			model[i] = model[i] * model[static_cast<size_t>(parent)];
	}
	return model;
}

// Every bone's model-space place.
std::vector<Mth::Vector> ModelPlaces(const Gfx::CSkeletonData& skeleton, const Anm::CPoseBuffer& pose)
{
	std::vector<Mth::Vector> places;
	for (const Mth::Matrix& m : ModelMatrices(skeleton, pose))
		places.push_back(m[3]);
	return places;
}

float Distance(const Mth::Vector& a, const Mth::Vector& b)
{
	return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

// Through a song's chords the IK node keeps the fretting hand on the fret target, and the target on the guitar's
// neck: the neck's axis runs along x at the guitar's height and depth, as the guitar bone carries it.
TEST_F(VenueAnims, TheGuitaristsTreeKeepsTheFretHandOnTheNeck)
{
	GameTest::COurScripts scripts(rig.m_table);
	ASSERT_NO_FATAL_FAILURE(scripts.Add("band"));
	Ass::CAsset* skeletonAsset = rig.Manager().FindAsset(Crc::GenerateChecksumValue("models\\z_club\\guitarist.ske"));
	ASSERT_NE(skeletonAsset, nullptr);
	const auto* skeleton = static_cast<const Gfx::CSkeletonData*>(skeletonAsset->GetData());
	ASSERT_NE(skeleton, nullptr);
	auto bone = [&](const char* name)
	{
		const int index = skeleton->GetBoneIndex(Crc::GenerateChecksumValue(name));
		EXPECT_EQ(skeleton->GetBoneName(index), Crc::GenerateChecksumValue(name)) << name;
		return static_cast<size_t>(index);
	};
	const size_t hand = bone("hand_l");
	const size_t target = bone("fret_target");
	const size_t guitar = bone("guitar");

	CTreeOwner owner(system, skeleton);
	Script::CStruct* tree = Script::GetStructure(Crc::GenerateChecksumValue("guitarist_tree"));
	ASSERT_NE(tree, nullptr);
	Script::CStruct params;
	params.AddChecksum(Crc::GenerateChecksumValue("idle_anim"),
	                   Crc::GenerateChecksumValue("anims\\guitarist_idle.ska"));
	params.AddFloat(Crc::GenerateChecksumValue("sway_length"), 2.0f);
	std::string fault;
	std::unique_ptr<Anm::CBaseAnimNode> root =
	    Anm::CreateAnimNode(owner, {tree, &params, nullptr}, "animation tree guitarist_tree", &fault);
	ASSERT_NE(root, nullptr) << fault;
	Anm::CBaseAnimNode* fret = owner.named[Crc::GenerateChecksumValue("guitarist_fret_timer")];
	ASSERT_NE(fret, nullptr);

	// The chord shapes the band script seeks the fret timer to: none, green, orange and the widest.
	for (const float shape : {0.0f, 0.12f, 0.36f, 0.45f})
	{
		SCOPED_TRACE(shape);
		Script::CStruct seek;
		seek.AddFloat(Crc::GenerateChecksumValue("time"), shape);
		ASSERT_TRUE(fret->CallMemberFunction(Crc::GenerateChecksumValue("timer_Seek"), &seek, nullptr));
		// A few frames, so that each animation has left its pre-cache and the idle has swayed.
		std::vector<Mth::Vector> places;
		for (int step = 0; step < 4; ++step)
		{
			++frame;
			root->Update(0.1f);
			Anm::CPosePass pass;
			Anm::CPoseBuffer* pose = pass.BuildPose(owner, *root);
			ASSERT_NE(pose, nullptr);
			places = ModelPlaces(*skeleton, *pose);
			pass.EndJobPass();
		}
		EXPECT_LT(Distance(places[hand], places[target]), 2e-3f) << "the hand reaches the fret target";
		// The neck: from 0.10 m to 0.56 m towards -x of the body's middle, 0.08 m above the guitar bone, on its axis
		// (the sway turns the guitar a little, hence the centimetre).
		const Mth::Vector& g = places[guitar];
		EXPECT_GT(g.x - places[hand].x, 0.10f);
		EXPECT_LT(g.x - places[hand].x, 0.56f);
		EXPECT_NEAR(places[hand].y - g.y, 0.08f, 0.01f);
		EXPECT_NEAR(places[hand].z - g.z, 0.01f, 0.01f);
	}
	root.reset();
}

// The camera's bearing turns his head towards it: three quarters of the bearing, held within 45 degrees either way
// however far round the camera stands; the rest of him (the fret hand on its target) stays as it was.
TEST_F(VenueAnims, TheGuitaristsHeadTurnsTowardsTheCamera)
{
	GameTest::COurScripts scripts(rig.m_table);
	ASSERT_NO_FATAL_FAILURE(scripts.Add("band"));
	Ass::CAsset* skeletonAsset = rig.Manager().FindAsset(Crc::GenerateChecksumValue("models\\z_club\\guitarist.ske"));
	ASSERT_NE(skeletonAsset, nullptr);
	const auto* skeleton = static_cast<const Gfx::CSkeletonData*>(skeletonAsset->GetData());
	ASSERT_NE(skeleton, nullptr);
	const int head = skeleton->GetBoneIndex(Crc::GenerateChecksumValue("head"));
	ASSERT_EQ(skeleton->GetBoneName(head), Crc::GenerateChecksumValue("head"));
	const int hand = skeleton->GetBoneIndex(Crc::GenerateChecksumValue("hand_l"));
	const int target = skeleton->GetBoneIndex(Crc::GenerateChecksumValue("fret_target"));

	CTreeOwner owner(system, skeleton);
	Script::CStruct* tree = Script::GetStructure(Crc::GenerateChecksumValue("guitarist_tree"));
	ASSERT_NE(tree, nullptr);
	Script::CStruct params;
	params.AddChecksum(Crc::GenerateChecksumValue("idle_anim"),
	                   Crc::GenerateChecksumValue("anims\\guitarist_idle.ska"));
	params.AddFloat(Crc::GenerateChecksumValue("sway_length"), 2.0f);
	std::string fault;
	std::unique_ptr<Anm::CBaseAnimNode> root =
	    Anm::CreateAnimNode(owner, {tree, &params, nullptr}, "animation tree guitarist_tree", &fault);
	ASSERT_NE(root, nullptr) << fault;

	struct SCase
	{
		float bearing; // degrees, + towards his left (+x)
		float headTurn;
	};
	const SCase cases[] = {
	    {0.0f, 0.0f}, {40.0f, 30.0f}, {-40.0f, -30.0f}, {60.0f, 45.0f}, {100.0f, 45.0f}, {-170.0f, -45.0f},
	};
	for (const SCase& c : cases)
	{
		SCOPED_TRACE(c.bearing);
		owner.cameraBearing.value = c.bearing;
		owner.cameraBearing.ClearCache();
		std::vector<Mth::Matrix> model;
		for (int step = 0; step < 3; ++step)
		{
			++frame;
			root->Update(0.1f);
			Anm::CPosePass pass;
			Anm::CPoseBuffer* pose = pass.BuildPose(owner, *root);
			ASSERT_NE(pose, nullptr);
			model = ModelMatrices(*skeleton, *pose);
			pass.EndJobPass();
		}
		// The head's facing (its +z row) in the model, seen from above; the idle sway leans him a little.
		const Mth::Vector& facing = model[static_cast<size_t>(head)][2];
		const float turn = std::atan2(facing.x, facing.z) * 57.29578f;
		EXPECT_NEAR(turn, c.headTurn, 4.0f);
		EXPECT_LE(std::fabs(turn), 45.0f + 4.0f);
		EXPECT_LT(Distance(model[static_cast<size_t>(hand)][3], model[static_cast<size_t>(target)][3]), 2e-3f);
	}
	root.reset();
}

} // namespace VenueAnimsTests
