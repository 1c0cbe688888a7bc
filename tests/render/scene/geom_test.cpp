// Scene geometries' material operations (parameters and textures set and read by material name over a geometry's
// own meshes or, for a geometry without meshes, over the scene's mesh list) and the texture counts of their
// statistics, the meshes' occlusion queries switched and read through their geometry, and a scene geometry
// refusing to become a model's.
#include <cstdint>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "../platform/material_fakes.h"
#include "../render_test_device.h"
#include "render/platform/occlusion_query.h"
#include "render/platform/tex_dict.h"
#include "render/platform/vertex_format.h"
#include "render/scene/geom.h"
#include "render/scene/render_instance.h"
#include "render/scene/render_tracking.h"
#include "render/scene/scene.h"
#include "render/scene/sector.h"
#include "scene_test_image.h"

namespace GeomTests
{

constexpr uint32_t kMaterialA = 0xA000;
constexpr uint32_t kMaterialB = 0xB000;
constexpr uint32_t kMaterialC = 0xC000;
constexpr uint32_t kFloor = 0xF100;
constexpr uint32_t kBackdrop = 0xBAC0;

// A pixel-texture parameter whose slot the statistics' texture counts leave out.
Vyn::sShaderParam SkippedTextureParam(uint32_t slot)
{
	Vyn::sShaderParam param = MaterialFakes::Param("skipped", VynXenon::kParamPixelTexture, slot, 1);
	param.nameChecksum = Vyn::kStatsSkippedTextureParams[0];
	return param;
}

// A texture with a record, whose size word the statistics sum.
class SizedTexture final : public Vyn::CTexture
{
public:
	SizedTexture(uint32_t textureName, uint32_t bytes)
	{
		SetName(textureName);
		m_record.dataSize = bytes;
	}
	const uint32_t* GetSourcePixels() const override { return nullptr; }
	const uint32_t* GetPixels() const override { return nullptr; }
	uint32_t* GetPixelsForWrite() override { return nullptr; }
	VynXenon::sTexture* GetRecord() override { return &m_record; }

private:
	VynXenon::sTexture m_record;
};

MeshTestImage::SMeshImage Quad(uint32_t material)
{
	MeshTestImage::SMeshImage mesh;
	mesh.material = material;
	mesh.vertexWords = MeshTestImage::NumberedVertices(4);
	mesh.indices = {0, 1, 2, 3};
	return mesh;
}

// The floor draws with materials A and B, the backdrop with C. Every material has the effect below: a colour of
// one register in its first constant block (its own storage here), a texture in pixel slot 0 and a texture left out
// of the statistics in pixel slot 1.
struct GeomFixture
{
	RenderTestSupport::RecordingDevice made;
	VynXenon::CVertexFormats formats{made.device};
	VynXenon::COcclusionQueries queries{made.device};
	VynXenon::CNullMeshLightSets lightSets;
	MaterialFakes::FakeEffects effects;
	struct FixedDuration final : Vyn::IFrameDuration
	{
		uint32_t GetLastFrameMicroseconds() const override { return 16'683; }
	} frameDuration;
	Vyn::SSceneServices services{{made.device, queries, lightSets}, formats, effects, &frameDuration};
	MaterialFakes::FakeEffect effect{"Lit",
	                                 "Default",
	                                 {MaterialFakes::Param("colour", VynXenon::kParamConstantBlock1, 0, 1),
	                                  MaterialFakes::Param("diffuse", VynXenon::kParamPixelTexture, 0, 1),
	                                  SkippedTextureParam(1)}};
	const uint32_t colourParam = Crc::NameChecksum("colour");
	const uint32_t diffuseParam = Crc::NameChecksum("diffuse");
	float constants[3][4] = {};
	std::unique_ptr<Vyn::CXboxScene> scene;

