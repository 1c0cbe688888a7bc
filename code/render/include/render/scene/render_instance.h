// Vyn::CRenderInstance: one placement of a list of meshes in the world — the world matrix, the bounding sphere,
// the light group, the viewport mask, the per-instance material copies and the BVS registration. A model's geoms
// each drive one (render/scene/geom.h); the meshes are those of the model geometry (render/scene/model_geometry.h),
// shared by every instance over them, unless the instance owns a list of its own (kInstanceOwnsList: copies made
// for it, freed with it).
//
// Drawing reads the instance's matrix, mask and flags and, for each mesh, GetMeshMaterial (the instance's copy of a
// material when it made one, else the mesh's own). The BVS holds the instance as a sphere node (type 0): the drawn
// sphere is the local sphere's centre with the radius times the matrix's scale. Moving the instance or changing its
// sphere queues one BVS update (kInstanceQueued) in the BVS's update queue, run at the start of the next build
// (CInstanceBvsQueue); a BVS without a queue, or a full queue, runs it at once. An instance without a BVS id is
// added at once. Without a BVS (none given) nothing is registered.
//
// Skinned instances: an instance made with bone matrices over meshes that carry skinning data keeps one skinning
// record per mesh (SSkinStream). Once per built frame QueueSkinning takes each skinned mesh's range of the shared
// skinning buffer (render/scene/skinning.h) and skins it there at once by the bone matrices, and the box of the
// skinned positions becomes the instance's bounding sphere; the drawing reads the skinned vertices from the record's
// range. A mesh whose skinning data names a bone the instance does not have keeps no record (said once): it is
// neither skinned nor drawn, like a skinned mesh of a rigid instance, since its own vertices hold no positions.
//
// Per-bone instances: an instance made with bone matrices over meshes that carry no skinning data but ride on bones
// (sMesh::bone) draws each such mesh at its bone's matrix times the instance's (the bones of a rigid jointed model);
// only bones below kMaxPerBoneBones are drawn, a mesh on a later bone or on a bone the instance does not have is
// not. SetBoneConstants copies the 32 bone-constant registers into the vertex block of every material the instance
// draws with that has room for them.
//
// Main thread only.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "core/math.h"
#include "render/platform/bvs.h"
#include "render/platform/mesh.h"
#include "render/platform/scene_draw.h"
#include "render/platform/tex_dict.h"
#include "render/scene/geom.h"
#include "render/scene/skinning.h"

namespace Vyn
{

class CModel;

// Instance flags.
inline constexpr uint32_t kInstanceOwnsList = 0x1;
inline constexpr uint32_t kInstancePassMaterials = 0x2;
inline constexpr uint32_t kInstanceColour = 0x4;
inline constexpr uint32_t kInstanceShadows = 0x8; // render switch a
inline constexpr uint32_t kInstanceSwitchB = 0x10;
inline constexpr uint32_t kInstanceSwitchC = 0x20;
inline constexpr uint32_t kInstanceSwitchD = 0x40;
// Its meshes are drawn with a toon outline in the outline colour of slot 0.
inline constexpr uint32_t kInstanceOutline = 0x100;
inline constexpr uint32_t kInstanceSpecial = 0x200;
inline constexpr uint32_t kInstanceQueued = 0x400;
inline constexpr uint32_t kInstanceDirty = 0x800;
inline constexpr uint32_t kInstanceSphereChanged = 0x1000;
inline constexpr uint32_t kInstanceMoved = 0x2000;
inline constexpr uint32_t kInstanceFlag4000 = 0x4000;
inline constexpr uint32_t kInstanceFlag8000 = 0x8000;

// The bones a per-bone instance draws; the constant registers a bone-constant block fills (512 bytes).
inline constexpr uint32_t kMaxPerBoneBones = 58;
inline constexpr uint32_t kBoneConstantRegisters = 32;
inline constexpr uint32_t kBoneConstantBytes = kBoneConstantRegisters * 16;

class CRenderInstance;

// The render instances whose BVS entry is to follow them, gathered through a frame and run once at the start of the
// next build (before the viewports' queries), so an instance that moves many times in a frame updates its entry
// once. At most kCapacity instances a frame, each once (kInstanceQueued); the count is taken with an atomic
// increment so that queueing stays correct from a worker. Main thread otherwise.
class CInstanceBvsQueue
{
public:
	static constexpr uint32_t kCapacity = 1000;

