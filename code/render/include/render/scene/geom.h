// Vyn::CGeom and Vyn::CPlatGeom: one drawable piece of geometry. CGeom is the engine-side interface whose
// operations do nothing and answer neutral values; CPlatGeom is the implementation for a scene sector's geometry:
// built from its stored record by the scene loader (render/scene/scene_file.h), it holds the meshes of its sector
// (VynXenon::sMesh, owned by the scene and listed here), its box, scale and viewport mask, and works on those
// meshes directly (switching them on and off, colours, render switches, mesh kinds, statistics, vertex positions).
// A CPlatGeom is also a model's geometry: made over a model geometry (CreateFromModelGeometry, over the model
// geometry's own scene), it drives a render instance (render/scene/render_instance.h) that holds the world matrix,
// the bounding sphere, the light group, the viewport mask and per-instance material copies over the model
// geometry's meshes. Every operation then works on the instance (and on the shared meshes only where the instance
// has no say); the operations that need an instance do nothing without one.
//
// A CPlatGeom is also the scene-drawing helpers' geometry (VynXenon::ISceneGeom): its box goes to the BVS, and a
// pass draws it while it is switched on. It reaches the device through the scene's mesh services; the scene
// outlives its geometries.
//
// Main thread only (the device's rule).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "core/math.h"
#include "render/platform/mesh.h"
#include "render/platform/scene_draw.h"

namespace Vyn
{

class CModel;
class CModelGeometry;
class CModelLights;
class CTexDict;
class CPlatGeom;
class CRenderInstance;
class IRenderInstanceBvs;
class CSector;

// Where a scene registers its geometries' boxes for the viewports' culling: the engine's BVS in the game.
class ISceneGeomBvs
{
public:
	virtual ~ISceneGeomBvs() = default;
	// Inserts the geometry as a scene-geometry box node (a root-cell node when its sector's flags hold
	// VynXenon::kSceneRecordSkip); `id` keeps the cell id, kBvsNoCell when nothing was registered. A geometry
	// already holding an id is left as it is.
	virtual void AddGeom(VynXenon::ISceneGeom& geom, uint32_t sectorFlags, int32_t& id) = 0;
	// Takes the geometry's node out; `id` becomes kBvsNoCell.
	virtual void RemoveGeom(VynXenon::ISceneGeom& geom, int32_t& id) = 0;
};
class CTexture;
class CXboxScene;

// The material key that names every material of a geometry.
inline constexpr uint32_t kAllMaterials = 0xFFFFFFFF;

// Mesh keys of SetMeshKind.
inline constexpr uint32_t kMeshKeyB = 0x2f841d76;
inline constexpr uint32_t kMeshKeyStage = 0x3d836c96; // "stage"
inline constexpr uint32_t kMeshKeyA = 0x94851832;
inline constexpr uint32_t kMeshKeyChecked = 0x51404a70;

// What GetStats fills: the 12 words of a statistics record.
struct SGeomStats
{
	// With one mesh selected: its material's effect and technique names ("" without them); null for all meshes.
	const char* effectName = nullptr;
	const char* techniqueName = nullptr;
	uint32_t vertices = 0;
	uint32_t triangles = 0; // with what bit 2
	uint32_t meshes = 0;
	uint32_t textures = 0;       // with what bit 8
	uint32_t textureBytes = 0;   // with what bit 8
	uint32_t listedTextures = 0; // with what bit 8
	uint32_t listedBytes = 0;    // with what bit 8
	uint32_t reserved = 0;
	uint32_t frameMicroseconds = 0;
	uint32_t visiblePixels = 0; // with what bit 0x10
};
inline constexpr uint32_t kGeomStatsTriangles = 0x2;
inline constexpr uint32_t kGeomStatsTextures = 0x8;
inline constexpr uint32_t kGeomStatsPixels = 0x10;
// The texture parameters whose pixel slots the texture counts leave out.
inline constexpr uint32_t kStatsSkippedTextureParams[2] = {0x1d894261, 0xcba19f05};
// The names of the textures that the statistics list apart.
inline constexpr uint32_t kStatsListedTextures[27] = {
    0xbf6bcb1b, 0x176bd3e9, 0x778b446b, 0x41d18d49, 0x0acc8616, 0xdb2b48f8, 0xc50415d3, 0x4471fc40, 0x2c2178ba,
    0xfe834a24, 0x6d040d21, 0x81811141, 0x3663c554, 0x7a9b261a, 0xe763aa76, 0xec71e4b2, 0x07dce467, 0xd0e83399,
    0x8c917330, 0x568352d6, 0x84216048, 0x0de49aa3, 0x7f13f945, 0x4cc1ef38, 0x6a2c1194, 0x00f4f8d2, 0x3b73a725};

struct SGeomBox
{
	Mth::Vector minimum{1.0e7f, 1.0e7f, 1.0e7f, 1.0f};
	Mth::Vector maximum{-1.0e7f, -1.0e7f, -1.0e7f, 1.0f};
};

// What a geometry's vertex-colour walk calls per vertex: its position (x, y, z, 1) and its colour, changed in place.
using VertexColourChange = std::function<void(const Mth::Vector& position, std::array<uint8_t, 4>& rgba)>;

class CGeom
{
public:
	enum class ECopyKind : uint8_t
	{
		None = 0,
		Instanced = 1,
		Unique = 2,
	};

