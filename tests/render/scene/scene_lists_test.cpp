// Loaded scenes listed into a viewport and drawn on the recording device: every drawable mesh of a scene that is on
// draws its indexed primitives; a sector switched off, a mesh the viewport does not see, a scene switched off and
// geometry the viewport's BVS query did not find draw nothing. Scene geometry keeps its BVS nodes only while it is
// there and on.
#include <cstdint>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "../platform/material_fakes.h"
#include "../render_test_device.h"
#include "core/mem_no_alloc.h"
#include "render/core/camera.h"
#include "render/core/node_list.h"
#include "render/platform/bvs.h"
#include "render/platform/bvs_query.h"
#include "render/platform/material_bind.h"
#include "render/platform/occlusion_query.h"
#include "render/platform/vertex_format.h"
#include "render/scene/instance_lists.h"
#include "render/scene/scene.h"
#include "render/scene/scene_lists.h"
#include "render/scene/scene_manager.h"
#include "render_rig.h"
#include "scene_test_image.h"

namespace SceneListsTests
{

// Draws what is listed at once, as the node lists' draw half would.
struct DrawingSink final : Vyn::ISceneMeshSink
{
	bool AddMesh(Vyn::IListMesh& mesh, Vyn::IListMaterial& material) override
	{
		mesh.Draw(material, 0);
		return true;
	}
};

// A viewport of the node lists with a camera from 0 to 4096 that draws into whatever is bound.
struct ListViewport final : Vyn::IListViewport
{
	explicit ListViewport(Gfx::SScreenAngles& screen) : camera(screen)
	{
		camera.SetNearClip(0.0f);
		camera.SetFarClip(4096.0f);
	}
	Gfx::Camera* GetCamera() const override { return &camera; }
	uint32_t GetFlags() const override { return 0; }
	bool HasScene() const override { return true; }
	void BeginDraw(Gfx::Camera&) override {}
	void EndDraw() override {}
	void BeginDepthPass() override {}
	void RebindTargets() override {}
	mutable Gfx::Camera camera;
};

struct ListsFixture : RenderTestSupport::MadeDevice, TestSupport::EffectPassRig
{
	ListsFixture() : EffectPassRig(made.device, TestSupport::Df24Caps(64, 48)), binder(passes, pool)
	{
		core.CreateEngineTargets();
		core.SetDeviceStateDefaults();
		made.device.BeginScene();
		// The shaders a bound material would set: the scene's materials here have no effect.
		const uint8_t blob[] = {1, 2, 3, 4};
		made.device.SetVertexShader(made.device.CreateVertexShader(blob));
		made.device.SetPixelShader(made.device.CreatePixelShader(blob));
	}
	~ListsFixture()
	{
		made.device.EndScene();
		// Nothing the draws did was refused by the device.
		EXPECT_TRUE(made.messages.lines.empty()) << made.messages.lines.front();
	}

