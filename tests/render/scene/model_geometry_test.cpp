// Model geometry and the render instances drawn over it: a model image loads into a mesh whose triangle-lookup
// table is sorted and resolved against the meshes' strips, bad tables are refused, and a geom made over the model
// geometry drives a render instance (placement, BVS registration, per-instance material copies).
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "../platform/material_fakes.h"
#include "../render_test_device.h"
#include "render/platform/occlusion_query.h"
#include "render/platform/vertex_format.h"
#include "render/scene/geom.h"
#include "render/scene/model_geometry.h"
#include "render/scene/render_instance.h"
#include "render/scene/scene.h"
#include "scene_test_image.h"

namespace ModelGeometryTests
{

constexpr uint32_t kMaterialA = 0xA000;
constexpr uint32_t kMaterialB = 0xB000;

MeshTestImage::SMeshImage Strip(uint32_t material, std::vector<uint16_t> indices)
{
	MeshTestImage::SMeshImage mesh;
	mesh.material = material;
	mesh.vertexWords = MeshTestImage::NumberedVertices(6);
	mesh.indices = std::move(indices);
	return mesh;
}

struct SLookupEntry
{
	uint16_t meshId, a, b, c;
	uint32_t stored;
};

// A model image of one piece: mesh 0 strip 0 1 2 3 2 3 2 3 (its last two triangles
// twice), mesh 1 of two indices,
// and a lookup table of `entries` (none when empty) appended at the end. Header words 56 and 60 hold 0x56, 0x60.
std::vector<uint8_t> ModelImage(const std::vector<SLookupEntry>& entries, uint32_t countWord = 7,
                                uint32_t storedCount = 0xFFFFFFFF)
{
	SceneTestImage::SSceneImageDesc desc;
	desc.materialSection = SceneTestImage::MaterialSection({kMaterialA, kMaterialB});
	SceneTestImage::SSectorImage piece;
	piece.name = 0x5EC7;
	piece.meshes = {Strip(kMaterialA, {0, 1, 2, 3, 2, 3, 2, 3}), Strip(kMaterialB, {0, 1})};
	desc.sectors = {piece};
	SceneTestImage::SSceneLayout layout;
	std::vector<uint8_t> image = SceneTestImage::WriteSceneImage(desc, &layout);
	const size_t header = layout.header;
	SceneTestImage::Put32(image, header + VynXenon::kSceneHeaderWord56, 0x56);
	SceneTestImage::Put32(image, header + VynXenon::kSceneHeaderWord60, 0x60);
	if (entries.empty())
		return image;
	const size_t table = image.size();
	image.resize(table + 12 + 16 * entries.size(), 0);
	SceneTestImage::Put32(image, header + VynXenon::kSceneHeaderExtraA, static_cast<uint32_t>(table - header));
	SceneTestImage::Put32(image, table, countWord);
	SceneTestImage::Put32(image, table + 4,
	                      storedCount != 0xFFFFFFFF ? storedCount : static_cast<uint32_t>(entries.size()));
	SceneTestImage::Put32(image, table + 8, static_cast<uint32_t>(table + 12 - header));
	for (size_t i = 0; i < entries.size(); ++i)
	{
		const size_t at = table + 12 + 16 * i;
		SceneTestImage::Put32(image, at, 0xC0DE0000u + static_cast<uint32_t>(i));
		SceneTestImage::Put32(image, at + 4, uint32_t{entries[i].a} << 16 | entries[i].meshId);
		SceneTestImage::Put32(image, at + 8, uint32_t{entries[i].c} << 16 | entries[i].b);
		SceneTestImage::Put32(image, at + 12, entries[i].stored);
	}
	return image;
}

struct Rig
{
	RenderTestSupport::RecordingDevice made;
	VynXenon::CVertexFormats formats{made.device};
	VynXenon::COcclusionQueries queries{made.device};
	VynXenon::CNullMeshLightSets lightSets;
	MaterialFakes::FakeEffects effects;
	Vyn::SSceneServices services{{made.device, queries, lightSets}, formats, effects};

