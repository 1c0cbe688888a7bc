// The loaded scenes: scene assets hand their images over, a refused image makes no scene, sectors are found across
// the scenes in load order, fresh sector names pass every loaded one, and unloading takes a scene out of the lists.
#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../platform/material_fakes.h"
#include "../render_test_device.h"
#include "assets/null_services.h"
#include "core/crc.h"
#include "engine_rig.h"
#include "gel/scripting/loading/checksum_names.h"
#include "gel/scripting/values/struct.h"
#include "render/platform/material_bind.h"
#include "render/platform/mesh_draw.h"
#include "render/platform/occlusion_query.h"
#include "render/platform/tex_dict.h"
#include "render/platform/texture_services.h"
#include "render/platform/vertex_format.h"
#include "render/scene/engine.h"
#include "render/scene/model_geometry.h"
#include "render/scene/scene_manager.h"
#include "render_rig.h"
#include "scene_test_image.h"

namespace SceneManagerTests
{

struct ManagerFixture : RenderTestSupport::MadeDevice, TestSupport::EffectPassRig
{
	ManagerFixture() : EffectPassRig(made.device, TestSupport::Df24Caps(64, 48)), binder(passes, pool) {}

	static std::vector<uint8_t> Image(std::vector<uint32_t> sectors, bool valid = true)
	{
		SceneTestImage::SSceneImageDesc desc;
		desc.materialSection = SceneTestImage::MaterialSection({0x1234});
		desc.magic = valid ? VynXenon::kSceneMagic : 0;
		for (uint32_t name : sectors)
		{
			SceneTestImage::SSectorImage sector;
			sector.name = name;
			MeshTestImage::SMeshImage mesh;
			mesh.vertexWords = MeshTestImage::NumberedVertices(4);
			mesh.indices = {0, 1, 2, 3};
			sector.meshes = {mesh};
			desc.sectors.push_back(sector);
		}
		return SceneTestImage::WriteSceneImage(desc);
	}
	void* Load(uint32_t name, std::vector<uint8_t> image, bool sky = false)
	{
		Ass::SSceneOptions options;
		options.isSky = sky;
		return assets.LoadScene(name, image.data(), static_cast<uint32_t>(image.size()), {}, options);
	}

