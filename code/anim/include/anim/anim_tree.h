// Animation trees: nodes that scripts describe as nested structures, built by the node factory
// (anim/anim_node_factory.h), updated once per frame and asked for the frame's pose. A node never touches bone data
// while it is visited: its QueueJobs emits pose jobs through the pass (anim/pose.h), and the pass runs them after
// the whole tree has been walked.
//
// A tree belongs to an owner (`Anm::IAnimTreeOwner`, filled by the animation-tree component of the objects library,
// which lies above this one): the owner answers the skeleton, the animation library, animation durations, the table
// of named nodes scripts address, the shared named floats, the active-value sources and the global structures a
// tree refers to.
//
// Per frame the owner calls the root's Update(dt) (each node's UpdateSelf runs before its children's, and may change
// the frame time they see) and then builds the pose from the root (the root is an `Anm::IPoseRoot`). Child order is
// the order of the structure's child array; two-input nodes read the first child as input A.
//
// Parameters are read through `Anm::CNodeDesc`: a key holds either the value itself or a name that the tree's
// parameter structures resolve (the inherited parameters first, then the tree parameters), at any depth; a chain of
// names that loops is cut after kMaxNameHops steps.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "anim/anim_source.h"
#include "anim/pose.h"
#include "core/crc.h"
#include "gel/scripting/values/script_fwd.h"

namespace Gfx
{
class IEventKeyOwner;
}

