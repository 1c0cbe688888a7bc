// CPU skinning: a two-bone strip skinned against vertices worked out by hand, the stored skinning data read and
// refused, the shared buffer's ranges, and a skinned instance over a scene mesh listed and drawn from its range.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include <gtest/gtest.h>

#include "../platform/material_fakes.h"
#include "../render_test_device.h"
#include "render/platform/bvs_query.h"
#include "render/platform/material_bind.h"
#include "render/platform/mesh_draw.h"
#include "render/platform/occlusion_query.h"
#include "render/platform/skin_data.h"
#include "render/platform/vertex_format.h"
#include "render/scene/instance_lists.h"
#include "render/scene/render_instance.h"
#include "render/scene/scene.h"
#include "render/scene/sector.h"
#include "render/scene/skinning.h"
#include "render_rig.h"
#include "scene_test_image.h"

namespace SkinningTests
{

// Bone 0 stays; bone 1 turns 90 degrees about z round the pivot (0, 1, 0); bone 2 moves 4 along z.
std::vector<Mth::Matrix> StripBones()
{
	std::vector<Mth::Matrix> bones(3);
	bones[1][0] = {0.0f, 1.0f, 0.0f, 0.0f};
	bones[1][1] = {-1.0f, 0.0f, 0.0f, 0.0f};
	bones[1][3] = {1.0f, 1.0f, 0.0f, 1.0f};
	bones[2][3] = {0.0f, 0.0f, 4.0f, 1.0f};
	return bones;
}

// A vertex at `p` with normal (0, 0, 1) and the directions (1, 0, 0) and (0, 1, 0).
VynXenon::SSkinVertex Vertex(float x, float y, float z, float weightA = 1.0f, float weightB = 0.0f)
{
	VynXenon::SSkinVertex vertex;
	const float vectors[4][3] = {{x, y, z}, {0, 0, 1}, {1, 0, 0}, {0, 1, 0}};
	for (int v = 0; v < 4; ++v)
		for (int c = 0; c < 3; ++c)
			vertex.rows[c][v] = vectors[v][c];
	vertex.weightA = weightA;
	vertex.weightB = weightB;
	return vertex;
}

VynXenon::SSkinGroup Group(uint8_t boneCount, std::array<uint8_t, 3> bones, std::vector<VynXenon::SSkinVertex> vertices)
{
	VynXenon::SSkinGroup group;
	group.boneCount = boneCount;
	group.bones = bones;
	group.vertices = std::move(vertices);
	return group;
}

// A strip of three rows bending at its middle row, and one three-bone vertex.
VynXenon::SSkinData StripSkin()
{
	VynXenon::SSkinData skin;
	skin.groups.push_back(Group(1, {0, 0, 0}, {Vertex(-0.5f, 0, 0), Vertex(0.5f, 0, 0)}));
	skin.groups.push_back(Group(1, {1, 0, 0}, {Vertex(-0.5f, 2, 0), Vertex(0.5f, 2, 0)}));
	skin.groups.push_back(Group(2, {0, 1, 0}, {Vertex(-0.5f, 1, 0, 0.5f, 0.5f), Vertex(0.5f, 1, 0, 0.5f, 0.5f)}));
	skin.groups.push_back(Group(3, {0, 1, 2}, {Vertex(0, 0, 0, 0.5f, 0.25f)}));
	skin.vertexCount = 7;
	skin.highestBone = 2;
	return skin;
}

// The stored form of `skin`, big-endian, as a model file carries it.
std::vector<uint8_t> StoredSkin(const VynXenon::SSkinData& skin)
{
	std::vector<uint8_t> bytes(VynXenon::kStoredSkinHeaderBytes, 0);
	uint32_t counts[3] = {};
	for (const VynXenon::SSkinGroup& group : skin.groups)
		++counts[group.boneCount - 1];
	for (int k = 0; k < 3; ++k)
		SceneTestImage::Put32(bytes, 20 + 4 * k, counts[k]);
	for (const VynXenon::SSkinGroup& group : skin.groups)
	{
		const size_t head = bytes.size();
		bytes.resize(head + VynXenon::kStoredSkinGroupHeadBytes, 0);
		SceneTestImage::Put32(bytes, head, static_cast<uint32_t>(group.vertices.size()));
		for (int b = 0; b < 3; ++b)
			bytes[head + 4 + b] = group.bones[b];
		for (const VynXenon::SSkinVertex& vertex : group.vertices)
		{
			for (const auto& row : vertex.rows)
				for (float value : row)
				{
					bytes.resize(bytes.size() + 4);
					SceneTestImage::PutFloat(bytes, bytes.size() - 4, value);
				}
			for (float value : {vertex.weightA, vertex.weightB})
			{
				bytes.resize(bytes.size() + 4);
				SceneTestImage::PutFloat(bytes, bytes.size() - 4, value);
			}
		}
	}
	return bytes;
}

std::vector<float> Floats(const std::vector<uint8_t>& bytes)
{
	std::vector<float> values(bytes.size() / 4);
	std::memcpy(values.data(), bytes.data(), values.size() * 4);
	return values;
}

TEST(Skinning, ATwoBoneStripGivesTheVerticesWorkedOutByHand)
{
	const std::vector<Mth::Matrix> bones = StripBones();
	std::vector<uint8_t> out(7 * VynXenon::kSkinnedVertexBytes + 1);
	Vyn::SSkinBox box;
	// One byte in, so the output is not aligned, as a range of the locked buffer need not be.
	ASSERT_TRUE(Vyn::SkinMesh(StripSkin(), bones, out.data() + 1, box));
	const std::vector<float> got = Floats({out.begin() + 1, out.end()});
	const float h = std::sqrt(0.5f);
	// The three-bone vertex's first direction: 0.5 (1, 0, 0) + 0.25 (0, 1, 0) + 0.25 (1, 0, 0), normalised.
	const float a = 0.75f / std::sqrt(0.625f), b = 0.25f / std::sqrt(0.625f);
	// Position, normal, first and second direction of each vertex.
	const float expected[7][12] = {
	    {-0.5f, 0, 0, 0, 0, 1, 1, 0, 0, 0, 1, 0},         // bone 0 alone
	    {0.5f, 0, 0, 0, 0, 1, 1, 0, 0, 0, 1, 0},          //
	    {-1, 0.5f, 0, 0, 0, 1, 0, 1, 0, -1, 0, 0},        // bone 1 alone: turned about the pivot
	    {-1, 1.5f, 0, 0, 0, 1, 0, 1, 0, -1, 0, 0},        //
	    {-0.25f, 0.75f, 0, 0, 0, 1, h, h, 0, -h, h, 0},   // half of each, directions normalised
	    {0.25f, 1.25f, 0, 0, 0, 1, h, h, 0, -h, h, 0},    //
	    {0.25f, 0.25f, 1.0f, 0, 0, 1, a, b, 0, -b, a, 0}, // weights 0.5, 0.25 and 0.25 for bone 2
	};
	for (int v = 0; v < 7; ++v)
		for (int c = 0; c < 12; ++c)
			EXPECT_NEAR(got[v * 12 + c], expected[v][c], 1e-5f) << "vertex " << v << " value " << c;

	// The box of the positions: x -1 .. 0.5, y 0 .. 1.5, z 0 .. 1.
	const Mth::Vector sphere = box.Sphere();
	EXPECT_NEAR(sphere.x, -0.25f, 1e-5f);
	EXPECT_NEAR(sphere.y, 0.75f, 1e-5f);
	EXPECT_NEAR(sphere.z, 0.5f, 1e-5f);
	EXPECT_NEAR(sphere.w, std::sqrt(0.75f * 0.75f * 2 + 0.25f), 1e-5f);

	// Data naming a bone the matrices do not have is not skinned.
	Vyn::SSkinBox untouched;
	EXPECT_FALSE(Vyn::SkinMesh(StripSkin(), std::span(bones).first(2), out.data(), untouched));
	EXPECT_TRUE(untouched.IsEmpty());
}

TEST(Skinning, StoredDataIsReadWholeOrRefused)
{
	const std::vector<uint8_t> stored = StoredSkin(StripSkin());
	const auto decode = [](const std::vector<uint8_t>& image, uint32_t vertexCount, VynXenon::SSkinData& out)
	{
		const Core::CByteReader reader(image);
		Core::SImageError error;
		Core::SImageOffset at;
		at.none = false;
		at.target = 0;
		const bool read = VynXenon::DecodeSkinData(reader, at, vertexCount, out, error);
		EXPECT_EQ(read, !error.Failed());
		return read;
	};
	VynXenon::SSkinData read;
	ASSERT_TRUE(decode(stored, 7, read));
	ASSERT_EQ(read.groups.size(), 4u);
	EXPECT_EQ(read.highestBone, 2);
	EXPECT_EQ(read.groups[2].boneCount, 2);
	EXPECT_EQ(read.groups[2].vertices[1].rows[0][0], 0.5f);
	EXPECT_EQ(read.groups[3].vertices[0].weightB, 0.25f);

	struct Case
	{
		const char* name;
		size_t keep;          // bytes of the stored form kept (0: all)
		uint32_t vertexCount; // of the mesh
		size_t spoilAt;       // a byte set to 0x80 (0: none)
	};
	const size_t firstBone = VynXenon::kStoredSkinHeaderBytes + 4;
	const Case cases[] = {
	    {"cut short", stored.size() - 1, 7, 0},    {"header cut short", 20, 7, 0},
	    {"fewer vertices than the mesh", 0, 8, 0}, {"more vertices than the mesh", 0, 6, 0},
	    {"a negative bone", 0, 7, firstBone},      {"a huge group count", 0, 7, 20},
	};
	for (const Case& c : cases)
	{
		std::vector<uint8_t> image = stored;
		if (c.keep != 0)
			image.resize(c.keep);
		if (c.spoilAt != 0)
			image[c.spoilAt] = 0x80;
		EXPECT_FALSE(decode(image, c.vertexCount, read)) << c.name;
	}
}

TEST(Skinning, TheBufferHandsOutRangesUntilItIsFull)
{
	RenderTestSupport::MadeDevice rig;
	Vyn::CSkinningBuffer buffer(rig.made.device, 100);
	uint32_t offset = 0;
	EXPECT_EQ(buffer.Take(48, offset), nullptr) << "nothing before a frame begins";
	EXPECT_FALSE(buffer.Begin()) << "no buffer made yet";
	ASSERT_TRUE(buffer.Create());
	ASSERT_TRUE(buffer.Begin());
	EXPECT_NE(buffer.Take(48, offset), nullptr);
	EXPECT_EQ(offset, 0u);
	EXPECT_NE(buffer.Take(48, offset), nullptr);
	EXPECT_EQ(offset, 48u);
	EXPECT_EQ(buffer.Take(48, offset), nullptr);
	EXPECT_EQ(buffer.GetRefusedRanges(), 1u);
	buffer.End();
	// The lists still draw the frames before: each frame of three skins into a buffer of its own.
	std::vector<uint32_t> used{buffer.GetBuffer().value};
	for (int frame = 0; frame < 3; ++frame)
	{
		ASSERT_TRUE(buffer.Begin());
		EXPECT_NE(buffer.Take(48, offset), nullptr);
		EXPECT_EQ(offset, 0u) << "each frame starts at the front";
		used.push_back(buffer.GetBuffer().value);
		buffer.End();
	}
	EXPECT_NE(used[0], used[1]);
	EXPECT_NE(used[1], used[2]);
	EXPECT_NE(used[0], used[2]);
	EXPECT_EQ(used[0], used[3]);
	buffer.Release();
	EXPECT_FALSE(buffer.IsLocked());
}

// A frame sends the device only the bytes it took, without discarding the buffer (a discard of the whole buffer
// each frame made the driver find fresh storage of several megabytes per frame); a frame that took nothing sends
// nothing.
TEST(Skinning, AFrameSendsOnlyWhatItTook)
{
	RenderTestSupport::MadeDevice rig;
	Vyn::CSkinningBuffer buffer(rig.made.device, 4096);
	ASSERT_TRUE(buffer.Create());
	ASSERT_TRUE(buffer.Begin());
	uint32_t offset = 0;
	uint8_t* first = buffer.Take(48, offset);
	uint8_t* second = buffer.Take(16, offset);
	ASSERT_NE(first, nullptr);
	ASSERT_NE(second, nullptr);
	for (uint32_t i = 0; i < 64; ++i)
		(i < 48 ? first[i] : second[i - 48]) = static_cast<uint8_t>(i + 1);
	rig.made.device.ClearEvents();
	buffer.End();
	const auto locks = rig.made.device.GetEvents(Host::DeviceCall::LockVertexBuffer);
	ASSERT_EQ(locks.size(), 1u);
	EXPECT_EQ(locks[0].words[0], buffer.GetBuffer().value);
	EXPECT_EQ(locks[0].words[1], 0u);
	EXPECT_EQ(locks[0].words[2], 64u);
	EXPECT_EQ(locks[0].words[3], Host::kLockNoOverwrite);
	const uint8_t* sent = rig.made.device.Lock(buffer.GetBuffer(), 0, 64, Host::kLockReadOnly);
	ASSERT_NE(sent, nullptr);
	for (uint32_t i = 0; i < 64; ++i)
		EXPECT_EQ(sent[i], i + 1) << "byte " << i;
	rig.made.device.Unlock(buffer.GetBuffer());

	rig.made.device.ClearEvents();
	ASSERT_TRUE(buffer.Begin());
	buffer.End();
	EXPECT_TRUE(rig.made.device.GetEvents(Host::DeviceCall::LockVertexBuffer).empty());
}

constexpr uint32_t kMaterial = 0xA000;
// Stream 0 (skinned): position and normal; stream 1 (the mesh's own): colour and one texture coordinate.
constexpr uint32_t kSkinnedFormat = 0x20098;

struct Fixture : RenderTestSupport::MadeDevice, TestSupport::EffectPassRig
{
	// One sector of two skinned meshes (the strip, and a second copy of it) and a rigid one.
	Fixture() : EffectPassRig(made.device, TestSupport::Df24Caps(64, 48)), binder(passes, pool)
	{
		core.CreateEngineTargets();
		core.SetDeviceStateDefaults();
		made.device.BeginScene();
		const uint8_t blob[] = {1, 2, 3, 4};
		made.device.SetVertexShader(made.device.CreateVertexShader(blob));
		made.device.SetPixelShader(made.device.CreatePixelShader(blob));

		SceneTestImage::SSceneImageDesc desc;
		desc.materialSection = SceneTestImage::MaterialSection({kMaterial});
		SceneTestImage::SSectorImage sector;
		sector.name = 0x5EC1;
		MeshTestImage::SMeshImage skinned;
		skinned.material = kMaterial;
		skinned.vertexFormat = kSkinnedFormat;
		skinned.stride = 12;
		skinned.vertexWords.assign(7 * 3, 0);
		skinned.indices = {0, 1, 2, 3, 4, 5, 6};
		skinned.skinData = StoredSkin(StripSkin());
		MeshTestImage::SMeshImage rigid;
		rigid.material = kMaterial;
		rigid.vertexWords = MeshTestImage::NumberedVertices(4);
		rigid.indices = {0, 1, 2, 3};
		sector.meshes = {skinned, skinned, rigid};
		desc.sectors.push_back(sector);
		Core::SImageError error;
		scene = Vyn::CXboxScene::Parse(SceneTestImage::WriteSceneImage(desc), {}, services, error);
		EXPECT_NE(scene, nullptr) << error.Describe();
		if (scene != nullptr)
			meshes = static_cast<Vyn::CPlatGeom&>(*scene->GetSector(0x5EC1)->GetGeometry()).GetMeshes();
	}
	~Fixture() { made.device.EndScene(); }