	// False when the queue is full (the caller then updates at once).
	bool Add(CRenderInstance& instance);
	// An instance that goes leaves the queue; the later ones move down.
	void Remove(const CRenderInstance& instance);
	// Runs every queued update (CRenderInstance::RunQueuedUpdate with `currentFrame`, the presented-frame count
	// the views record as an instance's last drawn frame) and empties the queue.
	void Process(int64_t currentFrame);
	uint32_t GetCount() const { return std::min(m_count.load(), kCapacity); }

private:
	std::array<CRenderInstance*, kCapacity> m_items{};
	std::atomic<uint32_t> m_count{0};
};

// Where instances register for the viewports' culling: the engine's BVS in the game (CEngine::sBvsAddInstance and
// its partners).
class IRenderInstanceBvs
{
public:
	virtual ~IRenderInstanceBvs() = default;
	// The queue moved instances wait in until the next build; none (the default): the entry follows every move at
	// once.
	virtual CInstanceBvsQueue* GetUpdateQueue() { return nullptr; }
	virtual void AddInstance(IBvsInstance& instance, uint32_t instanceFlags, bool marked, uint16_t group,
	                         int32_t& id) = 0;
	virtual void UpdateInstance(IBvsInstance& instance, uint32_t instanceFlags, bool marked, uint16_t group,
	                            int32_t& id) = 0;
	virtual void RemoveInstance(IBvsInstance& instance, int32_t& id) = 0;
};

// Where one mesh of a skinned instance finds its skinned vertices this frame.
struct SSkinStream
{
	Host::VertexBufferHandle buffer; // null: not skinned this frame
	uint32_t byteSize = 0;           // vertex count x 48; 0: the mesh is not skinned
	uint32_t byteOffset = 0;         // of its range in the buffer
	uint32_t streamValue = 0;        // the mesh's skin slot
};

class CRenderInstance final : public IBvsInstance, public VynXenon::ISceneInstance
{
public:
	// Over `meshes` (not owned) with `box` as the source of the local sphere (centre the box's middle, radius half
	// its diagonal); identity or `matrix`; `boneCount` bone matrices at `bones` (none for rigid models). Active,
	// visibility mask 0xFFFFFFFF, light group `lightGroup`, and in the BVS when one is given. A mesh whose material
	// casts shadows (kMeshEffectFlag2) sets kInstanceShadows. The meshes whose material's technique has sort or pass
	// bits (kTechniqueSortBits) are counted; the others lose kMeshSorted. Any counted mesh sets
	// kInstancePassMaterials and kInstanceMoved.
	CRenderInstance(std::span<VynXenon::sMesh* const> meshes, const SGeomBox& box, const Mth::Matrix& matrix,
	                uint32_t boneCount, const Mth::Matrix* bones, int option, IRenderInstanceBvs* bvs,
	                uint32_t lightGroup = 0);
	// Detaches.
	~CRenderInstance() override;
	CRenderInstance(const CRenderInstance&) = delete;
	CRenderInstance& operator=(const CRenderInstance&) = delete;

	// Leaves the BVS and frees the material copies and, with kInstanceOwnsList, the owned meshes (through
	// `services`, when given at TakeMeshes). Safe to call twice.
	void Detach();
	// Gives the instance a mesh list of its own (copies made for it): it draws them and frees them on Detach.
	void TakeMeshes(std::vector<std::unique_ptr<VynXenon::sMesh>> meshes, const VynXenon::SMeshServices& services);
	// Gives the instance light sets of its own, one per mesh, from `pool` (given back on Detach): the meshes it
	// draws may be shared with the other instances of their model, and each instance is lit where it stands. A mesh
	// whose set the pool refused is lit by the mesh's own set.
	void TakeLightSets(VynXenon::IMeshLightSets& pool);
	// The set mesh `index` is lit by: the instance's own, else the mesh's (null without either).
	SLightSet* GetLightSet(size_t index) const;

