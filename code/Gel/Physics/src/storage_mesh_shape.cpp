/*
 * Holds a mesh shape made of triangle subparts and convex child subparts, together with the arrays
 * they read. The Add methods copy a caller's buffers into a new storage, while the AddStored
 * methods check a filled storage and take it over; both then point the subpart's bases into that
 * storage. A subpart and its storage share one index in two parallel lists, which the child key
 * lookups rely on. GetHostShape builds the physics shape from these pointers when it is first
 * needed, so the storages must outlive it.
 */
#include "gel/physics/storage_mesh_shape.h"

#include <cmath>
#include <cstring>
#include <type_traits>

namespace Phys
{
namespace StorageMeshDetail
{
namespace
{

// The shared all-zero material and material index of subparts without material indices.
constexpr hkVynMeshMaterial kZeroMaterial{};

// Copies bytes rather than dereferencing a typed pointer, because a caller's striding may put
// values at addresses that are not aligned for T.
template <typename T> T ReadAt(const void* base, size_t byteOffset)
{
	T value{};
	std::memcpy(&value, static_cast<const uint8_t*>(base) + byteOffset, sizeof(T));
	return value;
}

// Copies the three indices of each of `count` triangles read `striding` bytes apart from `base` into `to`, and
// answers the striding the copy keeps: a strip (one index apart) shares two indices per triangle, two apart one,
// wider ones none and are kept four indices apart.
template <typename Index>
uint32_t CopyIndices(std::vector<Index>& to, const void* base, uint32_t striding, uint32_t count)
{
	constexpr uint32_t size = sizeof(Index);
	// For 16-bit indices, a striding of 2 or 4 bytes is kept, while 6 or 12 becomes 8.
	const uint32_t stored = striding < 3 * size ? striding / size * size : 4 * size;
	const uint32_t apart = striding / size;
	// Room for the last triangle's third corner: ten triangles take 12 slots as a strip, 21 when
	// two apart and 40 otherwise. In the last layout the fourth slot of each triangle stays zero.
	const size_t slots = apart == 1 ? size_t{count} + 2 : apart == 2 ? 2 * size_t{count} + 1 : 4 * size_t{count};
	to.assign(slots, 0);
	for (uint32_t t = 0; t < count; ++t)
	{
		for (uint32_t corner = 0; corner < 3; ++corner)
		{
			const size_t at = (size_t{t} * stored) / size + corner;
			if (at < to.size())
				to[at] = ReadAt<Index>(base, size_t{t} * striding + corner * size);
		}
	}
	return stored;
}

bool NearlyIdentity(const SShapesSubpart& subpart)
{
	constexpr float kTolerance = 0.001f;
	const Host::PhysicsVector& t = subpart.offset;
	const Host::PhysicsRotation& r = subpart.rotation;
	// q and -q turn alike.
	const float sign = r.w < 0.0f ? -1.0f : 1.0f;
	return std::fabs(t.x) <= kTolerance && std::fabs(t.y) <= kTolerance && std::fabs(t.z) <= kTolerance &&
	       std::fabs(r.x) <= kTolerance && std::fabs(r.y) <= kTolerance && std::fabs(r.z) <= kTolerance &&
	       std::fabs(sign * r.w - 1.0f) <= kTolerance;
}

// The material index of child `child` read from a subpart's stored indices (0 for none); false when outside them.
template <typename Storage>
bool MaterialIndexOf(const SSubpartCommon& subpart, const Storage& storage, uint32_t child, uint32_t& index)
{
	// Set before any return, so a subpart without indices reads as index 0.
	index = 0;
	if (subpart.materialIndexBase == nullptr || subpart.materialIndexBase == &kZeroMaterial)
		return true;
	// A striding of 0 means that one index serves all children.
	const size_t slot = subpart.materialIndexStriding != 0 ? child : 0;
	if (subpart.materialIndexStridingType == MATERIAL_INDICES_INT16)
	{
		if (slot >= storage.materialIndices16.size())
			return false;
		index = storage.materialIndices16[slot];
		return true;
	}
	if (slot >= storage.materialIndices.size())
		return false;
	index = storage.materialIndices[slot];
	return true;
}

// Goes from child to index to material. With both stridings set, child 5 reads the sixth index; if
// that holds 2, the answer is the third material. A material striding of 0 always picks the first.
// An index or material outside its list gives null.
template <typename Storage>
const hkVynMeshMaterial* MaterialOf(const SSubpartCommon& subpart, const Storage& storage, uint32_t child)
{
	// Must come first: a subpart on the shared material has an empty materials list, so the lookup
	// below would answer null.
	if (subpart.materialBase == &kZeroMaterial)
		return &kZeroMaterial;
	uint32_t index = 0;
	if (!MaterialIndexOf(subpart, storage, child, index))
		return nullptr;
	const size_t slot = subpart.materialStriding != 0 ? index : 0;
	return slot < storage.materials.size() ? &storage.materials[slot] : nullptr;
}

// Whether a storage's material indices and materials hold what a subpart of `count` children reads.
template <typename Storage> bool MaterialsFit(const SSubpartCommon& fields, const Storage& storage, uint32_t count)
{
	// The base pointers in fields only tell whether there are materials; they are not read
	// through. Without them the storage must be empty, since PointMaterials will use the shared
	// material.
	if (fields.materialIndexBase == nullptr)
		return storage.materialIndices.empty() && storage.materialIndices16.empty() && storage.materials.empty();
	// Stored materials lie packed, so the striding is either the material's size or 0 for a single
	// one.
	if (fields.materialStriding != 0 && fields.materialStriding != sizeof(hkVynMeshMaterial))
		return false;
	const size_t materials = fields.materialStriding != 0 ? fields.numMaterials : 1;
	if (materials == 0 || storage.materials.size() != materials)
		return false;
	const size_t indices = fields.materialIndexStriding != 0 ? count : 1;
	const bool wide = fields.materialIndexStridingType == MATERIAL_INDICES_INT16;
	if (fields.materialIndexStridingType != MATERIAL_INDICES_INT8 && !wide)
		return false;
	// Exactly one index per child, or one for all, in the list of the declared width; the other
	// list must be empty.
	if ((wide ? storage.materialIndices16.size() : storage.materialIndices.size()) != indices ||
	    (wide ? !storage.materialIndices.empty() : !storage.materialIndices16.empty()))
		return false;
	// With one material (a material striding of 0) every index names it.
	for (size_t i = 0; i < indices && fields.materialStriding != 0; ++i)
	{
		// With three materials, the indices 0 to 2 pass and 3 refuses the subpart.
		const uint32_t index = wide ? storage.materialIndices16[i] : storage.materialIndices[i];
		if (index >= materials)
			return false;
	}
	return true;
}

} // namespace
} // namespace StorageMeshDetail

hkVynStorageExtendedMeshShape::hkVynStorageExtendedMeshShape(float triangleRadius, int numBitsForSubpartIndex)
    : m_triangleRadius(triangleRadius), m_numBitsForSubpartIndex(numBitsForSubpartIndex)
{
}

hkVynStorageExtendedMeshShape::hkVynStorageExtendedMeshShape(const SExtendedMeshSource& source)
    : hkVynStorageExtendedMeshShape(source.triangleRadius, source.numBitsForSubpartIndex)
{
	scaling = source.scaling;
	userData = source.userData;
	disableWelding = source.disableWelding;
	// The subparts' vertex, index and material arrays are copied and the child shapes shared, so
	// the source's buffers may go once this constructor returns.
	for (const STrianglesSubpart& subpart : source.trianglesSubparts)
		AddTrianglesSubpart(subpart);
	for (const SShapesSubpart& subpart : source.shapesSubparts)
		AddShapesSubpart(subpart);
	weldingInfo = source.weldingInfo;
	weldingType = source.weldingType;
	Update();
}

// The physics shape goes first (it reads the storages); the storages drop their children's references.
hkVynStorageExtendedMeshShape::~hkVynStorageExtendedMeshShape() { m_hostShape = {}; }

std::vector<Host::PhysicsShapeChild> hkVynStorageExtendedMeshShape::ConvexChildren() const
{
	std::vector<Host::PhysicsShapeChild> children;
	for (size_t s = 0; s < m_shapesSubparts.size(); ++s)
	{
		const SShapesSubpart& subpart = m_shapesSubparts[s];
		for (size_t c = 0; c < subpart.childShapes.size(); ++c)
		{
			Host::PhysicsShapeChild child;
			child.shape = subpart.childShapes[c];
			child.translation = subpart.offsetSet ? subpart.offset : Host::PhysicsVector{};
			child.rotation = subpart.rotationSet ? subpart.rotation : Host::PhysicsRotation{};
			// The key carries the subpart and the child's place in it, as GetChildMaterial
			// expects. With subparts of two and three children, the fifth child gets subpart 1,
			// index 2.
			child.key = {Host::PhysicsChildKey::Kind::Shape, static_cast<uint32_t>(s), static_cast<uint32_t>(c)};
			children.push_back(child);
		}
	}
	return children;
}

template <typename Storage>
void hkVynStorageExtendedMeshShape::CopyMaterials(SSubpartCommon& subpart, const SSubpartCommon& p, uint32_t count,
                                                  Storage& storage)
{
	subpart.materialIndexStridingType = p.materialIndexStridingType;
	if (p.materialIndexBase != nullptr)
	{
		// Expects an empty storage, because the copies are appended and then read from slot 0.
		const uint32_t copies = p.materialIndexStriding != 0 ? count : 1;
		// The indices copied into the storage's own list of their width, packed.
		const auto copyIndices = [&](auto& indices)
		{
			using Index = typename std::remove_reference_t<decltype(indices)>::value_type;
			for (uint32_t i = 0; i < copies; ++i)
				indices.push_back(
				    StorageMeshDetail::ReadAt<Index>(p.materialIndexBase, size_t{i} * p.materialIndexStriding));
			// Taken after the last push_back, since growing the vector would move its data.
			subpart.materialIndexBase = indices.data();
			subpart.materialIndexStriding = p.materialIndexStriding != 0 ? sizeof(Index) : 0;
		};
		if (p.materialIndexStridingType == MATERIAL_INDICES_INT16)
			copyIndices(storage.materialIndices16);
		else
			copyIndices(storage.materialIndices);
	}
	else
	{
		subpart.materialIndexBase = nullptr;
		subpart.materialIndexStriding = 0;
	}

	// Without indices, the caller's materials are ignored and both bases point at the shared
	// all-zero material, so nothing is stored and a child's filter info reads as 0.
	if (subpart.materialIndexBase == nullptr)
	{
		subpart.numMaterials = 1;
		subpart.materialStriding = 0;
		subpart.materialIndexBase = &StorageMeshDetail::kZeroMaterial;
		subpart.materialBase = &StorageMeshDetail::kZeroMaterial;
		return;
	}
	const uint32_t materials = p.materialStriding != 0 ? p.numMaterials : 1;
	// With indices but no material base the list stays empty, and GetChildMaterial answers null
	// for the children.
	if (p.materialBase != nullptr)
	{
		for (uint32_t i = 0; i < materials; ++i)
			storage.materials.push_back(
			    StorageMeshDetail::ReadAt<hkVynMeshMaterial>(p.materialBase, size_t{i} * p.materialStriding));
	}
	subpart.materialStriding = p.materialStriding != 0 ? sizeof(hkVynMeshMaterial) : 0;
	subpart.numMaterials = materials;
	subpart.materialBase = storage.materials.data();
}

void hkVynStorageExtendedMeshShape::AddTrianglesSubpart(const STrianglesSubpart& p)
{
	// Defaults first; only the fields named below come from p (so extrusion stays zero).
	STrianglesSubpart subpart;
	auto storage = std::make_unique<MeshSubpartStorage>();

	storage->vertices.reserve(p.numVertices);
	for (uint32_t i = 0; i < p.numVertices; ++i)
	{
		const size_t at = size_t{i} * p.vertexStriding;
		// Three floats are read per vertex, whatever lies between vertices in the source. The
		// fourth is padding, so stored vertices are 16 bytes apart.
		storage->vertices.push_back({StorageMeshDetail::ReadAt<float>(p.vertexBase, at),
		                             StorageMeshDetail::ReadAt<float>(p.vertexBase, at + 4),
		                             StorageMeshDetail::ReadAt<float>(p.vertexBase, at + 8), 0.0f});
	}
	subpart.vertexBase = storage->vertices.data();
	subpart.vertexStriding = sizeof(std::array<float, 4>);
	subpart.numVertices = p.numVertices;

	const uint32_t n = p.numTriangleShapes;
	const uint32_t e = p.indexStriding;
	if (p.stridingType == INDICES_INT16)
	{
		// The copy may be spaced differently from the source, so the subpart takes the striding
		// CopyIndices returns, not p's.
		subpart.indexStriding = StorageMeshDetail::CopyIndices(storage->indices16, p.indexBase, e, n);
		subpart.indexBase = storage->indices16.data();
	}
	else
	{
		subpart.indexStriding = StorageMeshDetail::CopyIndices(storage->indices32, p.indexBase, e, n);
		subpart.indexBase = storage->indices32.data();
	}
	subpart.stridingType = p.stridingType;
	subpart.numTriangleShapes = n;
	subpart.flipAlternateTriangles = p.flipAlternateTriangles;

	CopyMaterials(subpart, p, n, *storage);
	m_trianglesSubparts.push_back(subpart);
	// Moving the unique_ptr leaves the storage where it is, so the bases set above stay valid,
	// also when this list grows later. Both lists must be pushed together to keep their indices
	// matched.
	m_meshstorage.push_back(std::move(storage));
	Update();
}

void hkVynStorageExtendedMeshShape::AddShapesSubpart(const SShapesSubpart& p)
{
	// Starts from all of p's fields, unlike the triangle version. The offset and rotation flags
	// stay as given here, while AddStoredShapesSubpart clears them for a transform close to
	// identity.
	SShapesSubpart subpart = p;
	auto storage = std::make_unique<ShapeSubpartStorage>();
	for (Host::PhysicsShape* child : p.childShapes)
	{
		// The shared reference keeps the child alive for as long as the storage exists;
		// shapePointers lists the same children in the same order as plain pointers.
		storage->shapes.push_back(Host::PhysicsRef<Host::PhysicsShape>::Share(child));
		storage->shapePointers.push_back(child);
	}
	subpart.childShapes = storage->shapePointers;
	CopyMaterials(subpart, p, static_cast<uint32_t>(p.childShapes.size()), *storage);
	m_shapesSubparts.push_back(subpart);
	m_shapestorage.push_back(std::move(storage));
	Update();
}

template <typename Storage>
void hkVynStorageExtendedMeshShape::PointMaterials(SSubpartCommon& subpart, const Storage& storage)
{
	if (subpart.materialIndexBase == nullptr)
	{
		subpart.numMaterials = 1;
		subpart.materialStriding = 0;
		subpart.materialIndexStriding = 0;
		subpart.materialIndexBase = &StorageMeshDetail::kZeroMaterial;
		subpart.materialBase = &StorageMeshDetail::kZeroMaterial;
		return;
	}
	// The incoming pointer only said that indices exist; it is replaced by the storage's own data.
	// MaterialsFit must have passed first, as nothing is checked here.
	subpart.materialIndexBase = subpart.materialIndexStridingType == MATERIAL_INDICES_INT8
	                                ? static_cast<const void*>(storage.materialIndices.data())
	                                : static_cast<const void*>(storage.materialIndices16.data());
	subpart.materialBase = storage.materials.data();
}

bool hkVynStorageExtendedMeshShape::AddStoredTrianglesSubpart(const STrianglesSubpart& fields,
                                                              std::unique_ptr<MeshSubpartStorage> storage)
{
	// The storage is owned from the call on: a refusal destroys it and leaves the shape unchanged,
	// because nothing is added until all checks have passed.
	if (storage == nullptr || storage->vertices.size() != fields.numVertices ||
	    !StorageMeshDetail::MaterialsFit(fields, *storage, fields.numTriangleShapes))
		return false;
	const bool narrow = fields.stridingType == INDICES_INT16;
	if (!narrow && fields.stridingType != INDICES_INT32)
		return false;
	const uint32_t size = narrow ? sizeof(uint16_t) : sizeof(uint32_t);
	const size_t slots = narrow ? storage->indices16.size() : storage->indices32.size();
	if ((narrow ? !storage->indices32.empty() : !storage->indices16.empty()))
		return false;
	if (fields.numTriangleShapes != 0)
	{
		if (fields.indexStriding < size || fields.indexStriding % size != 0)
			return false;
		const size_t apart = fields.indexStriding / size;
		// The last triangle needs three slots from its start. Ten triangles four apart need 39:
		// (39 - 3) / 4 is 9 and passes, while 38 slots give 8 and fail. Testing for fewer than 3
		// first keeps the subtraction from wrapping, and dividing avoids a product that could
		// overflow.
		if ((slots < 3 || (slots - 3) / apart < fields.numTriangleShapes - 1))
			return false;
		for (size_t t = 0; t < fields.numTriangleShapes; ++t)
		{
			for (size_t corner = 0; corner < 3; ++corner)
			{
				const size_t slot = t * apart + corner;
				// The slot test above keeps these reads inside the list; this one keeps the
				// triangles inside the vertices.
				const uint32_t index = narrow ? storage->indices16[slot] : storage->indices32[slot];
				if (index >= fields.numVertices)
					return false;
			}
		}
	}
	STrianglesSubpart subpart = fields;
	subpart.extrusion = {};
	subpart.vertexBase = storage->vertices.data();
	// Set to the storage's own spacing, whatever fields said.
	subpart.vertexStriding = sizeof(std::array<float, 4>);
	subpart.indexBase = narrow ? static_cast<const void*>(storage->indices16.data())
	                           : static_cast<const void*>(storage->indices32.data());
	PointMaterials(subpart, *storage);
	m_trianglesSubparts.push_back(subpart);
	m_meshstorage.push_back(std::move(storage));
	Update();
	return true;
}

bool hkVynStorageExtendedMeshShape::AddStoredShapesSubpart(const SShapesSubpart& fields,
                                                           std::unique_ptr<ShapeSubpartStorage> storage)
{
	if (storage == nullptr || storage->shapes.size() != storage->shapePointers.size() ||
	    !StorageMeshDetail::MaterialsFit(fields, *storage, static_cast<uint32_t>(storage->shapes.size())))
		return false;
	for (size_t i = 0; i < storage->shapes.size(); ++i)
	{
		// The owning and the plain list must name the same children in the same order, because
		// ConvexChildren passes on childShapes while the references keep them alive. A triangle
		// mesh is refused as a child.
		if (storage->shapes[i].Get() == nullptr || storage->shapes[i].Get() != storage->shapePointers[i] ||
		    storage->shapes[i]->GetKind() == Host::PhysicsShapeKind::TriangleMesh)
			return false;
	}
	SShapesSubpart subpart = fields;
	subpart.childShapes = storage->shapePointers;
	// An offset of 0.0005 on one axis with no rotation counts as none: with the flags cleared,
	// ConvexChildren uses the default transform and the small values have no effect.
	if (StorageMeshDetail::NearlyIdentity(subpart))
	{
		subpart.offsetSet = false;
		subpart.rotationSet = false;
	}
	PointMaterials(subpart, *storage);
	m_shapesSubparts.push_back(subpart);
	m_shapestorage.push_back(std::move(storage));
	Update();
	return true;
}

const hkVynMeshMaterial* hkVynStorageExtendedMeshShape::GetChildMaterial(const Host::PhysicsChildKey& key) const
{
	if (key.kind == Host::PhysicsChildKey::Kind::Triangle)
	{
		// Checked before the storage is touched, since a key may name a subpart or triangle that
		// is not there. A key of any other kind is looked up among the convex children below.
		if (key.subpart >= m_trianglesSubparts.size() ||
		    key.index >= m_trianglesSubparts[key.subpart].numTriangleShapes)
			return nullptr;
		return StorageMeshDetail::MaterialOf(m_trianglesSubparts[key.subpart], *m_meshstorage[key.subpart], key.index);
	}
	if (key.subpart >= m_shapesSubparts.size() || key.index >= m_shapesSubparts[key.subpart].childShapes.size())
		return nullptr;
	return StorageMeshDetail::MaterialOf(m_shapesSubparts[key.subpart], *m_shapestorage[key.subpart], key.index);
}

uint32_t hkVynStorageExtendedMeshShape::GetChildInfo(const Host::PhysicsChildKey& key) const
{
	const hkVynMeshMaterial* material = GetChildMaterial(key);
	// A missing material gives 0, which a caller can't tell from a material whose filter info is
	// 0.
	return material != nullptr ? material->filterInfo : 0;
}

size_t hkVynStorageExtendedMeshShape::SetMaterialFilterBits(uint32_t node, uint32_t bits, bool on)
{
	// Only the stored materials change: a subpart without materials points at the shared all-zero one (node 0).
	size_t changed = 0;
	const auto set = [&](std::vector<hkVynMeshMaterial>& materials)
	{
		for (hkVynMeshMaterial& material : materials)
		{
			// Node 0 matches nothing, so materials without a node can't be changed as a group.
			if (node == 0 || material.nodeInfo != node)
				continue;
			// Switching bit 0x4 off turns 0x5 into 0x1. A matching material is counted even when
			// its bits were already as asked.
			material.filterInfo = on ? (material.filterInfo | bits) : (material.filterInfo & ~bits);
			++changed;
		}
	};
	for (const std::unique_ptr<MeshSubpartStorage>& storage : m_meshstorage)
		set(storage->materials);
	for (const std::unique_ptr<ShapeSubpartStorage>& storage : m_shapestorage)
		set(storage->materials);
	return changed;
}

Host::PhysicsShape* hkVynStorageExtendedMeshShape::GetHostShape()
{
	// While a built shape is held it is returned as it is; the subparts are read only when there
	// is none.
	if (m_hostShape)
		return m_hostShape.Get();
	std::vector<Host::PhysicsTriangleSubpart> triangles;
	for (const STrianglesSubpart& subpart : m_trianglesSubparts)
	{
		Host::PhysicsTriangleSubpart part;
		// Passes addresses into the storages, not copies of the vertices or indices.
		part.vertexBase = subpart.vertexBase;
		part.vertexStriding = subpart.vertexStriding;
		part.numVertices = subpart.numVertices;
		part.indexBase = subpart.indexBase;
		part.indexStriding = subpart.indexStriding;
		part.indices16 = subpart.stridingType == INDICES_INT16;
		part.numTriangles = subpart.numTriangleShapes;
		triangles.push_back(part);
	}
	const std::vector<Host::PhysicsShapeChild> children = ConvexChildren();
	// Passes this mesh and its scaling along with the parts; the scaling is not applied to the
	// stored vertices.
	m_hostShape = Host::PhysicsRef<Host::PhysicsShape>(Host::CreateMeshShape(triangles, children, this, scaling));
	return m_hostShape.Get();
}

} // namespace Phys
