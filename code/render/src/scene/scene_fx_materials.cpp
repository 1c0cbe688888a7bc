/*
 * Answers look-ups of materials and textures by name for effects and primitives. Single look-ups
 * search the scene manager's scenes and stop at the first match, while FindAllMaterials also
 * covers render instances and gathers each distinct match. The scene, instance and asset services
 * are optional, and a look-up without its service finds nothing.
 */
#include "render/scene/scene_fx_materials.h"

#include "assets/ass_man.h"
#include "render/core/engine_services.h"
#include "render/platform/material.h"
#include "render/scene/model_geometry.h"
#include "render/scene/render_instance.h"
#include "render/scene/scene_manager.h"
#include "render/scene/texture_system.h"

namespace Vyn
{

// The platform test has to come before the cast, which is valid only for a CXboxScene.
VynXenon::sMaterial* FindSceneListMaterial(std::span<CScene* const> scenes, uint32_t name)
{
	for (CScene* scene : scenes)
	{
		if (scene == nullptr || !scene->IsPlatformScene())
			continue;
		if (VynXenon::sMaterial* material = static_cast<CXboxScene*>(scene)->GetMaterials().FindMaterial(name))
			return material;
	}
	return nullptr;
}

// The result tells whether the scene exists, not the material: true with a null out means that the
// scene has no such material.
bool CSceneFXMaterials::FindSceneMaterial(uint32_t scene, uint32_t name, VynXenon::sMaterial** out)
{
	*out = nullptr;
	CXboxScene* found = m_scenes != nullptr ? m_scenes->FindScene(scene) : nullptr;
	if (found == nullptr)
		return false;
	*out = found->GetMaterials().FindMaterial(name);
	return true;
}

VynXenon::sMaterial* CSceneFXMaterials::FindMaterial(uint32_t name)
{
	if (m_scenes == nullptr)
		return nullptr;
	// The order sets priority: a permanent scene's material hides one of the same name in a
	// library or ordinary scene.
	for (std::span<CScene* const> list :
	     {m_scenes->GetPermanentScenes(), m_scenes->GetLibraryScenes(), m_scenes->GetScenes()})
	{
		if (VynXenon::sMaterial* material = FindSceneListMaterial(list, name))
			return material;
	}
	return nullptr;
}

void CSceneFXMaterials::FindAllMaterials(uint32_t name, VynXenon::CFXMaterialMatches& matches)
{
	const auto add = [&matches](VynXenon::sMaterial* material)
	{
		// Many meshes share one scene and so yield the same material again; it is added once.
		if (material != nullptr && !matches.Contains(material))
			matches.Add(material);
	};
	if (m_scenes != nullptr)
		for (const std::unique_ptr<CXboxMesh>& mesh : m_scenes->GetMeshes())
			if (mesh != nullptr && mesh->GetScene() != nullptr)
				add(mesh->GetScene()->GetMaterials().FindMaterial(name));
	if (m_instances == nullptr)
		return;
	m_instances->ForEachInstance(
	    [&](const CRenderInstance& instance)
	    {
		    for (size_t i = 0; i < instance.GetMeshes().size(); ++i)
		    {
			    VynXenon::sMaterial* material = instance.GetMeshMaterial(i);
			    // Instance materials also match by their second key, unlike the scene look-up by
			    // name above.
			    if (material != nullptr && (material->name == name || material->key2 == name))
				    add(material);
		    }
	    });
}

VynXenon::sMaterial* CScenePrimMaterials::FindSceneMaterial(uint32_t name)
{
	return m_scenes != nullptr ? m_scenes->FindMaterial(name, false) : nullptr;
}

CTexture* CSceneFXMaterials::FindTexture(uint32_t name)
{
	const CTextureSystem* textures = m_textures.GetTextureSystem();
	return textures != nullptr ? textures->FindTexture(name) : nullptr;
}

// Returns the previous setting so that the caller can put it back afterwards.
bool CSceneFXMaterials::SetDynamicLookup(bool on)
{
	if (m_assets == nullptr)
		return false;
	const bool old = m_assets->GetSearchAllContexts();
	m_assets->SetSearchAllContexts(on);
	return old;
}

} // namespace Vyn
