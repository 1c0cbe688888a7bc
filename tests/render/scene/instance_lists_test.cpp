// Render instances found by a viewport's query, listed and drawn on the recording device: a model's shown geoms
// draw their meshes, a hidden geom, an instance the viewport does not see and an object that is not a render
// instance draw nothing, and what was listed still draws safely once the model (and its instances' material
// copies) is gone before the lists are drawn.
#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "../platform/material_fakes.h"
#include "../render_test_device.h"
#include "core/crc.h"
#include "core/linear_buffer.h"
#include "core/mem_no_alloc.h"
#include "gel/scripting/values/struct.h"
#include "render/core/shadow_settings.h"
#include "render/platform/bvs_query.h"
#include "render/platform/light_batches.h"
#include "render/platform/light_sets.h"
#include "render/platform/material_bind.h"
#include "render/platform/occlusion_query.h"
#include "render/platform/vertex_format.h"
#include "render/scene/geom.h"
#include "render/scene/instance_lists.h"
#include "render/scene/model.h"
#include "render/scene/model_geometry.h"
#include "render/scene/null_services.h"
#include "render/scene/render_instance.h"
#include "render/scene/scene.h"
#include "render/scene/sector.h"
#include "render_rig.h"
#include "scene_test_image.h"

namespace InstanceListsTests
{

constexpr uint32_t kMaterial = 0xA000;
constexpr uint32_t kHead = 0x1111;
constexpr uint32_t kBody = 0x2222;
constexpr uint32_t kLegs = 0x3333;

// A model geometry over the meshes of one sector of a test scene.
class SectorGeometry final : public Vyn::CModelGeometry
{
public:
	SectorGeometry(Vyn::CXboxScene& scene, Vyn::CPlatGeom& sector) : m_scene(scene), m_sector(sector) {}
	Vyn::CXboxScene* GetScene() const override { return &m_scene; }
	std::span<VynXenon::sMesh* const> GetMeshList() const override { return m_sector.GetMeshes(); }

private:
	Vyn::CXboxScene& m_scene;
	Vyn::CPlatGeom& m_sector;
};

// Asset i is the geometry of sector i.
struct Assets final : Vyn::IModelAssets
{
	Vyn::CModelGeometry* GetModelGeometry(uint32_t name, Ass::CAssetHandle&) override
	{
		return name < geometries.size() ? geometries[name].get() : nullptr;
	}
	void* GetResource(uint32_t, Ass::CAssetHandle&) override { return nullptr; }
	Vyn::CTexture* GetTexture(uint32_t, Ass::CAssetHandle&) override { return nullptr; }
	std::vector<std::unique_ptr<SectorGeometry>> geometries;
};

// Draws what is listed at once, as the node lists' draw half would.
struct DrawingSink final : Vyn::ISceneMeshSink
{
	bool AddMesh(Vyn::IListMesh& mesh, Vyn::IListMaterial& material) override
	{
		mesh.Draw(material, 0);
		return true;
	}
};

// Keeps what is listed to draw it later, as the node lists do one frame on, with the copies in frame memory of its
// own.
struct HoldingSink final : Vyn::ISceneMeshSink
{
	void* AllocListed(uint32_t bytes) override { return memory.Alloc(bytes); }
	bool AddMesh(Vyn::IListMesh& mesh, Vyn::IListMaterial& material) override
	{
		held.emplace_back(&mesh, &material);
		return true;
	}
	void DrawAll()
	{
		for (auto& [mesh, material] : held)
			mesh->Draw(*material, 0);
	}
	std::vector<std::pair<Vyn::IListMesh*, Vyn::IListMaterial*>> held;
	Mem::CLinearBuffer memory{64 * 1024, 1, 0, "listed copies"};
};

struct LightFrames final : Vyn::ILightFrameCount
{
	uint32_t GetLightFrameCount() const override { return 1; }
};

struct Fixture : RenderTestSupport::MadeDevice, TestSupport::EffectPassRig
{
	Fixture() : EffectPassRig(made.device, TestSupport::Df24Caps(64, 48)), binder(passes, pool)
	{
		EXPECT_TRUE(lightManager.Init({.maxGroups = 4, .maxLights = 8, .lightSets = 64}));
		core.CreateEngineTargets();
		core.SetDeviceStateDefaults();
		made.device.BeginScene();
		const uint8_t blob[] = {1, 2, 3, 4};
		made.device.SetVertexShader(made.device.CreateVertexShader(blob));
		made.device.SetPixelShader(made.device.CreatePixelShader(blob));

		SceneTestImage::SSceneImageDesc desc;
		desc.materialSection = SceneTestImage::MaterialSection({kMaterial});
		for (uint32_t name : {0x5EC1u, 0x5EC2u, 0x5EC3u})
		{
			SceneTestImage::SSectorImage sector;
			sector.name = name;
			MeshTestImage::SMeshImage quad;
			quad.material = kMaterial;
			quad.vertexWords = MeshTestImage::NumberedVertices(4);
			quad.indices = {0, 1, 2, 3};
			sector.meshes = {quad};
			desc.sectors.push_back(sector);
		}
		Core::SImageError error;
		scene = Vyn::CXboxScene::Parse(SceneTestImage::WriteSceneImage(desc), {}, services, error);
		EXPECT_NE(scene, nullptr) << error.Describe();
		if (scene == nullptr)
			return;
		for (uint32_t name : {0x5EC1u, 0x5EC2u, 0x5EC3u})
			assets.geometries.push_back(std::make_unique<SectorGeometry>(
			    *scene, static_cast<Vyn::CPlatGeom&>(*scene->GetSector(name)->GetGeometry())));
	}
	~Fixture()
	{
		made.device.EndScene();
		EXPECT_TRUE(made.messages.lines.empty()) << made.messages.lines.front();
	}

