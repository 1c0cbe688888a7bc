// The animation-tree component ("AnimTree"): owns a composite object's animation tree (anim/anim_tree.h), built by
// the node factory from a script structure, the table of named nodes scripts send commands to, and the named floats
// nodes share. Each frame with a non-zero frame time it advances the tree and, while the object is worth animating
// (enabled, not hidden), builds the tree's pose in the object services' pose pass and hands it to the skeleton
// component's skeleton, whose bone matrices the model component skins by.
//
// The animation-info component ("AnimInfo") holds the object's named active values that nodes read, and the
// animation-preview component ("AnimPreview") owns value sources that a script member sets by name; the info
// component registers them when it is initialised with the type "preview".
//
// Besides the info component's values, every tree may read "camera_bearing": the current camera's bearing from the
// object in degrees about its up axis, 0 straight ahead (its +z), positive towards its +x; 0 while there is no camera.
//
// Failure: a tree whose structure the factory refuses (an unknown node type, a missing animation, a cycle of
// references) is not built: Anim_InitTree fails, the refusal is logged with the structure's name, and the skeleton
// goes back to its bind pose. Without the animation library in the object services every tree is refused.
//
// Main thread only; one pose is built at a time.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "anim/anim_tree.h"
#include "anim/net_ragdoll.h"
#include "core/crc.h"
#include "gel/scripting/loading/member_functions.h"
#include "objects/components/morph_timer.h"
#include "objects/composite/composite_object.h"

namespace Cas
{
class CSyncAssetPreloader;
} // namespace Cas