	CGeom() = default;
	CGeom(const CGeom&) = delete;
	CGeom& operator=(const CGeom&) = delete;
	virtual ~CGeom();

	virtual void Release();
	virtual uint32_t GetSectorChecksum() const { return 0; }
	// The scene geometry this is (null for another kind): its BVS cell and sector, which the scene lists read.
	virtual const CPlatGeom* AsPlatGeom() const { return nullptr; }
	// Colour packed red in the low byte, then green, blue, alpha; returns the mesh index used.
	virtual int SetColor(uint32_t colour, int meshIndex);
	virtual void GetColor(uint8_t out[4]) const;
	virtual void ClearColor() {}
	// Each distinct material checksum of the meshes, in mesh order, at most out.size(); the count written.
	virtual uint32_t GetMaterialList(std::span<uint32_t> out) const;
	// Material parameters and textures by material name checksum (kAllMaterials: every material; see CPlatGeom).
	// The getters answer false when no material matches or the matching one lacks the parameter.
	virtual void SetMaterialParam(uint32_t, uint32_t, std::span<const float>) {}
	virtual bool GetMaterialParam(uint32_t, uint32_t, std::span<float>) const { return false; }
	virtual void SetMaterialTexture(uint32_t, uint32_t, CTexture*) {}
	virtual bool GetMaterialTexture(uint32_t, uint32_t, CTexture**) const { return false; }
	virtual void SetMeshFlag100000(bool) {}
	virtual void SetVisibility(uint32_t) {}
	virtual uint32_t GetVisibility() const { return 0; }
	virtual void SetActive(bool) {}
	virtual bool IsActive() const { return false; }
	virtual int GetLastRenderFrame() const { return -1; }
	virtual void Invalidate() {}
	virtual void SetRenderSwitches(bool, bool, bool, bool) {}
	virtual const SGeomBox& GetBoundingBox() const;
	virtual Mth::Vector GetBoundingSphere() const { return {0.0f, 0.0f, 0.0f, 10000.0f}; }
	// Instance operations (nothing without an instance).
	virtual void MarkInstanceDirty() {}
	virtual void GetRenderSwitches(bool*, bool*, bool*, bool*) const {}
	virtual void SetInstanceFlag4000(bool) {}
	virtual void SetInstanceFlag8000(bool) {}
	// Whether the geom's meshes are drawn with a toon outline.
	virtual void SetOutlineFlag(bool) {}
	virtual void SetBoundingSphere(const Mth::Vector&) {}
	virtual void SetPosition(const Mth::Vector&) {}
	// The instance's translation, (0, 0, 0, 1) without one.
	virtual Mth::Vector GetPosition() const { return {0.0f, 0.0f, 0.0f, 1.0f}; }
	// Rows 0-2 replace the instance's, the translation is kept.
	virtual void SetOrientation(const Mth::Matrix&) {}
	// Rows 0-2 of the instance matrix with translation (0, 0, 0, 1); the identity without an instance.
	virtual Mth::Matrix GetOrientation() const { return Mth::Matrix(); }
	virtual void MakeMaterialUnique(uint32_t) {}
	virtual void RemoveUniqueMaterial(uint32_t) {}
	virtual void SetInstanceByte(uint8_t) {}
	virtual void RotateY(int) {}
	virtual void SetScale(const Mth::Vector&) {}
	virtual Mth::Vector GetScale() const { return {}; }
	virtual bool HideFaces(uint32_t) { return true; }
	virtual void GetStats(SGeomStats&, uint32_t, int) const {}
	// One (x, y, z, 1) per vertex over every mesh, at most out.size().
	virtual void GetVertexPositions(std::span<Mth::Vector>) const {}
	virtual void SetVertexPositions(std::span<const Mth::Vector>) {}
	// Vertex colours: calls `change(position, rgba)` for every vertex that carries a colour, `rgba` the colour as
	// {red, green, blue, alpha} bytes; what `change` leaves in it is written back. The number of vertices visited.
	virtual uint32_t ChangeVertexColours(const VertexColourChange& change)
	{
		(void)change;
		return 0;
	}
	virtual void SetMeshKind(uint32_t) {}
	// Occlusion queries of the meshes: all (a negative index) or one (the index modulo the mesh count).
	virtual void EnableVisibilityQuery(bool, int) {}
	virtual int GetVisiblePixels(int) { return 0; }
	// What a model asks of its geoms; without a render instance these do nothing.
	virtual void TouchMeshes() {}
	virtual void Slot54(uint32_t, uint32_t) {}
	virtual void SetModelLights(CModelLights*) {}
	// The light group the geom is lit by; false (nothing written) for a geom without one.
	virtual void SetLightGroup(uint32_t) {}
	virtual bool GetLightGroup(uint32_t*) const { return false; }
	// Hands the world matrix (and the bone constants, null without bones) to the render instance; true.
	virtual bool Render(const Mth::Matrix&, const void*) { return true; }