	// A model of three one-mesh geoms (head, body, legs) placed by Render.
	std::unique_ptr<Vyn::CXboxModel> MakeModel()
	{
		auto model = std::make_unique<Vyn::CXboxModel>(modelServices);
		const uint32_t names[3] = {kHead, kBody, kLegs};
		for (uint32_t i = 0; i < 3; ++i)
			EXPECT_NE(model->AddGeomFromFile(i, names[i], 0, false), nullptr);
		return model;
	}
	// The list a query would hand over: every geom's instance of the model, as the BVS links its results.
	std::vector<Vyn::sBvsListEntry> Found(Vyn::CModel& model)
	{
		std::vector<Vyn::sBvsListEntry> entries;
		for (int i = 0; i < model.GetNumGeoms(); ++i)
		{
			auto* geom = static_cast<Vyn::CPlatGeom*>(model.GetGeomByIndex(i));
			entries.push_back({static_cast<Vyn::IBvsInstance*>(geom->GetInstance()), nullptr});
		}
		for (size_t i = 1; i < entries.size(); ++i)
			entries[i - 1].next = &entries[i];
		return entries;
	}
	size_t Drawn()
	{
		const size_t count = made.device.GetEvents(Host::DeviceCall::DrawIndexed).size();
		made.device.ClearEvents();
		return count;
	}

	VynXenon::CTextureSetPool pool;
	Vyn::CMaterialBinder binder;
	VynXenon::CVertexFormats formats{made.device};
	VynXenon::COcclusionQueries queries{made.device};
	LightFrames lightFrames;
	Vyn::CLightManager lightManager{lightFrames};
	Vyn::CManagerLightSets lightSets{lightManager};
	VynXenon::CBuiltinShaders builtins{{.effects = noEffects, .passes = passes, .formats = formats}};
	VynXenon::CMeshDraw draw{{.core = core, .binder = binder, .builtins = builtins, .queries = queries}};
	MaterialFakes::FakeEffects effects;
	Vyn::SSceneServices services{{made.device, queries, lightSets}, formats, effects};
	std::unique_ptr<Vyn::CXboxScene> scene;

