// Vyn::CModel and Vyn::CXboxModel: the drawable body of an object. A model is an ordered list of geoms, each with a
// name checksum, a bit of the hide mask, an optional texture dictionary (its model geometry's) and an optional
// collision set, plus the model's scale, cached bounding sphere, render mode, bone data and optional model lights.
// Most operations apply one geom operation to every geom whose name matches a key; kAllGeoms ("all") matches every
// geom.
//
// A model makes its geoms from model-geometry assets through its services (the engine's geom factory, the asset
// manager, the render core's table of model-light sets); tests give their own. The base class answers the neutral
// values of an engine-side model; CXboxModel is the platform model that forwards its per-geom hooks to the geoms
// and merges their spheres.
//
// Main thread only (the device's rule).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "assets/asset.h"
#include "core/math.h"
#include "render/core/model_lights.h"
#include "render/scene/model_coll.h"

namespace Ass
{
class CAssMan;
}

namespace Gfx
{
class CSkeleton;
}

namespace Vyn
{

class CGeom;
class CModel;
class IDebugPrimitives;
class CModelGeometry;
class CModelLights;
class CRenderInstance;
class IRenderInstanceBvs;
class CTexDict;
class CTexture;

// The name key that matches every geom: the checksum of "all".
inline constexpr uint32_t kAllGeoms = 0xc4e78e22;
// The first name of a model to which no geom was added yet: the checksum of "uninitialized".
inline constexpr uint32_t kModelUninitialized = 0x6607dd3e;
// The material parameters written by SetGeomMaterialParamScalar and SetGeomUVMatrix.
inline constexpr uint32_t kMaterialParamScalar = 0x5face2aa;
inline constexpr uint32_t kMaterialParamUVMatrix1 = 0x5ae1ca11;
inline constexpr uint32_t kMaterialParamUVMatrix = 0xc3e89bab;

// Render modes.
inline constexpr int kRenderModeGeoms = 0;
inline constexpr int kRenderModeSkeleton = 1;
inline constexpr int kRenderModeDebugBox = 5;
inline constexpr int kRenderModeNone = 6;
// The debug drawing's colours (engine colours, alpha in the top byte) and the debug box's reach from the model.
inline constexpr uint32_t kDebugSkeletonColour = 0xFF00FF00u;
inline constexpr uint32_t kDebugBoxColour = 0xFF0000C8u;
inline constexpr float kDebugBoxReach = 10.0f;

// The references a model holds on the capsule sets of its entries: counted by the physics layer's registry, which
// frees a set with its last reference. AddRef answers false when no reference can be taken (the set is then not
// attached).
class IModelCollRefs
{
public:
	virtual ~IModelCollRefs() = default;
	virtual bool AddRef(Gfx::IModelCollCapsules& set) = 0;
	virtual void Release(Gfx::IModelCollCapsules& set) = 0;
	// The set shared by every skeleton of this one's bone count, made and built from the global capsule array the
	// first time that count is asked for, with one reference added (the caller's); null when no set can be made.
	virtual Gfx::IModelCollCapsules* Acquire(const Gfx::SCollSkeleton& skeleton) = 0;
};

// What a model uses from elsewhere. The program fills them from the engine, the asset manager and the render core;
// the null objects (render/scene/null_services.h) say once that they are not built.
class IModelGeomFactory
{
public:
	virtual ~IModelGeomFactory() = default;
	// A new platform geom that draws `geometry` for `model` through a render instance; null when it cannot be made.
	virtual CGeom* CreateGeom(CModelGeometry& geometry, CModel& model, bool flag) = 0;
	virtual void DestroyGeom(CGeom* geom) = 0;
};

// Model geoms made without an engine (for a model that is not the engine's, as tools and tests make): a CPlatGeom
// over the model geometry's meshes, as the engine makes them for its own models (CEngine::sCreateGeom), its render
// instance registered in `bvs` (null: not registered, so not drawn); the model owns it.
class CModelGeoms final : public IModelGeomFactory
{
public:
	explicit CModelGeoms(IRenderInstanceBvs* bvs = nullptr) : m_bvs(bvs) {}
	CGeom* CreateGeom(CModelGeometry& geometry, CModel& model, bool flag) override;
	void DestroyGeom(CGeom* geom) override;
	void SetBvs(IRenderInstanceBvs* bvs) { m_bvs = bvs; }

private:
	IRenderInstanceBvs* m_bvs;
};

class IModelAssets
{
public:
	virtual ~IModelAssets() = default;
	// The model geometry of the asset `name` (loading allowed), with `handle` holding the asset; null (the handle
	// empty) when there is none.
	virtual CModelGeometry* GetModelGeometry(uint32_t name, Ass::CAssetHandle& handle) = 0;
	// Any asset's resource by name, for the extra data of a geom; null when there is none.
	virtual void* GetResource(uint32_t name, Ass::CAssetHandle& handle) = 0;
	// The texture of the texture asset `name`; null when there is none.
	virtual CTexture* GetTexture(uint32_t name, Ass::CAssetHandle& handle) = 0;
};

// The asset manager's assets as a model asks for them: a model geometry is the data of a skin/model asset (the
// render assets' LoadMesh hands the asset a CModelGeometry), a texture the data of an image asset. An asset of
// another type under the name asked for is not taken for one (null, the handle released). The manager is reached
// through a pointer that is null while there is none (nothing is found then).
class CModelAssets final : public IModelAssets
{
public:
	explicit CModelAssets(Ass::CAssMan* const& assets) : m_assets(assets) {}
	CModelGeometry* GetModelGeometry(uint32_t name, Ass::CAssetHandle& handle) override;
	void* GetResource(uint32_t name, Ass::CAssetHandle& handle) override;
	CTexture* GetTexture(uint32_t name, Ass::CAssetHandle& handle) override;

private:
	// The data of the asset `name` of type `type` (any type for a negative one), held by `handle`; null otherwise.
	void* Find(uint32_t name, int type, Ass::CAssetHandle& handle);