	// A copy of this geometry for a model, drawn through a render instance of its own: its copy kind Instanced when
	// `shareBuffers`, else Unique. With a dictionary the copy's materials take their textures from it (UseTexturesOf);
	// this geometry's materials stay as they are. Null when no copy is made.
	std::unique_ptr<CGeom> CloneForModel(bool shareBuffers, CModel* model, int option, CTexDict* dictionary = nullptr);
	// The geometry's render instance draws copies of its materials textured from the dictionary (by the textures'
	// names); false when it has no render instance to do it.
	virtual bool UseTexturesOf(CTexDict&) { return false; }
	// Makes this geometry (copy kind Instanced) draw the model geometry through a render instance; false, the copy
	// kind kept, when it cannot.
	bool InitFromModelGeometry(CModelGeometry* geometry, CModel* model, int option);

	// SetMeshKind, and with key kMeshKeyChecked also SetMeshFlag100000(true).
	void SetMeshKindChecked(uint32_t key);
	// The vertex total of GetStats.
	uint32_t GetNumVertices() const;

	ECopyKind GetCopyKind() const { return m_copyKind; }

protected:
	// What CloneForModel and InitFromModelGeometry ask of the implementation (the wrappers set the copy kinds).
	virtual std::unique_ptr<CGeom> DoCloneForModel(bool, CModel*, int) { return nullptr; }
	virtual bool DoInitFromModelGeometry(CModelGeometry*, CModel*, int) { return true; }

	ECopyKind m_copyKind = ECopyKind::None;
};

class CPlatGeom final : public CGeom, public VynXenon::ISceneGeom
{
public:
	// An empty scene geometry of `scene`, drawing through `services`.
	CPlatGeom(CXboxScene& scene, const VynXenon::SMeshServices& services);
	~CPlatGeom() override;