	// Placement.
	void SetTransform(const Mth::Matrix& matrix);
	const Mth::Matrix& GetWorldMatrix() const override { return m_matrix; }
	// The scale of the matrix (the longest of its first three rows), by which the drawn radius grows.
	float GetScale() const { return m_scale; }
	// Stores a sphere differing by more than 0.001 (sum of squared differences) and queues a BVS update.
	void SetBoundingSphere(const Mth::Vector& sphere);
	// The drawn sphere: local centre, radius times the scale.
	Mth::Vector GetBoundingSphere() const override;
	const Mth::Vector& GetLocalSphere() const { return m_localSphere; }
	// The drawn sphere's centre placed by the matrix, with the drawn radius.
	Mth::Vector GetWorldSphere() const;

	// State.
	// False when unchanged; an inactive instance leaves the BVS and is not drawn, an active one is added again.
	bool SetActive(bool active);
	bool IsActive() const { return m_active; }
	void SetRenderOptions(bool a, bool b, bool c, bool d);
	void GetRenderOptions(bool* a, bool* b, bool* c, bool* d) const;
	void SetFlag(uint32_t flag, bool on);
	uint32_t GetInstanceFlags() const { return m_flags; }
	void SetVisibility(uint32_t mask) { m_visibility = mask; }
	uint32_t GetVisibility() const { return m_visibility; }
	void SetLightGroup(uint32_t group) { m_lightGroup = group; }
	uint32_t GetLightGroup() const { return m_lightGroup; }
	void SetInstanceByte(uint8_t value) { m_instanceByte = value; }
	uint8_t GetInstanceByte() const { return m_instanceByte; }
	// The colour of kInstanceColour (four bytes r, g, b, a; 0x80 neutral).
	void SetColour(const uint8_t colour[4]);
	const uint8_t* GetColour() const { return m_colour; }
	// The frame in which the instance was last prepared for drawing (-1 never); the draw records it.
	// The presented-frame count at which a view last listed the instance's meshes for drawing (-1 never): the draw
	// record the lists keep while they read the instance.
	int GetLastRenderFrame() const { return m_lastRenderFrame; }
	void MarkDrawn(int frame) const { m_lastRenderFrame = frame; }
	uint32_t GetBoneCount() const { return m_boneCount; }
	// The meshes counted at construction as drawn sorted.
	uint32_t GetSortedMeshCount() const { return m_sortedMeshCount; }
	const Mth::Matrix* GetBones() const { return m_bones; }

	// Skinning.
	// Whether any mesh is skinned by this instance's bones.
	bool IsSkinned() const { return !m_streams.empty(); }
	// The skinning record of mesh `index`; null for a rigid instance or an index past the meshes.
	const SSkinStream* GetSkinStream(size_t index) const
	{
		return index < m_streams.size() ? &m_streams[index] : nullptr;
	}
	// Once per frame number: takes each skinned mesh's range of `buffer` (begun) and skins the mesh into it, then
	// sets the bounding sphere from the skinned positions. A range the buffer cannot give leaves that mesh
	// unskinned (null buffer) for the frame. Nothing for a rigid instance.
	void QueueSkinning(CSkinningBuffer& buffer, uint32_t frameNumber);
	int GetOption() const { return m_option; }
	// Whether meshes ride on bones, each drawn at its bone's matrix.
	bool IsPerBone() const { return m_perBone; }
	// The matrix mesh `index` is drawn at: the world matrix, or for a mesh on a bone of a per-bone instance that
	// bone's matrix times it. False for a mesh that is not drawn (its bone is past kMaxPerBoneBones or the bones).
	bool GetMeshWorld(size_t index, Mth::Matrix& out) const;
	// Copies kBoneConstantBytes from `constants` into the front of the vertex constant block of every material the
	// meshes draw with (the instance's copy when it made one) that holds at least kBoneConstantRegisters registers.
	// The number of materials written.
	uint32_t SetBoneConstants(const void* constants);

	// The model this instance draws for (not owned); instance flag 0x8000 follows the model's flag bit 0x10.
	void LinkModel(CModel* model, uint32_t modelFlags);
	CModel* GetModel() const { return m_model; }