namespace Anm
{

using Crc::literals::operator""_crc;

class CBaseAnimNode;
class IAnimPads;
class IAnimRagdoll;
class INetRagdollFeed;
// Pads that listen to nothing (anim/anim_inputs.h).
IAnimPads& NullAnimPads();

// printf-style text for refusals.
std::string FormatText(const char* format, ...) __attribute__((format(printf, 1, 2)));

inline constexpr uint32_t kUnnamedNodeId = 0x59FF8ABD; // "unnamed"
inline constexpr int kMaxNameHops = 32;

// A named value that the object publishes for its animation (a stick position, a speed, an intensity). Readers
// cache it once per frame.
class CActiveValueSource
{
public:
	virtual ~CActiveValueSource() = default;
	virtual uint32_t GetName() const = 0;
	// Computes the value now.
	virtual float ComputeValue() = 0;
	// The value, computed at most once per frame number.
	float GetCachedValue(uint64_t frame)
	{
		if (!m_hasValue || frame != m_frame)
		{
			m_value = ComputeValue();
			m_frame = frame;
			m_hasValue = true;
		}
		return m_value;
	}
	// Forgets the cached value (the next read computes it again).
	void ClearCache() { m_hasValue = false; }

private:
	uint64_t m_frame = 0;
	float m_value = 0.0f;
	bool m_hasValue = false;
};

// A value that scripts set by name (the animation-preview component's sources).
class CPreviewActiveValueSource final : public CActiveValueSource
{
public:
	explicit CPreviewActiveValueSource(uint32_t name) : m_name(name) {}
	uint32_t GetName() const override { return m_name; }
	float ComputeValue() override { return value; }
	float value = 0.0f;

private:
	uint32_t m_name;
};

// One wheel of a vehicle as the object's vehicle physics places it: the steering angle, the hard point where its
// suspension meets the body, the suspension's direction and length, the axle's direction and the spin angle.
struct SVehicleWheel
{
	float steering = 0.0f;
	Mth::Vector hardPoint{0.0f, 0.0f, 0.0f, 1.0f};
	Mth::Vector suspensionDirection{0.0f, -1.0f, 0.0f, 0.0f};
	float suspensionLength = 0.0f;
	Mth::Vector axle{1.0f, 0.0f, 0.0f, 0.0f};
	float spin = 0.0f;
};

// The four wheels of an object's vehicle physics.
class IVehicleWheels
{
public:
	static constexpr int kWheelCount = 4;
	virtual ~IVehicleWheels() = default;
	virtual SVehicleWheel GetWheel(int wheel) const = 0;
};

// How loud the object's current voice sound is: the largest absolute sample among its latest ones, 0 when silent.
class IVoiceLoudness
{
public:
	virtual ~IVoiceLoudness() = default;
	virtual float GetLoudness() const = 0;
};

// What a tree asks of the object that owns it.
class IAnimTreeOwner : public IAnimSourceOwner
{
public:
	virtual IAnimLibrary& GetAnimLibrary() = 0;
	// The animation's duration in seconds; 1.0 when it is not loaded.
	virtual float GetAnimDuration(uint32_t anim) = 0;
	// Named nodes: the owner fills the entry of that id, when its table lists one (the latest entry first).
	virtual void RegisterNamedNode(uint32_t id, CBaseAnimNode* node) = 0;
	// Clears the entry only while it still holds that node.
	virtual void UnregisterNamedNode(uint32_t id, CBaseAnimNode* node) = 0;
	// Named floats shared between nodes (0 when unset).
	virtual float GetSyncValue(uint32_t key) = 0;
	virtual void SetSyncValue(uint32_t key, float value) = 0;
	// The skeleton's name continued with "_default".
	virtual uint32_t GetDefaultAnimName() const = 0;
	// The object's active-value source of that name, or null.
	virtual CActiveValueSource* FindActiveValueSource(uint32_t name) = 0;
	// The number of the frame in progress (active values are cached per frame).
	virtual uint64_t GetFrameCount() const = 0;
	// Global script data a tree refers to by name; null when absent.
	virtual Script::CStruct* FindGlobalStructure(uint32_t name) = 0;
	virtual Script::CArray* FindGlobalArray(uint32_t name) = 0;
	// Where timers register their event keys; null when the object has none.
	virtual Gfx::IEventKeyOwner* GetEventKeyOwner() = 0;
	// Motion-extracted sources count themselves while they live: the owner then builds a pose every frame.
	virtual void CountMotionSource(int delta) = 0;
	// The four-float scale of the root motion those sources extract.
	virtual Mth::Vector GetMotionScale() const = 0;
	// Pad 0, which the input-driven and debug nodes read; none unless the owner's services hand the program's in.
	virtual IAnimPads& GetPads() { return NullAnimPads(); }
	// The object's ragdoll (anim/ragdoll_link.h); null when it has none.
	virtual IAnimRagdoll* GetRagdoll() { return nullptr; }
	// Where the object's network ragdoll snapshots come from (anim/net_ragdoll.h); null when nothing feeds them.
	virtual INetRagdollFeed* GetNetRagdollFeed() { return nullptr; }
	// The owner's array of pose snapshots, from which each pose-capture node takes one (empty: none to take).
	virtual std::span<CPoseSnapshot> GetPoseSnapshots() { return {}; }
	// A pose a pose-capture node recorded, for the owner's network ragdoll feed.
	virtual void PublishCapturedPose(const CPoseBuffer& pose) { (void)pose; }
	// The integer script global of that name (0 when there is none).
	virtual int32_t GetGlobalInteger(uint32_t name)
	{
		(void)name;
		return 0;
	}
	// The object's index number (a player's index; 0 for an object that has none).
	virtual int GetObjectIndex() const { return 0; }
	// Where the local player of the network game stands (its object's position); false when there is none.
	virtual bool GetLocalNetPlayerPosition(Mth::Vector* out)
	{
		(void)out;
		return false;
	}
	// Moves the object.
	virtual void SetObjectPosition(const Mth::Vector& position) { (void)position; }
	// The matrix the owner's skeleton is placed by instead of the object's (Gfx::CSkeleton::SetOverrideMatrix);
	// nothing without a skeleton.
	virtual void SetSkeletonOverrideMatrix(const Mth::Matrix& matrix) { (void)matrix; }
	// The object's vehicle physics and voice; null when it has none.
	virtual IVehicleWheels* FindVehicleWheels() { return nullptr; }
	virtual IVoiceLoudness* FindVoiceLoudness() { return nullptr; }
	// The per-bone tension values (kPoseSlots floats) of the object's tension-storage node, which the object's model
	// reads; Withdraw forgets them only while they are the ones published last.
	virtual void PublishTension(const float* values) { (void)values; }
	virtual void WithdrawTension(const float* values) { (void)values; }
	// The running cutscene's weight over the object's pose: 0 while no cutscene poses it, 1 when it poses it whole.
	virtual float GetCutsceneBlend() { return 0.0f; }
	// Writes the running cutscene's pose of the object (rotations, translations and bone weights); false when there
	// is none.
	virtual bool SampleCutscenePose(CPoseBuffer& pose)
	{
		(void)pose;
		return false;
	}
};

// The description handed to a node: its own structure, the tree's parameters and the parameters its ancestors
// built up (either may be null).
struct CNodeDesc
{
	Script::CStruct* node = nullptr;
	Script::CStruct* treeParams = nullptr;
	Script::CStruct* inherited = nullptr;

	// A name: the key's name in the node structure, then replaced while the current name is itself a key holding a
	// name in the inherited (first) or the tree parameters.
	bool GetChecksum(uint32_t key, uint32_t* out, bool required = false) const;
	// The value itself in the node structure, else the resolved name of the key looked up as a value of that type
	// in the inherited parameters, then the tree parameters. False (out untouched) when nothing is found.
	bool GetFloat(uint32_t key, float* out, bool required = false) const;
	bool GetInteger(uint32_t key, int* out, bool required = false) const;
	bool GetStructure(uint32_t key, Script::CStruct** out, bool required = false) const;
	bool GetArray(uint32_t key, Script::CArray** out, bool required = false) const;
	// "true" or "false" in the node structure, else a parameter holding one of them.
	bool GetBoolean(uint32_t key, bool* out, bool required = false) const;