	void Release() override;
	uint32_t GetSectorChecksum() const override;
	int SetColor(uint32_t colour, int meshIndex) override;
	void GetColor(uint8_t out[4]) const override;
	void ClearColor() override;
	uint32_t GetMaterialList(std::span<uint32_t> out) const override;
	// The setters reach every material of this geometry's meshes whose name is the key (kAllMaterials: all), or,
	// for a geometry without meshes, of the scene's mesh list. The getters ask the first such material and give its
	// answer; GetMaterialParam takes kAllMaterials as a name of its own over its meshes (so it matches none there)
	// and as "any" over the scene's list, GetMaterialTexture takes it as "any" over both. Meshes without a
	// material are skipped.
	void SetMaterialParam(uint32_t material, uint32_t parameter, std::span<const float> value) override;
	bool GetMaterialParam(uint32_t material, uint32_t parameter, std::span<float> out) const override;
	void SetMaterialTexture(uint32_t material, uint32_t parameter, CTexture* texture) override;
	bool GetMaterialTexture(uint32_t material, uint32_t parameter, CTexture** out) const override;
	void SetMeshFlag100000(bool on) override;
	void SetVisibility(uint32_t mask) override;
	uint32_t GetVisibility() const override { return m_visibility; }
	void SetActive(bool active) override;
	bool IsActive() const override;
	int GetLastRenderFrame() const override;
	void Invalidate() override;
	void SetRenderSwitches(bool a, bool b, bool c, bool d) override;
	const SGeomBox& GetBoundingBox() const override { return m_box; }
	Mth::Vector GetBoundingSphere() const override;
	void MarkInstanceDirty() override;
	void GetRenderSwitches(bool* a, bool* b, bool* c, bool* d) const override;
	void SetInstanceFlag4000(bool on) override;
	void SetInstanceFlag8000(bool on) override;
	void SetOutlineFlag(bool on) override;
	void SetBoundingSphere(const Mth::Vector& sphere) override;
	void SetPosition(const Mth::Vector& position) override;
	Mth::Vector GetPosition() const override;
	void SetOrientation(const Mth::Matrix& orientation) override;
	Mth::Matrix GetOrientation() const override;
	void MakeMaterialUnique(uint32_t material) override;
	void RemoveUniqueMaterial(uint32_t material) override;
	void SetInstanceByte(uint8_t value) override;
	// With an instance: the instance's light group.
	void SetLightGroup(uint32_t group) override;
	bool GetLightGroup(uint32_t* out) const override;
	// With an instance and n not 0: the instance's orientation turned by n quarter turns about y.
	void RotateY(int quarterTurns) override;
	// With an instance rows 0-2 of its matrix are scaled; without one the meshes' vertex positions.
	void SetScale(const Mth::Vector& scale) override;
	Mth::Vector GetScale() const override { return m_scale; }
	// Over this geometry's meshes: one (meshIndex modulo the count) or all (-1). With kGeomStatsTextures, the
	// distinct textures of the selected meshes' materials are counted and their record sizes summed: each
	// material's base pixel textures except those in the slots of kStatsSkippedTextureParams, and its base extra
	// textures; those named in kStatsListedTextures are counted and summed apart as well.
	void GetStats(SGeomStats& out, uint32_t what, int meshIndex) const override;
	void GetVertexPositions(std::span<Mth::Vector> out) const override;
	void SetVertexPositions(std::span<const Mth::Vector> in) override;
	// The colour is the vertex format's colour element in the first stream (a mesh whose format has none there, or
	// whose buffer cannot be locked, is left out); the position is the vertex's first position.
	uint32_t ChangeVertexColours(const VertexColourChange& change) override;
	void SetMeshKind(uint32_t key) override;
	// EnableVisibilityQuery switches the selected meshes' queries on or off; GetVisiblePixels sums the selected
	// meshes' last pixel counts (truncated) and switches each one's query on again.
	void EnableVisibilityQuery(bool enable, int meshIndex) override;
	int GetVisiblePixels(int meshIndex) override;

	// A copy of this geometry's instanced meshes for `model`, drawn through an instance of its own that owns the
	// copies; null for a geometry without an instance or when the device refuses a copy.
	std::unique_ptr<CGeom> DoCloneForModel(bool shareBuffers, CModel* model, int option) override;
	bool UseTexturesOf(CTexDict& dictionary) override;
	// Keeps the geometry and makes the render instance over its mesh list (identity matrix, the model's bone data
	// and `option`), registered through the instance BVS; the box is the geometry's. False for a null geometry,
	// one without meshes, or when this geometry already has meshes or an instance.
	bool DoInitFromModelGeometry(CModelGeometry* geometry, CModel* model, int option) override;