	std::unique_ptr<Vyn::CXboxScene> Parse()
	{
		SceneTestImage::SSceneImageDesc desc;
		desc.materialSection = SceneTestImage::MaterialSection({0x1234});
		for (uint32_t name : {0x10u, 0x20u})
		{
			SceneTestImage::SSectorImage sector;
			sector.name = name;
			MeshTestImage::SMeshImage mesh;
			mesh.vertexWords = MeshTestImage::NumberedVertices(4);
			mesh.indices = {0, 1, 2, 3};
			sector.meshes = {mesh, mesh};
			desc.sectors.push_back(sector);
		}
		Core::SImageError error;
		auto scene = Vyn::CXboxScene::Parse(SceneTestImage::WriteSceneImage(desc), {}, services, error);
		EXPECT_NE(scene, nullptr) << error.Describe();
		return scene;
	}
	// The strips drawn since the last call.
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
	VynXenon::CNullMeshLightSets lightSets;
	VynXenon::CBuiltinShaders builtins{{.effects = noEffects, .passes = passes, .formats = formats}};
	VynXenon::CMeshDraw draw{{.core = core, .binder = binder, .builtins = builtins, .queries = queries}};
	MaterialFakes::FakeEffects effects;
	Vyn::SSceneServices services{{made.device, queries, lightSets}, formats, effects};
	Vyn::CSceneLists lists{{core, binder, draw}};
	DrawingSink sink;
};

TEST(SceneLists, OnlyMeshesOfSectorsAndScenesThatAreOnAreDrawn)
{
	ListsFixture fixture;
	auto scene = fixture.Parse();
	ASSERT_NE(scene, nullptr);
	fixture.lists.AddScene(*scene);
	fixture.Drawn();

	EXPECT_EQ(fixture.lists.ListInto(fixture.sink, 0x3d), 4u);
	EXPECT_EQ(fixture.Drawn(), 4u);

	// A sector switched off: its two meshes are not drawn; on again, they are.
	scene->GetSector(0x20)->SetActive(false);
	EXPECT_EQ(fixture.lists.ListInto(fixture.sink, 0x3d), 2u);
	EXPECT_EQ(fixture.Drawn(), 2u);
	scene->GetSector(0x20)->SetActive(true);

	// A viewport that does not see the sector's meshes.
	scene->GetSector(0x10)->SetVisibility(0x2);
	EXPECT_EQ(fixture.lists.ListInto(fixture.sink, 0x1), 2u);
	EXPECT_EQ(fixture.Drawn(), 2u);

	// The whole scene switched off, then taken out of the lists.
	scene->SetActive(false);
	EXPECT_EQ(fixture.lists.ListInto(fixture.sink, 0x3d), 0u);
	scene->SetActive(true);
	fixture.lists.RemoveScene(*scene);
	EXPECT_EQ(fixture.lists.ListInto(fixture.sink, 0x3d), 0u);
	EXPECT_EQ(fixture.Drawn(), 0u);
}

TEST(SceneLists, AMeshDrawsItsStreamsAndIndices)
{
	ListsFixture fixture;
	auto scene = fixture.Parse();
	ASSERT_NE(scene, nullptr);
	fixture.lists.AddScene(*scene);
	scene->GetSector(0x20)->SetActive(false);
	auto* geom = static_cast<Vyn::CPlatGeom*>(scene->GetSector(0x10)->GetGeometry());
	geom->GetMeshes()[1]->flags &= ~VynXenon::kMeshOn;
	fixture.Drawn();
	ASSERT_EQ(fixture.lists.ListInto(fixture.sink, 0x3d), 1u);
	const auto draws = fixture.made.device.GetEvents(Host::DeviceCall::DrawIndexed);
	ASSERT_EQ(draws.size(), 1u);
	// A strip of four indices: two triangles from index 0.
	EXPECT_EQ(draws[0].words[0], static_cast<uint32_t>(Host::PrimitiveType::TriangleStrip));
	EXPECT_EQ(draws[0].words[3], 2u);
	// The mesh's buffer stays on stream 0 after the draw: the next draw binds the streams it uses.
	EXPECT_TRUE(fixture.made.device.GetStreamSource(0).buffer);
}

// A retired scene is not listed again, and goes (with its buffers) only once the frames that listed it are drawn.
TEST(SceneLists, ARetiredSceneLivesUntilItsFramesAreDrawn)
{
	ListsFixture fixture;
	auto scene = fixture.Parse();
	ASSERT_NE(scene, nullptr);
	fixture.lists.AddScene(*scene);
	EXPECT_EQ(fixture.lists.ListInto(fixture.sink, 0x3d), 4u);
	const size_t live = fixture.made.device.GetLiveResourceCount();
	fixture.lists.Retire(std::move(scene));
	EXPECT_EQ(fixture.lists.GetSceneCount(), 0u);
	for (uint32_t frame = 1; frame < 3; ++frame)
	{
		++fixture.core.Build().frameNumber;
		EXPECT_EQ(fixture.lists.ListInto(fixture.sink, 0x3d), 0u);
		EXPECT_EQ(fixture.made.device.GetLiveResourceCount(), live) << frame;
	}
	++fixture.core.Build().frameNumber;
	fixture.lists.ListInto(fixture.sink, 0x3d);
	EXPECT_LT(fixture.made.device.GetLiveResourceCount(), live);
}

} // namespace SceneListsTests