	Ass::CAssMan* const& m_assets;
};

// What a model needs of its geometry beyond the geom: its texture dictionary, face-hide mask and info word.
class IModelGeometryInfo
{
public:
	virtual ~IModelGeometryInfo() = default;
	virtual CTexDict* GetTexDict(const CModelGeometry& geometry) const = 0;
	virtual uint32_t GetFaceHideMask(const CModelGeometry& geometry) const = 0;
	virtual uint32_t GetInfoWord(const CModelGeometry& geometry) const = 0;
};

// The loaded geometry's own answers: its dictionary; our model files carry no face-hide mask and no info word, so
// both are 0 (nothing hidden, no info), as a geometry starts.
class CModelGeometryInfo final : public IModelGeometryInfo
{
public:
	CTexDict* GetTexDict(const CModelGeometry& geometry) const override;
	uint32_t GetFaceHideMask(const CModelGeometry&) const override { return 0; }
	uint32_t GetInfoWord(const CModelGeometry&) const override { return 0; }
};

// A texture dictionary's replacement of one texture by another, as the model asks for it.
class IModelTextureReplacer
{
public:
	virtual ~IModelTextureReplacer() = default;
	// The texture named `source` (lower case, with its extension) takes the image of `target` (no extension).
	virtual bool ReplaceByName(CTexDict& dict, const char* source, const char* target) = 0;
	// The texture named `source` takes `texture`.
	virtual bool ReplaceByTexture(CTexDict& dict, const char* source, CTexture& texture) = 0;
};

// The texture dictionaries' own replacements: by file (the target name's image) and by another texture's device
// texture (same size and format only).
class CDictTextureReplacer final : public IModelTextureReplacer
{
public:
	bool ReplaceByName(CTexDict& dict, const char* source, const char* target) override;
	bool ReplaceByTexture(CTexDict& dict, const char* source, CTexture& texture) override;
};

struct SModelServices
{
	IModelGeomFactory& geoms;
	IModelAssets& assets;
	IModelGeometryInfo& geometry;
	IModelLightsTable& lights;
	IModelTextureReplacer& textures;
	IModelCollRefs& collision;
	// The debug drawing render modes 1 (the skeleton) and 5 (a box) draw through; null: they draw nothing.
	IDebugPrimitives* debug = nullptr;
};

// The skeleton as a model sees it: its bones' matrices (the skinning constants) and its bone count, and the skeleton
// itself for its debug drawing (null: none drawn).
struct SModelSkeleton
{
	std::span<const Mth::Matrix> matrices;
	const Gfx::CSkeleton* skeleton = nullptr;
};

class CModel
{
public:
	// Flag bits.
	static constexpr uint8_t kFlagSphereValid = 0x01;
	static constexpr uint8_t kFlagActive = 0x02;
	static constexpr uint8_t kFlagHidden = 0x04;
	static constexpr uint8_t kFlagScaled = 0x08;
	static constexpr uint8_t kFlagInstance8000 = 0x10;

