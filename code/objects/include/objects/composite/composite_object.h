// Composite objects and their components.
//
// A composite object has no behaviour of its own beyond a position, a velocity and an orientation: models,
// sounds, motion, input and the rest come from components, each an instance of a class derived from
// CBaseComponent and made by type checksum through the composite-object manager's registry
// (composite_object_manager.h). Components are kept in creation order; finalizing the object builds an index
// sorted by type that GetComponent searches from then on (before that it walks the creation order).
//
// Member calls by name are offered to each component in order; a component answers 0 (the call fails, no one
// else is asked), 1 (handled) or 2 (not mine: the next component is asked). When no component claims the call the
// object answers it as any object does.
//
// The per-frame update runs through the update schedule: each component joins its object's group in the pass
// "pass_default" when it is made from a structure, or the groups its object's description names. A full update
// (Update) runs the own script and every component at once.
//
// Failure: a component structure without "component", or whose type has no registered create function, makes no
// component (logged) and the caller's creation fails. Main thread only.
#pragma once

#include <cstdint>
#include <new>
#include <span>
#include <vector>

#include "core/math.h"
#include "gel/scripting/loading/function_registry.h"
#include "gel/scripting/values/script_fwd.h"
#include "objects/model/component_group.h"
#include "objects/model/object.h"

namespace Obj
{

class CCompositeObject;
class CCompositeObjectManager;
class CObjectSchedule;

// The default type of a composite object, before "object_type" sets another.
inline constexpr uint32_t kCompositeObjectType = 0xCDEB9229;
// The parameter that names the node an object was made for.
inline constexpr uint32_t kNodeNameParam = 0xA7F6519E;

class CBaseComponent : public Script::IScriptComponent, public IGroupComponent
{
public:
	enum : uint32_t
	{
		kFlagSuspended = 1u << 0,
		kFlagScriptReferences = 1u << 1, // scripts hold references to the component
	};

	explicit CBaseComponent(uint32_t type) : m_type(type) {}
	~CBaseComponent() override = default;
	CBaseComponent(const CBaseComponent&) = delete;
	CBaseComponent& operator=(const CBaseComponent&) = delete;

	void Update() override = 0;
	virtual void InitFromStructure(Script::CStruct* params) = 0;
	// Asked of every component before the object is finalized: a component that cannot work without another
	// component of its object, or that refused its structure's values, answers false (and says why), and the object
	// is refused instead of finalized.
	virtual bool HasRequiredComponents() const { return true; }
	// Called once when the object is finalized, in creation order.
	virtual void Finalize() {}
	virtual void OnObjectKilled() {}
	virtual void RefreshFromStructure(Script::CStruct* params) { InitFromStructure(params); }
	virtual void Suspend(bool suspend) { m_flags = suspend ? (m_flags | kFlagSuspended) : (m_flags & ~kFlagSuspended); }
	virtual void Hide(bool) {}
	// The object has jumped: components that follow its motion start afresh.
	virtual void Teleport() {}

	// An entry of the component's member table: its handler, given this component as a CBaseComponent*, answers
	// 1 for success and 0 for failure; an entry without a handler goes to CallMemberFunction by its name.
	int CallMemberFunctionEntry(const Script::SMemberEntry& entry, Script::CStruct* params,
	                            Script::CScript* script) override;
	// 0 failed, 1 handled, 2 not mine (the base answers 2).
	virtual int CallMemberFunction(uint32_t name, Script::CStruct* params, Script::CScript* script);

	bool IsSuspended() const override { return (m_flags & kFlagSuspended) != 0; }
	uint32_t GetType() const { return m_type; }
	uint32_t GetFlags() const { return m_flags; }
	CCompositeObject* GetObject() const { return m_object; }
	CBaseComponent* GetNextInObject() const { return m_nextInObject; }
	CBaseComponent* GetNextOfSameType() const { return m_nextOfSameType; }

private:
	friend class CCompositeObject;
	friend class CCompositeObjectManager;

