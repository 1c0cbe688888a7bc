// Our guitarist's animations as the data build made them: loaded from the venue's package with the guitarist's
// skeleton and the compression tables, they sample the poses their generator (make_guitarist_anims.py) describes.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "anim/anim_cache.h"
#include "anim/anim_source.h"
#include "anim/anim_system.h"
#include "anim/pose.h"
#include "asset_fakes.h"
#include "assets/ass_man.h"
#include "core/crc.h"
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

TEST(VenueAnims, TheGuitaristsAnimationsLoadAndSample)
{
	std::vector<uint8_t> bytes = ReadData("pak/z_club.pak.xen");
	ASSERT_FALSE(bytes.empty());
	AssetTest::SManagerRig rig;
	uint64_t frame = 0; // two pre-caches start a frame: each animation samples in a frame of its own
	Anm::CAnimSystem system(Anm::SAnimServices{.assets = [&rig] { return &rig.Manager(); },
	                                           .loadFile =
	                                               [](const char* name, std::vector<uint8_t>& out)
	                                           {
		                                           out = ReadData(name);
		                                           return !out.empty();
	                                           },
	                                           .frameNumber = [&frame] { return frame; }});
	ASSERT_TRUE(system.LoadCompressTable("anims/zub_q48.xen", true));
	ASSERT_TRUE(system.LoadCompressTable("anims/zub_t48.xen", false));
	system.InitAnimCache(1u << 20, 1024, 0);
	Gfx::CSkeletonAssets skeletons(system);
	rig.m_animationOwner = &skeletons;
	rig.MakeManager();
	PakMan::CPakLoader loader;
	loader.SetAssetManager(&rig.Manager());
	PakMan::SPakImage image{bytes.data(), bytes.size()};
	std::string why;
	ASSERT_TRUE(PakMan::CheckPakImage(image, true, &why)) << why;
	PakMan::SSceneResults scenes;
	EXPECT_EQ(loader.LinkEntries(0, image, &scenes, nullptr, 0, 0, true), 20)
	    << "the venue's entries, its region and the guitarist's ragdoll too";
	rig.Manager().SetSearchAllContexts(true); // the package's assets live in its own context

	Ass::CAsset* skeletonAsset = rig.Manager().FindAsset(Crc::GenerateChecksumValue("models\\z_club\\guitarist.ske"));
	ASSERT_NE(skeletonAsset, nullptr);
	COwner owner;
	owner.skeleton = static_cast<const Gfx::CSkeletonData*>(skeletonAsset->GetData());
	ASSERT_NE(owner.skeleton, nullptr);
	const int hips = owner.skeleton->GetBoneIndex(Crc::GenerateChecksumValue("hips"));
	const int forearm = owner.skeleton->GetBoneIndex(Crc::GenerateChecksumValue("forearm_r"));
	const int hand = owner.skeleton->GetBoneIndex(Crc::GenerateChecksumValue("hand_l"));
	ASSERT_EQ(hips, 0);
	ASSERT_GT(forearm, 0);
	ASSERT_GT(hand, 0);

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
	    // Fret: halfway, the hand has turned into the chord shape (-0.5 rad about z).
	    {"anims\\guitarist_fret.ska", 1.0f, 0.5f, hand, JointTurn(0, 0, 1, -0.5f)},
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

} // namespace VenueAnimsTests