	explicit CModel(const SModelServices& services);
	CModel(const CModel&) = delete;
	CModel& operator=(const CModel&) = delete;
	virtual ~CModel();

	// ---- Hooks of the platform model (the base answers neutral values)
	virtual bool OnBoneCount(int) { return true; }
	virtual uint32_t GetSkinData(int) { return 0; }
	virtual bool AcceptRenderMode(int) { return true; }
	virtual bool BeginChange() { return true; }
	virtual bool EndChange() { return true; }
	// Centre and radius: (0, 36, 0, 1200) without bones, (0, 36, 0, 48) with.
	virtual Mth::Vector ComputeBoundingSphere();
	virtual void PassBoundingSphere(const Mth::Vector&) {}
	virtual void ForwardSlot54(uint32_t, uint32_t) {}
	virtual void InvalidateGeoms() {}
	virtual void SetInstanceFlag4000(bool) {}
	virtual void SetInstanceByte(uint8_t) {}
	virtual void MarkInstancesDirty() {}
	virtual void SetInstanceFlag8000(bool) {}

	// ---- Bones
	// Takes the skeleton's bones only when none are set yet; true.
	bool SetSkeleton(const SModelSkeleton& skeleton);
	int GetBoneCount() const { return m_boneCount; }
	const Mth::Matrix* GetBoneMatrices() const { return m_boneMatrices; }

	// ---- Geoms
	int GetNumGeoms() const { return static_cast<int>(m_entries.size()); }
	CGeom* GetGeomByIndex(int n) const;
	CGeom* GetGeomByName(uint32_t name) const;
	// The n-th geom's name, 0 when there is none.
	uint32_t GetGeomName(int n) const;
	// Appends a geom made elsewhere (the model owns it from now on); null when no entry can be made.
	CGeom* AddGeom(CGeom* geom, uint32_t name, bool flag);
	// A geom built from the model geometry of the asset `assetName` (with the resource of `extraName` as its extra
	// data when that is not 0) under the name `entryName`; null, nothing kept, when the asset or the geom is missing.
	CGeom* AddGeomFromFile(uint32_t assetName, uint32_t entryName, uint32_t extraName, bool flag);
	void ClearGeoms();
	// Deletes the first geom named `name` with its asset and collision reference; the hide bits of the geoms after
	// it move down with them. False when the model has no geom of that name.
	bool RemoveGeom(uint32_t name);
	int GetFileGeomCount() const { return m_fileGeomCount; }

	// ---- Scale, sphere, flags, render mode
	void SetScale(const Mth::Vector& scale);
	const Mth::Vector& GetScale() const { return m_scale; }
	void SetScaleFlag(bool on);
	Mth::Vector GetBoundingSphere();
	void SetBoundingSphereDirty(const Mth::Vector& sphere);
	void SetInstanceFlag8000Request(bool on);
	bool SetActive(bool active);
	bool IsActive() const { return (m_flags & kFlagActive) != 0; }
	void SetHidden(bool hidden);
	bool IsHidden() const { return (m_flags & kFlagHidden) != 0; }
	uint8_t GetFlags() const { return m_flags; }
	int GetRenderMode() const { return m_renderMode; }
	// The mode changes only when AcceptRenderMode takes it; false otherwise.
	bool SetRenderMode(int mode);
	uint32_t GetFirstName() const { return m_firstName; }
	// The object the model draws for, and its motion this frame (velocity and its length).
	void SetOwnerId(uint32_t id) { m_ownerId = id; }
	uint32_t GetOwnerId() const { return m_ownerId; }
	void SetVelocity(const Mth::Vector& velocity, float speed)
	{
		m_velocity = velocity;
		m_speed = speed;
	}
	const Mth::Vector& GetVelocity() const { return m_velocity; }
	float GetSpeed() const { return m_speed; }
	// Whether the model stirs the water it moves through: its flag bit 4, which gives its geoms' instances flag
	// 0x8000, whose meshes stir the ripple map (render/scene/instance_lists.h).
	void SetWaterInteraction(bool on) { SetInstanceFlag8000Request(on); }
	bool HasWaterInteraction() const { return (m_flags & kFlagInstance8000) != 0; }

