/*
 * Owns the loaded scenes and meshes, finds scenes, sectors and materials by checksum, and offers
 * loading and unloading to the asset system through untyped pointers. Ownership of a scene lies in
 * m_scenes; m_list, m_permanent and m_library only point into it, so a scene must leave all three
 * before it goes. LoadScene and CreateEmptyScene both end in Add, which lists the scene and
 * announces it to the list services. UnloadScene takes it out of the same places and hands it to
 * those services to retire.
 */
#include "render/scene/scene_manager.h"

#include <algorithm>
#include <cstring>

#include "core/log.h"

namespace Vyn
{

namespace SceneManagerDetail
{
namespace
{

// The dictionaries the render assets made, as the scenes take them (null entries are skipped).
std::vector<CTexDict*> Dictionaries(std::span<void* const> texDicts)
{
	// The cast below is unchecked: each pointer must have started out as a CTexDict.
	std::vector<CTexDict*> dictionaries;
	for (void* texDict : texDicts)
		if (texDict != nullptr)
			dictionaries.push_back(static_cast<CTexDict*>(texDict));
	return dictionaries;
}

} // namespace
} // namespace SceneManagerDetail

CSceneManager::CSceneManager(const SSceneServices& services, const SSceneListServices& lists,
                             uint32_t defaultLightGroup, ISceneGeomBvs* bvs)
    : m_services(services), m_defaultLightGroup(defaultLightGroup), m_bvs(bvs), m_lists(lists)
{
}

// The list services are told while the scenes still exist; m_scenes is destroyed only after this
// body has run.
CSceneManager::~CSceneManager()
{
	for (const auto& scene : m_scenes)
		m_lists.RemoveScene(*scene);
}

// Works on its own copy of the bytes, so the caller's image is not needed after the call. A
// refused image is logged and gives null, with nothing added to the lists.
CXboxScene* CSceneManager::LoadScene(uint32_t name, std::span<const uint8_t> image,
                                     std::span<CTexDict* const> dictionaries, bool sky, bool secondOption)
{
	SSceneParse parse;
	parse.dictionaries = dictionaries;
	parse.sky = sky;
	parse.secondOption = secondOption;
	parse.defaultLightGroup = m_defaultLightGroup;
	Core::SImageError error;
	std::unique_ptr<CXboxScene> scene =
	    CXboxScene::Parse(std::vector<uint8_t>(image.begin(), image.end()), parse, m_services, error);
	if (scene == nullptr)
	{
		Core::Log(Core::LogChannel::Zub, Core::LogLevel::Error, "scene 0x%08x refused: %s", name,
		          error.Describe().c_str());
		return nullptr;
	}
	// The first dictionary of the span becomes the scene's own, or null when the span is empty.
	scene->SetTexDict(dictionaries.empty() ? nullptr : dictionaries.front());
	return Add(std::move(scene), name);
}

CXboxMesh* CSceneManager::LoadMesh(uint32_t name, std::span<const uint8_t> image,
                                   std::span<CTexDict* const> dictionaries)
{
	Core::SImageError error;
	std::unique_ptr<CXboxMesh> mesh =
	    CXboxMesh::Load(name, image, dictionaries, m_services, m_defaultLightGroup, error);
	if (mesh == nullptr)
	{
		Core::Log(Core::LogChannel::Zub, Core::LogLevel::Error, "model 0x%08x refused: %s", name,
		          error.Describe().c_str());
		return nullptr;
	}
	// Later loads may move the owning pointers within the vector, but not the meshes, so the
	// returned address holds until UnloadMesh.
	m_meshes.push_back(std::move(mesh));
	return m_meshes.back().get();
}

// The pointer is only compared, not followed, so null or an unknown address simply gives false.
bool CSceneManager::UnloadMesh(const CModelGeometry* mesh)
{
	const auto found =
	    std::find_if(m_meshes.begin(), m_meshes.end(), [mesh](const auto& held) { return held.get() == mesh; });
	if (found == m_meshes.end())
		return false;
	m_meshes.erase(found);
	return true;
}

CXboxScene* CSceneManager::CreateEmptyScene(uint32_t name)
{
	return Add(CXboxScene::CreateEmpty(m_services, m_defaultLightGroup), name);
}

// Takes over a scene that must not be null. It enters m_list as an ordinary scene; only
// SetScenePermanent moves it to the permanent ones.
CXboxScene* CSceneManager::Add(std::unique_ptr<CXboxScene> scene, uint32_t name)
{
	scene->SetName(name);
	scene->Register(name);
	scene->SetActive(true);
	scene->SetBvs(m_bvs);
	// The frame's scene update registers its geometry before the viewports are built (UpdateSceneBvs).
	scene->SetBvsState(VynXenon::kSceneBvsWaitingAdd);
	// Taken before the move, which empties the local pointer but leaves the scene where it is.
	CXboxScene& loaded = *scene;
	m_scenes.push_back(std::move(scene));
	m_list.push_back(&loaded);
	m_lists.AddScene(loaded);
	return &loaded;
}

// An unknown pointer is only compared and gives false. For a known scene the order matters: it
// leaves the lookup lists, is switched off, leaves the BVS, and only then changes owner.
bool CSceneManager::UnloadScene(CScene* scene)
{
	const auto found =
	    std::find_if(m_scenes.begin(), m_scenes.end(), [scene](const auto& held) { return held.get() == scene; });
	if (found == m_scenes.end())
		return false;
	// A scene can be in the library and in one of the other two lists at once, so all three are
	// cleared; erasing from a list without it does nothing.
	std::erase(m_list, scene);
	std::erase(m_permanent, scene);
	std::erase(m_library, scene);
	scene->PrepareUnload();
	// Unloading settles a pending switch (off requested: on; on requested: off); a scene then on leaves the BVS.
	scene->SetActive(false);
	// It leaves at once, not at the next frame's scene update: its geometry goes with it.
	CXboxScene& leaving = **found;
	leaving.SetBvsState(VynXenon::kSceneBvsWaitingRemove);
	VynXenon::RemoveSceneFromBvs(leaving);
	// Moved out first, so that erasing the entry drops an empty pointer and the scene lives on
	// until the list services let it go.
	std::unique_ptr<CXboxScene> going = std::move(*found);
	m_scenes.erase(found);
	m_lists.Retire(std::move(going));
	return true;
}

// Keeps flag and list in step by moving the scene from one list to the other. A permanent scene is
// no longer reached by GetSector and SetSceneActive, which look at m_list only. Asking for the
// state it already has returns true.
bool CSceneManager::SetScenePermanent(uint32_t name, bool permanent)
{
	CScene* scene = FindScene(name);
	if (scene == nullptr)
		return false;
	if (((scene->GetFlags() & kScenePermanent) != 0) == permanent)
		return true;
	std::vector<CScene*>& from = permanent ? m_list : m_permanent;
	std::vector<CScene*>& to = permanent ? m_permanent : m_list;
	const auto found = std::find(from.begin(), from.end(), scene);
	if (found == from.end())
		return false;
	from.erase(found);
	to.push_back(scene);
	if (permanent)
		scene->SetFlags(kScenePermanent);
	else
		scene->ClearFlags(kScenePermanent);
	return true;
}

// Searches by identifier, not by name. The library is an extra listing: the scene stays in the
// list it was in, and adding it twice returns false.
bool CSceneManager::AddToMaterialLibrary(uint32_t identifier)
{
	const auto found = std::find_if(m_scenes.begin(), m_scenes.end(),
	                                [identifier](const auto& held) { return held->GetIdentifier() == identifier; });
	if (found == m_scenes.end() || std::find(m_library.begin(), m_library.end(), found->get()) != m_library.end())
		return false;
	(*found)->SetFlags(kSceneInLibrary);
	m_library.push_back(found->get());
	return true;
}

// The first match wins, in the order permanent, library, loaded. With skipLoaded the search ends
// before m_list, yet a loaded scene that is also in the library is still found. On a miss the
// scene output is set to null.
VynXenon::sMaterial* CSceneManager::FindMaterial(uint32_t name, bool skipLoaded, CScene** scene) const
{
	for (const auto* list : {&m_permanent, &m_library, &m_list})
	{
		if (skipLoaded && list == &m_list)
			break;
		// Every listed scene is one of m_scenes, all platform scenes.
		for (CScene* held : *list)
		{
			if (VynXenon::sMaterial* material = static_cast<CXboxScene*>(held)->GetMaterials().FindMaterial(name))
			{
				if (scene != nullptr)
					*scene = held;
				return material;
			}
		}
	}
	if (scene != nullptr)
		*scene = nullptr;
	return nullptr;
}

void CSceneManager::FindNeighbours()
{
	// The sectors of all scenes are gathered first, so a sector can have neighbours from another
	// scene.
	std::vector<CSector*> all;
	for (const auto& scene : m_scenes)
	{
		const std::vector<CSector*> sectors = scene->GetSectors();
		all.insert(all.end(), sectors.begin(), sectors.end());
	}
	for (CSector* sector : all)
		sector->FindNeighbours(all);
}

void CSceneManager::ToggleAddScenes()
{
	for (const auto& scene : m_scenes)
		scene->ToggleAddScenes();
}

bool CSceneManager::SetSceneActive(CScene* scene, bool active)
{
	// Only a scene in m_list is switched; for a permanent or unknown one the answer is false and
	// the pointer is not followed.
	if (std::find(m_list.begin(), m_list.end(), scene) == m_list.end())
		return false;
	scene->SetActive(active);
	return true;
}

// When two scenes share a name, one in m_list is found before a permanent one.
CXboxScene* CSceneManager::FindScene(uint32_t name) const
{
	// Every listed scene is one of m_scenes, all platform scenes.
	for (const auto* list : {&m_list, &m_permanent})
		for (CScene* scene : *list)
			if (scene->GetName() == name)
				return static_cast<CXboxScene*>(scene);
	return nullptr;
}

// Asks the scenes in list order and takes the first match; sectors of permanent scenes are not
// found here.
CSector* CSceneManager::GetSector(uint32_t name, CScene** scene) const
{
	for (CScene* held : m_list)
	{
		if (CSector* sector = held->GetSector(name))
		{
			if (scene != nullptr)
				*scene = held;
			return sector;
		}
	}
	if (scene != nullptr)
		*scene = nullptr;
	return nullptr;
}

// Gives one more than the highest sector name in the scenes or the last number given out. Names 5
// and 9 after a last number of 7 give 10, and the next call gives 11 even if no sector took 10.
uint32_t CSceneManager::NewSectorChecksum()
{
	for (const auto& scene : m_scenes)
		for (const CSector* sector : scene->GetSectors())
			m_sectorChecksum = std::max(m_sectorChecksum, sector->GetName());
	return ++m_sectorChecksum;
}

void CSceneManager::GetMetrics(SSceneMetrics& sky, SSceneMetrics& main, const Script::CChecksumNameTable* names) const
{
	for (const auto& scene : m_scenes)
		scene->GetMetrics((scene->GetFlags() & kSceneSky) != 0 ? sky : main, names);
}

bool CSceneAssets::HasLoader(const char* typeName)
{
	// The remaining loaders are asked only when neither name matches, and the match is
	// case-sensitive.
	return std::strcmp(typeName, "Scene") == 0 || std::strcmp(typeName, "Skin") == 0 || m_others.HasLoader(typeName);
}

// optionA is passed on inverted: when it is false, the scene is parsed with the second option and
// so has its image flag set to off by Parse.
void* CSceneAssets::LoadScene(uint32_t sceneName, void* data, uint32_t size, std::span<void* const> texDicts,
                              const Ass::SSceneOptions& options)
{
	if (data == nullptr)
		return nullptr;
	// Handed out as a CScene, as UnloadScene and SetSceneActive take it back.
	CScene* scene = m_scenes.LoadScene(sceneName, std::span<const uint8_t>(static_cast<const uint8_t*>(data), size),
	                                   SceneManagerDetail::Dictionaries(texDicts), options.isSky, !options.optionA);
	return scene;
}

// The pointer must have been handed out as a CScene. Null does no harm, as the manager only
// compares it with its own scenes.
void CSceneAssets::UnloadScene(void* scene) { m_scenes.UnloadScene(static_cast<CScene*>(scene)); }

void CSceneAssets::SetSceneActive(void* scene, bool active)
{
	m_scenes.SetSceneActive(static_cast<CScene*>(scene), active);
}

// The search covers the sectors of every scene, so one loaded earlier can gain neighbours from the
// collision added now.
void CSceneAssets::AddSceneCollision(void* scene, void* data, uint32_t size, bool isNet)
{
	m_others.AddSceneCollision(scene, data, size, isNet);
	// The sectors' collision boxes are there now: the sectors that ask for neighbours find them.
	m_scenes.FindNeighbours();
}

void* CSceneAssets::LoadMesh(uint32_t name, void* data, uint32_t size, std::span<void* const> texDicts)
{
	if (data == nullptr)
		return nullptr;
	// Handed out as a CModelGeometry, the resource models take from the asset.
	CModelGeometry* mesh = m_scenes.LoadMesh(name, std::span<const uint8_t>(static_cast<const uint8_t*>(data), size),
	                                         SceneManagerDetail::Dictionaries(texDicts));
	return mesh;
}

void CSceneAssets::UnloadMesh(void* mesh) { m_scenes.UnloadMesh(static_cast<CModelGeometry*>(mesh)); }

// Unlike SetSceneActive this looks nothing up: the pointer is used directly, so the mesh must
// still be loaded.
void CSceneAssets::SetMeshSceneActive(void* mesh, bool active)
{
	if (mesh != nullptr)
		static_cast<CModelGeometry*>(mesh)->SetActive(active);
}

} // namespace Vyn