	// Replaces `name` while a parameter of that name holds a name; the number of steps is bounded.
	uint32_t ResolveName(uint32_t name) const;
};

// The base of every node: the child list, the owner, the id, the traversals.
class CBaseAnimNode : public IPoseNode, public IPoseRoot
{
public:
	explicit CBaseAnimNode(IAnimTreeOwner& owner) : m_owner(owner) {}
	// Destroys the children in order, then unregisters a named node.
	~CBaseAnimNode() override;
	CBaseAnimNode(const CBaseAnimNode&) = delete;
	CBaseAnimNode& operator=(const CBaseAnimNode&) = delete;

	// The type checksum: the class name without "C" and "AnimNode".
	virtual uint32_t GetType() const = 0;
	// Reads the node's own parameters.
	virtual void InitFromStruct(const CNodeDesc& desc);
	// A command sent to the node by name; the base answers true.
	virtual bool CallMemberFunction(uint32_t name, Script::CStruct* params, Script::CScript* script);
	// Advances the node's own state; may change the time its children see.
	virtual void UpdateSelf(float* dt);
	// UpdateSelf, then every child in order with the time UpdateSelf left.
	void Update(float dt);
	// Leaves this node's pose in *pose; the base forwards to the first child (nothing without one).
	void QueueJobs(CPosePass& pass, CPoseBuffer** pose, float phase) override;
	void PostProcess(CPoseBuffer& buffer) override;
	const char* GetTypeName() const override;
	// Base: true without children, else the last child's.
	virtual bool IsComplete() const;
	// Base: 0 without children, else the last child's.
	virtual float GetProgress() const;

	// Called by the factory right after construction: stores the id (registering the node) and reads the
	// parameters; the children are built before.
	void InitNode(const CNodeDesc& desc);
	void AppendChild(std::unique_ptr<CBaseAnimNode> child) { m_children.push_back(std::move(child)); }
	void RemoveChild(size_t index);
	size_t GetChildCount() const { return m_children.size(); }
	CBaseAnimNode* GetChild(size_t index) const
	{
		return index < m_children.size() ? m_children[index].get() : nullptr;
	}
	uint32_t GetId() const { return m_id; }
	IAnimTreeOwner& GetOwner() const { return m_owner; }

	// Set by InitFromStruct when the node cannot work with its data (a missing animation): the factory then
	// refuses the tree with this text.
	const std::string& GetFault() const { return m_fault; }

protected:
	void SetFault(std::string fault) { m_fault = std::move(fault); }
	// Reads a required animation name; a missing key or an animation the library does not hold sets the fault.
	bool ReadRequiredAnim(const CNodeDesc& desc, uint32_t key, uint32_t* anim);
	// Queues child `index` (nothing when absent: the buffer is then cleared).
	void QueueChild(size_t index, CPosePass& pass, CPoseBuffer** pose, float phase) const;
	// A fresh buffer of the pass, or null when every buffer is taken.
	static CPoseBuffer* TakeBuffer(CPosePass& pass) { return pass.TakePoseBuffer(); }

	std::vector<std::unique_ptr<CBaseAnimNode>> m_children;

private:
	IAnimTreeOwner& m_owner;
	uint32_t m_id = kUnnamedNodeId;
	std::string m_fault;
};

// ---- Blend functions: a normalised position 0..1 to an amount.
class CBaseBlendFunction
{
public:
	virtual ~CBaseBlendFunction() = default;
	virtual uint32_t GetType() const = 0;
	virtual float Evaluate(float t) const = 0;
};

class CLinearBlendFunction final : public CBaseBlendFunction
{
public:
	uint32_t GetType() const override { return 0xF221474C; } // "Linear"
	float Evaluate(float t) const override { return t; }
};

// Piecewise linear over N equally spaced points; the table holds 1 - each point.
class CCurveBlendFunction final : public CBaseBlendFunction
{
public:
	explicit CCurveBlendFunction(const Script::CArray* points);
	explicit CCurveBlendFunction(std::vector<float> points);
	uint32_t GetType() const override { return 0xA866A248; } // "Curve"
	// With fewer than two points the curve is flat at its one value (or 1 - 0 without any).
	float Evaluate(float t) const override;

private:
	std::vector<float> m_table;
};

// An active value mapped to 0..1 through bounds and an optional curve.
class CActiveValueReader
{
public:
	void Init(IAnimTreeOwner& owner, uint32_t sourceName, float lower, float upper, const Script::CArray* curve);
	// 0 without a source (a name the object does not publish) and for equal bounds.
	float GetValue() const;
	bool HasSource() const { return m_source != nullptr; }

private:
	IAnimTreeOwner* m_owner = nullptr;
	CActiveValueSource* m_source = nullptr;
	float m_lower = 0.0f;
	float m_upper = 1.0f;
	std::unique_ptr<CCurveBlendFunction> m_curve;
};

} // namespace Anm