	// ---- Geom operations by name key (kAllGeoms: every geom)
	bool HideGeom(uint32_t key, bool hide);
	bool IsGeomHidden(uint32_t name) const;
	uint32_t GetHideMask() const { return m_hideMask; }
	bool SetVisibility(uint32_t mask);
	uint32_t GetVisibility() const;
	bool SetGeomColor(uint32_t key, float red, float green, float blue);
	bool SetColor(uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha);
	bool ClearGeomColor(uint32_t key);
	bool SetGeomMaterialParam4(uint32_t key, uint32_t material, uint32_t parameter, float x, float y, float z, float w);
	bool SetGeomMaterialParam4All(uint32_t key, uint32_t parameter, float x, float y, float z, float w);
	bool SetGeomMaterialParamX(uint32_t key, uint32_t material, uint32_t parameter, float x);
	bool SetGeomMaterialParam(uint32_t key, uint32_t parameter, float x);
	void SetGeomMaterialParamScalar(uint32_t key, uint32_t material, float x);
	bool SetGeomUVMatrix(uint32_t key, uint32_t material, int which, const Mth::Matrix& matrix);
	// The distinct material names of the matching geoms, at most out.size(); the count written.
	uint32_t GetGeomMaterials(uint32_t key, std::span<uint32_t> out) const;
	bool GetMaterialParam(uint32_t material, uint32_t parameter, std::span<float> out) const;
	void MakeMaterialUnique(uint32_t key);
	bool MakeMaterialUniqueOn(uint32_t key, uint32_t material);
	bool ReplaceTexture(uint32_t key, const char* source, const char* target, int option);
	bool ReplaceTextureWith(uint32_t key, const char* source, uint32_t textureAsset);

	// ---- Model lights, faces, info
	bool ApplyModelLights();
	bool RemoveModelLights();
	CModelLights* GetModelLights() const { return m_lights; }
	uint32_t GetFaceHideMask() const;
	bool ApplyFaceHiding();
	uint32_t GetGeometryInfo() const;
	int GetLastRenderFrame() const;
	void TouchGeoms();
	// The geoms' draw-last switches and mesh refresh, handed to every geom (slot 54 and TouchMeshes): the platform
	// geoms keep their material's sort order and their meshes as they are.
	void SetRenderLast(bool first, bool second) { ForwardSlot54(first ? 1u : 0u, second ? 1u : 0u); }
	void UpdateGeomMeshes() { TouchGeoms(); }
	// The toon outline of every geom, those added later too.
	void SetOutlineFlag(bool on);
	bool HasOutline() const { return m_outline; }

	// ---- Collision sets
	// The first entry takes the set (one reference added) when it has none; false when it was not taken.
	bool SetFirstGeomData(Gfx::IModelCollCapsules* set);
	Gfx::IModelCollCapsules* GetFirstGeomData() const;
	// The bone volumes: the capsule set shared by skeletons of `skeleton`'s bone count, attached to the first geom
	// with one reference. False (nothing attached) without geoms, when the first geom has a set, or without sets.
	bool SetBoneVolumes(const Gfx::SCollSkeleton& skeleton);
	// Queries over every entry's set in list order with the object's skeleton and world matrix; `bone` (0: every
	// bone) restricts a test to one bone, `scale` (above 0) and `extra` change each capsule's radius. Each answers
	// the bone index hit, -1 for none (the outputs then unchanged).
	// The segment's hit of smallest depth: its depth, parameter and, when asked, contact point.
	int FindNearestHit(const Mth::Line& segment, const Gfx::SCollSkeleton& skeleton, const Mth::Matrix& world,
	                   uint32_t bone, float scale, float extra, float& depth, float& parameter,
	                   Mth::Vector* contact) const;
	// The sphere's hit of smallest parameter: its parameter and depth.
	int FindNearestSphereHit(const Mth::Vector& centre, float radius, const Gfx::SCollSkeleton& skeleton,
	                         const Mth::Matrix& world, uint32_t bone, float scale, float extra, float& parameter,
	                         float& depth) const;
	// The last hit reported, with the point's offset from the capsule's axis.
	int FindPointHit(const Mth::Vector& point, const Gfx::SCollSkeleton& skeleton, const Mth::Matrix& world,
	                 uint32_t bone, float scale, float extra, Mth::Vector& offset) const;
	// The first set's volume of the named bone; 0 without sets.
	float GetBoneVolume(const Gfx::SCollSkeleton& skeleton, const Mth::Matrix& world, uint32_t bone) const;