	std::unique_ptr<Vyn::CXboxMesh> Load(const std::vector<uint8_t>& image, Core::SImageError& error)
	{
		return Vyn::CXboxMesh::Load(0x30DE1, image, {}, services, 7, error);
	}
};

TEST(ModelGeometry, AStripTriangleIsFoundAtItsFirstPositionByItsLow15Bits)
{
	struct SCase
	{
		std::vector<uint16_t> strip;
		uint16_t a, b, c;
		int32_t expected;
	};
	const SCase cases[] = {
	    {{0, 1, 2, 3}, 1, 2, 3, 1},
	    {{0x8000, 0x8001, 2}, 0, 1, 2, 0},         // the top bit is not part of the index
	    {{5, 6, 7, 5, 6, 7, 5, 6, 7}, 6, 7, 5, 1}, // met three times: the first
	    {{0, 1, 2, 3}, 2, 1, 3, -1},               // the winding matters
	    {{1, 2}, 1, 2, 1, -1},                     // fewer than three indices
	    {{}, 0, 0, 0, -1},
	};
	for (const SCase& test : cases)
		EXPECT_EQ(Vyn::FindStripTriangle(test.strip, test.a, test.b, test.c), test.expected)
		    << test.a << " " << test.b << " " << test.c;
}

TEST(ModelGeometry, TheLookupTableIsSortedAndEachTriangleFoundInItsMeshStrip)
{
	Rig rig;
	// Given out of order; the table comes back by mesh id, then vertex A.
	const std::vector<SLookupEntry> entries = {
	    {1, 0, 1, 0, 0xAAAA}, // mesh 1 has two indices: nothing to find, the value stays
	    {0, 3, 4, 3, 0xBBBB}, // not in the strip: the value stays
	    {0, 2, 3, 2, 0xCCCC}, // 2 3 2 at position 2, its first appearance
	    {0, 1, 2, 3, 0xDDDD}, // 1 2 3 at position 1
	    {0, 3, 2, 3, 0xEEEE}, // 3 2 3 at position 3, not 5
	    {9, 0, 1, 2, 0xFFFF}, // no mesh 9: the value stays
	};
	Core::SImageError error;
	std::unique_ptr<Vyn::CXboxMesh> mesh = rig.Load(ModelImage(entries), error);
	ASSERT_NE(mesh, nullptr) << error.Describe();
	EXPECT_EQ(mesh->GetLookupCount(), 7u);
	EXPECT_EQ(mesh->GetSceneValueA(), 0x56u);
	EXPECT_EQ(mesh->GetSceneValueB(), 0x60u);
	EXPECT_EQ(mesh->GetName(), 0x30DE1u);
	ASSERT_NE(mesh->GetScene(), nullptr);
	EXPECT_EQ(mesh->GetMeshList().size(), 2u);

	struct SExpected
	{
		uint16_t meshId, a;
		uint32_t position;
	};
	const SExpected expected[] = {{0, 1, 1}, {0, 2, 2}, {0, 3, 0xBBBB}, {0, 3, 3}, {1, 0, 0xAAAA}, {9, 0, 0xFFFF}};
	const Vyn::STriLookupTable* table = mesh->GetLookupTable();
	ASSERT_NE(table, nullptr);
	ASSERT_EQ(table->entries.size(), std::size(expected));
	for (size_t i = 0; i < std::size(expected); ++i)
	{
		const Vyn::STriLookupEntry& entry = table->entries[i];
		EXPECT_EQ(entry.meshId, expected[i].meshId) << i;
		EXPECT_EQ(entry.vertexA, expected[i].a) << i;
		// The two entries of (mesh 0, vertex 3) may come in either order.
		if (expected[i].meshId == 0 && expected[i].a == 3)
			EXPECT_TRUE(entry.stripPosition == 0xBBBB || entry.stripPosition == 3) << i;
		else
			EXPECT_EQ(entry.stripPosition, expected[i].position) << i;
		EXPECT_EQ(entry.word0 & 0xFFFF0000u, 0xC0DE0000u) << i;
	}
}

TEST(ModelGeometry, AModelWithoutTableLoadsAndABadTableIsRefused)
{
	Rig rig;
	Core::SImageError error;
	std::unique_ptr<Vyn::CXboxMesh> plain = rig.Load(ModelImage({}), error);
	ASSERT_NE(plain, nullptr) << error.Describe();
	EXPECT_EQ(plain->GetLookupTable(), nullptr);
	EXPECT_EQ(plain->GetLookupCount(), 0u);

	// More entries claimed than the image holds.
	Core::SImageError refused;
	EXPECT_EQ(rig.Load(ModelImage({{0, 0, 1, 2, 0}}, 1, 1000), refused), nullptr);
	EXPECT_NE(refused.Describe().find("triangle-lookup"), std::string::npos) << refused.Describe();

	// The table record itself cut off by the image end.
	std::vector<uint8_t> cut = ModelImage({{0, 0, 1, 2, 0}});
	cut.resize(cut.size() - 20);
	Core::SImageError cutError;
	EXPECT_EQ(rig.Load(cut, cutError), nullptr);
}

// The instance registrations the BVS saw.
struct FakeBvs final : Vyn::IRenderInstanceBvs
{
	void AddInstance(Vyn::IBvsInstance&, uint32_t, bool, uint16_t, int32_t& id) override
	{
		++adds;
		id = 5;
	}
	void UpdateInstance(Vyn::IBvsInstance& instance, uint32_t, bool, uint16_t, int32_t&) override
	{
		++updates;
		lastSphere = instance.GetBoundingSphere();
	}
	void RemoveInstance(Vyn::IBvsInstance&, int32_t& id) override
	{
		++removes;
		id = Vyn::kBvsNoCell;
	}
	Vyn::CInstanceBvsQueue* GetUpdateQueue() override { return queue; }
	int adds = 0, updates = 0, removes = 0;
	Mth::Vector lastSphere;
	// Null: every update at once.
	Vyn::CInstanceBvsQueue* queue = nullptr;
};

bool Near(const Mth::Vector& a, const Mth::Vector& b)
{
	for (int i = 0; i < 4; ++i)
		if (std::fabs(a[i] - b[i]) > 1e-4f)
			return false;
	return true;
}

TEST(ModelGeometry, AGeomOverTheModelGeometryPlacesItsInstanceAndKeepsItsBvsEntry)
{
	Rig rig;
	Core::SImageError error;
	std::unique_ptr<Vyn::CXboxMesh> mesh = rig.Load(ModelImage({}), error);
	ASSERT_NE(mesh, nullptr) << error.Describe();
	FakeBvs bvs;
	std::unique_ptr<Vyn::CPlatGeom> geom = Vyn::CPlatGeom::CreateFromModelGeometry(*mesh, nullptr, 0, &bvs);
	ASSERT_NE(geom, nullptr);
	Vyn::CRenderInstance* instance = geom->GetInstance();
	ASSERT_NE(instance, nullptr);
	EXPECT_EQ(geom->GetCopyKind(), Vyn::CGeom::ECopyKind::Instanced);
	EXPECT_EQ(instance->GetMeshes().size(), 2u);
	EXPECT_EQ(instance->GetBoneCount(), 0u);
	EXPECT_EQ(instance->GetLightGroup(), 7u);
	EXPECT_EQ(bvs.adds, 1);
	EXPECT_EQ(instance->GetBvsId(), 5);
	// The header box (-1..1) gives the sphere: centre 0, radius sqrt(3).
	EXPECT_TRUE(Near(geom->GetBoundingSphere(), {0.0f, 0.0f, 0.0f, std::sqrt(3.0f)}));

	geom->SetPosition({4.0f, 0.0f, -2.0f, 0.0f});
	EXPECT_TRUE(Near(geom->GetPosition(), {4.0f, 0.0f, -2.0f, 1.0f}));
	EXPECT_TRUE(Near(geom->GetBoundingSphere(), {4.0f, 0.0f, -2.0f, std::sqrt(3.0f)}));
	EXPECT_EQ(bvs.updates, 1);

	// Two scalings by 2 make 4; the drawn radius follows and the BVS hears of it.
	geom->SetScale({2.0f, 2.0f, 2.0f, 1.0f});
	geom->SetScale({2.0f, 2.0f, 2.0f, 1.0f});
	EXPECT_TRUE(Near(instance->GetWorldMatrix().row[0], {4.0f, 0.0f, 0.0f, 0.0f}));
	EXPECT_TRUE(Near(instance->GetWorldMatrix().row[3], {4.0f, 0.0f, -2.0f, 1.0f}));
	EXPECT_NEAR(bvs.lastSphere.w, 4.0f * std::sqrt(3.0f), 1e-4f);

	// A quarter turn moves x onto -z (row vectors); four bring it back, the translation kept throughout.
	geom->RotateY(1);
	EXPECT_TRUE(Near(geom->GetOrientation().row[0], {0.0f, 0.0f, -4.0f, 0.0f}));
	for (int i = 0; i < 3; ++i)
		geom->RotateY(1);
	EXPECT_TRUE(Near(geom->GetOrientation().row[0], {4.0f, 0.0f, 0.0f, 0.0f}));
	EXPECT_TRUE(Near(geom->GetPosition(), {4.0f, 0.0f, -2.0f, 1.0f}));

	// Switched off it leaves the BVS and the shared meshes are untouched; visibility goes to the instance.
	geom->SetVisibility(0x3);
	geom->SetActive(false);
	EXPECT_FALSE(geom->IsActive());
	EXPECT_EQ(bvs.removes, 1);
	EXPECT_EQ(instance->GetVisibility(), 0x3u);
	for (const VynXenon::sMesh* shared : mesh->GetMeshList())
	{
		EXPECT_NE(shared->flags & VynXenon::kMeshOn, 0u);
		EXPECT_EQ(shared->visibility, 0xFF);
	}
	geom->SetActive(true);
	EXPECT_EQ(bvs.adds, 2);
	geom->Release();
	EXPECT_EQ(geom->GetInstance(), nullptr);
	EXPECT_EQ(bvs.removes, 2);
}

// Shadows come from the meshes' marks; sorting from the materials' techniques as they stand when the instance is
// made: a mesh still marked sorted whose technique lost its sort bits loses the mark and sorts nothing, and a mesh
// whose technique gained them counts although the mark was cleared when it was built.
TEST(ModelGeometry, AnInstanceCountsItsSortedMaterialsAndTakesShadowsFromItsMeshes)
{
	struct SCase
	{
		uint32_t meshFlags[2];
		int techniqueFlags[2]; // -1: the mesh has no material
		uint32_t expected;
		uint32_t sortedCount;
		bool sortedAfter[2];
	};
	const uint32_t shadows = VynXenon::kMeshEffectFlag2;
	const uint32_t sorted = VynXenon::kMeshSorted;
	const uint32_t kept = Vyn::kInstanceShadows | Vyn::kInstancePassMaterials;
	const SCase cases[] = {
	    {{0, 0}, {0, -1}, 0, 0, {false, false}},
	    {{shadows, 0}, {0, 0}, Vyn::kInstanceShadows, 0, {false, false}},
	    {{0, sorted}, {0, 0x100}, Vyn::kInstancePassMaterials, 1, {false, true}},
	    {{sorted, shadows | sorted}, {0x10000, 0x1ff00}, kept, 2, {true, true}},
	    {{sorted, sorted}, {0xFF, -1}, 0, 0, {false, false}},
	    {{0, 0}, {0x800, 0}, Vyn::kInstancePassMaterials, 1, {false, false}},
	};
	for (const SCase& test : cases)
	{
		MaterialFakes::FakeEffect effects[2] = {MaterialFakes::FakeEffect("Lit"), MaterialFakes::FakeEffect("Lit")};
		VynXenon::sMaterial materials[2];
		VynXenon::sMesh meshes[2];
		for (int i = 0; i < 2; ++i)
		{
			meshes[i].flags |= test.meshFlags[i];
			if (test.techniqueFlags[i] < 0)
				continue;
			effects[i].technique.flags = static_cast<uint32_t>(test.techniqueFlags[i]);
			materials[i].effect = &effects[i].effect;
			materials[i].technique = 0;
			meshes[i].material = &materials[i];
		}
		VynXenon::sMesh* list[2] = {&meshes[0], &meshes[1]};
		const Vyn::CRenderInstance instance(list, Vyn::SGeomBox(), Mth::Matrix(), 0, nullptr, 0, nullptr);
		SCOPED_TRACE(testing::Message() << test.techniqueFlags[0] << " " << test.techniqueFlags[1]);
		EXPECT_EQ(instance.GetInstanceFlags() & kept, test.expected);
		EXPECT_EQ(instance.GetSortedMeshCount(), test.sortedCount);
		for (int i = 0; i < 2; ++i)
			EXPECT_EQ((meshes[i].flags & sorted) != 0, test.sortedAfter[i]) << i;
		EXPECT_EQ(instance.GetFlags(), static_cast<uint8_t>(instance.GetInstanceFlags()));
	}
}

TEST(ModelGeometry, AModelCopyOwnsItsMeshesAndGivesTheirBuffersBack)
{
	Rig rig;
	Core::SImageError error;
	std::unique_ptr<Vyn::CXboxMesh> mesh = rig.Load(ModelImage({}), error);
	ASSERT_NE(mesh, nullptr) << error.Describe();
	std::unique_ptr<Vyn::CPlatGeom> geom = Vyn::CPlatGeom::CreateFromModelGeometry(*mesh, nullptr, 0, nullptr);
	ASSERT_NE(geom, nullptr);
	const uint8_t red[4] = {0xFF, 0, 0, 0xFF};
	geom->GetInstance()->SetColour(red);
	geom->GetInstance()->SetFlag(Vyn::kInstanceColour, true);
	const size_t before = rig.made.device.GetLiveResourceCount();

	for (const bool share : {true, false})
	{
		std::unique_ptr<Vyn::CGeom> copy = geom->CloneForModel(share, nullptr, 3);
		ASSERT_NE(copy, nullptr);
		EXPECT_EQ(copy->GetCopyKind(), share ? Vyn::CGeom::ECopyKind::Instanced : Vyn::CGeom::ECopyKind::Unique);
		const Vyn::CRenderInstance* instance = static_cast<Vyn::CPlatGeom&>(*copy).GetInstance();
		ASSERT_NE(instance, nullptr);
		ASSERT_EQ(instance->GetMeshes().size(), 2u);
		EXPECT_NE(instance->GetMeshes()[0], mesh->GetMeshList()[0]);
		EXPECT_NE(instance->GetInstanceFlags() & Vyn::kInstanceOwnsList, 0u);
		EXPECT_NE(instance->GetInstanceFlags() & Vyn::kInstanceColour, 0u);
		EXPECT_EQ(instance->GetColour()[0], 0xFF);
		EXPECT_EQ(instance->GetOption(), 3);
		if (!share)
		{
			EXPECT_GT(rig.made.device.GetLiveResourceCount(), before);
		}
		copy.reset();
		EXPECT_EQ(rig.made.device.GetLiveResourceCount(), before) << share;
	}
	// The shared meshes are still whole.
	for (const VynXenon::sMesh* shared : mesh->GetMeshList())
		EXPECT_TRUE(shared->IsDrawable());
}

TEST(ModelGeometry, MaterialCopiesOfOneInstanceLeaveTheSharedMaterialsAlone)
{
	Rig rig;
	Core::SImageError error;
	std::unique_ptr<Vyn::CXboxMesh> mesh = rig.Load(ModelImage({}), error);
	ASSERT_NE(mesh, nullptr) << error.Describe();
	MaterialFakes::FakeEffect effect{
	    "Lit", "Default", {MaterialFakes::Param("colour", VynXenon::kParamConstantBlock1, 0, 1)}};
	float constants[2][4] = {{1.0f}, {2.0f}};
	for (size_t i = 0; i < 2; ++i)
	{
		VynXenon::sMaterial* material = mesh->GetMeshList()[i]->material;
		ASSERT_NE(material, nullptr);
		material->SetEffect(&effect.effect);
		material->technique = 0;
		material->constantRegisters1 = 1;
		material->constants1 = constants[i];
	}
	const uint32_t colour = Crc::NameChecksum("colour");
	std::unique_ptr<Vyn::CPlatGeom> first = Vyn::CPlatGeom::CreateFromModelGeometry(*mesh, nullptr, 0, nullptr);
	std::unique_ptr<Vyn::CPlatGeom> second = Vyn::CPlatGeom::CreateFromModelGeometry(*mesh, nullptr, 0, nullptr);
	ASSERT_NE(first, nullptr);
	ASSERT_NE(second, nullptr);

	first->MakeMaterialUnique(kMaterialA);
	const float red[4] = {9.0f, 0.0f, 0.0f, 0.0f};
	first->SetMaterialParam(kMaterialA, colour, red);
	float out[4] = {};
	ASSERT_TRUE(first->GetMaterialParam(kMaterialA, colour, out));
	EXPECT_EQ(out[0], 9.0f);
	ASSERT_TRUE(second->GetMaterialParam(kMaterialA, colour, out));
	EXPECT_EQ(out[0], 1.0f);
	EXPECT_EQ(constants[0][0], 1.0f);
	EXPECT_NE(first->GetInstance()->GetMeshMaterial(0), mesh->GetMeshList()[0]->material);
	EXPECT_EQ(first->GetInstance()->GetMeshMaterial(1), mesh->GetMeshList()[1]->material);
	// Over an instance's meshes "all" is a name of its own: no material answers it.
	EXPECT_FALSE(second->GetMaterialParam(Vyn::kAllMaterials, colour, out));

	first->RemoveUniqueMaterial(kMaterialA);
	EXPECT_EQ(first->GetInstance()->GetMeshMaterial(0), mesh->GetMeshList()[0]->material);
	ASSERT_TRUE(first->GetMaterialParam(kMaterialA, colour, out));
	EXPECT_EQ(out[0], 1.0f);
}

// A jointed model: meshes without skinning data riding on bones draw at their bone's matrix times the instance's,
// only for bones below 58 that the instance has.
TEST(ModelGeometry, PerBoneMeshesDrawAtTheirBones)
{
	struct SCase
	{
		uint8_t bone;
		bool drawn;
		float x; // the bone's place: bone i stands at x = i
	};
	const SCase cases[] = {
	    {0, true, 0.0f}, {57, true, 57.0f}, {58, false, 0.0f}, {69, false, 0.0f}, {0xFF, true, 0.0f}};
	std::vector<Mth::Matrix> bones(70);
	for (size_t i = 0; i < bones.size(); ++i)
		bones[i][3] = Mth::Vector(static_cast<float>(i), 0.0f, 0.0f, 1.0f);
	Mth::Matrix place;
	place[3] = Mth::Vector(0.0f, 10.0f, 0.0f, 1.0f);
	VynXenon::sMesh meshes[std::size(cases)];
	VynXenon::sMesh* list[std::size(cases)];
	for (size_t i = 0; i < std::size(cases); ++i)
	{
		meshes[i].bone = cases[i].bone;
		list[i] = &meshes[i];
	}
	const Vyn::CRenderInstance jointed(list, Vyn::SGeomBox(), place, 70, bones.data(), 0, nullptr);
	ASSERT_TRUE(jointed.IsPerBone());
	EXPECT_FALSE(jointed.IsSkinned());
	for (size_t i = 0; i < std::size(cases); ++i)
	{
		SCOPED_TRACE(int{cases[i].bone});
		Mth::Matrix world;
		ASSERT_EQ(jointed.GetMeshWorld(i, world), cases[i].drawn);
		if (cases[i].drawn)
		{
			EXPECT_EQ(world[3].x, cases[i].x);
			EXPECT_EQ(world[3].y, 10.0f);
		}
	}
	// Five bones: a mesh on bone 57 is past them; without bones the meshes all draw at the instance's place.
	const Vyn::CRenderInstance few(list, Vyn::SGeomBox(), place, 5, bones.data(), 0, nullptr);
	Mth::Matrix world;
	EXPECT_FALSE(few.GetMeshWorld(1, world));
	const Vyn::CRenderInstance rigid(list, Vyn::SGeomBox(), place, 0, nullptr, 0, nullptr);
	EXPECT_FALSE(rigid.IsPerBone());
	ASSERT_TRUE(rigid.GetMeshWorld(1, world));
	EXPECT_EQ(world[3].x, 0.0f);
}

// Bone constants fill the front of the vertex block of each distinct material with room for 32 registers.
TEST(ModelGeometry, BoneConstantsFillTheMaterialsWithRoomForThem)
{
	std::vector<float> roomy(40 * 4, -1.0f);
	std::vector<float> tight(31 * 4, -1.0f);
	VynXenon::sMaterial shared;
	shared.constantRegisters1 = 40;
	shared.constants1 = roomy.data();
	VynXenon::sMaterial small;
	small.constantRegisters1 = 31;
	small.constants1 = tight.data();
	VynXenon::sMesh meshes[3];
	meshes[0].material = &shared;
	meshes[1].material = &small;
	meshes[2].material = &shared;
	VynXenon::sMesh* list[3] = {&meshes[0], &meshes[1], &meshes[2]};
	Vyn::CRenderInstance instance(list, Vyn::SGeomBox(), Mth::Matrix(), 0, nullptr, 0, nullptr);
	std::vector<float> constants(Vyn::kBoneConstantRegisters * 4);
	for (size_t i = 0; i < constants.size(); ++i)
		constants[i] = static_cast<float>(i);
	EXPECT_EQ(instance.SetBoneConstants(constants.data()), 1u);
	EXPECT_EQ(std::vector<float>(roomy.begin(), roomy.begin() + 128), constants);
	EXPECT_EQ(roomy[128], -1.0f) << "the registers after the bones are left alone";
	EXPECT_EQ(tight, std::vector<float>(31 * 4, -1.0f));
	EXPECT_EQ(instance.SetBoneConstants(nullptr), 0u);
	shared.constants1 = nullptr;
	small.constants1 = nullptr;
}

// With a queue, an instance's moves reach the BVS once, at the next build; one that was not drawn in the frame
// before is found again through a radius of at least 2.
TEST(ModelGeometry, QueuedBvsUpdatesWaitForTheBuildAndGrowUndrawnInstances)
{
	Vyn::CInstanceBvsQueue queue;
	FakeBvs bvs;
	bvs.queue = &queue;
	VynXenon::sMesh mesh;
	VynXenon::sMesh* list[1] = {&mesh};
	Mth::Matrix place;
	place[3] = Mth::Vector(5.0f, 0.0f, 0.0f, 1.0f);
	{
		Vyn::CRenderInstance instance(list, Vyn::SGeomBox(), place, 0, nullptr, 0, &bvs);
		ASSERT_EQ(bvs.adds, 1);
		for (int i = 0; i < 3; ++i)
			instance.SetTransform(place);
		EXPECT_EQ(bvs.updates, 0);
		EXPECT_EQ(queue.GetCount(), 1u);
		instance.MarkDrawn(4);
		queue.Process(5);
		EXPECT_EQ(bvs.updates, 1);
		EXPECT_EQ(queue.GetCount(), 0u);
		EXPECT_EQ(instance.GetInstanceFlags() & Vyn::kInstanceQueued, 0u);
	}
	EXPECT_EQ(bvs.removes, 1);

	struct Case
	{
		int lastDrawn;
		float radius;
		float scale;
		float expected; // the bounding radius after the update
	};
	const Case cases[] = {
	    {-1, 0.5f, 1.0f, 2.0f}, // never drawn
	    {9, 0.5f, 1.0f, 0.5f},  // drawn in the frame before
	    {10, 0.5f, 1.0f, 0.5f}, // drawn in this frame's build
	    {8, 0.5f, 1.0f, 2.0f},  // drawn two frames ago
	    {8, 1.5f, 2.0f, 1.5f},  // drawn radius 3
	    {8, 1.5f, 1.0f, 2.0f},
	};
	for (const Case& test : cases)
	{
		SCOPED_TRACE(testing::Message() << test.lastDrawn << " " << test.radius << " x" << test.scale);
		Mth::Matrix scaled;
		for (int axis = 0; axis < 3; ++axis)
			scaled[axis][axis] = test.scale;
		Vyn::CRenderInstance instance(list, Vyn::SGeomBox(), scaled, 0, nullptr, 0, &bvs);
		instance.SetBoundingSphere({1.0f, 0.0f, 0.0f, test.radius});
		instance.MarkDrawn(test.lastDrawn);
		bvs.updates = 0;
		queue.Process(10);
		EXPECT_EQ(bvs.updates, 1);
		EXPECT_FLOAT_EQ(instance.GetLocalSphere().w, test.expected);
		EXPECT_FLOAT_EQ(bvs.lastSphere.w, test.expected * test.scale);
	}

	// An instance that goes leaves the queue; one the full queue has no room for updates at once.
	auto gone = std::make_unique<Vyn::CRenderInstance>(list, Vyn::SGeomBox(), place, 0, nullptr, 0, &bvs);
	Vyn::CRenderInstance kept(list, Vyn::SGeomBox(), place, 0, nullptr, 0, &bvs);
	gone->SetTransform(place);
	kept.SetTransform(place);
	gone.reset();
	EXPECT_EQ(queue.GetCount(), 1u);
	bvs.updates = 0;
	kept.MarkDrawn(10);
	queue.Process(11);
	EXPECT_EQ(bvs.updates, 1);
	while (queue.Add(kept))
	{
	}
	Vyn::CRenderInstance late(list, Vyn::SGeomBox(), place, 0, nullptr, 0, &bvs);
	bvs.updates = 0;
	late.SetTransform(place);
	EXPECT_EQ(bvs.updates, 1);
	EXPECT_EQ(queue.GetCount(), Vyn::CInstanceBvsQueue::kCapacity);
}

} // namespace ModelGeometryTests