namespace Obj
{

class CModelComponent;
class CSkeletonComponent;

inline constexpr uint32_t kAnimTreeComponentType = 0x8536DBA5;
inline constexpr uint32_t kAnimInfoComponentType = 0xF981B42E;
inline constexpr uint32_t kAnimPreviewComponentType = 0x55CB41F3;

class CAnimTreeComponent final : public TComponent<CAnimTreeComponent, kAnimTreeComponentType>,
                                 public Anm::IAnimTreeOwner
{
public:
	// How many pose-capture nodes of one tree keep a pose at a time.
	static constexpr size_t kPoseSnapshotCount = 4;

private:
	// The current camera's bearing from the object (see above), computed through the object services' view.
	class CCameraBearingSource final : public Anm::CActiveValueSource
	{
	public:
		explicit CCameraBearingSource(const CAnimTreeComponent& owner) : m_owner(owner) {}
		uint32_t GetName() const override;
		float ComputeValue() override;

	private:
		const CAnimTreeComponent& m_owner;
	};

public:
	~CAnimTreeComponent() override;

	static std::span<const Script::SMemberEntry> MemberTable();

	void Update() override;
	void InitFromStructure(Script::CStruct* params) override;
	void Finalize() override;
	void OnObjectKilled() override;
	int CallMemberFunction(uint32_t name, Script::CStruct* params, Script::CScript* script) override;

	// Builds the tree from the structure (params: the tree parameters; ids: the named-node table). False, with no
	// tree and the skeleton in its bind pose, when the structure is refused (`fault` says why).
	bool InitTree(Script::CStruct* tree, Script::CStruct* params, std::span<const uint32_t> ids, const char* label,
	              std::string* fault = nullptr);
	// Destroys the tree; the animation tag the tree set goes from the object's tags with it.
	void DestroyTree();
	Anm::CBaseAnimNode* GetRoot() const { return m_root.get(); }
	// The object's animation tag: SetAnimTag removes the current one (when set), keeps `tag` as the current one and
	// copies the tag set `tag` of the global table into the object's tags (Anm::SetObjectAnimTag; false, nothing
	// copied, when the table has no such set); ClearAnimTag removes it only when `tag` is the current one. 0: none.
	bool SetAnimTag(uint32_t tag);
	void ClearAnimTag(uint32_t tag);
	uint32_t GetAnimTag() const { return m_animTag; }
	// The tree update and the pose, as the frame does them (dt: the frame time).
	void UpdateTree(float dt);
	// Builds the pose, applies its root motion (the two extra slots: travel and turn) to the object and poses the
	// skeleton; false without a tree, a skeleton or a pass.
	bool UpdatePose();
	// The node registered under `id` (the latest entry first), or null.
	Anm::CBaseAnimNode* FindNamedNode(uint32_t id) const;
	// Sends a command to the named node: its answer, false without such a node.
	bool Command(uint32_t target, uint32_t command, Script::CStruct* params, Script::CScript* script);
	// Plays an animation on a node through a start command (a new branch: a timer over a source).
	bool PlayAnim(uint32_t anim, bool cycle, bool plainSource, uint32_t target, uint32_t timerId, uint32_t tree,
	              float blendDuration, float speed);

	// ---- Anm::IAnimTreeOwner
	const Gfx::CSkeletonData* GetSkeletonData() const override;
	const Gfx::CBoneIndexList* GetKeptBones() const override;
	uint32_t GetFallbackAnim() const override { return 0; }
	Anm::IAnimLibrary& GetAnimLibrary() override;
	float GetAnimDuration(uint32_t anim) override;
	void RegisterNamedNode(uint32_t id, Anm::CBaseAnimNode* node) override;
	void UnregisterNamedNode(uint32_t id, Anm::CBaseAnimNode* node) override;
	float GetSyncValue(uint32_t key) override;
	void SetSyncValue(uint32_t key, float value) override;
	uint32_t GetDefaultAnimName() const override;
	Anm::CActiveValueSource* FindActiveValueSource(uint32_t name) override;
	uint64_t GetFrameCount() const override;
	Script::CStruct* FindGlobalStructure(uint32_t name) override;
	Script::CArray* FindGlobalArray(uint32_t name) override;
	Gfx::IEventKeyOwner* GetEventKeyOwner() override { return nullptr; }
	void CountMotionSource(int delta) override { m_motionSources += delta; }
	// Root motion is taken at the animation's own scale.
	Mth::Vector GetMotionScale() const override { return {1.0f, 1.0f, 1.0f, 1.0f}; }
	Anm::IAnimPads& GetPads() override;
	Anm::IAnimRagdoll* GetRagdoll() override;
	// Handed to the object's model component (nothing without one).
	void PublishTension(const float* values) override;
	void WithdrawTension(const float* values) override;
	// The object's own captured poses feed its network-ragdoll nodes, on the real clock of the object's system.
	Anm::INetRagdollFeed* GetNetRagdollFeed() override;
	void PublishCapturedPose(const Anm::CPoseBuffer& pose) override;
	// The pose snapshots of the tree's pose-capture nodes (kPoseSnapshotCount, made at the first request).
	std::span<Anm::CPoseSnapshot> GetPoseSnapshots() override;
	// The object's FAM component, whose loudness moves the face; null without one.
	Anm::IVoiceLoudness* FindVoiceLoudness() override;
	// A player's index (0 for other objects); the local network player's position through the object services' view;
	// the override matrix of the skeleton component's skeleton.
	int GetObjectIndex() const override;
	int32_t GetGlobalInteger(uint32_t name) override;
	bool GetLocalNetPlayerPosition(Mth::Vector* out) override;
	void SetObjectPosition(const Mth::Vector& position) override;
	void SetSkeletonOverrideMatrix(const Mth::Matrix& matrix) override;
	// The running cutscene's pose of the object, through the object services' cutscene poses (none without them).
	float GetCutsceneBlend() override;
	bool SampleCutscenePose(Anm::CPoseBuffer& pose) override;

	bool IsEnabled() const { return m_enabled; }
	int GetMotionSourceCount() const { return m_motionSources; }
	bool WasVisible() const { return m_visible; }

private:
	void ApplyRootMotion(const Anm::CPoseBuffer& pose, int boneCount);
	bool InitTreeMember(Script::CStruct* params);
	bool CommandMember(Script::CStruct* params, Script::CScript* script);
	bool LoadAnimsMember(Script::CStruct* params);
	bool SampleMember(Script::CStruct* params);
	bool DisplacementMember(Script::CStruct* params, Script::CScript* script);
	bool PlayAnimMember(Script::CStruct* params);
	Anm::IAnimLibrary* Library() const;
	Anm::CPosePass* Pass() const;
	CSkeletonComponent* Skeleton() const;
	CModelComponent* Model() const;

	// Before the tree, so the nodes give their snapshots back while the array still lives.
	std::unique_ptr<std::array<Anm::CPoseSnapshot, kPoseSnapshotCount>> m_poseSnapshots;
	std::unique_ptr<Anm::CBaseAnimNode> m_root;
	bool m_enabled = true;
	bool m_visible = false;
	std::vector<std::pair<uint32_t, Anm::CBaseAnimNode*>> m_namedNodes;
	uint32_t m_defaultTarget = 0;
	uint32_t m_structureKey = 0;
	uint32_t m_animTag = 0;
	std::vector<std::pair<uint32_t, float>> m_namedFloats;
	CBaseComponent* m_skeletonComponent = nullptr;
	// Another object whose tree supplies the pose; followed by its identifier, so a dead one is not used.
	uint32_t m_treeOwner = 0;
	bool m_hasTreeOwner = false;
	int m_motionSources = 0;
	CCameraBearingSource m_cameraBearing{*this};
	Anm::CCapturedPoseFeed m_capturedPoses;
	CComponentClock m_clock{*this};
};

class CAnimPreviewComponent final : public TComponent<CAnimPreviewComponent, kAnimPreviewComponentType>
{
public:
	~CAnimPreviewComponent() override;
	static std::span<const Script::SMemberEntry> MemberTable();