	// ---- Drawing: switches each geom on or off by the mode, active bit and hide mask, and hands the world matrix
	// (scaled) to the geoms in mode 0. True.
	bool Render(const Mth::Matrix& world, bool withoutBones, const SModelSkeleton* skeleton, const void* boneConstants);

protected:
	struct SEntry
	{
		CGeom* geom = nullptr;
		CModelGeometry* geometry = nullptr;
		CTexDict* texDict = nullptr;
		uint32_t name = 0;
		Ass::CAssetHandle asset;
		Gfx::IModelCollCapsules* collision = nullptr;
	};

	template <typename Call> bool ForMatching(uint32_t key, Call&& call) const;
	// The entry's geom in the model's list takes what every new geom takes (lights, flags, mask bit).
	CGeom* Append(std::unique_ptr<SEntry> entry, bool fromFile);
	// Called once every geom is gone, and before one geom is deleted.
	virtual void OnGeomsCleared() {}
	virtual void OnGeomRemoved(CGeom&) {}

	const SModelServices& m_services;
	int m_renderMode = kRenderModeNone;
	int m_boneCount = 0;
	const Mth::Matrix* m_boneMatrices = nullptr;
	std::vector<std::unique_ptr<SEntry>> m_entries;
	bool m_outline = false;
	uint32_t m_hideMask = 0;
	Mth::Vector m_scale{1.0f, 1.0f, 1.0f, 1.0f};
	CModelLights* m_lights = nullptr;
	uint32_t m_firstName = kModelUninitialized;
	Mth::Vector m_sphere{};
	uint8_t m_flags = kFlagActive;
	uint16_t m_fileGeomCount = 0;
	uint32_t m_ownerId = 0;
	Mth::Vector m_velocity{0.0f, 0.0f, 0.0f, 0.0f};
	float m_speed = 0.0f;
};

class CXboxModel final : public CModel
{
public:
	explicit CXboxModel(const SModelServices& services) : CModel(services) {}

	// With no geoms (0, 0, 0, 0); else the geoms' spheres merged in list order.
	Mth::Vector ComputeBoundingSphere() override;
	void PassBoundingSphere(const Mth::Vector& sphere) override;
	void ForwardSlot54(uint32_t a, uint32_t b) override;
	void InvalidateGeoms() override;
	void SetInstanceFlag4000(bool on) override;
	void SetInstanceByte(uint8_t value) override;
	void MarkInstancesDirty() override;
	void SetInstanceFlag8000(bool on) override;

	// The render instance that a geom copy linked to this model; its flag 0x8000 follows flag bit 4.
	void SetInstance(CRenderInstance* instance);
	CRenderInstance* GetInstance() const { return m_instance; }

private:
	// The instance belongs to a geom: forgotten with the geoms.
	void OnGeomsCleared() override { m_instance = nullptr; }
	void OnGeomRemoved(CGeom& geom) override;

	CRenderInstance* m_instance = nullptr;
};

// Merges two spheres (centre and radius in w) into the smallest sphere holding both.
Mth::Vector MergeSpheres(const Mth::Vector& first, const Mth::Vector& second);

// Vector helpers of the model component: degrees to radians (x, y, z) and the export axes (x, y, z) -> (-x, -z, y).
Mth::Vector DegreesToRadians(const Mth::Vector& degrees);
Mth::Vector SwapExportAxes(const Mth::Vector& v);

} // namespace Vyn