	Vyn::CModelGeoms geoms;
	Assets assets;
	Vyn::CModelGeometryInfo info;
	Vyn::CNullModelLightsTable lights;
	Vyn::CDictTextureReplacer textures;
	Vyn::CNullModelCollRefs collision;
	Vyn::SModelServices modelServices{geoms, assets, info, lights, textures, collision};
	Vyn::CInstanceLists lists{{core, binder, draw}};
};

TEST(InstanceLists, OnlyTheShownGeomsThatTheViewportSeesAreDrawn)
{
	Fixture f;
	ASSERT_NE(f.scene, nullptr);
	auto model = f.MakeModel();
	auto found = f.Found(*model);
	ASSERT_EQ(found.size(), 3u);
	Mth::Matrix world;
	world[3] = {5.0f, 6.0f, 7.0f, 1.0f};
	DrawingSink sink;
	f.Drawn();

	model->Render(world, false, nullptr, nullptr);
	EXPECT_EQ(f.lists.ListInto(sink, 0x3d, found.data()), 3u);
	EXPECT_EQ(f.Drawn(), 3u);

	// The hidden geom's instance is off: even in a list made before it was hidden it draws nothing.
	EXPECT_TRUE(model->HideGeom(kBody, true));
	model->Render(world, false, nullptr, nullptr);
	EXPECT_EQ(f.lists.ListInto(sink, 0x3d, found.data()), 2u);
	EXPECT_EQ(f.Drawn(), 2u);
	model->HideGeom(kBody, false);
	model->Render(world, false, nullptr, nullptr);

	// An instance the viewport does not see, and one whose mesh it does not see.
	auto* head = static_cast<Vyn::CPlatGeom*>(model->GetGeomByIndex(0));
	head->GetInstance()->SetVisibility(0x2);
	static_cast<Vyn::CPlatGeom*>(model->GetGeomByIndex(1))->GetInstance()->GetMeshes()[0]->visibility = 0x2;
	EXPECT_EQ(f.lists.ListInto(sink, 0x1, found.data()), 1u);
	EXPECT_EQ(f.Drawn(), 1u);

	// Nothing found, nothing drawn.
	EXPECT_EQ(f.lists.ListInto(sink, 0x3d, nullptr), 0u);
	EXPECT_EQ(f.Drawn(), 0u);

	// The view's drawing goes through the scene drawing helpers: with their instance-list switch off the found
	// instances are not drawn.
	f.lists.Switches().instanceList = false;
	EXPECT_EQ(f.lists.ListInto(sink, 0x3d, found.data()), 0u);
	EXPECT_EQ(f.Drawn(), 0u);
}

// A shadow map's lists take only the instances that cast shadows, of the kinds the shadow-rendering flags name: the
// model's rigid geoms are "other" casters, never skinned ones.
TEST(InstanceLists, AShadowMapListsOnlyTheCastersOfItsKinds)
{
	Fixture f;
	ASSERT_NE(f.scene, nullptr);
	auto model = f.MakeModel();
	auto found = f.Found(*model);
	ASSERT_EQ(found.size(), 3u);
	model->Render(Mth::Matrix(), false, nullptr, nullptr);
	// The head and the legs cast shadows, the body does not.
	for (int i : {0, 2})
		static_cast<Vyn::CPlatGeom*>(model->GetGeomByIndex(i))->GetInstance()->SetFlag(Vyn::kInstanceShadows, true);
	DrawingSink sink;
	f.Drawn();
	const struct
	{
		const char* what;
		uint32_t casterKinds;
		uint32_t listed;
	} cases[] = {
	    {"not a shadow map: every instance", 0, 3},
	    {"rigid casters", Vyn::kShadowFlagNonSkin, 2},
	    {"skinned casters only", Vyn::kShadowFlagSkin, 0},
	    {"the environment only", Vyn::kShadowFlagEnv, 0},
	    {"every kind", Vyn::kShadowFlagSkin | Vyn::kShadowFlagNonSkin | Vyn::kShadowFlagEnv, 2},
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.what);
		EXPECT_EQ(f.lists.ListInto(sink, 0x3d, found.data(), c.casterKinds), c.listed);
		EXPECT_EQ(f.Drawn(), c.listed);
	}
}

