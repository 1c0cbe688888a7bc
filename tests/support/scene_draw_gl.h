// What the tests that draw our built scenes and models on the OpenGL device share: the render core over the device
// with our material library and the built-in shaders, the occlusion queries, material binder and mesh drawing the
// node lists draw through, the services a scene or model file loads with, the lights (a white ambient light of
// strength 1 unless a test asks for none, so lit meshes show their vertex colours as they are) and their light-set
// batches, a model built from a glTF file loaded as geometry with instance lists to draw it, and one frame drawn and
// read back. A suite that includes it defines ZUB_MATERIAL_LIBRARY (render_rig.h) and builds with the scene tools
// (gltf_scene.h, scene_build.h).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "../host/gl_device_fixture.h"
#include "core/crc.h"
#include "gel/scripting/values/struct.h"
#include "gltf_scene.h"
#include "render/core/lights.h"
#include "render/platform/light_batches.h"
#include "render/platform/light_sets.h"
#include "render/platform/material_bind.h"
#include "render/platform/mesh.h"
#include "render/platform/mesh_draw.h"
#include "render/platform/occlusion_query.h"
#include "render/scene/instance_lists.h"
#include "render/scene/model_geometry.h"
#include "render/scene/scene.h"
#include "render/scene/scene_lists.h"
#include "render_device_fixture.h"
#include "render_rig.h"
#include "scene_build.h"

namespace GlDeviceFixture
{

// Keeps what is listed and draws it in the material pass once the listing is done, as the node lists' draw half
// would.
struct DrawingSink final : Vyn::ISceneMeshSink
{
	bool AddMesh(Vyn::IListMesh& mesh, Vyn::IListMaterial& material) override
	{
		listed.push_back({&mesh, &material});
		return true;
	}
	void DrawAll()
	{
		for (const auto& [mesh, material] : listed)
			mesh->Draw(*material, 0);
		listed.clear();
	}
	std::vector<std::pair<Vyn::IListMesh*, Vyn::IListMaterial*>> listed;
};

struct SceneLightFrames final : Vyn::ILightFrameCount
{
	uint32_t GetLightFrameCount() const override { return frame; }
	uint32_t frame = 1;
};

// A pixel a test expects in a frame: `want` at (x, y), rows top first.
struct SPixelWant
{
	const char* what;
	uint32_t x, y;
	Rgba want;
};

// Our model file built from the glTF scene at `path`; false, with `why`, when it cannot be read or built.
inline bool BuildGltfModel(const char* path, std::vector<uint8_t>& modelFile, std::string& why)
{
	SceneTool::SScene scene;
	return SceneTool::ReadGltfScene(path, scene, why) && SceneTool::BuildModelFile(scene, modelFile, why);
}

// Each wanted pixel of a `size`-wide frame within `tolerance` of its colour.
inline void ExpectPixels(const std::vector<Rgba>& pixels, uint32_t size, std::span<const SPixelWant> wants,
                         int tolerance)
{
	for (const SPixelWant& e : wants)
	{
		const Rgba& got = pixels[e.y * size + e.x];
		EXPECT_TRUE(Near(got, e.want, tolerance)) << e.what << ": " << Show(got);
	}
}

class SceneDrawGl : public GlDevice
{
protected:
	void TearDown() override { ReleaseDrawing(); }

	// Everything that holds device resources goes before the device: a fixture releases what it made over the
	// drawing (lists, geometry, instances) first, then this.
	void ReleaseDrawing()
	{
		ReleaseModel();
		m_effects.reset();
		m_draw.reset();
		m_binder.reset();
		m_queries.reset();
		m_rig.reset();
	}

	// The drawing over the device made `size` pixels square; false, with `why`, when the material library cannot
	// be read or loaded.
	bool StartDrawing(uint32_t size, std::string& why, bool whiteAmbient = true)
	{
		if (!m_lights.Init({.maxGroups = 4, .maxLights = 16, .lightSets = 512}))
		{
			why = "the lights cannot be started";
			return false;
		}
		if (whiteAmbient && AddLight("Ambient", {0, 0, 0}, {1, 1, 1}, 1.0e4f) == nullptr)
		{
			why = "the white ambient light cannot be made";
			return false;
		}
		m_rig = std::make_unique<TestSupport::BuiltinShaderRig>(*m_device, TestSupport::ScreenCaps(size, size));
		m_rig->core.SetDeviceStateDefaults();
		std::vector<uint8_t> library;
		if (!TestSupport::ReadLibrary(library))
		{
			why = std::string("cannot read ") + ZUB_MATERIAL_LIBRARY;
			return false;
		}
		if (!m_rig->library.LoadImage(library, why))
			return false;
		m_rig->builtins.InitBuiltinShaders();
		m_queries = std::make_unique<VynXenon::COcclusionQueries>(*m_device);
		m_binder = std::make_unique<Vyn::CMaterialBinder>(m_rig->passes, m_pool);
		m_draw = std::make_unique<VynXenon::CMeshDraw>(VynXenon::SMeshDrawServices{.core = m_rig->core,
		                                                                           .binder = *m_binder,
		                                                                           .builtins = m_rig->builtins,
		                                                                           .queries = *m_queries,
		                                                                           .lightSets = &m_meshLightSets});
		m_effects = std::make_unique<Vyn::CLibraryEffects>(m_rig->library);
		return true;
	}

