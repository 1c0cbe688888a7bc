// Our guitarist as the scene tool builds it: its skeleton file read back as a skeleton, its model skinned through a
// render instance by that skeleton's bone matrices. In the bind pose every skinned vertex lands where the source
// put it (the tool's inverse bind matrices, bind translations and rotation convention agree with the skeleton's
// build); a bent forearm carries the hand round the elbow. The tool's own refusals of bad skeletons close the file.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../platform/material_fakes.h"
#include "../render_test_device.h"
#include "core/crc.h"
#include "gltf_scene.h"
#include "render/platform/occlusion_query.h"
#include "render/platform/skin_data.h"
#include "render/platform/vertex_format.h"
#include "render/scene/render_instance.h"
#include "render/scene/scene.h"
#include "render/scene/sector.h"
#include "render/scene/skeleton.h"
#include "render/scene/skinning.h"
#include "scene_build.h"
#include "skeleton_build.h"

namespace CharacterSkinTests
{

struct Character : RenderTestSupport::MadeDevice
{
	Character()
	{
		std::string why;
		SceneTool::SScene source;
		EXPECT_TRUE(SceneTool::ReadGltfScene(ZUB_GUITARIST_GLTF, source, why)) << why;
		std::vector<uint8_t> model;
		std::vector<uint8_t> skeletonFile;
		EXPECT_TRUE(SceneTool::BuildModelFile(source, model, why)) << why;
		EXPECT_TRUE(SceneTool::BuildSkeletonFile(source.bones, skeletonFile, why)) << why;
		Core::SImageError error;
		EXPECT_TRUE(data.Load(skeletonFile, false, error)) << error.Describe();
		scene = Vyn::CXboxScene::Parse(model, {}, services, error);
		EXPECT_NE(scene, nullptr) << error.Describe();
		if (scene != nullptr && scene->GetSectors().size() == 1)
			meshes = static_cast<Vyn::CPlatGeom&>(*scene->GetSectors()[0]->GetGeometry()).GetMeshes();
	}

	int Bone(const char* name) const { return data.GetBoneIndex(Crc::NameChecksum(name)); }

	// Builds the skeleton from the bind pose with one bone's rotation replaced by `rotation` (stored form: the
	// conjugate of the rotation it applies), then skins the model's mesh: its skinned vertices.
	std::vector<float> Skin(Gfx::CSkeleton& skeleton, int bone = -1, Mth::Quat rotation = {})
	{
		std::vector<Mth::Quat> rotations(data.GetBindRotations().begin(), data.GetBindRotations().end());
		if (bone >= 0)
			rotations[static_cast<size_t>(bone)] = rotation;
		EXPECT_TRUE(skeleton.BuildBoneMatrices(rotations, data.GetBindTranslations(), nullptr));
		Vyn::SGeomBox box;
		Vyn::CRenderInstance instance(meshes, box, Mth::Matrix(), static_cast<uint32_t>(skeleton.GetBoneCount()),
		                              skeleton.GetMatrices().data(), 0, nullptr);
		EXPECT_TRUE(instance.IsSkinned());
		EXPECT_TRUE(buffer.Create());
		EXPECT_TRUE(buffer.Begin());
		instance.QueueSkinning(buffer, ++frame);
		buffer.End();
		const Vyn::SSkinStream* stream = instance.GetSkinStream(0);
		EXPECT_NE(stream, nullptr);
		if (stream == nullptr || !stream->buffer)
			return {};
		sphere = instance.GetLocalSphere();
		std::vector<float> out(stream->byteSize / 4);
		const uint8_t* bytes =
		    made.device.Lock(buffer.GetBuffer(), stream->byteOffset, stream->byteSize, Host::kLockReadOnly);
		EXPECT_NE(bytes, nullptr);
		if (bytes != nullptr)
			std::memcpy(out.data(), bytes, stream->byteSize);
		made.device.Unlock(buffer.GetBuffer());
		return out;
	}

