/*
 * Turns a scene image held in memory into a mesh asset that owns the parsed scene, a bounding box
 * and an optional triangle-lookup table. Load drives the work: it decodes the header, reads the
 * table, parses the scene, then hands both to the mesh. The table is sorted by mesh first and
 * resolved against the scene's index strips second, and the resolving step relies on that order. A
 * failure while decoding or parsing gives a null mesh, while an image with no lookup table still
 * loads.
 */
#include "render/scene/model_geometry.h"

#include <algorithm>

#include "core/log.h"
#include "host/graphics_device.h"
#include "render/scene/scene.h"
#include "render/scene/scene_file.h"

namespace Vyn
{
namespace ModelGeometryDetail
{
namespace
{

constexpr size_t kLookupHeaderBytes = 12;
// Size of one stored entry: a 32-bit word, four 16-bit values and a 32-bit strip position, 4 + 8 +
// 4 = 16. It must change together with the read loop in ReadTriLookupTable.
constexpr size_t kLookupEntryBytes = 16;
constexpr uint16_t kIndexMask = 0x7fff;

const SGeomBox kEmptyBox;

} // namespace
} // namespace ModelGeometryDetail

// Ordering by meshId first keeps the entries of one mesh adjacent, which ResolveLookupTable needs
// to read each strip once.
bool TriLookupLess(const STriLookupEntry& a, const STriLookupEntry& b)
{
	if (a.meshId != b.meshId)
		return a.meshId < b.meshId;
	return a.vertexA < b.vertexA;
}

// Slides a three-index window along the strip and returns the position of its first index, or -1.
// The top bit of each strip index is masked off before comparing, and the order must match
// exactly. With strip {0x8001, 2, 3, 4}, the triangle (2, 3, 4) gives 1, while (3, 2, 4) gives -1.
int32_t FindStripTriangle(std::span<const uint16_t> strip, uint16_t a, uint16_t b, uint16_t c)
{
	if (strip.size() < 3)
		return -1;
	uint16_t first = strip[0] & ModelGeometryDetail::kIndexMask;
	uint16_t second = strip[1] & ModelGeometryDetail::kIndexMask;
	for (size_t i = 2; i < strip.size(); ++i)
	{
		const uint16_t third = strip[i] & ModelGeometryDetail::kIndexMask;
		if (first == a && second == b && third == c)
			return static_cast<int32_t>(i - 2);
		first = second;
		second = third;
	}
	return -1;
}

// An absent table is a success with present false, so callers must check both results. When the
// return is false, out may be partly filled.
bool ReadTriLookupTable(const Core::CByteReader& header, const Core::SImageOffset& offset, STriLookupTable& out,
                        bool& present, Core::SImageError& error)
{
	out = {};
	present = !offset.IsNone();
	if (!present)
		return true;
	Core::CByteReader record =
	    header.Resolve(offset, ModelGeometryDetail::kLookupHeaderBytes, error, "triangle-lookup table");
	if (record.Failed())
		return false;
	// The first word is kept as it stands; the second is the count that sizes the entry array.
	out.countWord = record.ReadU32BE();
	const uint32_t count = record.ReadU32BE();
	const Core::SImageOffset entriesAt =
	    record.ReadOffsetBE({Core::EOffsetNone::AllOnes, 4}, error, "triangle-lookup entries");
	if (record.Failed())
		return false;
	Core::CByteReader entries =
	    header.ResolveArray(entriesAt, count, ModelGeometryDetail::kLookupEntryBytes, error, "triangle-lookup entries");
	if (entries.Failed())
		return false;
	out.entries.resize(count);
	for (STriLookupEntry& entry : out.entries)
	{
		entry.word0 = entries.ReadU32BE();
		entry.vertexA = entries.ReadU16BE();
		entry.meshId = entries.ReadU16BE();
		// Vertex C is stored before vertex B, so these reads must keep this order.
		entry.vertexC = entries.ReadU16BE();
		entry.vertexB = entries.ReadU16BE();
		entry.stripPosition = entries.ReadU32BE();
	}
	return !entries.Failed();
}

const SGeomBox& CModelGeometry::GetBox() const { return ModelGeometryDetail::kEmptyBox; }

CXboxMesh::~CXboxMesh()
{
	// The scene goes with its data; geoms over it are gone by now (the asset outlives its models).
	m_scene.reset();
}

void CXboxMesh::SetActive(bool active)
{
	if (m_scene != nullptr)
		m_scene->SetActive(active);
}

std::span<VynXenon::sMesh* const> CXboxMesh::GetMeshList() const
{
	return m_scene != nullptr ? m_scene->GetMeshList() : std::span<VynXenon::sMesh* const>();
}

const SGeomBox& CXboxMesh::GetBox() const { return m_box; }

bool CXboxMesh::SortLookupTable(std::unique_ptr<STriLookupTable> table)
{
	m_lookup = std::move(table);
	if (m_lookup == nullptr)
	{
		m_lookupCount = 0;
		return false;
	}
	std::sort(m_lookup->entries.begin(), m_lookup->entries.end(), TriLookupLess);
	// The count comes from the table's own first word, not from the number of entries.
	m_lookupCount = m_lookup->countWord;
	return !m_lookup->entries.empty();
}

// Takes ownership of the scene even when there is no table. SortLookupTable must have run before,
// since it sets m_lookup. An entry whose mesh is missing or whose triangle is not found keeps the
// strip position read from the image.
void CXboxMesh::ResolveLookupTable(std::unique_ptr<CXboxScene> scene, uint32_t sceneValueA, uint32_t sceneValueB)
{
	m_scene = std::move(scene);
	m_sceneValueA = sceneValueA;
	m_sceneValueB = sceneValueB;
	if (m_scene == nullptr || m_lookup == nullptr)
		return;
	const std::span<const std::unique_ptr<VynXenon::sMesh>> meshes = m_scene->GetMeshes();
	Host::IGraphicsDevice& device = m_scene->GetMeshServices().device;
	// Entries are sorted by mesh: each mesh's strip is read once for the run of entries naming it.
	uint32_t stripMesh = 0;
	std::vector<uint16_t> strip;
	// Mesh 0 is a valid id, so stripMesh alone cannot tell that no strip has been read yet.
	bool haveStrip = false;
	for (STriLookupEntry& entry : m_lookup->entries)
	{
		if (entry.meshId >= meshes.size() || meshes[entry.meshId] == nullptr)
			continue;
		if (!haveStrip || stripMesh != entry.meshId)
		{
			strip = meshes[entry.meshId]->ReadIndices(device);
			stripMesh = entry.meshId;
			haveStrip = true;
		}
		const int32_t at = FindStripTriangle(strip, entry.vertexA, entry.vertexB, entry.vertexC);
		if (at >= 0)
			entry.stripPosition = static_cast<uint32_t>(at);
	}
}

std::unique_ptr<CXboxMesh> CXboxMesh::Load(uint32_t name, std::span<const uint8_t> image,
                                           std::span<CTexDict* const> dictionaries, const SSceneServices& services,
                                           uint32_t defaultLightGroup, Core::SImageError& error)
{
	// The header words the scene does not keep (lookup table, scene values, box) are read first.
	VynXenon::CMaterialSection materials;
	VynXenon::SSceneImage decoded;
	if (!VynXenon::ReadSceneImage(image, dictionaries, services.effects, materials, decoded, error))
		return nullptr;
	auto table = std::make_unique<STriLookupTable>();
	bool present = false;
	if (!ReadTriLookupTable(VynXenon::SceneHeaderReader(image, decoded), decoded.word100, *table, present, error))
		return nullptr;

	SSceneParse parse;
	parse.dictionaries = dictionaries;
	parse.defaultLightGroup = defaultLightGroup;
	// Parse takes its bytes as a vector, so the caller's image is copied here. This is the last
	// step that can return null, so a failed load never reaches Register.
	std::unique_ptr<CXboxScene> scene =
	    CXboxScene::Parse(std::vector<uint8_t>(image.begin(), image.end()), parse, services, error);
	if (scene == nullptr)
		return nullptr;
	scene->SetName(name);
	scene->Register(name);
	scene->SetActive(true);

	auto mesh = std::make_unique<CXboxMesh>();
	mesh->SetName(name);
	SGeomBox box;
	for (int axis = 0; axis < 4; ++axis)
	{
		box.minimum[axis] = decoded.boxMin[axis];
		box.maximum[axis] = decoded.boxMax[axis];
	}
	mesh->SetBox(box);
	// Passing null for an absent table clears the lookup and its count.
	mesh->SortLookupTable(present ? std::move(table) : nullptr);
	mesh->ResolveLookupTable(std::move(scene), decoded.word56, decoded.word60);
	mesh->SetTexDict(dictionaries.empty() ? nullptr : dictionaries.front());
	return mesh;
}

} // namespace Vyn
