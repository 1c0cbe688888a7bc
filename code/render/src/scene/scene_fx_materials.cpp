#include "render/scene/scene_fx_materials.h"

#include "assets/ass_man.h"
#include "core/log_once.h"
#include "render/core/engine_services.h"
#include "render/platform/material.h"
#include "render/scene/scene_manager.h"
#include "render/scene/texture_system.h"

namespace Vyn
{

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
	for (std::span<CScene* const> list :
	     {m_scenes->GetPermanentScenes(), m_scenes->GetLibraryScenes(), m_scenes->GetScenes()})
	{
		if (VynXenon::sMaterial* material = FindSceneListMaterial(list, name))
			return material;
	}
	return nullptr;
}

void CSceneFXMaterials::FindAllMaterials(uint32_t, VynXenon::CFXMaterialMatches&)
{
	Core::LogUnavailable(Core::LogChannel::Zub, Core::Unavailable::NotBuilt,
	                     "FX material search of model meshes and render instances",
	                     "FX material updates search the scenes only");
}

CTexture* CSceneFXMaterials::FindTexture(uint32_t name)
{
	const CTextureSystem* textures = m_textures.GetTextureSystem();
	return textures != nullptr ? textures->FindTexture(name) : nullptr;
}

bool CSceneFXMaterials::SetDynamicLookup(bool on)
{
	if (m_assets == nullptr)
		return false;
	const bool old = m_assets->GetSearchAllContexts();
	m_assets->SetSearchAllContexts(on);
	return old;
}

} // namespace Vyn