	// Meshes and materials.
	std::span<VynXenon::sMesh* const> GetMeshes() const { return m_meshes; }
	// The material mesh `index` is drawn with: the instance's copy when it made one, else the mesh's own.
	VynXenon::sMaterial* GetMeshMaterial(size_t index) const;
	// Copies the first mesh material named `key` once; every mesh using it draws the copy. Nothing when no mesh
	// uses a material of that name.
	void MakeMaterialUnique(uint32_t key);
	// Frees the copy named `key`; its meshes draw their own material again.
	void RemoveUniqueMaterial(uint32_t key);
	bool HasUniqueMaterial(uint32_t key) const;
	std::span<const std::unique_ptr<VynXenon::sMaterial>> GetUniqueMaterials() const { return m_unique; }
	// Every mesh draws a copy of its material whose texture slots take the dictionary's texture of the slot's name
	// (a name the dictionary lacks keeps the material's own texture); the meshes' own materials stay as they are.
	// Once the dictionary is deleted the copies take their materials' own textures again, so nothing draws with a
	// texture that went with it.
	void UseTexturesOf(CTexDict& dictionary);

	// BVS.
	void AddToBvs();
	void RemoveFromBvs();
	// Runs the queued update (kInstanceQueued): an instance without an id is added, else its node follows.
	void ProcessBvsUpdate();
	// The queue's turn (CInstanceBvsQueue::Process): an instance not drawn in the frame before `currentFrame` whose
	// drawn radius is below kUndrawnMinRadius gets that bounding radius (so a view can find it again once it
	// shows), then the queued update runs.
	void RunQueuedUpdate(int64_t currentFrame);
	static constexpr float kUndrawnMinRadius = 2.0f;
	int32_t GetBvsId() const { return m_bvsId; }

	// IBvsInstance.
	sBvsSphereNode* GetBvsNode() const override { return m_bvsNode; }
	void SetBvsNode(sBvsSphereNode* node) override { m_bvsNode = node; }
	// Rigid instances have nothing to skin.
	void UpdateSkinning() override {}
	uint32_t GetMeshCount() const override { return static_cast<uint32_t>(m_meshes.size()); }
	CRenderInstance* AsRenderInstance() override { return this; }
	// VynXenon::ISceneInstance: the low byte of the flags.
	uint8_t GetFlags() const override { return static_cast<uint8_t>(m_flags & 0xFF); }

private:
	void Queue();
	// The skinning records of the meshes: one per mesh when the instance has bones and any mesh skinning data.
	void MakeSkinStreams();

	std::vector<VynXenon::sMesh*> m_meshes;
	std::vector<std::unique_ptr<VynXenon::sMesh>> m_ownMeshes;
	const VynXenon::SMeshServices* m_meshServices = nullptr;
	std::vector<SLightSet*> m_lightSets;
	VynXenon::IMeshLightSets* m_lightSetPool = nullptr;
	Mth::Matrix m_matrix;
	Mth::Vector m_localSphere{0.0f, 0.0f, 0.0f, 0.0f};
	float m_scale = 1.0f;
	uint32_t m_flags = 0;
	uint32_t m_sortedMeshCount = 0;
	uint32_t m_visibility = 0xFFFFFFFF;
	uint32_t m_lightGroup = 0;
	uint8_t m_instanceByte = 0;
	uint8_t m_colour[4] = {0x80, 0x80, 0x80, 0x80};
	bool m_active = true;
	mutable int m_lastRenderFrame = -1;
	uint32_t m_boneCount = 0;
	const Mth::Matrix* m_bones = nullptr;
	int m_option = 0;
	CModel* m_model = nullptr;
	IRenderInstanceBvs* m_bvs = nullptr;
	int32_t m_bvsId = kBvsNoCell;
	sBvsSphereNode* m_bvsNode = nullptr;
	// Per-instance material copies and, per mesh, the copy it draws (null: its own material).
	std::vector<std::unique_ptr<VynXenon::sMaterial>> m_unique;
	std::vector<VynXenon::sMaterial*> m_overrides;
	// The dictionary UseTexturesOf took the copies' textures from, watched while `m_texturesFromDictionary`.
	CTexDictRef m_textureDictionary;
	mutable bool m_texturesFromDictionary = false;
	std::vector<SSkinStream> m_streams;
	uint32_t m_skinnedFrame = 0xFFFFFFFFu;
	bool m_perBone = false;
};

} // namespace Vyn
