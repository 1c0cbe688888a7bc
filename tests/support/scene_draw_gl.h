// What the tests that draw our built scenes and models on the OpenGL device share: the render core over the device
// with our material library and the built-in shaders, the occlusion queries, material binder and mesh drawing the
// node lists draw through, the services a scene or model file loads with, a model built from a glTF file loaded as
// geometry with instance lists to draw it, and one frame drawn and read back. A suite that includes it defines
// ZUB_MATERIAL_LIBRARY (render_rig.h) and builds with the scene tools (gltf_scene.h, scene_build.h).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "../host/gl_device_fixture.h"
#include "gltf_scene.h"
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

// Draws what is listed at once in the material pass, as the node lists' draw half would.
struct DrawingSink final : Vyn::ISceneMeshSink
{
	bool AddMesh(Vyn::IListMesh& mesh, Vyn::IListMaterial& material) override
	{
		mesh.Draw(material, 0);
		return true;
	}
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
	bool StartDrawing(uint32_t size, std::string& why)
	{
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
		m_draw = std::make_unique<VynXenon::CMeshDraw>(VynXenon::SMeshDrawServices{
		    .core = m_rig->core, .binder = *m_binder, .builtins = m_rig->builtins, .queries = *m_queries});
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

	// What node lists draw through.
	Vyn::SSceneListServices ListServices() { return {.core = m_rig->core, .binder = *m_binder, .draw = *m_draw}; }
	// What a scene or model file loads with: no mesh light sets, the material library's effects.
	Vyn::SSceneServices SceneServices() { return {{*m_device, *m_queries, m_lightSets}, m_rig->formats, *m_effects}; }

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
	VynXenon::CNullMeshLightSets m_lightSets;
	std::unique_ptr<Vyn::CLibraryEffects> m_effects;
	// What LoadModel made.
	std::unique_ptr<Vyn::CInstanceLists> m_instanceLists;
	std::unique_ptr<Vyn::CXboxMesh> m_geometry;
};

} // namespace GlDeviceFixture