	// A built model file loaded as geometry over the drawing (StartDrawing first), with instance lists to draw its
	// instances through (skinned ones through `skinning`); false, with `why`, when the file does not load.
	bool LoadModel(const std::vector<uint8_t>& modelFile, std::string& why, Vyn::CSkinningBuffer* skinning = nullptr)
	{
		m_instanceLists = std::make_unique<Vyn::CInstanceLists>(ListServices(), skinning);
		Core::SImageError error;
		m_geometry = Vyn::CXboxMesh::Load(0x1234, modelFile, {}, SceneServices(), 0, error);
		if (m_geometry == nullptr)
			why = error.Describe();
		return m_geometry != nullptr;
	}
	// The geometry and its lists go (before a skinning buffer the lists draw through).
	void ReleaseModel()
	{
		m_geometry.reset();
		m_instanceLists.reset();
	}

	// A light of the group "defaultgroup" (which every object gathers) from its type name, position, colour and
	// range, enabled; null when refused.
	Vyn::CLight* AddLight(const char* type, const std::array<float, 3>& at, const std::array<float, 3>& colour,
	                      float range, float intensity = 1.0f)
	{
		Script::CStruct node;
		node.AddChecksum(Crc::NameChecksum("type"), Crc::NameChecksum(type));
		node.AddVector(0x75de1f8bu, colour[0], colour[1], colour[2]);
		node.AddFloat(Crc::NameChecksum("attenend"), range);
		node.AddFloat(Crc::NameChecksum("intensity"), intensity);
		return m_lights.CreateLight(node, {++m_lightIds, true, {at[0], at[1], at[2]}});
	}

	// What node lists draw through: the listed meshes' light sets go into the batches.
	Vyn::SSceneListServices ListServices()
	{
		return {.core = m_rig->core, .binder = *m_binder, .draw = *m_draw, .lighting = &m_batches};
	}
	// What a scene or model file loads with: light sets from the lights' pool, the material library's effects.
	Vyn::SSceneServices SceneServices()
	{
		return {{*m_device, *m_queries, m_meshLightSets}, m_rig->formats, *m_effects};
	}

	// One frame seen from `setup` over the whole `size` square, cleared to opaque black: `list` lists into a sink
	// that draws at once. The back buffer's pixels, rows top first.
	template <typename List>
	std::vector<Rgba> DrawFrame(const Vyn::CRenderCore::SCameraSetup& setup, uint32_t size, List&& list)
	{
		m_rig->core.SetDrawCameraTransforms(setup);
		m_rig->core.SetDrawViewport(0, 0, size, size, 0, 1);
		m_device->BeginScene();
		m_device->Clear(kClearTarget | kClearZBuffer, 0xFF000000, 1.0f, 0);
		DrawingSink sink;
		list(sink);
		m_batches.FlushLighting();
		sink.DrawAll();
		m_device->EndScene();
		const SurfaceHandle back = m_device->GetBackBuffer();
		std::vector<Rgba> pixels = Read(back, size, size);
		m_device->Release(back);
		return pixels;
	}

	std::unique_ptr<TestSupport::BuiltinShaderRig> m_rig;
	std::unique_ptr<VynXenon::COcclusionQueries> m_queries;
	VynXenon::CTextureSetPool m_pool;
	std::unique_ptr<Vyn::CMaterialBinder> m_binder;
	std::unique_ptr<VynXenon::CMeshDraw> m_draw;
	SceneLightFrames m_lightFrames;
	Vyn::CLightManager m_lights{m_lightFrames};
	Vyn::CManagerLightSets m_meshLightSets{m_lights};
	Vyn::CLightBatches m_batches{m_lights};
	uint32_t m_lightIds = 0;
	std::unique_ptr<Vyn::CLibraryEffects> m_effects;
	// What LoadModel made.
	std::unique_ptr<Vyn::CInstanceLists> m_instanceLists;
	std::unique_ptr<Vyn::CXboxMesh> m_geometry;
};

} // namespace GlDeviceFixture