	VynXenon::CTextureSetPool pool;
	Vyn::CMaterialBinder binder;
	VynXenon::CVertexFormats formats{made.device};
	VynXenon::COcclusionQueries queries{made.device};
	VynXenon::CNullMeshLightSets lightSets;
	VynXenon::CBuiltinShaders builtins{{.effects = noEffects, .passes = passes, .formats = formats}};
	VynXenon::CMeshDraw draw{{.core = core, .binder = binder, .builtins = builtins, .queries = queries}};
	MaterialFakes::FakeEffects effects;
	Vyn::CSceneManager scenes{{{made.device, queries, lightSets}, formats, effects}, {core, binder, draw}, 0x1167};
	Vyn::CSceneAssets assets{scenes, Ass::NullRenderAssets()};
};

TEST(SceneManager, ScenesComeFromAssetsAndAreFoundByName)
{
	ManagerFixture fixture;
	EXPECT_TRUE(fixture.assets.HasLoader("Scene"));
	void* venue = fixture.Load(0xAAAA, ManagerFixture::Image({0x10, 0x20}));
	void* sky = fixture.Load(0xBBBB, ManagerFixture::Image({0x20, 0x5000}), true);
	ASSERT_NE(venue, nullptr);
	ASSERT_NE(sky, nullptr);
	EXPECT_EQ(fixture.Load(0xCCCC, ManagerFixture::Image({0x30}, false)), nullptr);
	EXPECT_EQ(fixture.scenes.GetScenes().size(), 2u);
	EXPECT_EQ(fixture.scenes.GetLists().GetSceneCount(), 2u);

	Vyn::CXboxScene* found = fixture.scenes.FindScene(0xAAAA);
	ASSERT_EQ(static_cast<void*>(static_cast<Vyn::CScene*>(found)), venue);
	EXPECT_EQ(found->GetAddState(), Vyn::ESceneAddState::OnRequested);

	// The first scene loaded that has the sector answers.
	Vyn::CScene* holder = nullptr;
	EXPECT_NE(fixture.scenes.GetSector(0x20, &holder), nullptr);
	EXPECT_EQ(holder, found);
	EXPECT_EQ(fixture.scenes.GetSector(0x999, &holder), nullptr);
	EXPECT_EQ(holder, nullptr);
	EXPECT_EQ(fixture.scenes.NewSectorChecksum(), 0x5001u);

	Vyn::SSceneMetrics skyMetrics;
	Vyn::SSceneMetrics mainMetrics;
	fixture.scenes.GetMetrics(skyMetrics, mainMetrics);
	EXPECT_EQ(skyMetrics.sectors, 2u);
	EXPECT_EQ(mainMetrics.sectors, 2u);
	EXPECT_EQ(mainMetrics.verts, 8u);
	EXPECT_EQ(mainMetrics.polys, 4u);
	EXPECT_EQ(mainMetrics.fileName, "");

	// A metrics structure that holds values already has the scenes' added to them, its box widened, and its three
	// carried integers kept as they were.
	Script::CStruct held;
	held.AddInteger(Crc::NameChecksum("sectors"), 5);
	held.AddInteger(Crc::NameChecksum("Verts"), 10);
	held.AddInteger(Crc::NameChecksum("polys"), 3);
	held.AddVector(Crc::NameChecksum("boundingboxmin"), -1.0e6f, -1.0e6f, -1.0e6f);
	held.AddVector(Crc::NameChecksum("boundingboxmax"), 0.0f, 0.0f, 0.0f);
	for (size_t i = 0; i < Vyn::kSceneMetricsCarried.size(); ++i)
		held.AddInteger(Vyn::kSceneMetricsCarried[i], static_cast<int32_t>(40 + i));
	Vyn::SSceneMetrics heldMain = Vyn::ReadSceneMetrics(held);
	Vyn::SSceneMetrics unusedSky;
	fixture.scenes.GetMetrics(unusedSky, heldMain);
	Vyn::WriteSceneMetrics(held, heldMain);
	const auto integer = [&held](uint32_t key)
	{
		int32_t value = -1;
		held.GetInteger(key, &value);
		return value;
	};
	EXPECT_EQ(integer(Crc::NameChecksum("sectors")), 7);
	EXPECT_EQ(integer(Crc::NameChecksum("Verts")), 18);
	EXPECT_EQ(integer(Crc::NameChecksum("polys")), 7);
	for (size_t i = 0; i < Vyn::kSceneMetricsCarried.size(); ++i)
		EXPECT_EQ(integer(Vyn::kSceneMetricsCarried[i]), static_cast<int32_t>(40 + i));
	Mth::Vector corner;
	ASSERT_TRUE(held.GetVector(Crc::NameChecksum("boundingboxmin"), &corner));
	EXPECT_EQ(corner.x, -1.0e6f);
	ASSERT_TRUE(held.GetVector(Crc::NameChecksum("boundingboxmax"), &corner));
	EXPECT_EQ(corner.x, std::max(0.0f, mainMetrics.box.maximum.x));

	// The file name is the text the checksum-name table knows for the scene's identifier.
	Script::CChecksumNameTable names;
	names.Init(true);
	names.Add(0xAAAA, "levels\\venue\\venue.scn.xen");
	Vyn::SSceneMetrics namedSky;
	Vyn::SSceneMetrics namedMain;
	fixture.scenes.GetMetrics(namedSky, namedMain, &names);
	EXPECT_EQ(namedMain.fileName, "levels\\venue\\venue.scn.xen");
	EXPECT_EQ(namedSky.fileName, "");

	fixture.assets.SetSceneActive(sky, false);
	EXPECT_FALSE(fixture.scenes.FindScene(0xBBBB)->IsImageOn());
	fixture.assets.UnloadScene(venue);
	EXPECT_EQ(fixture.scenes.FindScene(0xAAAA), nullptr);
	EXPECT_EQ(fixture.scenes.GetLists().GetSceneCount(), 1u);
	EXPECT_EQ(fixture.scenes.GetSector(0x10), nullptr);
}

// Materials by name: the permanent scenes are searched first, then the material library, then (unless skipped)
// the loaded scenes; the scene that holds the material is told.
TEST(SceneManager, MaterialsAreFoundInPermanentThenLibraryThenLoadedScenes)
{
	ManagerFixture fixture;
	const auto image = [](std::vector<uint32_t> materials)
	{
		SceneTestImage::SSceneImageDesc desc;
		desc.materialSection = SceneTestImage::MaterialSection(materials);
		desc.magic = VynXenon::kSceneMagic;
		return SceneTestImage::WriteSceneImage(desc);
	};
	Vyn::CXboxScene* loaded = fixture.scenes.LoadScene(0xA, image({0x100, 0x400}), {}, false, false);
	Vyn::CXboxScene* permanent = fixture.scenes.LoadScene(0xB, image({0x100, 0x200}), {}, false, false);
	Vyn::CXboxScene* library = fixture.scenes.LoadScene(0xC, image({0x200, 0x300}), {}, false, false);
	ASSERT_NE(loaded, nullptr);
	ASSERT_NE(permanent, nullptr);
	ASSERT_NE(library, nullptr);
	ASSERT_TRUE(fixture.scenes.SetScenePermanent(0xB, true));
	ASSERT_TRUE(fixture.scenes.AddToMaterialLibrary(0xC));

	struct SCase
	{
		uint32_t name;
		bool skipLoaded;
		Vyn::CXboxScene* holder; // null: not found
	};
	const SCase cases[] = {
	    {0x100, false, permanent},                         // the permanent scene before the loaded one
	    {0x200, true, permanent},                          // the permanent scene before the library
	    {0x300, true, library},                            // the library scene, though it is also loaded
	    {0x400, false, loaded},    {0x400, true, nullptr}, // only a loaded scene has it
	    {0x999, false, nullptr},
	};
	for (const SCase& c : cases)
	{
		Vyn::CScene* holder = fixture.scenes.GetPermanentScenes().front(); // overwritten either way
		VynXenon::sMaterial* found = fixture.scenes.FindMaterial(c.name, c.skipLoaded, &holder);
		EXPECT_EQ(holder, static_cast<Vyn::CScene*>(c.holder)) << std::hex << c.name;
		EXPECT_EQ(found, c.holder != nullptr ? c.holder->GetMaterials().FindMaterial(c.name) : nullptr)
		    << std::hex << c.name;
	}

	// An unloaded scene's materials are no longer found.
	fixture.scenes.UnloadScene(permanent);
	EXPECT_EQ(fixture.scenes.FindMaterial(0x100, true), nullptr);
	EXPECT_NE(fixture.scenes.FindMaterial(0x100, false), nullptr);
}

// A dictionary of a known memory size, owned by the test as an asset would own it.
class SizedTexDict : public Vyn::CTexDict
{
public:
	SizedTexDict(uint32_t name, size_t bytes) : CTexDict(name) { m_memorySize = bytes; }
};

// A scene keeps the first dictionary of its list; its metrics add that dictionary's memory while the dictionary is
// there and nothing once its owner deleted it (the scene never reaches the deleted one).
TEST(SceneManager, MetricsAddTheTextureMemoryOfDictionariesStillThere)
{
	ManagerFixture fixture;
	auto venueTextures = std::make_unique<SizedTexDict>(0x1, 1000);
	SizedTexDict propTextures(0x2, 24);
	SizedTexDict unused(0x3, 5000);
	Vyn::CTexDict* venueList[] = {venueTextures.get(), &unused};
	Vyn::CTexDict* propList[] = {&propTextures};
	const std::vector<uint8_t> image = ManagerFixture::Image({0x10});
	Vyn::CXboxScene* venue = fixture.scenes.LoadScene(0xAAAA, image, venueList, false, false);
	Vyn::CXboxScene* props = fixture.scenes.LoadScene(0xBBBB, image, propList, false, false);
	Vyn::CXboxScene* sky = fixture.scenes.LoadScene(0xCCCC, image, {}, true, false);
	ASSERT_NE(venue, nullptr);
	ASSERT_NE(props, nullptr);
	ASSERT_NE(sky, nullptr);
	EXPECT_EQ(venue->GetTexDict(), venueTextures.get());
	EXPECT_EQ(sky->GetTexDict(), nullptr);

	Vyn::SSceneMetrics skyMetrics;
	Vyn::SSceneMetrics mainMetrics;
	fixture.scenes.GetMetrics(skyMetrics, mainMetrics);
	EXPECT_EQ(mainMetrics.textureMemory, 1024u);
	EXPECT_EQ(skyMetrics.textureMemory, 0u);

	venueTextures.reset();
	EXPECT_EQ(venue->GetTexDict(), nullptr);
	Vyn::SSceneMetrics afterSky;
	Vyn::SSceneMetrics afterMain;
	fixture.scenes.GetMetrics(afterSky, afterMain);
	EXPECT_EQ(afterMain.textureMemory, 24u);
	EXPECT_EQ(afterMain.sectors, 2u);
}

// An engine over a scene manager of its own, on the engine rig; `files` reads the scene files (none: not given).
struct EngineOverScenes
{
	explicit EngineOverScenes(Vyn::ITextureFiles* files = nullptr)
	    : engine({.device = rig.made.device,
	              .frames = rig.frames,
	              .values = rig.values,
	              .sprites = rig.sprites,
	              .polys = rig.polys,
	              .clock = rig.clock,
	              .settings = rig.settings,
	              .fxMaterials = rig.fx,
	              .scenes = &scenes,
	              .sceneFiles = files})
	{
	}

