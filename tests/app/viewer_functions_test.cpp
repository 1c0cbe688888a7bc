// The model viewer's script functions over a loaded scene: LaunchViewer makes the viewer and its camera object once,
// and CenterCamera places that camera on the diagonal of the scenes the viewer shows (at least 25 units, times the
// scale twice), looking along the camera's turned z axis; a scene the viewer does not show leaves the camera alone.
#include <cmath>
#include <memory>

#include <gtest/gtest.h>

#include "../render/platform/material_fakes.h"
#include "../render/scene/scene_test_image.h"
#include "../script/struct_test_util.h"
#include "app/viewer.h"
#include "core/crc.h"
#include "core/timer.h"
#include "frontend/screen_element_manager.h"
#include "gel/scripting/values/struct.h"
#include "host/sys.h"
#include "host/video_recording.h"
#include "objects/composite/composite_object.h"
#include "objects/composite/composite_object_manager.h"
#include "objects/composite/null_services.h"
#include "objects/system/object_system.h"
#include "render/core/render_values.h"
#include "render/core/viewport_manager.h"
#include "render/platform/material_bind.h"
#include "render/platform/occlusion_query.h"
#include "render/platform/vertex_format.h"
#include "render/scene/scene_manager.h"
#include "render/scene/sector.h"
#include "render_device_fixture.h"
#include "render_rig.h"

namespace ViewerFunctionsTests
{

using namespace Crc::literals;

constexpr uint32_t kSector = "z_stage"_crc;
constexpr uint32_t kMaterial = 0x1234;
// The scene flag of the scenes the viewer shows.
constexpr uint32_t kViewerScene = 0x80;

struct SViewportWorld final : Vyn::IViewportScript, Vyn::IViewportFactory, Vyn::IPresentCount
{
	const Script::CStruct* GetScreenData() override { return nullptr; }
	uint32_t GetChecksumGlobal(uint32_t) override { return 0; }
	float GetFloatGlobal(uint32_t) override { return 0.0f; }
	std::unique_ptr<Vyn::CViewport> Create(const Vyn::SViewportRect&) override { return nullptr; }
	uint64_t GetPresentCount() override { return 0; }
};

struct Device
{
	Host::VideoLog log;
	TestSupport::IgnoreMessages messages;
	Host::RecordingGraphicsDevice device{log, TestSupport::BackBuffer(64, 48), messages};
};

// One scene of one small sector (a quad, far less than 25 units across) and the viewer's functions over it.
struct ViewerFixture : Device, TestSupport::EffectPassRig
{
	ViewerFixture() : EffectPassRig(device, TestSupport::Df24Caps(64, 48)), binder(passes, pool)
	{
		SceneTestImage::SSceneImageDesc desc;
		desc.materialSection = SceneTestImage::MaterialSection({kMaterial});
		SceneTestImage::SSectorImage sector;
		sector.name = kSector;
		MeshTestImage::SMeshImage mesh;
		mesh.material = kMaterial;
		mesh.vertexWords = MeshTestImage::NumberedVertices(4);
		mesh.indices = {0, 1, 2, 3};
		sector.meshes = {mesh};
		desc.sectors = {sector};
		scene = scenes->LoadScene(0xAAAA, SceneTestImage::WriteSceneImage(desc), {}, false, false);
		// The tracker finds objects by their ids.
		EXPECT_NE(objects->CreateTracker(), nullptr);
		EXPECT_NE(objects->CreateCompositeObjects(), nullptr);
	}

	Obj::CCompositeObject* Camera() const
	{
		return dynamic_cast<Obj::CCompositeObject*>(objects->CompositeObjects()->GetObjectByID(Mdl::kViewerCameraName));
	}

