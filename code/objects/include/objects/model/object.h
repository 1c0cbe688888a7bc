// The object: anything that scripts address by an identifier checksum.
//
// An object carries its identifier, a type, a tags structure, 32 script flags, its own script (made on demand),
// the list of scripts that run on it, and a node in its manager's priority-ordered list. It answers member calls
// from scripts (the "Object" member table, object_members.h) through the script system's object seam.
//
// Objects are never deleted directly while registered: Kill stops their scripts, moves them to the manager's dead
// list and clears the references aimed at their alive anchor; the manager's flush destroys them. References aimed
// at the object itself stay valid until then.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "core/list.h"
#include "core/math.h"
#include "gel/scripting/values/script_fwd.h"
#include "gel/scripting/vm/object_seam.h"
#include "gel/scripting/vm/script_pools.h"
#include "objects/model/ref_counted.h"
#include "objects/model/tracker.h"

namespace NodeAr
{
class CNodeArrayManager;
} // namespace NodeAr

namespace Obj
{

class CBaseManager;

// A property structure already taken apart: what SetProps applies.
struct SPropsRecord
{
	bool replaceHandlers = false;                  // the flag "replace_handlers"
	const Script::CArray* eventHandlers = nullptr; // "event_handlers"
	const Script::CStruct* tags = nullptr;         // "tags"
	const Script::CArray* removeTags = nullptr;    // "remove_tags"
};

// One script attached to an object, in the object's list of them. Entries come from the "Obj::CScriptListEntry" pool
// (script_pools.h), or from the heap when it has none left.
struct CScriptListEntry : public Script::CEnginePooled<Script::EScriptPool::ScriptListEntry>
{
	Script::CScript* script = nullptr;
	CScriptListEntry* next = nullptr;
};

class CObject : public CRefCounted, public Script::IScriptObject
{
public:
	enum : uint32_t
	{
		kFlagDead = 1u << 0,
		kFlagPermanent = 1u << 1, // spared by bulk deletion
		kFlagInvisible = 1u << 2,
		kFlagComposite = 1u << 3,
		kFlagInstancePool = 1u << 4,
	};

	// The anchor that holders aim at when they must stop using the object the moment it is killed.
	class CAliveRefCounted : public CRefCounted
	{
	public:
		explicit CAliveRefCounted(CObject* owner) : m_owner(owner) {}
		CObject* GetOwner() const { return m_owner; }

	private:
		friend class CObject;
		void Clear() { ClearReferences(); }
		CObject* m_owner;
	};

	CObject();
	// Registers with `manager` at once.
	explicit CObject(CBaseManager& manager);
	~CObject() override;

	// ---- Overridable operations
	// Applies a parsed property record; the result is that of the tag removal (false when none or nothing went).
	virtual bool SetPropsFromRecord(const SPropsRecord& record);
	// Applies "replace_handlers", "event_handlers", "tags" and "remove_tags"; the result is that of "remove_tags"
	// (false when it removed nothing or was absent).
	virtual bool SetProps(Script::CStruct* props);
	// By name: "SetProps" applies the params, "Die" kills; every other name succeeds without effect.
	bool CallMemberFunction(uint32_t name, Script::CStruct* params, Script::CScript* script) override;
	// Fills `info` with what the object shows of itself when debugging.
	virtual void GetDebugInfo(Script::CStruct* info);
	// Hands an event to the own script (which may wake from a wait and run handlers); accepted at once when there
	// is none. False when handling the event destroyed the object: the caller must not touch it then.
	virtual bool PassEvent(const Script::SScriptEvent& event);
	virtual void Kill();
	virtual bool IsActive() const { return true; }

	// ---- Object seam
	uint32_t GetId() const override { return m_id; }
	uint32_t GetAssetContext() const override { return m_assetContext; }
	uint32_t GetFlags() const override { return m_flags; }
	uint32_t GetType() const override { return m_type; }
	bool AllowScriptUpdate() override { return true; }
	void AddScript(Script::CScript* script) override;
	void RemoveScript(Script::CScript* script) override;
	// Runs the entry's function on this object, or the name operation when the entry has none.
	bool CallMemberFunctionEntry(const Script::SMemberEntry& entry, Script::CStruct* params,
	                             Script::CScript* script) override;
	// A plain object has no components.
	Script::IScriptComponent* GetComponent(uint32_t) override { return nullptr; }