	std::unique_ptr<Vyn::CRenderInstance> MakeInstance(std::span<const Mth::Matrix> bones)
	{
		Vyn::SGeomBox box;
		box.minimum = {0.0f, 0.0f, 0.0f, 1.0f};
		box.maximum = {1.0f, 1.0f, 1.0f, 1.0f};
		return std::make_unique<Vyn::CRenderInstance>(meshes, box, Mth::Matrix(), static_cast<uint32_t>(bones.size()),
		                                              bones.data(), 0, nullptr);
	}

	// Each listed mesh drawn at once.
	struct Sink final : Vyn::ISceneMeshSink
	{
		bool AddMesh(Vyn::IListMesh& mesh, Vyn::IListMaterial& material) override
		{
			mesh.Draw(material, 0);
			return true;
		}
	};

	VynXenon::CTextureSetPool pool;
	Vyn::CMaterialBinder binder;
	VynXenon::CVertexFormats formats{made.device};
	VynXenon::COcclusionQueries queries{made.device};
	VynXenon::CNullMeshLightSets lightSets;
	VynXenon::CBuiltinShaders builtins{{.effects = noEffects, .passes = passes, .formats = formats}};
	VynXenon::CMeshDraw draw{{.core = core, .binder = binder, .builtins = builtins, .queries = queries}};
	MaterialFakes::FakeEffects effects;
	Vyn::SSceneServices services{{made.device, queries, lightSets}, formats, effects};
	std::unique_ptr<Vyn::CXboxScene> scene;
	std::span<VynXenon::sMesh* const> meshes;
	Vyn::CSkinningBuffer buffer{made.device};
	Vyn::CInstanceLists lists{{core, binder, draw}, &buffer};
};

TEST(Skinning, ASkinnedInstanceDrawsEachMeshFromItsOwnRange)
{
	Fixture f;
	ASSERT_NE(f.scene, nullptr);
	ASSERT_EQ(f.meshes.size(), 3u);
	ASSERT_NE(f.meshes[0]->skin, nullptr);
	EXPECT_EQ(f.meshes[2]->skin, nullptr);
	const std::vector<Mth::Matrix> bones = StripBones();
	auto instance = f.MakeInstance(bones);
	ASSERT_TRUE(instance->IsSkinned());
	Vyn::sBvsListEntry found{static_cast<Vyn::IBvsInstance*>(instance.get()), nullptr};

	Fixture::Sink before;
	EXPECT_EQ(f.lists.ListInto(before, 0x3d, &found), 1u) << "unskinned meshes are not drawn, the rigid one is";

	const Vyn::sBvsListEntry* const lists[] = {&found, &found};
	f.lists.SkinFound(lists);
	EXPECT_EQ(f.buffer.GetFrameVertices(), 14u) << "an instance found twice is skinned once";
	EXPECT_FALSE(f.buffer.IsLocked());
	const Vyn::SSkinStream* first = instance->GetSkinStream(0);
	const Vyn::SSkinStream* second = instance->GetSkinStream(1);
	ASSERT_NE(first, nullptr);
	EXPECT_EQ(first->byteOffset, 0u);
	EXPECT_EQ(second->byteOffset, 7 * VynXenon::kSkinnedVertexBytes);
	EXPECT_EQ(instance->GetSkinStream(2)->byteSize, 0u);
	// The sphere is the skinned positions' box.
	EXPECT_NEAR(instance->GetLocalSphere().x, -0.25f, 1e-5f);
	EXPECT_NEAR(instance->GetLocalSphere().z, 0.5f, 1e-5f);

	Fixture::Sink sink;
	f.made.device.ClearEvents();
	ASSERT_EQ(f.lists.ListInto(sink, 0x3d, &found), 3u);
	EXPECT_EQ(f.made.device.GetEvents(Host::DeviceCall::DrawIndexed).size(), 3u);
	// While drawing, the skinned meshes read the skinning buffer at their ranges (the stream is let go after).
	std::vector<uint32_t> skinnedOffsets;
	for (const Host::DeviceEvent& event : f.made.device.GetEvents(Host::DeviceCall::SetStreamSource))
		if (event.words[0] == 0 && event.words[1] == f.buffer.GetBuffer().value)
			skinnedOffsets.push_back(event.words[2]);
	EXPECT_EQ(skinnedOffsets, (std::vector<uint32_t>{0u, 7 * VynXenon::kSkinnedVertexBytes}));
}

TEST(Skinning, MeshesNamingBonesTheInstanceLacksAreNeitherSkinnedNorDrawn)
{
	Fixture f;
	ASSERT_NE(f.scene, nullptr);
	const std::vector<Mth::Matrix> bones = StripBones();
	// Two bones: the strip names bone 2.
	auto instance = f.MakeInstance(std::span(bones).first(2));
	EXPECT_FALSE(instance->IsSkinned());
	Vyn::sBvsListEntry found{static_cast<Vyn::IBvsInstance*>(instance.get()), nullptr};
	const Vyn::sBvsListEntry* const lists[] = {&found};
	f.lists.SkinFound(lists);
	EXPECT_EQ(f.buffer.GetFrameVertices(), 0u);
	Fixture::Sink sink;
	EXPECT_EQ(f.lists.ListInto(sink, 0x3d, &found), 1u);
	// A rigid instance over the same meshes draws only the rigid one.
	auto rigid = f.MakeInstance({});
	EXPECT_FALSE(rigid->IsSkinned());
	found.object = static_cast<Vyn::IBvsInstance*>(rigid.get());
	EXPECT_EQ(f.lists.ListInto(sink, 0x3d, &found), 1u);
}

// The skinning's frame ring buffers move on once per built frame, whether the frame skinned anything or not.
TEST(Skinning, EveryBuiltFrameMovesTheSkinningRingsOn)
{
	struct SFrames final : Vyn::ISkinningFrames
	{
		void NextSkinningFrame() override { ++moved; }
		int moved = 0;
	};
	Fixture f;
	ASSERT_NE(f.scene, nullptr);
	SFrames frames;
	Vyn::CInstanceLists lists{{f.core, f.binder, f.draw}, &f.buffer, &frames};
	lists.SkinContexts({});
	EXPECT_EQ(frames.moved, 1);
	const std::vector<Mth::Matrix> bones = StripBones();
	auto instance = f.MakeInstance(bones);
	Vyn::SRenderContext context;
	Vyn::sBvsListEntry found{static_cast<Vyn::IBvsInstance*>(instance.get()), nullptr};
	context.renderInstances = &found;
	const Vyn::SRenderContext* const contexts[] = {&context};
	lists.SkinContexts(contexts);
	EXPECT_EQ(frames.moved, 2);
	EXPECT_EQ(f.buffer.GetFrameVertices(), 14u);
}

} // namespace SkinningTests