// A model's outline marks the listed copies of its meshes with colour slot 0 (the node lists then draw them in their
// outline list too); a shadow map lists them without it, and a model without an outline lists none.
TEST(InstanceLists, AnOutlinedModelsMeshesCarryTheirOutlineSlot)
{
	Fixture f;
	ASSERT_NE(f.scene, nullptr);
	auto model = f.MakeModel();
	auto found = f.Found(*model);
	ASSERT_EQ(found.size(), 3u);
	model->Render(Mth::Matrix(), false, nullptr, nullptr);
	for (int i = 0; i < 3; ++i)
		static_cast<Vyn::CPlatGeom*>(model->GetGeomByIndex(i))->GetInstance()->SetFlag(Vyn::kInstanceShadows, true);
	const struct
	{
		const char* what;
		bool outline;
		uint32_t casterKinds;
		uint8_t slot;
	} cases[] = {
	    {"outlined", true, 0, 0},
	    {"outlined, in a shadow map", true, Vyn::kShadowFlagNonSkin, Vyn::kNoOutline},
	    {"not outlined", false, 0, Vyn::kNoOutline},
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.what);
		model->SetOutlineFlag(c.outline);
		HoldingSink sink;
		EXPECT_EQ(f.lists.ListInto(sink, 0x3d, found.data(), c.casterKinds), 3u);
		for (const auto& [mesh, material] : sink.held)
			EXPECT_EQ(mesh->GetOutlineColour(), c.slot);
	}
}

// A model that stirs water (its flag bit 4, from the model component's "RippleCreator") gives its instances flag
// 0x8000: in a view their listed meshes are ripple creators, which the node lists put in the ripple map's disturber
// list (8), each with a fresh ripple record, the instance's position and, as its value, the model's speed (how
// strongly it stirs the water). A shadow map's casters and a model that does not stir water have neither.
TEST(InstanceLists, AWaterStirringModelsMeshesDisturbTheRippleMapWithFreshRecords)
{
	Fixture f;
	ASSERT_NE(f.scene, nullptr);
	auto model = f.MakeModel();
	auto found = f.Found(*model);
	Mth::Matrix placed;
	placed.GetPos() = Mth::Vector(3.0f, 4.0f, 5.0f, 1.0f);
	model->SetVelocity({0.0f, 0.0f, 1.5f, 0.0f}, 1.5f);
	model->Render(placed, false, nullptr, nullptr);
	struct RippleSink final : Vyn::ISceneMeshSink
	{
		void* AllocListed(uint32_t bytes) override { return memory.Alloc(bytes); }
		bool AddMesh(Vyn::IListMesh& mesh, Vyn::IListMaterial&) override
		{
			listed.push_back({mesh.GetFlags(), false, {}, {}});
			return true;
		}
		bool AddInstanceMesh(Vyn::IListMesh& mesh, Vyn::IListMaterial&, const Vyn::SEntryRipple* ripple) override
		{
			listed.push_back({mesh.GetFlags(), ripple != nullptr, ripple != nullptr ? *ripple : Vyn::SEntryRipple{},
			                  ripple != nullptr && ripple->record != nullptr ? *ripple->record : Vyn::SRippleRecord{}});
			return true;
		}
		struct Listed
		{
			uint32_t flags;
			bool hasRipple;
			Vyn::SEntryRipple ripple;
			Vyn::SRippleRecord record;
		};
		std::vector<Listed> listed;
		Mem::CLinearBuffer memory{64 * 1024, 1, 0, "listed copies"};
	};
	for (int i = 0; i < 3; ++i)
		static_cast<Vyn::CPlatGeom*>(model->GetGeomByIndex(i))->GetInstance()->SetFlag(Vyn::kInstanceShadows, true);
	const struct
	{
		const char* what;
		bool stirs;
		uint32_t casterKinds;
		bool disturbs;
	} cases[] = {
	    {"stirs water", true, 0, true},
	    {"stirs water, in a shadow map", true, Vyn::kShadowFlagNonSkin, false},
	    {"does not stir water", false, 0, false},
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.what);
		model->SetWaterInteraction(c.stirs);
		EXPECT_EQ(model->HasWaterInteraction(), c.stirs);
		EXPECT_EQ(
		    (static_cast<Vyn::CPlatGeom*>(model->GetGeomByIndex(1))->GetInstance()->GetInstanceFlags() & 0x8000) != 0,
		    c.stirs);
		RippleSink sink;
		EXPECT_EQ(f.lists.ListInto(sink, 0x3d, found.data(), c.casterKinds), 3u);
		ASSERT_EQ(sink.listed.size(), 3u);
		for (const RippleSink::Listed& listed : sink.listed)
		{
			EXPECT_EQ((listed.flags & VynXenon::kMeshKindA) != 0, c.disturbs);
			ASSERT_EQ(listed.hasRipple, c.disturbs);
			if (!c.disturbs)
				continue;
			ASSERT_NE(listed.ripple.record, nullptr);
			EXPECT_EQ(listed.record.value, 0u) << "fresh";
			EXPECT_EQ(listed.record.frameNumber, 0u);
			EXPECT_EQ(listed.ripple.position[0], 3.0f);
			EXPECT_EQ(listed.ripple.position[1], 4.0f);
			EXPECT_EQ(listed.ripple.position[2], 5.0f);
			EXPECT_EQ(listed.ripple.value, 1.5f) << "the model's speed";
		}
	}
	f.Drawn();
}