	uint32_t m_type;
	uint32_t m_flags = 0;
	CCompositeObject* m_object = nullptr;
	CBaseComponent* m_nextInObject = nullptr;
	CBaseComponent* m_nextOfSameType = nullptr;
};

// The class-wide half every component class shares, written once: the base built with the class's type, the
// registry's create function (null when memory runs out) and, for a class with script members (its static
// MemberTable), the registration of that table under its type.
template <class Component, uint32_t Type> class TComponent : public CBaseComponent
{
public:
	static CBaseComponent* Create() { return new (std::nothrow) Component(); }
	static bool RegisterMembers() { return Script::RegisterMemberFunctions(Type, Component::MemberTable()); }

protected:
	TComponent() : CBaseComponent(Type) {}
};

class CCompositeObject : public CObject, public IGroupObject
{
public:
	enum : uint32_t
	{
		kStatePaused = 1u << 0,
		kStateSuspended = 1u << 1,
		kStateHidden = 1u << 2,
		kStateMoved = 1u << 3, // moved this frame
		kStateFinalized = 1u << 5,
		kStateFinalizeDone = 1u << 6,
		kStateBeingDestroyed = 1u << 7,
		kStateRefused = 1u << 8, // a component lacked a component it requires: not finalized
	};

	// Components come from `manager`'s registry and join its per-type lists; null: none. The
	// object starts paused when that manager's paused-at-creation switch is on.
	explicit CCompositeObject(CCompositeObjectManager* manager = nullptr);
	~CCompositeObject() override;

	// ---- Object operations
	// Offers the call to the components in order (0 fails, 1 succeeds, 2 asks the next), else the object answers.
	bool CallMemberFunction(uint32_t name, Script::CStruct* params, Script::CScript* script) override;
	// Tells every component, then kills the object.
	void Kill() override;
	bool IsActive() const override { return !IsPaused(); }
	// With an index, a binary search over it; before finalization, the first of that type in creation order.
	CBaseComponent* GetComponent(uint32_t type) override;

	// ---- Building
	// Counts and finalizes the components, builds the sorted index, resumes the object in the schedule, teleports
	// the components and creates the object's processor controllers. When a component lacks a component it requires
	// (HasRequiredComponents), nothing is finalized and the object is marked refused: its maker destroys it.
	virtual void Finalize();
	// Makes a component from `structure` (with `extra` appended for its initialisation) and adds it to the
	// object's group in "pass_default". Null (logged) when no component could be made.
	virtual CBaseComponent* CreateComponentFromStructure(Script::CStruct* structure, Script::CStruct* extra);
	// Makes the component named by the structure's "component", appends it and initialises it. Null (logged) when
	// "component" is missing or its type cannot be made.
	virtual CBaseComponent* CreateComponent(Script::CStruct* structure, Script::CStruct* extra);
	// CreateComponentFromStructure for each structure of the array, in order; false at the first that fails.
	bool CreateComponentsFromArray(const Script::CArray* components, Script::CStruct* extra);
	// What a maker of objects runs: CreateComponentsFromArray under the object's asset context, then Finalize when
	// `finalize` asks and every component was made. False when a component could not be made; a refusal of the
	// finalization shows in IsRefused.
	bool BuildComponents(const Script::CArray* components, Script::CStruct* extra, bool finalize);
	// Appends the component, makes the object its owner and enters it in the manager's per-type list.
	void AddComponent(CBaseComponent* component);
	// Adds the component to `group` and keeps a handle to the group.
	bool AddComponentToGroup(CBaseComponent* component, const CComponentGroup::Handle& group);
	// The creation parameters: "name", the node name (the node-name parameter, else "name" when it names a
	// loaded node), "object_type", the creation byte, the asset context ("assetcontext", else the package of the
	// object's node), the position and orientation read as a node's, "Permanent".
	void ApplyParams(const Script::CStruct* params);
	// Reads the position from the params and refreshes every component from them.
	void RefreshFromParams(Script::CStruct* params);
	// Builds the object from a registered composite-object description (description.h): params applied, the
	// description's script run once, then its passes' components made in order. False (logged) when the
	// description does not exist or a component could not be made.
	bool InitFromDescription(uint32_t descriptionKey, Script::CStruct* params);

	// ---- State
	// A full update now: the own script (unless suspended), then every component that is not suspended.
	void Update();
	// Tell the components when the state changes; Hide answers the previous state.
	bool Hide(bool hide);
	void Suspend(bool suspend);
	void Pause(bool pause) { SetState(kStatePaused, pause); }
	bool IsPaused() const override { return (m_state & kStatePaused) != 0; }
	bool IsHidden() const { return (m_state & kStateHidden) != 0; }
	bool IsSuspended() const { return (m_state & kStateSuspended) != 0; }
	bool IsFinalized() const { return (m_state & kStateFinalized) != 0; }
	bool IsRefused() const { return (m_state & kStateRefused) != 0; }
	// Resumes the object in the schedule and teleports every component.
	void Teleport();
	void SetMoved(bool teleport);
	uint32_t GetState() const { return m_state; }
	void SetState(uint32_t bits, bool on) { m_state = on ? (m_state | bits) : (m_state & ~bits); }

