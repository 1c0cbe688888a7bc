// A scene manager over the recording device, with a loader of one-sector scenes whose material section holds the
// materials named (the sector's one mesh draws the first).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "../platform/material_fakes.h"
#include "../render_test_device.h"
#include "engine_rig.h"
#include "render/core/engine_services.h"
#include "render/platform/builtin_shaders.h"
#include "render/platform/material.h"
#include "render/platform/material_bind.h"
#include "render/platform/mesh_draw.h"
#include "render/platform/occlusion_query.h"
#include "render/platform/vertex_format.h"
#include "render/scene/model_geometry.h"
#include "render/scene/scene_manager.h"
#include "render_rig.h"
#include "scene_test_image.h"

namespace SceneManagerRigs
{

struct SceneManagerRig : RenderTestSupport::MadeDevice, TestSupport::EffectPassRig
{
	SceneManagerRig() : EffectPassRig(made.device, TestSupport::Df24Caps(64, 48)), binder(passes, pool) {}

	// A scene of one sector, named like the scene, whose section holds the materials named.
	Vyn::CXboxScene* Load(uint32_t name, std::vector<uint32_t> materials)
	{
		return scenes->LoadScene(name, Image(name, materials), {}, false, false);
	}
	// A model's mesh data over the same image.
	Vyn::CXboxMesh* LoadModelMesh(uint32_t name, std::vector<uint32_t> materials)
	{
		return scenes->LoadMesh(name, Image(name, materials), {});
	}
	static std::vector<uint8_t> Image(uint32_t name, const std::vector<uint32_t>& materials)
	{
		SceneTestImage::SSceneImageDesc desc;
		desc.materialSection = SceneTestImage::MaterialSection(materials);
		SceneTestImage::SSectorImage sector;
		sector.name = name;
		MeshTestImage::SMeshImage mesh;
		mesh.material = materials[0];
		mesh.vertexWords = MeshTestImage::NumberedVertices(4);
		mesh.indices = {0, 1, 2, 3};
		sector.meshes = {mesh};
		desc.sectors = {sector};
		return SceneTestImage::WriteSceneImage(desc);
	}

	VynXenon::CTextureSetPool pool;
	Vyn::CMaterialBinder binder;
	VynXenon::CVertexFormats formats{made.device};
	VynXenon::COcclusionQueries queries{made.device};
	VynXenon::CNullMeshLightSets lightSets;
	VynXenon::CBuiltinShaders builtins{{.effects = noEffects, .passes = passes, .formats = formats}};
	VynXenon::CMeshDraw draw{{.core = core, .binder = binder, .builtins = builtins, .queries = queries}};
	MaterialFakes::FakeEffects effects;
	std::unique_ptr<Vyn::CSceneManager> scenes =
	    std::make_unique<Vyn::CSceneManager>(Vyn::SSceneServices{{made.device, queries, lightSets}, formats, effects},
	                                         Vyn::SSceneListServices{core, binder, draw}, 0);
};

} // namespace SceneManagerRigs