// A view that lists an instance's meshes records the presented-frame count on it, which the model answers as its
// last drawn frame; an instance the view does not see and a shadow map's casters record nothing.
TEST(InstanceLists, ListedInstancesRecordTheFrameTheyAreDrawnIn)
{
	Fixture f;
	ASSERT_NE(f.scene, nullptr);
	struct Presents final : Vyn::IPresentCount
	{
		uint64_t count = 0;
		uint64_t GetPresentCount() override { return count; }
	} presents;
	Vyn::CInstanceLists lists{{.core = f.core, .binder = f.binder, .draw = f.draw, .presents = &presents}};
	auto model = f.MakeModel();
	auto found = f.Found(*model);
	model->Render(Mth::Matrix(), false, nullptr, nullptr);
	DrawingSink sink;
	EXPECT_EQ(model->GetLastRenderFrame(), -1) << "never listed";

	presents.count = 40;
	auto instance = [&model](int i) { return static_cast<Vyn::CPlatGeom*>(model->GetGeomByIndex(i))->GetInstance(); };
	instance(0)->SetFlag(Vyn::kInstanceShadows, true);
	lists.ListInto(sink, 0x3d, found.data(), Vyn::kShadowFlagNonSkin);
	EXPECT_EQ(model->GetLastRenderFrame(), -1) << "a shadow map is not a view";
	for (int i = 0; i < 3; ++i)
		instance(i)->SetVisibility(0x40);
	lists.ListInto(sink, 0x3d, found.data());
	EXPECT_EQ(model->GetLastRenderFrame(), -1) << "a view that sees none of its instances";
	for (int i = 0; i < 3; ++i)
		instance(i)->SetVisibility(0xffffffffu);
	lists.ListInto(sink, 0x3d, found.data());
	EXPECT_EQ(model->GetLastRenderFrame(), 40);

	presents.count = 41;
	instance(0)->SetVisibility(0x40);
	instance(2)->SetVisibility(0x40);
	lists.ListInto(sink, 0x3d, found.data());
	EXPECT_EQ(model->GetLastRenderFrame(), 41) << "one geom seen is the model seen";
	EXPECT_EQ(instance(0)->GetLastRenderFrame(), 40);
	f.Drawn();
}