	// ---- Identity
	// An object that has an identifier and a manager is re-keyed by the manager; the identifier goes into the tags
	// as "id".
	void SetID(uint32_t id);
	void SetType(uint32_t type) { m_type = type; }
	// The node the object was made from; a name that is no node of its node arrays (or of `nodes`) is stored as 0
	// (none).
	void SetNodeName(uint32_t node) { SetNodeName(node, GetNodeArrays()); }
	void SetNodeName(uint32_t node, NodeAr::CNodeArrayManager* nodes);
	// The node arrays its manager reaches (object_managers.h); null when none.
	virtual NodeAr::CNodeArrayManager* GetNodeArrays() const;
	uint32_t GetNodeName() const { return m_nodeName; }
	void SetFlag(uint32_t flag, bool on) { m_flags = on ? (m_flags | flag) : (m_flags & ~flag); }
	bool IsDead() const { return (m_flags & kFlagDead) != 0; }
	void SetAssetContext(uint32_t context) { m_assetContext = context; }
	CBaseManager* GetManager() const { return m_manager; }
	CAliveRefCounted& GetAliveRef() { return m_alive; }

	// Reads the four property items out of `props` (other components are ignored).
	static SPropsRecord ParsePropsRecord(const Script::CStruct* props);

	// ---- Script flags (32, by bit index)
	uint32_t GetScriptFlags() const { return m_scriptFlags; }
	void SetScriptFlags(uint32_t flags) { m_scriptFlags = flags; }

	// ---- Tags: reads are false when the object has no tags; writes make the tags structure on demand.
	bool GetIntegerTag(uint32_t name, int32_t* out) const;
	bool GetFloatTag(uint32_t name, float* out) const;
	bool GetChecksumTag(uint32_t name, uint32_t* out) const;
	bool GetVectorTag(uint32_t name, Mth::Vector* out) const;
	bool HasTagFlag(uint32_t flag) const;
	void RemoveTagFlag(uint32_t flag);
	void SetIntegerTag(uint32_t name, int32_t value);
	void SetChecksumTag(uint32_t name, uint32_t value);
	void SetFloatTag(uint32_t name, float value);
	void SetVectorTag(uint32_t name, const Mth::Vector& value);
	void AppendTags(const Script::CStruct* tags);
	// Appends a copy of the tags to `out`.
	void GetTags(Script::CStruct* out) const;
	// Removes each named component and flag; frees the tags when they become empty. True when anything went.
	bool RemoveTags(const Script::CArray* names);
	bool RemoveTag(uint32_t name);
	void RemoveAllTags();
	Script::CStruct* Tags() const { return m_tags; }

	// ---- Scripts
	// The own script, made on demand (it runs nothing until switched).
	Script::CScript* GetScript();
	Script::CScript* GetOwnScriptIfAny() const { return m_script; }
	// Sets the own script to run `name` with `params` on this object, without running it yet.
	Script::CScript* SwitchScript(uint32_t name, const Script::CStruct* params);
	// Interrupts the own script (made on demand) with `name`, which runs at once.
	void InterruptScript(uint32_t name, const Script::CStruct* params);
	// Spawns `name` on this object; null when nothing was spawned.
	Script::CScript* SpawnScript(uint32_t name, const Script::CStruct* params, uint32_t spawnId, bool pauseWithObject);
	// Spawns `name` with the spawn id `spawnId` on this object and updates it once at once; null when it has
	// already finished (it is then deleted), else the script.
	Script::CScript* RunScript(uint32_t name, uint32_t spawnId, const Script::CStruct* params);
	// The scripts attached to the object, newest first.
	std::vector<Script::CScript*> AttachedScripts() const;

	// ---- Manager bookkeeping (the manager's list node, the walk visit bits)
	Lst::Node<CObject>& ListNode() { return m_node; }
	uint32_t& VisitBits() { return m_visitBits; }

private:
	friend class CBaseManager;

	Script::CStruct* EnsureTags();
	void LoadEventHandlers(const Script::CArray& handlers, bool replace);
	void FreeTagsIfEmpty();
	void DetachAllScripts();

	uint32_t m_flags = 0;
	CBaseManager* m_manager = nullptr;
	Script::CScript* m_script = nullptr;
	CScriptListEntry* m_scripts = nullptr; // attached scripts, newest first
	uint32_t m_nodeName = 0;
	uint32_t m_type = 0;
	uint32_t m_visitBits = 0;
	Script::CStruct* m_tags = nullptr;
	uint32_t m_id = kNoObjectId;
	uint32_t m_scriptFlags = 0;
	Lst::Node<CObject> m_node{this};
	uint32_t m_assetContext = 0;
	CAliveRefCounted m_alive{this};
};

} // namespace Obj
