/*
 * Turns a scene image into a live scene and keeps its mesh lists and BVS membership in step
 * afterwards. Parse decodes the bytes, builds the meshes in image order, then sets each sector and
 * its geometry over a run of those meshes. The scene owns the meshes, while the geometries and the
 * two mesh lists hold plain pointers to them, so a listed mesh has to leave the lists before it is
 * destroyed. CloneForScene copies a sector into this scene along the same lines, with meshes of
 * its own.
 */
#include <algorithm>
#include <cmath>

#include "core/log.h"
#include "render/core/effect_pass.h"
#include "render/core/material_library.h"
#include "render/scene/scene.h"

namespace Vyn
{
namespace SceneLoadDetail
{
namespace
{

// The scene's materials as the mesh build looks them up.
class CSectionMaterials final : public VynXenon::IMeshMaterials
{
public:
	explicit CSectionMaterials(const VynXenon::CMaterialSection& section) : m_section(section) {}
	bool FindMeshMaterial(uint32_t checksum, VynXenon::SMeshMaterial& out) override
	{
		VynXenon::sMaterial* material = m_section.FindMaterial(checksum);
		if (material == nullptr)
			return false;
		out.material = material;
		// The effect's flag word: flag 2 lists the mesh for the depth pass, flag 0x400 as a water surface.
		out.effectFlags = material->effect != nullptr ? material->effect->flags : 0;
		// A material without a technique still counts as found; its technique flags then read as
		// 0.
		const Vyn::sTechnique* technique = material->GetTechnique();
		out.techniqueFlags = technique != nullptr ? technique->flags : 0;
		return true;
	}

private:
	// Held by reference, so the section has to outlive the lookup. Parse sees to that by moving
	// the section into the scene before it makes one.
	const VynXenon::CMaterialSection& m_section;
};

// Sorts by ascending priority, with a mesh that has no material counted as 0. The sort is stable:
// priorities 2, 0, 2 become 0, 2, 2 and the two meshes of priority 2 keep their order. Entries
// must not be null.
void SortByMaterial(std::vector<VynXenon::sMesh*>& list)
{
	std::stable_sort(list.begin(), list.end(),
	                 [](const VynXenon::sMesh* a, const VynXenon::sMesh* b)
	                 {
		                 const float left = a->material != nullptr ? a->material->sortPriority : 0.0f;
		                 const float right = b->material != nullptr ? b->material->sortPriority : 0.0f;
		                 return left < right;
	                 });
}

} // namespace
} // namespace SceneLoadDetail

// Starts with an empty material section, so there is one to search even in a scene made without an
// image; Parse puts the decoded section in its place.
CXboxScene::CXboxScene(uint32_t tableBits, const SSceneServices& services, uint32_t defaultLightGroup)
    : CScene(tableBits), m_services(services), m_materials(std::make_unique<VynXenon::CMaterialSection>()),
      m_defaultLightGroup(defaultLightGroup)
{
}

CXboxScene::~CXboxScene()
{
	// The sectors' geometries give their meshes' buffers back through this scene: they go while it is whole.
	DestroySectors();
	// Parse also keeps meshes it could not build, so the flag is tested before a mesh is released.
	for (const auto& mesh : m_meshes)
		if (mesh->built)
			mesh->Release(m_services.mesh);
}

std::unique_ptr<CXboxScene> CXboxScene::CreateEmpty(const SSceneServices& services, uint32_t defaultLightGroup)
{
	constexpr uint32_t kEmptySceneTableBits = 10;
	auto scene = std::make_unique<CXboxScene>(kEmptySceneTableBits, services, defaultLightGroup);
	scene->m_flags = (scene->m_flags & ~(kSceneSky | kSceneSecondOption)) | kSceneBuiltEmpty;
	scene->m_imageFlags = VynXenon::kSceneImageHeaderApart;
	return scene;
}

std::unique_ptr<CSector> CXboxScene::CreateSector() { return std::make_unique<CPlatSector>(m_defaultLightGroup); }

// The image flag has the opposite sense: the bit is set while the scene is off.
void CXboxScene::ApplyActive(bool active)
{
	if (active)
		m_imageFlags &= ~VynXenon::kSceneImageOff;
	else
		m_imageFlags |= VynXenon::kSceneImageOff;
}

// The cast gives null for a sector without geometry as well as for another kind of geometry, and
// both are passed over.
void CXboxScene::SectorAdded(CSector& sector)
{
	if (auto* geom = dynamic_cast<CPlatGeom*>(sector.GetGeometry()))
		geom->AddToBvs();
}

// Without a BVS it returns false and changes nothing. Otherwise a pending request to switch on is
// settled as on, and other states stay as they are.
bool CXboxScene::AddGeomsToBvs()
{
	if (m_bvs == nullptr)
		return false;
	m_geomsInBvs = true;
	if (m_addState == ESceneAddState::OnRequested)
		m_addState = ESceneAddState::On;
	for (CSector* sector : GetSectors())
		SectorAdded(*sector);
	return true;
}

// Works only for a scene that is on or about to go off; in another state it returns false and
// leaves the geometries alone. Afterwards the scene is off, which also settles a pending request.
bool CXboxScene::RemoveGeomsFromBvs()
{
	if (m_addState != ESceneAddState::On && m_addState != ESceneAddState::OffRequested)
		return false;
	for (CSector* sector : GetSectors())
		if (auto* geom = dynamic_cast<CPlatGeom*>(sector->GetGeometry()))
			geom->RemoveFromBvs();
	m_geomsInBvs = false;
	m_addState = ESceneAddState::Off;
	return true;
}

// Although const, it rebuilds the record in members of the scene on each call, so a pointer from
// an earlier call shows what the latest one wrote.
const VynXenon::sScenePlatformRecord* CXboxScene::GetPlatformRecord() const
{
	m_recordGeoms.clear();
	for (const auto& bucket : m_buckets)
		for (const auto& sector : bucket)
			if (auto* geometry = dynamic_cast<CPlatGeom*>(sector->GetGeometry()))
				m_recordGeoms.push_back({geometry, sector->GetFlags(), geometry->GetBvsId()});
	m_record = {m_imageFlags, m_recordGeoms, {}};
	return &m_record;
}

uint8_t CXboxScene::GetImageWord() const { return m_meshList.empty() ? 0 : m_meshList[0]->sceneByte; }

// Lists that came with the image stay as they were read. For other scenes the list is built afresh
// from the sectors, so a repeated call adds no duplicates.
void CXboxScene::Register()
{
	if (m_hasMeshTable)
		return;
	m_meshList.clear();
	for (CSector* sector : GetSectors())
	{
		const auto* geometry = dynamic_cast<const CPlatGeom*>(sector->GetGeometry());
		if (geometry != nullptr)
			m_meshList.insert(m_meshList.end(), geometry->GetMeshes().begin(), geometry->GetMeshes().end());
	}
	SceneLoadDetail::SortByMaterial(m_meshList);
}

// Compares addresses only and leaves ownership alone: the meshes stay in m_meshes.
void CXboxScene::RemoveFromMeshList(std::span<VynXenon::sMesh* const> meshes)
{
	const auto named = [&meshes](const VynXenon::sMesh* mesh)
	{ return std::find(meshes.begin(), meshes.end(), mesh) != meshes.end(); };
	std::erase_if(m_meshList, named);
	// The second list keeps its positions: a mesh that goes leaves a null entry.
	for (VynXenon::sMesh*& entry : m_secondList)
		if (entry != nullptr && named(entry))
			entry = nullptr;
}

// The whole list is sorted again, and a new mesh lands behind the old ones of equal priority:
// adding a 1 to priorities 1, 3 gives old 1, new 1, 3.
void CXboxScene::AddToMeshList(std::span<VynXenon::sMesh* const> meshes)
{
	m_meshList.insert(m_meshList.end(), meshes.begin(), meshes.end());
	SceneLoadDetail::SortByMaterial(m_meshList);
}

void CXboxScene::AdoptMeshes(std::vector<std::unique_ptr<VynXenon::sMesh>> meshes)
{
	for (auto& mesh : meshes)
		m_meshes.push_back(std::move(mesh));
}

// Copies all meshes before it touches this scene, so a failed copy leaves the scene unchanged. The
// clone is returned without being added to the sector table; that is left to the caller.
std::unique_ptr<CSector> CXboxScene::CloneForScene(const CSector& sector)
{
	std::unique_ptr<CSector> clone = sector.Clone();
	if (clone == nullptr)
		return nullptr;
	clone->ClearFlags(kSectorInImage);
	const auto* geometry = dynamic_cast<const CPlatGeom*>(sector.GetGeometry());
	if (geometry != nullptr)
	{
		std::vector<std::unique_ptr<VynXenon::sMesh>> copies;
		for (const VynXenon::sMesh* mesh : geometry->GetMeshes())
		{
			std::unique_ptr<VynXenon::sMesh> copy = mesh->Clone(false, m_services.mesh);
			if (copy == nullptr)
			{
				// These copies are not in m_meshes yet, so the destructor would never reach them;
				// they have to be released here.
				for (auto& made : copies)
					made->Release(m_services.mesh);
				return nullptr;
			}
			copies.push_back(std::move(copy));
		}
		auto copyGeom = std::make_unique<CPlatGeom>(*this, m_services.mesh);
		copyGeom->SetBox(geometry->GetBoundingBox());
		copyGeom->SetStoredScale(geometry->GetScale());
		copyGeom->SetStoredVisibility(geometry->GetVisibility());
		std::vector<VynXenon::sMesh*> added;
		for (auto& copy : copies)
		{
			copyGeom->AddMesh(*copy);
			added.push_back(copy.get());
		}
		// Moving the copies passes on ownership only. The mesh objects stay where they are, so the
		// pointers in the geometry and in the added list remain good.
		AdoptMeshes(std::move(copies));
		AddToMeshList(added);
		copyGeom->SetActive(true);
		copyGeom->SetSector(clone.get());
		clone->SetGeometry(std::move(copyGeom));
	}
	return clone;
}

std::unique_ptr<CXboxScene> CXboxScene::Parse(std::vector<uint8_t> image, const SSceneParse& parse,
                                              const SSceneServices& services, Core::SImageError& error)
{
	VynXenon::SSceneImage decoded;
	auto materials = std::make_unique<VynXenon::CMaterialSection>();
	if (!VynXenon::ReadSceneImage(image, parse.dictionaries, services.effects, *materials, decoded, error))
		return nullptr;

	auto scene = std::make_unique<CXboxScene>(VynXenon::SceneTableBits(static_cast<uint32_t>(decoded.sectors.size())),
	                                          services, parse.defaultLightGroup);
	CXboxScene& built = *scene;
	built.m_image = std::move(image);
	built.m_materials = std::move(materials);
	built.m_texDict = std::move(decoded.texDict);
	built.m_hasMeshTable = decoded.hasMeshTable;
	built.m_imageFlags = decoded.flags;
	// A scene with the second option also starts with its image flag off, until ApplyActive(true)
	// clears that bit.
	if (parse.secondOption)
		built.m_imageFlags |= VynXenon::kSceneImageSecondOption | VynXenon::kSceneImageOff;
	if (parse.sky)
		built.m_flags |= kSceneSky;
	if (parse.secondOption)
		built.m_flags |= kSceneSecondOption;

	// The meshes, in the order the image keeps them.
	SceneLoadDetail::CSectionMaterials lookup(*built.m_materials);
	// The image was moved into the scene above, so the reader has to work on the scene's own
	// bytes; the parameter no longer holds them.
	const Core::CByteReader header = VynXenon::SceneHeaderReader(built.m_image, decoded);
	const VynXenon::SMeshSource source{header, lookup, services.formats};
	built.m_meshes.reserve(decoded.meshes.size());
	uint32_t unbuilt = 0;
	for (const VynXenon::SStoredMesh& stored : decoded.meshes)
	{
		auto mesh = std::make_unique<VynXenon::sMesh>();
		// A bad record ends the whole load: the half-made scene goes out of scope and its
		// destructor releases the meshes built so far.
		const VynXenon::EMeshBuild result = mesh->BuildFromStored(stored, source, built.m_services.mesh, error);
		if (result == VynXenon::EMeshBuild::BadRecord)
			return nullptr;
		// An unbuilt mesh still takes its place in m_meshes, because geometries and mesh lists
		// address meshes by position. If mesh 1 of 0, 1, 2 were left out, index 2 would miss its
		// mesh. Only the first such mesh is logged.
		if (result != VynXenon::EMeshBuild::Built)
		{
			if (unbuilt++ == 0)
				Core::Log(Core::LogChannel::Zub, Core::LogLevel::Warning, "scene: mesh at byte %zu is not drawn: %s",
				          stored.recordAt, VynXenon::DescribeMeshBuild(result));
		}
		built.m_meshes.push_back(std::move(mesh));
	}

	// Each sector with its geometry over its meshes.
	for (size_t j = 0; j < decoded.sectors.size(); ++j)
	{
		// Sectors and geometries are parallel arrays: geometry j belongs to sector j.
		const VynXenon::SStoredSector& storedSector = decoded.sectors[j];
		const VynXenon::SStoredGeom& storedGeom = decoded.geoms[j];
		auto sector = std::make_unique<CPlatSector>(storedSector, parse.defaultLightGroup);
		sector->SetFlags(kSectorInImage | (parse.sky ? kSectorSky : 0));
		auto geometry = std::make_unique<CPlatGeom>(built, built.m_services.mesh);
		SGeomBox box;
		Mth::Vector scale;
		for (int i = 0; i < 4; ++i)
		{
			box.minimum[i] = storedGeom.boxMin[i];
			box.maximum[i] = storedGeom.boxMax[i];
			scale[i] = storedGeom.scale[i];
		}
		geometry->SetBox(box);
		geometry->SetStoredScale(scale);
		geometry->SetStoredActive(storedGeom.active);
		geometry->SetStoredVisibility(storedGeom.visibility);
		// A geometry's meshes are one unbroken run: meshBegin 5 and meshCount 3 give meshes 5, 6
		// and 7, numbered 0, 1 and 2 within the geometry. HideTriangles finds a mesh by that
		// number.
		for (uint32_t k = 0; k < storedGeom.meshCount; ++k)
		{
			VynXenon::sMesh& mesh = *built.m_meshes[storedGeom.meshBegin + k];
			mesh.indexInGeom = static_cast<uint8_t>(k);
			geometry->AddMesh(mesh);
		}
		// The plain pointer is taken before the sector is moved into the table and stays good,
		// since the move does not relocate the sector.
		geometry->SetSector(sector.get());
		sector->SetGeometry(std::move(geometry));
		built.AddSector(std::move(sector));
	}

	// The image's own mesh lists (checked indices), or none until the scene is registered.
	if (decoded.hasMeshTable)
	{
		// A null stands in the second list for kSceneNone, so the later entries keep their
		// positions.
		for (uint32_t index : decoded.meshList)
			built.m_meshList.push_back(built.m_meshes[index].get());
		for (uint32_t index : decoded.secondList)
			built.m_secondList.push_back(index == VynXenon::kSceneNone ? nullptr : built.m_meshes[index].get());
	}

	// The bounding sphere from the header's box.
	float radiusSquared = 0.0f;
	// The centre is the middle of the box and the radius half its diagonal: a box from 0, 0, 0 to
	// 2, 4, 4 has halves 1, 2, 2, so the centre is 1, 2, 2 and the radius the root of 9, which is
	// 3.
	for (int axis = 0; axis < 3; ++axis)
	{
		const float half = (decoded.boxMax[axis] - decoded.boxMin[axis]) * 0.5f;
		built.m_sphere[axis] = decoded.boxMin[axis] + half;
		radiusSquared += half * half;
	}
	built.m_sphere.w = std::sqrt(radiusSquared);
	return scene;
}

} // namespace Vyn