	VynXenon::CVertexFormats formats{made.device};
	VynXenon::COcclusionQueries queries{made.device};
	VynXenon::CNullMeshLightSets lightSets;
	MaterialFakes::FakeEffects effects;
	Vyn::SSceneServices services{{made.device, queries, lightSets}, formats, effects};
	Gfx::CSkeletonData data;
	std::unique_ptr<Vyn::CXboxScene> scene;
	std::span<VynXenon::sMesh* const> meshes;
	Vyn::CSkinningBuffer buffer{made.device};
	uint32_t frame = 0;
	Mth::Vector sphere;
};

// The source position of each stored skinned vertex, in the order the skinning writes them, with the one bone
// that carries it alone (-1 when blended).
struct SSourceVertex
{
	float position[3];
	int soleBone;
};

std::vector<SSourceVertex> SourceVertices(const VynXenon::SSkinData& skin)
{
	std::vector<SSourceVertex> vertices;
	for (const VynXenon::SSkinGroup& group : skin.groups)
		for (const VynXenon::SSkinVertex& vertex : group.vertices)
			vertices.push_back({{vertex.rows[0][0], vertex.rows[1][0], vertex.rows[2][0]},
			                    group.boneCount == 1 ? group.bones[0] : -1});
	return vertices;
}

TEST(CharacterSkin, OurGuitaristStandsInItsBindPoseAndBendsAtItsJoints)
{
	Character c;
	ASSERT_NE(c.scene, nullptr);
	ASSERT_EQ(c.meshes.size(), 1u);
	ASSERT_NE(c.meshes[0]->skin, nullptr);
	EXPECT_EQ(c.data.GetBoneCount(), 22); // fret_target, where the fret hand holds the neck, then look
	EXPECT_EQ(c.Bone("hips"), 0);
	for (int bone = 1; bone < c.data.GetBoneCount(); ++bone)
		EXPECT_LT(c.data.GetParentIndex(bone), bone) << "parents come first";
	EXPECT_EQ(c.data.GetMirror(c.Bone("hand_l")), c.Bone("hand_r"));
	EXPECT_EQ(c.data.GetMirror(c.Bone("guitar")), -1);

	Gfx::CSkeleton skeleton(c.data);
	const std::vector<SSourceVertex> source = SourceVertices(*c.meshes[0]->skin);
	const std::vector<float> bind = c.Skin(skeleton);
	ASSERT_EQ(bind.size(), source.size() * 12);
	for (size_t v = 0; v < source.size(); ++v)
		for (int axis = 0; axis < 3; ++axis)
			ASSERT_NEAR(bind[v * 12 + axis], source[v].position[axis], 1e-4f) << "vertex " << v;
	// The sphere of the skinned positions: it stands on the ground (soles at 0, hair at 1.85).
	EXPECT_NEAR(c.sphere.y, 0.925f, 1e-3f);

	// The left forearm turned 90 degrees about x (stored as the conjugate): the hand swings from in front of the
	// elbow to below it, (x, y, z) -> (x, y - z', ...) round the elbow at (0.22, 1.18, 0).
	const float half = std::sqrt(0.5f);
	const std::vector<float> bent = c.Skin(skeleton, c.Bone("forearm_l"), Mth::Quat(-half, 0.0f, 0.0f, half));
	ASSERT_EQ(bent.size(), bind.size());
	Mth::Vector hand;
	skeleton.GetBoneVectorByIndex(c.Bone("hand_l"), 3, &hand);
	EXPECT_NEAR(hand.x, 0.22f, 1e-4f);
	EXPECT_NEAR(hand.y, 1.18f - 0.28f, 1e-4f);
	EXPECT_NEAR(hand.z, 0.0f, 1e-4f);
	size_t handVertices = 0;
	for (size_t v = 0; v < source.size(); ++v)
	{
		const float* p = source[v].position;
		if (source[v].soleBone == c.Bone("hand_l"))
		{
			++handVertices;
			EXPECT_NEAR(bent[v * 12 + 0], p[0], 1e-4f);
			EXPECT_NEAR(bent[v * 12 + 1], 1.18f - p[2], 1e-4f);
			EXPECT_NEAR(bent[v * 12 + 2], p[1] - 1.18f, 1e-4f);
		}
		else if (source[v].soleBone == c.Bone("hand_r") || source[v].soleBone == c.Bone("head"))
		{
			for (int axis = 0; axis < 3; ++axis)
				EXPECT_NEAR(bent[v * 12 + axis], p[axis], 1e-4f) << "the other side stays";
		}
	}
	EXPECT_EQ(handVertices, 24u) << "one box";
}

TEST(CharacterSkin, TheToolRefusesSkeletonsItCannotWrite)
{
	const auto bone = [](const char* name, int parent)
	{
		SceneTool::SBone made;
		made.name = name;
		made.checksum = Crc::NameChecksum(name);
		made.parent = parent;
		return made;
	};
	struct Case
	{
		const char* name;
		std::vector<SceneTool::SBone> bones;
		bool written;
	};
	const std::vector<SceneTool::SBone> tooMany(SceneTool::kMaxBones + 1, bone("b", 0));
	std::vector<SceneTool::SBone> most(SceneTool::kMaxBones, bone("b", 0));
	most[0].parent = -1;
	const Case cases[] = {
	    {"a root and its child", {bone("root", -1), bone("child", 0)}, true},
	    {"the most bones a pose holds", most, true},
	    {"no bones", {}, false},
	    {"a parent after its child", {bone("root", -1), bone("child", 2), bone("parent", 0)}, false},
	    {"a bone its own parent", {bone("root", -1), bone("self", 1)}, false},
	    {"two roots", {bone("root", -1), bone("other", -1)}, false},
	    {"more bones than a pose holds", tooMany, false},
	};
	for (const Case& test : cases)
	{
		std::vector<uint8_t> out;
		std::string why;
		EXPECT_EQ(SceneTool::BuildSkeletonFile(test.bones, out, why), test.written) << test.name << ": " << why;
		if (!test.written)
			continue;
		Gfx::CSkeletonData read;
		Core::SImageError error;
		EXPECT_TRUE(read.Load(out, false, error)) << test.name << ": " << error.Describe();
	}
}

} // namespace CharacterSkinTests