namespace SceneListsTests
{

// The scenes' BVS as the engine keeps it, over a small BVS of our own.
struct TestBvs final : Vyn::ISceneGeomBvs
{
	TestBvs()
	{
		EXPECT_TRUE(bvs.Init(16, 16, 4));
		EXPECT_TRUE(bvs.Build(Mth::Vector(0, 0, 0, 0), Mth::Vector(640, 0, 640, 0), 3));
	}
	void AddGeom(VynXenon::ISceneGeom& geom, uint32_t, int32_t& id) override
	{
		if (id == Vyn::kBvsNoCell)
			id = bvs.Insert(static_cast<Vyn::IBvsBox*>(&geom), Vyn::kBvsSceneGeom, 0, Vyn::kBvsNone);
	}
	void RemoveGeom(VynXenon::ISceneGeom& geom, int32_t& id) override
	{
		bvs.Remove(static_cast<Vyn::IBvsBox*>(&geom), id);
		id = Vyn::kBvsNoCell;
	}
	uint32_t Nodes() const { return bvs.GetPoolInUse(Vyn::kBvsPoolBox); }

	Vyn::CBvs bvs;
};

Vyn::CPlatGeom& GeomOf(Vyn::CScene& scene, uint32_t sector)
{
	return *static_cast<Vyn::CPlatGeom*>(scene.GetSector(sector)->GetGeometry());
}

// A scene's geometry is in the BVS while it is loaded and switched on: a sector switched off, removed at run time
// or toggled out leaves no node behind (the BVS would otherwise point at a freed geometry), and an unloaded scene
// leaves none at all.
TEST(SceneLists, SceneGeometryLeavesTheBvsWithItsSectorAndScene)
{
	ListsFixture fixture;
	TestBvs bvs;
	Vyn::CSceneManager manager(fixture.services, {fixture.core, fixture.binder, fixture.draw}, 0, &bvs);
	SceneTestImage::SSceneImageDesc desc;
	desc.materialSection = SceneTestImage::MaterialSection({0x1234});
	for (uint32_t name : {0x10u, 0x20u, 0x30u})
	{
		SceneTestImage::SSectorImage sector;
		sector.name = name;
		MeshTestImage::SMeshImage mesh;
		mesh.vertexWords = MeshTestImage::NumberedVertices(4);
		mesh.indices = {0, 1, 2, 3};
		sector.meshes = {mesh};
		desc.sectors.push_back(sector);
	}
	Vyn::CXboxScene* scene = manager.LoadScene(0x77, SceneTestImage::WriteSceneImage(desc), {}, false, false);
	ASSERT_NE(scene, nullptr);
	// A loaded scene waits for the frame's scene update, which the instance lists run at the start of every build,
	// before the viewports are built.
	EXPECT_EQ(scene->GetBvsState(), VynXenon::kSceneBvsWaitingAdd);
	EXPECT_EQ(bvs.Nodes(), 0u);
	Vyn::CInstanceLists instances({fixture.core, fixture.binder, fixture.draw}, nullptr, nullptr, nullptr,
	                              &manager.GetLists());
	instances.ProcessBvsUpdates();
	EXPECT_EQ(scene->GetBvsState(), VynXenon::kSceneBvsIn);
	EXPECT_EQ(scene->GetAddState(), Vyn::ESceneAddState::On);
	EXPECT_EQ(bvs.Nodes(), 3u);
	EXPECT_NE(GeomOf(*scene, 0x10).GetBvsId(), Vyn::kBvsNoCell);

	scene->GetSector(0x20)->SetActive(false);
	EXPECT_EQ(bvs.Nodes(), 2u);
	EXPECT_EQ(GeomOf(*scene, 0x20).GetBvsId(), Vyn::kBvsNoCell);
	scene->GetSector(0x20)->SetActive(true);
	EXPECT_EQ(bvs.Nodes(), 3u);

	// Removed at run time: deleted at once, or at the commit when it was in use.
	EXPECT_TRUE(scene->RemoveSector(0x30));
	EXPECT_EQ(bvs.Nodes(), 2u);
	scene->GetSector(0x20)->SetFlags(Vyn::kSectorInUse);
	EXPECT_FALSE(scene->RemoveSector(0x20));
	EXPECT_EQ(bvs.Nodes(), 2u);
	scene->CommitSectorChanges({});
	EXPECT_EQ(scene->GetSector(0x20), nullptr);
	EXPECT_EQ(bvs.Nodes(), 1u);

	// A clone added at run time goes in with its scene.
	const uint32_t clone = scene->CloneSector(0x10, nullptr, false, 0x40, 0);
	ASSERT_EQ(clone, 0x40u);
	EXPECT_EQ(bvs.Nodes(), 2u);

	EXPECT_TRUE(manager.UnloadScene(scene));
	EXPECT_EQ(bvs.Nodes(), 0u);
	EXPECT_TRUE(manager.GetLists().GetDrawScenes().empty());
}

// Where the viewport's BVS query ran, only the meshes of the geometries it found are listed; a geometry the BVS
// does not hold is never culled.
TEST(SceneLists, QueriedViewportsListOnlyTheGeometryTheyFound)
{
	ListsFixture fixture;
	TestBvs bvs;
	auto scene = fixture.Parse();
	ASSERT_NE(scene, nullptr);
	scene->SetBvs(&bvs);
	ASSERT_TRUE(scene->AddGeomsToBvs());
	fixture.lists.AddScene(*scene);
	fixture.Drawn();

	Vyn::sBvsListEntry found{static_cast<Vyn::IBvsBox*>(&GeomOf(*scene, 0x10)), nullptr};
	EXPECT_EQ(fixture.lists.ListInto(fixture.sink, 0x3d, true, &found), 2u);
	EXPECT_EQ(fixture.Drawn(), 2u);
	EXPECT_EQ(fixture.lists.ListInto(fixture.sink, 0x3d, true, nullptr), 0u);
	// Not queried: everything that is on.
	EXPECT_EQ(fixture.lists.ListInto(fixture.sink, 0x3d, false, nullptr), 4u);
	// A geometry out of the BVS is listed whatever the query found.
	GeomOf(*scene, 0x20).RemoveFromBvs();
	EXPECT_EQ(fixture.lists.ListInto(fixture.sink, 0x3d, true, nullptr), 2u);
	fixture.lists.RemoveScene(*scene);
}

// Listed into the node lists, the meshes' copies and the query's sorted finds are placed in the lists' frame memory:
// listing a frame, culled or not, allocates nothing from the heap.
TEST(SceneLists, ListingIntoTheNodeListsAllocatesNothing)
{
	ListsFixture fixture;
	TestBvs bvs;
	auto scene = fixture.Parse();
	ASSERT_NE(scene, nullptr);
	scene->SetBvs(&bvs);
	ASSERT_TRUE(scene->AddGeomsToBvs());
	fixture.lists.AddScene(*scene);
	Vyn::CNodeListManager nodeLists(fixture.core, {.instanceEntries = 4, .meshEntries = 16, .generalNodes = 16});
	Gfx::SScreenAngles screen;
	ListViewport viewport(screen);
	const Vyn::sBvsListEntry second{static_cast<Vyn::IBvsBox*>(&GeomOf(*scene, 0x20)), nullptr};
	const Vyn::sBvsListEntry found{static_cast<Vyn::IBvsBox*>(&GeomOf(*scene, 0x10)),
	                               const_cast<Vyn::sBvsListEntry*>(&second)};
	for (uint32_t frame = 0; frame < 4; ++frame)
	{
		++fixture.core.Build().frameNumber;
		ASSERT_TRUE(nodeLists.BeginViewport(viewport));
		Vyn::CNodeListMeshSink sink(nodeLists);
		const uint64_t before = Mem::ThreadAllocationCount();
		const uint32_t listed = fixture.lists.ListInto(sink, 0x3d, frame % 2 == 1, &found);
		EXPECT_EQ(Mem::ThreadAllocationCount() - before, 0u) << frame;
		EXPECT_EQ(listed, 4u) << frame;
		// The frame is handed over and drawn while the next is built in the other half of the frame memory.
		nodeLists.Submit();
		ASSERT_TRUE(nodeLists.TakeSubmitted());
		nodeLists.Render();
	}
	fixture.lists.RemoveScene(*scene);
}

} // namespace SceneListsTests
