// Vyn::CModelGeometry and Vyn::CXboxMesh: the loaded, shareable mesh data of a model. A model file (".mdl.xen",
// or ".skin.xen" for skinned models) is a scene image (render/scene/scene_file.h) whose meshes are the model's.
// CXboxMesh parses the image into a scene it owns and keeps the image's triangle-lookup table: triangles named by three
// vertex indices of one mesh, whose position in the mesh's index strip is found once at load.
//
// A model's geoms are made over this data (CPlatGeom::CreateFromModelGeometry, render/scene/geom.h): each draws
// the meshes through a render instance of its own (render/scene/render_instance.h), so many models share one
// CXboxMesh. The geometry must outlive the geoms made from it (the skin asset holds it while models use it).
//
// Lookup table in the image: the scene header's word 100 is the offset (from the header's first byte, 0xFFFFFFFF
// none) of a 12-byte record {u32 count word, u32 entry count, u32 offset of the entries}, the entries 16 bytes each
// (STriLookupEntry's fields in order, big-endian). Header words 56 and 60 are the two scene values the mesh copies
// for its users. A mesh's id is its position among the image's meshes.
//
// Main thread only (the device's rule: the resolve locks index buffers).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "core/byte_reader.h"
#include "render/platform/mesh.h"
#include "render/scene/geom.h"
#include "render/scene/model_physics_data.h"

namespace Vyn
{

class CTexDict;
class CXboxScene;
struct SSceneServices;

// One triangle of the lookup table.
struct STriLookupEntry
{
	uint32_t word0 = 0; // kept as loaded
	uint16_t vertexA = 0;
	uint16_t meshId = 0;
	uint16_t vertexC = 0;
	uint16_t vertexB = 0;
	uint32_t stripPosition = 0; // written at load: the index of the triangle's first strip index
};

struct STriLookupTable
{
	uint32_t countWord = 0;
	std::vector<STriLookupEntry> entries;
};

// The sort order of the table: by mesh id, then by vertex A (both unsigned); true when a comes first.
bool TriLookupLess(const STriLookupEntry& a, const STriLookupEntry& b);

// Finds the triangle (a, b, c) in a 16-bit strip, comparing the low 15 bits of each index: the index of its first
// strip index at its first appearance, or -1 when the strip does not hold it (or has fewer than three indices).
int32_t FindStripTriangle(std::span<const uint16_t> strip, uint16_t a, uint16_t b, uint16_t c);

// Reads the lookup table of a model image: `header` is the reader over the scene header, `offset` its word 100.
// An absent table (none) gives an empty result; false, with the fault in `error`, when the record or its entries
// lie outside the image.
bool ReadTriLookupTable(const Core::CByteReader& header, const Core::SImageOffset& offset, STriLookupTable& out,
                        bool& present, Core::SImageError& error);

class CModelGeometry
{
public:
	CModelGeometry() = default;
	CModelGeometry(const CModelGeometry&) = delete;
	CModelGeometry& operator=(const CModelGeometry&) = delete;
	virtual ~CModelGeometry() = default;

	// Switches the scene that holds the meshes on or off (nothing without one).
	virtual void SetActive(bool active) { (void)active; }

	// The scene whose meshes the geoms draw; null when there is none.
	virtual CXboxScene* GetScene() const { return nullptr; }
	// The drawn meshes (the scene's mesh list) and their box.
	virtual std::span<VynXenon::sMesh* const> GetMeshList() const { return {}; }
	virtual const SGeomBox& GetBox() const;
	// Bones of the skeleton the meshes ride on; rigid models have none.
	virtual uint32_t GetBoneCount() const { return 0; }

	uint32_t GetName() const { return m_name; }
	void SetName(uint32_t name) { m_name = name; }
	// The texture dictionary the loader was given (the first of its list); not owned.
	CTexDict* GetTexDict() const { return m_texDict; }
	void SetTexDict(CTexDict* dictionary) { m_texDict = dictionary; }

	// The collision data of the model's collision file, owned by the geometry (null without one); a second file
	// replaces the first.
	IModelPhysicsData* GetPhysicsData() const { return m_physicsData.get(); }
	void SetPhysicsData(std::unique_ptr<IModelPhysicsData> data) { m_physicsData = std::move(data); }

private:
	uint32_t m_name = 0;
	CTexDict* m_texDict = nullptr;
	std::unique_ptr<IModelPhysicsData> m_physicsData;
};

class CXboxMesh final : public CModelGeometry
{
public:
	// No scene, no table; the file name is not kept.
	CXboxMesh() = default;
	explicit CXboxMesh(const char* fileName) { (void)fileName; }
	// Unloads the scene with its data.
	~CXboxMesh() override;

	void SetActive(bool active) override;
	CXboxScene* GetScene() const override { return m_scene.get(); }
	std::span<VynXenon::sMesh* const> GetMeshList() const override;
	const SGeomBox& GetBox() const override;

	// With a table: keeps it, sorts its entries (TriLookupLess) and copies its count word; with null the count word
	// becomes 0. Returns whether the table has entries.
	bool SortLookupTable(std::unique_ptr<STriLookupTable> table);
	// Takes the scene, copies its two scene values and resolves every entry of the table: the entry's mesh (by id)
	// has its index buffer read and the triangle's first strip position stored; an entry whose mesh or triangle is
	// missing keeps its value.
	void ResolveLookupTable(std::unique_ptr<CXboxScene> scene, uint32_t sceneValueA, uint32_t sceneValueB);
	// The box the geoms made over this mesh start with (the image header's).
	void SetBox(const SGeomBox& box) { m_box = box; }

	uint32_t GetLookupCount() const { return m_lookupCount; }
	uint32_t GetSceneValueA() const { return m_sceneValueA; }
	uint32_t GetSceneValueB() const { return m_sceneValueB; }
	const STriLookupTable* GetLookupTable() const { return m_lookup.get(); }

	// The skin loader: parses the model image (a copy is kept by the scene), sorts and resolves its lookup table and
	// keeps the first dictionary of the list. Null, with the fault in `error`, for a refused image.
	static std::unique_ptr<CXboxMesh> Load(uint32_t name, std::span<const uint8_t> image,
	                                       std::span<CTexDict* const> dictionaries, const SSceneServices& services,
	                                       uint32_t defaultLightGroup, Core::SImageError& error);

private:
	uint32_t m_lookupCount = 0;
	uint32_t m_sceneValueA = 0;
	uint32_t m_sceneValueB = 0;
	std::unique_ptr<STriLookupTable> m_lookup;
	std::unique_ptr<CXboxScene> m_scene;
	SGeomBox m_box;
};

} // namespace Vyn