	EngineRig::Rig rig;
	VynXenon::CTextureSetPool pool;
	Vyn::CMaterialBinder binder{rig.passes, pool};
	VynXenon::COcclusionQueries queries{rig.made.device};
	VynXenon::CMeshDraw draw{{.core = rig.core, .binder = binder, .builtins = rig.builtins, .queries = queries}};
	VynXenon::CNullMeshLightSets lightSets;
	MaterialFakes::FakeEffects effects;
	Vyn::CSceneManager scenes{
	    {{rig.made.device, queries, lightSets}, rig.formats, effects}, {rig.core, binder, draw}, 0};
	Vyn::CEngine engine;
};

// The engine's scene functions reach the loaded scenes through the manager it is given.
TEST(SceneManager, TheEngineFindsScenesSectorsAndMetricsThroughIt)
{
	EngineOverScenes over;
	Vyn::CEngine& engine = over.engine;

	const std::vector<uint8_t> image = ManagerFixture::Image({0x10, 0x20});
	Vyn::CScene* scene = engine.sLoadSceneFromMemory(0xAAAA, image, false);
	ASSERT_NE(scene, nullptr);
	EXPECT_EQ(engine.sFindScene(0xAAAA), scene);
	EXPECT_EQ(engine.sGetSceneList().size(), 1u);
	EXPECT_EQ(engine.sGetSkyScene(), nullptr);
	Vyn::CScene* sky = engine.sLoadSceneFromMemory(0xBBBB, ManagerFixture::Image({0x11}), true);
	ASSERT_NE(sky, nullptr);
	EXPECT_EQ(engine.sGetSkyScene(), sky);
	EXPECT_EQ(engine.sGetMainScene(), scene);
	EXPECT_EQ(engine.sGetFirstSceneNode(), scene);
	Vyn::CScene* holder = nullptr;
	EXPECT_NE(engine.sGetSector(0x20, &holder), nullptr);
	EXPECT_EQ(holder, scene);
	EXPECT_EQ(engine.sNewSectorChecksum(), 0x21u);

	Script::CStruct metrics;
	ASSERT_TRUE(engine.sGetMetrics(&metrics));
	Script::CStruct* main = nullptr;
	ASSERT_TRUE(metrics.GetStructure(Crc::NameChecksum("mainscene"), &main));
	int32_t sectors = 0;
	EXPECT_TRUE(main->GetInteger(Crc::NameChecksum("sectors"), &sectors));
	EXPECT_EQ(sectors, 2);
	// Scenes loaded without a dictionary add no texture memory, and the key is still there.
	int32_t textureMemory = -1;
	EXPECT_TRUE(main->GetInteger(Crc::NameChecksum("texturememory"), &textureMemory));
	EXPECT_EQ(textureMemory, 0);

	// A permanent scene leaves the loaded list and is still found; clearing puts it back at the tail.
	const std::string venueFile = "venue";
	Vyn::CScene* named = engine.sLoadSceneFromMemory(Crc::NameChecksum(venueFile.c_str()), image, false);
	ASSERT_NE(named, nullptr);
	EXPECT_FALSE(engine.sSetScenePermanent("missing", true));
	EXPECT_TRUE(engine.sSetScenePermanent("venue", true));
	EXPECT_TRUE(engine.sSetScenePermanent("venue", true)); // already so: nothing moves
	EXPECT_NE(named->GetFlags() & Vyn::kScenePermanent, 0u);
	EXPECT_EQ(engine.sGetPermanentSceneList().size(), 1u);
	EXPECT_EQ(engine.sGetSceneList().size(), 2u);
	EXPECT_EQ(engine.sGetScene("venue"), named);
	EXPECT_TRUE(engine.sSetScenePermanent("venue", false));
	EXPECT_EQ(engine.sGetSceneList().back(), named);
	EXPECT_TRUE(engine.sGetPermanentSceneList().empty());

	// The material library takes a scene once, matched on its identifier.
	EXPECT_FALSE(engine.sAddToMaterialLibrary("missing"));
	EXPECT_TRUE(engine.sAddToMaterialLibrary("venue"));
	EXPECT_FALSE(engine.sAddToMaterialLibrary("venue"));
	EXPECT_NE(named->GetFlags() & Vyn::kSceneInLibrary, 0u);
	ASSERT_EQ(engine.sGetLibrarySceneList().size(), 1u);
	EXPECT_TRUE(engine.sUnloadScene(named, true));
	EXPECT_TRUE(engine.sGetLibrarySceneList().empty());

	// The script's add-scene toggle reaches every loaded scene.
	ASSERT_TRUE(scene->AddToRemovedList(0x10));
	std::unique_ptr<Vyn::CSector> extra = scene->CreateSector();
	extra->SetName(0x30);
	scene->AddToAddedList(std::move(extra));
	EXPECT_TRUE(engine.ToggleAddScenes(nullptr, nullptr));
	EXPECT_EQ(engine.sGetSector(0x10, nullptr), nullptr);
	EXPECT_NE(engine.sGetSector(0x30, nullptr), nullptr);
	EXPECT_NE(scene->GetFlags() & Vyn::kSceneToggledIn, 0u);

	EXPECT_TRUE(engine.sUnloadScene(scene, true));
	EXPECT_EQ(engine.sFindScene(0xAAAA), nullptr);
	EXPECT_FALSE(engine.sUnloadScene(scene, true));
}

// An empty scene is made in memory, listed under its name's checksum, and takes sectors at run time.
TEST(SceneManager, TheEngineMakesEmptyScenesThatTakeSectors)
{
	EngineOverScenes over;
	Vyn::CEngine& engine = over.engine;

	EXPECT_EQ(engine.sCreateEmptyScene(nullptr), nullptr);
	Vyn::CScene* scene = engine.sCreateEmptyScene("built");
	ASSERT_NE(scene, nullptr);
	EXPECT_EQ(engine.sGetScene("built"), scene);
	EXPECT_EQ(engine.sGetMainScene(), scene);
	EXPECT_EQ(engine.sGetSkyScene(), nullptr);
	EXPECT_EQ(scene->GetTableBits(), 10u);
	EXPECT_EQ(scene->GetFlags() & (Vyn::kSceneBuiltEmpty | Vyn::kSceneSky | Vyn::kSceneSecondOption),
	          Vyn::kSceneBuiltEmpty);
	auto& platform = static_cast<Vyn::CXboxScene&>(*scene);
	EXPECT_NE(platform.GetImageFlags() & VynXenon::kSceneImageHeaderApart, 0u);
	EXPECT_TRUE(platform.GetMeshList().empty());
	EXPECT_EQ(platform.GetMaterials().FindMaterial(0x1234), nullptr);

	std::unique_ptr<Vyn::CSector> sector = scene->CreateSector();
	sector->SetName(0x77);
	scene->AddSector(std::move(sector));
	EXPECT_NE(engine.sGetSector(0x77, nullptr), nullptr);
	EXPECT_TRUE(engine.sUnloadScene(scene, true));
}

// The engine loads a level's scene by its plain name from the scene files, named by the whole file name; a name
// that would steer the path is refused before any file is asked for, and a missing or refused file makes no scene.
TEST(SceneManager, TheEngineLoadsALevelsSceneByName)
{
	struct CFiles final : Vyn::ITextureFiles
	{
		bool ReadWhole(const char* name, std::vector<uint8_t>& bytes) override
		{
			asked.push_back(name);
			const auto found = files.find(name);
			if (found == files.end())
				return false;
			bytes = found->second;
			return true;
		}
		std::map<std::string, std::vector<uint8_t>> files;
		std::vector<std::string> asked;
	};
	struct SCase
	{
		const char* name;
		bool net;
		const char* file; // null: no file is asked for
		bool loaded;
	};
	const SCase cases[] = {
	    {"z_park", false, "levels\\z_park\\z_park.scn.xen", true},
	    {"z_park", true, "levels\\z_park\\z_park_net.scn.xen", true},
	    {"z_gone", false, "levels\\z_gone\\z_gone.scn.xen", false},
	    {"z_bad", false, "levels\\z_bad\\z_bad.scn.xen", false},
	    {"../z_park", false, nullptr, false},
	    {"z_park\\z_park", false, nullptr, false},
	};
	for (const SCase& c : cases)
	{
		EngineRig::Rig rig;
		VynXenon::CTextureSetPool pool;
		Vyn::CMaterialBinder binder(rig.passes, pool);
		VynXenon::COcclusionQueries queries(rig.made.device);
		VynXenon::CMeshDraw draw({.core = rig.core, .binder = binder, .builtins = rig.builtins, .queries = queries});
		VynXenon::CNullMeshLightSets lightSets;
		MaterialFakes::FakeEffects effects;
		Vyn::CSceneManager scenes({{rig.made.device, queries, lightSets}, rig.formats, effects},
		                          {rig.core, binder, draw}, 0);
		CFiles files;
		files.files["levels\\z_park\\z_park.scn.xen"] = ManagerFixture::Image({0x10, 0x20});
		files.files["levels\\z_park\\z_park_net.scn.xen"] = ManagerFixture::Image({0x10});
		files.files["levels\\z_bad\\z_bad.scn.xen"] = ManagerFixture::Image({0x10}, false);
		Vyn::CEngine engine({.device = rig.made.device,
		                     .frames = rig.frames,
		                     .values = rig.values,
		                     .sprites = rig.sprites,
		                     .polys = rig.polys,
		                     .clock = rig.clock,
		                     .settings = rig.settings,
		                     .fxMaterials = rig.fx,
		                     .scenes = &scenes,
		                     .sceneFiles = &files});

		Vyn::CScene* scene = engine.sLoadScene(c.name, false, c.net);
		EXPECT_EQ(scene != nullptr, c.loaded) << c.name;
		EXPECT_EQ(files.asked, c.file != nullptr ? std::vector<std::string>{c.file} : std::vector<std::string>{})
		    << c.name;
		if (c.loaded)
		{
			EXPECT_EQ(engine.sGetScene(c.file), scene) << c.name;
		}
		EXPECT_EQ(engine.sGetSceneList().size(), c.loaded ? 1u : 0u) << c.name;
	}
}

TEST(SceneManager, ModelImagesBecomeModelGeometryOutsideTheLoadedScenes)
{
	ManagerFixture fixture;
	EXPECT_TRUE(fixture.assets.HasLoader("Skin"));
	std::vector<uint8_t> image = ManagerFixture::Image({0x5EC7});
	void* resource = fixture.assets.LoadMesh(0x77, image.data(), static_cast<uint32_t>(image.size()), {});
	ASSERT_NE(resource, nullptr);
	auto* geometry = static_cast<Vyn::CModelGeometry*>(resource);
	EXPECT_EQ(geometry->GetName(), 0x77u);
	EXPECT_EQ(geometry->GetMeshList().size(), 1u);
	EXPECT_TRUE(fixture.scenes.GetScenes().empty());
	fixture.assets.SetMeshSceneActive(resource, false);
	EXPECT_EQ(geometry->GetScene()->GetAddState(), Vyn::ESceneAddState::Off);
	fixture.assets.UnloadMesh(resource);
	EXPECT_TRUE(fixture.scenes.GetMeshes().empty());

	// A refused image gives no resource.
	std::vector<uint8_t> bad = ManagerFixture::Image({0x5EC7}, false);
	EXPECT_EQ(fixture.assets.LoadMesh(0x78, bad.data(), static_cast<uint32_t>(bad.size()), {}), nullptr);
}

// The engine's model meshes are the scene manager's: loaded from an image, unloaded only when the manager loaded them.
TEST(SceneManager, TheEnginesModelMeshesAreLoadedAndUnloadedByTheManager)
{
	EngineOverScenes over;
	Vyn::CSceneManager& scenes = over.scenes;
	Vyn::CEngine& engine = over.engine;
	const std::vector<uint8_t> image = ManagerFixture::Image({0x5EC7});
	Vyn::CModelGeometry* mesh = engine.sLoadMesh(0x77, image);
	ASSERT_NE(mesh, nullptr);
	EXPECT_EQ(mesh->GetName(), 0x77u);
	EXPECT_EQ(mesh->GetMeshList().size(), 1u);
	EXPECT_EQ(scenes.GetMeshes().size(), 1u);
	EXPECT_TRUE(scenes.GetScenes().empty());
	EXPECT_EQ(engine.sLoadMesh(0x78, ManagerFixture::Image({0x5EC7}, false)), nullptr);

	Vyn::CXboxMesh stranger;
	EXPECT_FALSE(engine.sDestroyMesh(&stranger));
	EXPECT_TRUE(engine.sDestroyMesh(mesh));
	EXPECT_TRUE(scenes.GetMeshes().empty());
}

} // namespace SceneManagerTests