	void Update() override { Suspend(true); }
	// The value sources, and the model `preload_model` names preloaded (its path lower-cased) in the object's asset
	// context through the component's preloader, made at the first call.
	void InitFromStructure(Script::CStruct* params) override;
	// The object's model loses its geoms, then the preloader unloads what it loaded.
	void OnObjectKilled() override;
	int CallMemberFunction(uint32_t name, Script::CStruct* params, Script::CScript* script) override;

	std::span<const std::unique_ptr<Anm::CPreviewActiveValueSource>> Sources() const { return m_sources; }
	// Null without a package loader in the object's services.
	Cas::CSyncAssetPreloader* GetPreloader() const { return m_preloader.get(); }

private:
	std::vector<std::unique_ptr<Anm::CPreviewActiveValueSource>> m_sources;
	std::unique_ptr<Cas::CSyncAssetPreloader> m_preloader;
};

class CAnimInfoComponent final : public TComponent<CAnimInfoComponent, kAnimInfoComponentType>
{
public:
	~CAnimInfoComponent() override;
	static std::span<const Script::SMemberEntry> MemberTable();

	// Suspends itself while it has no source.
	void Update() override;
	void InitFromStructure(Script::CStruct* params) override;
	int CallMemberFunction(uint32_t name, Script::CStruct* params, Script::CScript* script) override;

	// Source "preview": enters the same object's AnimPreview sources, from its last to its first, under their names;
	// false (nothing entered) for any other source or an object without an AnimPreview component.
	bool BindSource(uint32_t source);
	// The registered value source of that name (the first entered), or null.
	Anm::CActiveValueSource* Find(uint32_t name) const;
	void Register(uint32_t name, Anm::CActiveValueSource* source);
	int GetCount() const { return static_cast<int>(m_sources.size()); }

private:
	uint32_t m_source = 0;
	// Name and source, in registration order (the preview component owns the sources).
	std::vector<std::pair<uint32_t, Anm::CActiveValueSource*>> m_sources;
};

} // namespace Obj

namespace Anm
{

// The global table of animation tag sets: a structure whose components are the sets, each a structure.
inline constexpr uint32_t kAnimTagTable = 0x95807202;
// The component of an object's tags that holds its animation tag set.
inline constexpr uint32_t kAnimTagsKey = Crc::NameChecksum("animtags");

// Merges {animtags = a copy of the set `entry` of the table} into the object's tags; false, the tags unchanged, when
// the table or the set does not exist.
bool SetObjectAnimTag(uint32_t entry, Obj::CObject& object);
// Removes "animtags" from the object's tags, when they hold it.
void ClearObjectAnimTag(Obj::CObject& object);

} // namespace Anm