	// A model's geometry over `geometry` (InitFromModelGeometry done, copy kind Instanced); its instance registers
	// in `bvs` (none: not registered). Null when the geometry has no scene or no meshes.
	static std::unique_ptr<CPlatGeom> CreateFromModelGeometry(CModelGeometry& geometry, CModel* model, int option,
	                                                          IRenderInstanceBvs* bvs);
	CRenderInstance* GetInstance() const { return m_instance.get(); }
	// With an instance: the world matrix goes to it (bone constants wait for skeletons); true.
	bool Render(const Mth::Matrix& world, const void* boneConstants) override;
	// Links the instance to `model` (null: none): its flag 0x8000 follows the model's request, and a platform
	// model keeps the instance.
	void LinkInstanceToModel(CModel* model);
	CModelGeometry* GetModelGeometry() const { return m_modelGeometry; }
	void SetInstanceBvs(IRenderInstanceBvs* bvs) { m_instanceBvs = bvs; }

	// VynXenon::ISceneGeom.
	void GetBox(Mth::Vector& minimum, Mth::Vector& maximum) const override;
	uint32_t GetMeshCount() const override { return static_cast<uint32_t>(m_meshes.size()); }
	// kSceneGeomDrawn while the geometry and its scene are switched on.
	uint8_t GetFlags() const override;
	// Whether the pass draws any of the meshes (the mesh pass test, VynXenon::CMeshDraw::IsDrawnInPass); a drawn
	// geometry's draw still leaves out each mesh the test refuses.
	bool IsDrawnInPass(uint32_t passFlags) const override;

	// Set up by the loader and the scene.
	void SetBox(const SGeomBox& box) { m_box = box; }
	void SetStoredScale(const Mth::Vector& scale) { m_scale = scale; }
	void SetStoredActive(uint8_t active) { m_active = active; }
	void SetStoredVisibility(uint32_t mask) { m_visibility = mask; }
	void SetSector(CSector* sector) { m_sector = sector; }
	CSector* GetSector() const { return m_sector; }
	CXboxScene& GetScene() const { return m_scene; }
	// Appends a mesh (owned by the scene) to this geometry and makes this geometry its owner.
	void AddMesh(VynXenon::sMesh& mesh);
	std::span<VynXenon::sMesh* const> GetMeshes() const { return m_meshes; }
	// Gives back every mesh's device buffers (the records stay with the scene) and forgets the meshes; the
	// geometry leaves the BVS.
	void ReleaseMeshes();
	// Registers the geometry's box in the scene's BVS when it has meshes, is switched on and its scene's geometry
	// is in the BVS; RemoveFromBvs takes it out (a switched-off, released or deleted geometry holds no node).
	void AddToBvs();
	void RemoveFromBvs();
	int32_t GetBvsId() const { return m_bvsId; }
	const CPlatGeom* AsPlatGeom() const override { return this; }

private:
	// Calls `visit(mesh)` for every mesh (a negative index) or the one of index modulo the mesh count.
	template <typename Visit> void ForSelectedMeshes(int meshIndex, Visit&& visit);
	// The meshes whose materials the material operations reach: this geometry's, or the scene's list without any.
	std::span<VynXenon::sMesh* const> GetMaterialMeshes() const;
	template <typename Call> void ForEachMaterial(uint32_t key, Call&& call);
	// The instance's copy of the material named `key`, or null.
	VynXenon::sMaterial* FindUniqueMaterial(uint32_t key) const;
	// The meshes the statistics and queries count: this geometry's, or the model geometry's without any.
	std::span<VynXenon::sMesh* const> GetStatsMeshes() const;

	CXboxScene& m_scene;
	const VynXenon::SMeshServices& m_services;
	CSector* m_sector = nullptr;
	std::vector<VynXenon::sMesh*> m_meshes;
	SGeomBox m_box;
	Mth::Vector m_scale{1.0f, 1.0f, 1.0f, 1.0f};
	uint32_t m_visibility = 0xFFFF;
	uint8_t m_active = 1;
	int32_t m_bvsId = kBvsNoCell;
	CModelGeometry* m_modelGeometry = nullptr;
	IRenderInstanceBvs* m_instanceBvs = nullptr;
	std::unique_ptr<CRenderInstance> m_instance;
};

} // namespace Vyn
