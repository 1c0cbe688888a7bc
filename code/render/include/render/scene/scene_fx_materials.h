// Vyn::CSceneFXMaterials: what the FX material updates (render/platform/fx_material.h) search, over the scene
// manager the program makes: a material by name in one loaded scene, the first material of a name in the
// permanent, material-library and loaded scenes (in that order, each list in its order), textures by name in the
// texture dictionaries, and the asset manager's search-all-contexts switch, which stands for lookups of
// dynamically loaded assets.
//
// The search of every place (FindAllMaterials) looks in the scenes of the loaded model meshes (the scene manager's,
// in load order) and then in the materials the live render instances draw with (the instances of the engine's
// models, through IFXMaterialInstances): an instance's material counts when its name or its second key is the name.
// A material is listed once, however many places hold it, up to the match list's limit.
//
// Everything is read at each call: the scene manager, the texture owner and the asset manager may come and go.
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include "render/platform/fx_material.h"
#include "render/platform/prim_xenon.h"

namespace Ass
{
class CAssMan;
}

namespace Vyn
{

class CRenderInstance;
class CSceneManager;
class CScene;
class IEngineTextures;

// The first material of that name in the material section of one of `scenes`, or null.
VynXenon::sMaterial* FindSceneListMaterial(std::span<CScene* const> scenes, uint32_t name);

// The live render instances the search of every place walks.
class IFXMaterialInstances
{
public:
	virtual ~IFXMaterialInstances() = default;
	virtual void ForEachInstance(const std::function<void(const CRenderInstance&)>& visit) const = 0;
};

class CSceneFXMaterials final : public VynXenon::IFXMaterialScenes
{
public:
	// `instances` (not owned, outlives the search; null: no instance is searched).
	CSceneFXMaterials(const std::unique_ptr<CSceneManager>& scenes, IEngineTextures& textures,
	                  Ass::CAssMan* const& assets, const IFXMaterialInstances* instances = nullptr)
	    : m_scenes(scenes), m_textures(textures), m_assets(assets), m_instances(instances)
	{
	}

	bool FindSceneMaterial(uint32_t scene, uint32_t name, VynXenon::sMaterial** out) override;
	VynXenon::sMaterial* FindMaterial(uint32_t name) override;
	void FindAllMaterials(uint32_t name, VynXenon::CFXMaterialMatches& matches) override;
	CTexture* FindTexture(uint32_t name) override;
	// The old setting; false, and nothing set, without an asset manager.
	bool SetDynamicLookup(bool on) override;

private:
	const std::unique_ptr<CSceneManager>& m_scenes;
	IEngineTextures& m_textures;
	Ass::CAssMan* const& m_assets;
	const IFXMaterialInstances* m_instances;
};

// The scene materials a prim's SetMaterial chooses from: the first material of that name in the permanent, then
// the material-library, then the loaded scenes (the scene manager's own search). Without a scene manager no scene
// is loaded, so none is found and the prim keeps its own material.
class CScenePrimMaterials final : public IPrimMaterials
{
public:
	explicit CScenePrimMaterials(const std::unique_ptr<CSceneManager>& scenes) : m_scenes(scenes) {}
	VynXenon::sMaterial* FindSceneMaterial(uint32_t name) override;

private:
	const std::unique_ptr<CSceneManager>& m_scenes;
};

} // namespace Vyn