	VynXenon::CTextureSetPool pool;
	Vyn::CMaterialBinder binder;
	VynXenon::CVertexFormats formats{device};
	VynXenon::COcclusionQueries queries{device};
	VynXenon::CNullMeshLightSets lightSets;
	VynXenon::CBuiltinShaders builtins{{.effects = noEffects, .passes = passes, .formats = formats}};
	VynXenon::CMeshDraw draw{{.core = core, .binder = binder, .builtins = builtins, .queries = queries}};
	MaterialFakes::FakeEffects sceneEffects;
	std::unique_ptr<Vyn::CSceneManager> scenes =
	    std::make_unique<Vyn::CSceneManager>(Vyn::SSceneServices{{device, queries, lightSets}, formats, sceneEffects},
	                                         Vyn::SSceneListServices{core, binder, draw}, 0);
	Vyn::CXboxScene* scene = nullptr;
	ScriptTest::CTestSymbols symbols;
	Obj::SNullObjectServices nullObjects;
	std::unique_ptr<Obj::CObjectSystem> objects = std::make_unique<Obj::CObjectSystem>(nullObjects.Services());

	SViewportWorld viewportWorld;
	Vyn::CViewportManager viewports{{viewportWorld, viewportWorld, viewportWorld, values}};
	Host::ManualCounter counter{1000};
	Sys::CFrameTimer timer{counter};
	Inp::Manager* input = nullptr;
	Mdl::Manager* modules = nullptr;
	Tsk::Manager* tasks = nullptr;
	std::unique_ptr<Front::CScreenElementManager> elements;
	App::CViewerFunctions functions{{objects, input, modules, tasks, viewports, scenes, timer, elements}};
};

TEST(ViewerFunctions, CenterCameraPlacesTheCameraAtLeast25TimesTheScaleSquaredFromTheScene)
{
	ViewerFixture f;
	ASSERT_NE(f.scene, nullptr);
	Script::CStruct scale;
	scale.AddFloat("scale"_crc, 0.5f);
	EXPECT_FALSE(f.functions.CenterCamera(&scale, nullptr)) << "no viewer yet";

	ASSERT_TRUE(f.functions.LaunchViewer(nullptr, nullptr));
	Mdl::CViewer* viewer = f.functions.Viewer();
	ASSERT_NE(viewer, nullptr);
	Obj::CCompositeObject* camera = f.Camera();
	ASSERT_NE(camera, nullptr);
	EXPECT_TRUE(f.functions.LaunchViewer(nullptr, nullptr));
	EXPECT_EQ(f.functions.Viewer(), viewer) << "a second launch makes nothing new";
	EXPECT_EQ(f.Camera(), camera);

	// A scene the viewer does not show leaves the camera where it is.
	const Mth::Vector start = camera->GetPos();
	EXPECT_TRUE(f.functions.CenterCamera(&scale, nullptr));
	EXPECT_EQ(camera->GetPos().x, start.x);
	EXPECT_EQ(camera->GetPos().z, start.z);

	f.scene->SetFlags(kViewerScene);
	const Vyn::SGeomBox box = f.scene->GetSector(kSector)->GetBoundingBox();
	Mth::Vector centre;
	for (int i = 0; i < 3; ++i)
		centre[i] = (box.minimum[i] + box.maximum[i]) * 0.5f;
	ASSERT_LT((box.maximum - box.minimum).Length(), 25.0f);
	EXPECT_TRUE(f.functions.CenterCamera(&scale, nullptr));

	// 25 units, times the scale twice, along the turned z axis (the default turn is -45 degrees about x, then 45
	// about y, which leaves the axis's height at the sine of 45 degrees).
	const Mth::Vector& pos = camera->GetPos();
	const Mth::Vector& axis = camera->GetMatrix()[2];
	const float distance = 25.0f * 0.5f * 0.5f;
	for (int i = 0; i < 3; ++i)
		EXPECT_NEAR(pos[i], centre[i] + axis[i] * distance, 1e-4f) << i;
	EXPECT_NEAR(std::sqrt(axis.x * axis.x + axis.y * axis.y + axis.z * axis.z), 1.0f, 1e-5f);
	EXPECT_NEAR(std::fabs(axis.y), std::sin(45.0f * 0.017453292f), 1e-5f);
}

} // namespace ViewerFunctionsTests
