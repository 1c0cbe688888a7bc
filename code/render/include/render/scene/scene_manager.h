// Vyn::CSceneManager: the loaded scenes. Scene assets hand it their images (Ass::IRenderAssets, through
// CSceneAssets); it parses each into a CXboxScene (render/scene/scene.h) named by the checksum of its file name,
// keeps it in load order, registers it and switches it on, and lists it for drawing (CSceneLists). It answers the
// engine's look-ups: a scene by name, the first sector of a name across the scenes, a fresh sector name, and the
// metrics of the scenes.
//
// A refused image makes no scene: the refusal is logged with the scene's name and what was wrong, and the asset
// keeps no data. Unloading takes the scene out of the manager and retires it to the lists, which delete it once no
// frame that listed its meshes is left to draw.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "assets/asset_services.h"
#include "assets/chained_render_assets.h"
#include "render/scene/model_geometry.h"
#include "render/scene/scene.h"
#include "render/scene/scene_lists.h"

namespace Vyn
{

class CSceneManager
{
public:
	// `defaultLightGroup` is the light group of sectors that name none. Each scene's geometry registers in `bvs`
	// while the scene is loaded (none: nothing registered and the viewports cull no scene geometry).
	CSceneManager(const SSceneServices& services, const SSceneListServices& lists, uint32_t defaultLightGroup,
	              ISceneGeomBvs* bvs = nullptr);
	~CSceneManager();
	CSceneManager(const CSceneManager&) = delete;
	CSceneManager& operator=(const CSceneManager&) = delete;

	// Parses a copy of the image; null (logged) when refused.
	CXboxScene* LoadScene(uint32_t name, std::span<const uint8_t> image, std::span<CTexDict* const> dictionaries,
	                      bool sky, bool secondOption);
	// A model's mesh data (CXboxMesh::Load over a copy of the image), kept until UnloadMesh; null (logged) when
	// refused. Its scene is not listed among the loaded scenes: models draw its meshes through their instances.
	CXboxMesh* LoadMesh(uint32_t name, std::span<const uint8_t> image, std::span<CTexDict* const> dictionaries);
	// Deletes a mesh of LoadMesh; false when it is not one of ours.
	bool UnloadMesh(const CModelGeometry* mesh);
	std::span<const std::unique_ptr<CXboxMesh>> GetMeshes() const { return m_meshes; }
	// A scene made in memory (CXboxScene::CreateEmpty) under `name`, registered and listed like a loaded one.
	CXboxScene* CreateEmptyScene(uint32_t name);
	// Undoes the scene's add-scene toggle (CScene::PrepareUnload), switches it off, takes its geometry out of the
	// BVS and retires it; false when the scene is not one of ours.
	bool UnloadScene(CScene* scene);
	// Every sector of every loaded scene searches its neighbours among all of them (CSector::FindNeighbours); run
	// once a scene's collision is in.
	void FindNeighbours();
	// Every loaded scene's add-scene toggle, in load order.
	void ToggleAddScenes();
	bool SetSceneActive(CScene* scene, bool active);
	// In the loaded list, then in the permanent list.
	CXboxScene* FindScene(uint32_t name) const;
	// The first sector of that name in the loaded list's order, and its scene when asked.
	CSector* GetSector(uint32_t name, CScene** scene = nullptr) const;
	// The loaded list (load order; permanent scenes are not in it).
	std::span<CScene* const> GetScenes() const { return m_list; }
	std::span<CScene* const> GetPermanentScenes() const { return m_permanent; }
	std::span<CScene* const> GetLibraryScenes() const { return m_library; }
	// Moves the scene named `name` (loaded list, then permanent list) to the permanent list (kScenePermanent) or
	// back to the tail of the loaded list. False when no scene has the name or it is not in the list it should
	// leave; true when the scene already is as asked.
	bool SetScenePermanent(uint32_t name, bool permanent);
	// Appends the scene whose identifier is `identifier` to the material-library list (kSceneInLibrary). False
	// when no scene has it or it is in the library already.
	bool AddToMaterialLibrary(uint32_t identifier);
	// The first material of that name in the material tables of the permanent scenes, then of the
	// material-library scenes, then (unless `skipLoaded`) of the loaded scenes, each list in its order; with
	// `scene`, the scene that holds it. Null (and no scene) when none has it.
	VynXenon::sMaterial* FindMaterial(uint32_t name, bool skipLoaded, CScene** scene = nullptr) const;
	// The counter (from 1) moved past every name a loaded sector has, then advanced by one.
	uint32_t NewSectorChecksum();
	// Metrics of the sky scenes and of the others; file names from `names` when given.
	void GetMetrics(SSceneMetrics& sky, SSceneMetrics& main, const Script::CChecksumNameTable* names = nullptr) const;
	CSceneLists& GetLists() { return m_lists; }

private:
	// Names, registers, switches on and lists the scene; the scene it keeps.
	CXboxScene* Add(std::unique_ptr<CXboxScene> scene, uint32_t name);

	SSceneServices m_services;
	uint32_t m_defaultLightGroup;
	ISceneGeomBvs* m_bvs = nullptr;
	CSceneLists m_lists;
	std::vector<std::unique_ptr<CXboxScene>> m_scenes;
	std::vector<std::unique_ptr<CXboxMesh>> m_meshes;
	std::vector<CScene*> m_list;      // the loaded list: the scenes that are not permanent, as the engine lists them
	std::vector<CScene*> m_permanent; // the permanent list
	std::vector<CScene*> m_library;   // the material-library list
	uint32_t m_sectorChecksum = 1;
};

// The render side of assets with scenes built: scene and model ("Skin") images go to the scene manager, a model's
// resource being its CModelGeometry; images, dictionaries and collision go to `others`.
class CSceneAssets final : public Ass::CChainedRenderAssets
{
public:
	CSceneAssets(CSceneManager& scenes, Ass::IRenderAssets& others)
	    : Ass::CChainedRenderAssets(others), m_scenes(scenes)
	{
	}

	bool HasLoader(const char* typeName) override;
	void* LoadScene(uint32_t sceneName, void* data, uint32_t size, std::span<void* const> texDicts,
	                const Ass::SSceneOptions& options) override;
	void UnloadScene(void* scene) override;
	void SetSceneActive(void* scene, bool active) override;
	void AddSceneCollision(void* scene, void* data, uint32_t size, bool isNet) override;
	void* LoadMesh(uint32_t name, void* data, uint32_t size, std::span<void* const> texDicts) override;
	void UnloadMesh(void* mesh) override;
	void SetMeshSceneActive(void* mesh, bool active) override;

private:
	CSceneManager& m_scenes;
};

} // namespace Vyn