// The node lists draw a frame while the next is built: a model destroyed between the two leaves the listed copies
// (mesh, material copy with its constants, matrix) drawable, and nothing of the freed instances is read (the ASan
// build checks this). The copies are made in the sink's frame memory: listing allocates nothing from the heap.
TEST(InstanceLists, AModelDestroyedAfterListingLeavesTheListedCopiesDrawable)
{
	Fixture f;
	ASSERT_NE(f.scene, nullptr);
	auto model = f.MakeModel();
	auto found = f.Found(*model);
	for (int i = 0; i < 3; ++i)
		static_cast<Vyn::CPlatGeom*>(model->GetGeomByIndex(i))->GetInstance()->MakeMaterialUnique(kMaterial);
	model->Render(Mth::Matrix(), false, nullptr, nullptr);
	HoldingSink sink;
	sink.held.reserve(3);
	const uint64_t before = Mem::ThreadAllocationCount();
	ASSERT_EQ(f.lists.ListInto(sink, 0x3d, found.data()), 3u);
	EXPECT_EQ(Mem::ThreadAllocationCount() - before, 0u);
	f.Drawn();

	model.reset();
	found.clear();
	sink.DrawAll();
	EXPECT_EQ(f.Drawn(), 3u);
}

// Two models of one geometry share its meshes; each instance is lit by sets of its own, gathered where it stands: one
// next to a red light, the other next to a blue one far away.
TEST(InstanceLists, InstancesSharingMeshesAreLitWhereEachStands)
{
	Fixture f;
	ASSERT_NE(f.scene, nullptr);
	for (uint32_t id : {1u, 2u})
	{
		Script::CStruct node;
		node.AddChecksum(Crc::NameChecksum("type"), Crc::NameChecksum("Point"));
		node.AddVector(0x75de1f8bu, id == 1 ? 1.0f : 0.0f, 0.0f, id == 2 ? 1.0f : 0.0f);
		node.AddFloat(Crc::NameChecksum("attenend"), 10.0f);
		ASSERT_NE(f.lightManager.CreateLight(node, {id, true, {id == 1 ? 0.0f : 100.0f, 0.0f, 0.0f}}), nullptr);
	}
	Vyn::CLightBatches batches{f.lightManager};
	Vyn::CInstanceLists lists{{f.core, f.binder, f.draw, &batches}};
	auto near = f.MakeModel();
	auto far = f.MakeModel();
	Mth::Matrix there;
	there[3] = {100.0f, 0.0f, 0.0f, 1.0f};
	near->Render(Mth::Matrix(), false, nullptr, nullptr);
	far->Render(there, false, nullptr, nullptr);
	auto nearFound = f.Found(*near);
	auto farFound = f.Found(*far);
	HoldingSink sink;
	lists.ListInto(sink, 0x3d, nearFound.data());
	lists.ListInto(sink, 0x3d, farFound.data());
	batches.FlushLighting();

	const auto setOf = [](Vyn::CModel& model)
	{ return static_cast<Vyn::CPlatGeom*>(model.GetGeomByIndex(0))->GetInstance()->GetLightSet(0); };
	Vyn::SLightSet* nearSet = setOf(*near);
	Vyn::SLightSet* farSet = setOf(*far);
	ASSERT_NE(nearSet, nullptr);
	ASSERT_NE(farSet, nullptr);
	EXPECT_NE(nearSet, farSet);
	ASSERT_EQ(nearSet->halves[0].GetMainCount(), 1u);
	ASSERT_EQ(farSet->halves[0].GetMainCount(), 1u);
	EXPECT_EQ(nearSet->halves[0].mainLights[0], 0u) << "the red light";
	EXPECT_EQ(farSet->halves[0].mainLights[0], 1u) << "the blue light";
	sink.held.clear();
}

} // namespace InstanceListsTests