	// ---- Where the object is
	const Mth::Vector& GetPos() const { return m_pos; }
	void SetPos(const Mth::Vector& pos) { m_pos = pos; }
	const Mth::Matrix& GetMatrix() const { return m_matrix; }
	void SetMatrix(const Mth::Matrix& matrix) { m_matrix = matrix; }
	// The display matrix as it was stored: the 16 floats the last SetDisplayMatrix wrote.
	const Mth::Matrix& GetDisplayMatrix() const { return m_displayMatrix; }
	// The matrix the object is drawn and followed by: the stored rotation rows with their fourth elements 0, and
	// as translation the position plus the display offset (w 1). The stored translation is never used, so
	// components that write only a rotation cannot leave the object drawn somewhere else.
	void GetDisplayMatrix(Mth::Matrix& out) const;
	void SetDisplayMatrix(const Mth::Matrix& matrix) { m_displayMatrix = matrix; }
	const Mth::Vector& GetDisplayOffset() const { return m_displayOffset; }
	void SetDisplayOffset(const Mth::Vector& offset) { m_displayOffset = offset; }
	const Mth::Vector& GetVel() const { return m_vel; }
	void SetVel(const Mth::Vector& vel) { m_vel = vel; }
	void SetVelocity(const Mth::Vector& vel) { m_vel = vel; }
	uint32_t GetDescriptionKey() const { return m_descriptionKey; }
	bool GetCreationByte() const { return m_creationByte; }

	// The nearest other object of the manager whose type is `type`, or null.
	CCompositeObject* FindNearestObjectOfType(uint32_t type) const;

	// ---- Components
	CBaseComponent* GetFirstComponent() const { return m_firstComponent; }
	// The index built at finalization (empty before).
	struct SIndexEntry
	{
		uint32_t type;
		CBaseComponent* component;
	};
	std::span<const SIndexEntry> ComponentIndex() const { return m_index; }
	std::span<const CComponentGroup::Handle> Groups() const { return m_groups; }
	CCompositeObjectManager* GetComponentManager() const;
	// The node arrays of its component manager, else of the manager it is registered with.
	NodeAr::CNodeArrayManager* GetNodeArrays() const override;
	// The schedule of the component manager; null without one.
	CObjectSchedule* GetSchedule() const;

	// ---- Schedule bookkeeping
	void EndGroupUpdate() override;
	bool ScriptRanThisFrame() const override;
	// Records that the manager ran the own script in the schedule frame `frame`.
	void SetScriptFrame(uint32_t frame) { m_scriptFrame = frame; }

private:
	friend class CCompositeObjectManager;

	// Appends without entering any list.
	void LinkComponent(CBaseComponent* component);

	CCompositeObjectManager* m_componentManager;
	std::vector<SIndexEntry> m_index;
	std::vector<CComponentGroup::Handle> m_groups;
	uint32_t m_descriptionKey;
	Mth::Vector m_pos{0.0f, 0.0f, 0.0f, 1.0f};
	Mth::Matrix m_matrix;
	Mth::Vector m_vel{0.0f, 0.0f, 0.0f, 1.0f};
	bool m_creationByte = false;
	Mth::Matrix m_displayMatrix;
	Mth::Vector m_displayOffset{0.0f, 0.0f, 0.0f, 1.0f};
	CBaseComponent* m_firstComponent = nullptr;
	uint32_t m_state = 0;
	uint32_t m_scriptFrame = 0xFFFFFFFF;
};

// Reads a flag written as the checksum "true" or "false" under `key`. False (and `out` untouched) when the key is
// absent or holds anything else; otherwise writes the flag and answers true.
bool GetBooleanParam(const Script::CStruct* params, uint32_t key, bool* out);

// Walk a manager's object list for objects whose type is `type`: the first, and the one after `previous`.
CObject* FindFirstObjectOfType(Lst::Head<CObject>& list, uint32_t type);
CObject* FindNextObjectOfType(Lst::Head<CObject>& list, CObject* previous, uint32_t type);

} // namespace Obj