	GeomFixture()
	{
		SceneTestImage::SSceneImageDesc desc;
		desc.materialSection = SceneTestImage::MaterialSection({kMaterialA, kMaterialB, kMaterialC});
		SceneTestImage::SSectorImage floor;
		floor.name = kFloor;
		floor.meshes = {Quad(kMaterialA), Quad(kMaterialB)};
		SceneTestImage::SSectorImage backdrop;
		backdrop.name = kBackdrop;
		backdrop.meshes = {Quad(kMaterialC)};
		desc.sectors = {floor, backdrop};
		Vyn::SSceneParse parse;
		Core::SImageError error;
		scene = Vyn::CXboxScene::Parse(SceneTestImage::WriteSceneImage(desc), parse, services, error);
		EXPECT_NE(scene, nullptr) << error.Describe();
		if (scene == nullptr)
			return;
		const uint32_t names[3] = {kMaterialA, kMaterialB, kMaterialC};
		for (int i = 0; i < 3; ++i)
		{
			VynXenon::sMaterial* material = Material(names[i]);
			material->SetEffect(&effect.effect);
			material->technique = 0;
			material->constantRegisters1 = 1;
			material->constants1 = constants[i];
			constants[i][0] = static_cast<float>(i + 1);
		}
	}

	Vyn::CPlatGeom& Geom(uint32_t sector) const
	{
		return *static_cast<Vyn::CPlatGeom*>(scene->GetSector(sector)->GetGeometry());
	}
	VynXenon::sMaterial* Material(uint32_t name) const
	{
		for (VynXenon::sMesh* mesh : scene->GetMeshList())
			if (mesh->material != nullptr && mesh->material->name == name)
				return mesh->material;
		ADD_FAILURE() << "no material " << name;
		return nullptr;
	}
};

TEST(Geom, MaterialSettersReachTheNamedMaterialsOfTheirMeshes)
{
	struct SCase
	{
		const char* what;
		uint32_t sector; // 0: a geometry of the scene without meshes of its own
		uint32_t key;
		bool a, b, c; // which materials change
	};
	const SCase cases[] = {
	    {"one material of the geometry", kFloor, kMaterialB, false, true, false},
	    {"every material of the geometry", kFloor, Vyn::kAllMaterials, true, true, false},
	    {"a material of another geometry", kFloor, kMaterialC, false, false, false},
	    {"no meshes: the scene's list", 0, kMaterialC, false, false, true},
	    {"no meshes: every material of the scene", 0, Vyn::kAllMaterials, true, true, true},
	};
	for (const SCase& c : cases)
	{
		SCOPED_TRACE(c.what);
		GeomFixture fixture;
		ASSERT_NE(fixture.scene, nullptr);
		Vyn::CPlatGeom empty(*fixture.scene, fixture.services.mesh);
		Vyn::CGeom& geom = c.sector != 0 ? static_cast<Vyn::CGeom&>(fixture.Geom(c.sector)) : empty;
		MaterialFakes::FakeTexture texture(0x7E57, 1);
		const float colour[4] = {9.0f, 8.0f, 7.0f, 6.0f};
		geom.SetMaterialParam(c.key, fixture.colourParam, colour);
		geom.SetMaterialTexture(c.key, fixture.diffuseParam, &texture);

		const bool changes[3] = {c.a, c.b, c.c};
		const uint32_t names[3] = {kMaterialA, kMaterialB, kMaterialC};
		for (int i = 0; i < 3; ++i)
		{
			EXPECT_EQ(fixture.constants[i][0], changes[i] ? 9.0f : static_cast<float>(i + 1)) << i;
			EXPECT_EQ(fixture.Material(names[i])->textures.pixel[0], changes[i] ? &texture : nullptr) << i;
		}
	}
}

TEST(Geom, MaterialGettersAnswerFromTheFirstMatchingMaterial)
{
	GeomFixture fixture;
	ASSERT_NE(fixture.scene, nullptr);
	MaterialFakes::FakeTexture textureA(0xA1, 1);
	MaterialFakes::FakeTexture textureB(0xB1, 2);
	fixture.Material(kMaterialA)->textures.pixel[0] = &textureA;
	fixture.Material(kMaterialB)->textures.pixel[0] = &textureB;
	Vyn::CPlatGeom empty(*fixture.scene, fixture.services.mesh);
	const uint32_t missingParam = Crc::NameChecksum("missing");

	struct SCase
	{
		const char* what;
		uint32_t sector;
		uint32_t key;
		uint32_t parameter;
		bool found;
		float value;       // GetMaterialParam's first float when found
		bool textureFound; // GetMaterialTexture with the diffuse parameter
		Vyn::CTexture* texture;
	};
	const SCase cases[] = {
	    {"a material by name", kFloor, kMaterialB, fixture.colourParam, true, 2.0f, true, &textureB},
	    // Over its own meshes "all" is not a name for the parameter getter, but is for the texture getter.
	    {"all over own meshes", kFloor, Vyn::kAllMaterials, fixture.colourParam, false, 0.0f, true, &textureA},
	    {"all over the scene's list", 0, Vyn::kAllMaterials, fixture.colourParam, true, 1.0f, true, &textureA},
	    {"a material of another geometry", kFloor, kMaterialC, fixture.colourParam, false, 0.0f, false, nullptr},
	    {"a parameter the material lacks", kFloor, kMaterialA, missingParam, false, 0.0f, true, &textureA},
	};
	for (const SCase& c : cases)
	{
		SCOPED_TRACE(c.what);
		const Vyn::CGeom& geom = c.sector != 0 ? static_cast<const Vyn::CGeom&>(fixture.Geom(c.sector)) : empty;
		float out[4] = {};
		EXPECT_EQ(geom.GetMaterialParam(c.key, c.parameter, out), c.found);
		EXPECT_EQ(out[0], c.value);
		Vyn::CTexture* texture = nullptr;
		EXPECT_EQ(geom.GetMaterialTexture(c.key, fixture.diffuseParam, &texture), c.textureFound);
		EXPECT_EQ(texture, c.texture);
	}
	// A span too short for the parameter's register is refused, nothing written.
	float shortOut[2] = {};
	EXPECT_FALSE(fixture.Geom(kFloor).GetMaterialParam(kMaterialA, fixture.colourParam, shortOut));
	EXPECT_EQ(shortOut[0], 0.0f);
}

TEST(Geom, StatsCountEachTextureOnceAndTheListedOnesApart)
{
	GeomFixture fixture;
	ASSERT_NE(fixture.scene, nullptr);
	SizedTexture listed(Vyn::kStatsListedTextures[3], 100);
	SizedTexture skipped(0x5C1F, 1000);
	SizedTexture extra(0xE7, 7);
	SizedTexture plain(0x91A1, 30);
	VynXenon::sMaterial& a = *fixture.Material(kMaterialA);
	VynXenon::sMaterial& b = *fixture.Material(kMaterialB);
	a.textures.pixel[0] = &listed;
	a.textures.pixel[1] = &skipped; // the skipped parameter's slot
	a.textures.extra[2] = &extra;
	b.textures.pixel[0] = &listed; // met twice, counted once
	b.textures.pixel[5] = &plain;

	struct SCase
	{
		const char* what;
		uint32_t flags;
		int meshIndex;
		uint32_t textures, bytes, listedTextures, listedBytes;
		const char* effectName;
	};
	const SCase cases[] = {
	    {"every mesh", Vyn::kGeomStatsTextures, -1, 3, 137, 1, 100, nullptr},
	    {"one mesh", Vyn::kGeomStatsTextures, 1, 2, 130, 1, 100, "Lit"},
	    {"an index past the meshes wraps", Vyn::kGeomStatsTextures, 3, 2, 130, 1, 100, "Lit"},
	    {"textures not asked for", 0, -1, 0, 0, 0, 0, nullptr},
	};
	for (const SCase& c : cases)
	{
		SCOPED_TRACE(c.what);
		Vyn::SGeomStats stats;
		fixture.Geom(kFloor).GetStats(stats, c.flags, c.meshIndex);
		EXPECT_EQ(stats.meshes, 2u);
		EXPECT_EQ(stats.frameMicroseconds, 16'683u); // the frame controller's last frame
		EXPECT_EQ(stats.textures, c.textures);
		EXPECT_EQ(stats.textureBytes, c.bytes);
		EXPECT_EQ(stats.listedTextures, c.listedTextures);
		EXPECT_EQ(stats.listedBytes, c.listedBytes);
		if (c.effectName == nullptr)
		{
			EXPECT_EQ(stats.effectName, nullptr);
			EXPECT_EQ(stats.techniqueName, nullptr);
		}
		else
		{
			EXPECT_STREQ(stats.effectName, c.effectName);
			EXPECT_STREQ(stats.techniqueName, "Default");
		}
	}
}

TEST(Geom, VisibilityQueriesOfOneMeshOrAllAreSwitchedAndRead)
{
	GeomFixture fixture;
	ASSERT_NE(fixture.scene, nullptr);
	Vyn::CPlatGeom& geom = fixture.Geom(kFloor);
	const auto meshes = geom.GetMeshes();
	ASSERT_EQ(meshes.size(), 2u);

	geom.EnableVisibilityQuery(true, 3); // mesh 1 of two
	EXPECT_EQ(meshes[0]->queryState, VynXenon::kQueryOff);
	EXPECT_EQ(meshes[1]->queryState, VynXenon::kQueryWanted);

	// Mesh 1's query sees 40 pixels.
	ASSERT_TRUE(meshes[1]->AllocateQuerySlots(fixture.queries));
	ASSERT_TRUE(fixture.queries.Begin(meshes[1]->querySlotA));
	const auto created = fixture.made.device.GetEvents(Host::DeviceCall::CreateQuery);
	ASSERT_EQ(created.size(), 1u);
	fixture.made.device.SetQueryResult({created[0].words[0]}, 40);
	fixture.queries.End(meshes[1]->querySlotA);
	fixture.made.device.Present();
	fixture.queries.Collect(meshes[1]->querySlotA);

	// Every mesh counted has its query switched on again.
	EXPECT_EQ(geom.GetVisiblePixels(-1), 40);
	EXPECT_EQ(meshes[0]->queryState, VynXenon::kQueryWanted);
	EXPECT_EQ(geom.GetVisiblePixels(0), 0);
	meshes[1]->EnableQuery(false);
	EXPECT_EQ(geom.GetVisiblePixels(1), 0);
	EXPECT_EQ(meshes[1]->queryState, VynXenon::kQueryWanted);

	geom.EnableVisibilityQuery(false, -1);
	for (const VynXenon::sMesh* mesh : meshes)
		EXPECT_EQ(mesh->queryState, VynXenon::kQueryOff);
}

// Render tracking of a geometry: a material switches only its own mesh (at its index among the geometry's
// materials), one the geometry does not use leaves it alone and answers false, none switches every mesh; counts add.
TEST(Geom, RenderTrackingSwitchesTheMeshesOfAMaterialOrAll)
{
	using Op = Vyn::ERenderTrackingOp;
	struct SCase
	{
		uint32_t material;
		bool answer;
		uint8_t first, second; // the meshes' query states after Enable
	};
	const SCase cases[] = {
	    {kMaterialB, true, VynXenon::kQueryOff, VynXenon::kQueryWanted},
	    {kMaterialA, true, VynXenon::kQueryWanted, VynXenon::kQueryOff},
	    {kMaterialC, false, VynXenon::kQueryOff, VynXenon::kQueryOff},
	    {0, true, VynXenon::kQueryWanted, VynXenon::kQueryWanted},
	};
	for (const SCase& c : cases)
	{
		SCOPED_TRACE(c.material);
		GeomFixture fixture;
		ASSERT_NE(fixture.scene, nullptr);
		Vyn::CPlatGeom& geom = fixture.Geom(kFloor);
		const auto meshes = geom.GetMeshes();
		ASSERT_EQ(meshes.size(), 2u);
		int count = 0;
		EXPECT_EQ(Vyn::TrackGeom(geom, c.material, Op::Enable, count), c.answer);
		EXPECT_EQ(meshes[0]->queryState, c.first);
		EXPECT_EQ(meshes[1]->queryState, c.second);
		EXPECT_EQ(Vyn::TrackGeom(geom, c.material, Op::Count, count), c.answer);
		EXPECT_EQ(count, 0) << "nothing drawn, nothing counted";
		EXPECT_EQ(Vyn::TrackGeom(geom, c.material, Op::Disable, count), c.answer);
		EXPECT_EQ(meshes[0]->queryState, VynXenon::kQueryOff);
		EXPECT_EQ(meshes[1]->queryState, VynXenon::kQueryOff);
	}
}

// A level object draws a copy of its sector's scene geometry: the copy owns copies of the sector's meshes, drawn
// through a render instance of its own, and going it leaves the sector's meshes and buffers as they were. The scene
// geometry is never taken over by a model geometry.
TEST(Geom, ASceneGeometryIsCopiedForAModelAndKeepsItsMeshes)
{
	GeomFixture fixture;
	ASSERT_NE(fixture.scene, nullptr);
	Vyn::CPlatGeom& geom = fixture.Geom(kFloor);
	const size_t before = fixture.made.device.GetLiveResourceCount();
	{
		std::unique_ptr<Vyn::CGeom> copy = geom.CloneForModel(false, nullptr, 0);
		ASSERT_NE(copy, nullptr);
		EXPECT_EQ(copy->GetCopyKind(), Vyn::CGeom::ECopyKind::Unique);
		const Vyn::CRenderInstance* instance = static_cast<Vyn::CPlatGeom&>(*copy).GetInstance();
		ASSERT_NE(instance, nullptr);
		ASSERT_EQ(instance->GetMeshes().size(), 2u);
		EXPECT_NE(instance->GetMeshes()[0], geom.GetMeshes()[0]);
		EXPECT_EQ(instance->GetBoneCount(), 1u);
		EXPECT_GT(fixture.made.device.GetLiveResourceCount(), before) << "the copy's own buffers";
	}
	EXPECT_EQ(fixture.made.device.GetLiveResourceCount(), before);
	EXPECT_FALSE(geom.InitFromModelGeometry(nullptr, nullptr, 0));
	EXPECT_EQ(geom.GetCopyKind(), Vyn::CGeom::ECopyKind::None);
	EXPECT_EQ(geom.GetInstance(), nullptr);
	EXPECT_EQ(geom.GetMeshes().size(), 2u);
}

// A copy made with a texture dictionary draws copies of its materials whose slots take the dictionary's texture of
// the slot's name (a name the dictionary lacks keeps the material's own); the sector's materials keep theirs. Once
// the dictionary is deleted the copy draws its materials' own textures again.
TEST(Geom, ACopyMadeWithADictionaryTakesItsTexturesByName)
{
	GeomFixture fixture;
	ASSERT_NE(fixture.scene, nullptr);
	constexpr uint32_t kShirt = 0x5417;
	constexpr uint32_t kSleeve = 0x51EE;
	const uint32_t namesA[2] = {kShirt, 0};
	const uint32_t namesB[1] = {kSleeve};
	MaterialFakes::FakeTexture ownA(kShirt, 1);
	MaterialFakes::FakeTexture ownB(kSleeve, 2);
	VynXenon::sMaterial* materialA = fixture.Material(kMaterialA);
	VynXenon::sMaterial* materialB = fixture.Material(kMaterialB);
	materialA->pixelTextureCount = 2;
	materialA->pixelTextureNames = namesA;
	materialA->textures.pixel[0] = &ownA;
	materialB->pixelTextureCount = 1;
	materialB->pixelTextureNames = namesB;
	materialB->textures.pixel[0] = &ownB;

	auto dictionary = std::make_unique<Vyn::CTexDict>(0xD1C7);
	Vyn::CTexture* shirt = dictionary->AddTexture(std::make_unique<MaterialFakes::FakeTexture>(kShirt, 3));
	std::unique_ptr<Vyn::CGeom> copy = fixture.Geom(kFloor).CloneForModel(true, nullptr, 0, dictionary.get());
	ASSERT_NE(copy, nullptr);
	const Vyn::CRenderInstance* instance = static_cast<Vyn::CPlatGeom&>(*copy).GetInstance();
	ASSERT_NE(instance, nullptr);
	ASSERT_EQ(instance->GetMeshes().size(), 2u);
	const auto drawnTexture = [instance](uint32_t material) -> const Vyn::CTexture*
	{
		for (size_t i = 0; i < instance->GetMeshes().size(); ++i)
			if (instance->GetMeshMaterial(i)->name == material)
				return instance->GetMeshMaterial(i)->textures.pixel[0];
		return nullptr;
	};
	EXPECT_EQ(drawnTexture(kMaterialA), shirt);
	EXPECT_EQ(drawnTexture(kMaterialB), &ownB) << "the dictionary has no sleeve";
	EXPECT_EQ(materialA->textures.pixel[0], &ownA) << "the sector's material keeps its texture";

	dictionary.reset();
	EXPECT_EQ(drawnTexture(kMaterialA), &ownA);
	EXPECT_EQ(drawnTexture(kMaterialB), &ownB);
}

} // namespace GeomTests
