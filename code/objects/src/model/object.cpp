/*
 * Implements the base game object: its life under a manager, its tag structure created on demand,
 * and the scripts bound to it. An object owns one script, made by GetScript on first use, and also
 * lists the scripts attached through AddScript without owning them. Member calls arrive through
 * CallMemberFunctionEntry and events through PassEvent. Kill takes the object out of its manager
 * and marks it dead, while the destructor frees the tags and the own script and makes the
 * remaining scripts let go.
 */
#include "objects/model/object.h"

#include <algorithm>

#include "core/crc.h"
#include "gel/scripting/loading/member_functions.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"
#include "gel/scripting/vm/script.h"
#include "gel/scripting/vm/script_event.h"
#include "gel/scripting/vm/spawn_scripts.h"
#include "objects/model/base_manager.h"
#include "objects/nodes/node_access.h"

namespace Obj
{

using namespace Crc::literals;

namespace
{

constexpr uint32_t kIdTag = "id"_crc;
constexpr uint32_t kReplaceHandlers = "replace_handlers"_crc;
constexpr uint32_t kEventHandlers = "event_handlers"_crc;
constexpr uint32_t kTagsName = "tags"_crc;
constexpr uint32_t kRemoveTags = "remove_tags"_crc;
constexpr uint32_t kSetPropsName = "SetProps"_crc;
constexpr uint32_t kDieName = "Die"_crc;

} // namespace

CObject::CObject() = default;

CObject::CObject(CBaseManager& manager) { manager.RegisterObject(*this); }

// Scripts are stopped first, while the rest of the object is still whole. m_script is cleared
// before its script is deleted, so a call that comes back into the object during the teardown does
// not find a half-destroyed script.
CObject::~CObject()
{
	Script::StopObjectScripts(this);
	delete m_tags;
	m_tags = nullptr;
	m_alive.Clear();
	if (m_manager != nullptr)
		m_manager->UnregisterObject(*this);
	if (m_script != nullptr)
	{
		Script::CScript* own = m_script;
		m_script = nullptr;
		own->ClearScript();
		own->RemoveReferencesToObject(this);
		delete own;
	}
	DetachAllScripts();
	m_node.Remove();
	// The CRefCounted part nulls the remaining references to the object.
}

void CObject::DetachAllScripts()
{
	// Each script removes itself from the list as it lets go of the object, so the walk is over a copy.
	for (Script::CScript* script : AttachedScripts())
		script->RemoveReferencesToObject(this);
	// Entries still linked after the walk are freed here, so the list ends empty whatever the
	// scripts did.
	while (m_scripts != nullptr)
	{
		CScriptListEntry* entry = m_scripts;
		m_scripts = entry->next;
		delete entry;
	}
}

// Retires the object without deleting it; a second call returns at once. The own script is parked
// in an event wait without event types, and the object passes from the manager's registration to
// its dead list.
void CObject::Kill()
{
	if (IsDead())
		return;
	if (m_script != nullptr)
		m_script->WaitForEvent(nullptr);
	Script::StopObjectScripts(this);
	m_flags &= ~kFlagPermanent;
	if (m_manager != nullptr)
	{
		// The local copy keeps the second call independent of what unregistering does to
		// m_manager.
		CBaseManager* manager = m_manager;
		manager->UnregisterObject(*this);
		manager->AddToDeadList(*this);
	}
	m_flags |= kFlagDead;
	m_alive.Clear();
}

void CObject::SetID(uint32_t id)
{
	// The manager must be told before m_id changes, while the object still reports the old
	// identifier. A first identifier, set over kNoObjectId, skips this step.
	if (m_id != kNoObjectId && m_manager != nullptr)
		m_manager->ChangeObjectID(*this, id);
	m_id = id;
	EnsureTags()->AddChecksum(kIdTag, id);
}

void CObject::SetNodeName(uint32_t node, NodeAr::CNodeArrayManager* nodes)
{
	m_nodeName = NodeAr::NodeExists(nodes, node) ? node : 0;
}

NodeAr::CNodeArrayManager* CObject::GetNodeArrays() const
{
	return m_manager != nullptr ? m_manager->Managers().nodeArrays : nullptr;
}

// ---- Tags

Script::CStruct* CObject::EnsureTags()
{
	if (m_tags == nullptr)
		m_tags = new Script::CStruct;
	return m_tags;
}

void CObject::FreeTagsIfEmpty()
{
	if (m_tags != nullptr && m_tags->GetHead() == nullptr)
	{
		delete m_tags;
		m_tags = nullptr;
	}
}

bool CObject::GetIntegerTag(uint32_t name, int32_t* out) const
{
	return m_tags != nullptr && m_tags->GetInteger(name, out);
}

bool CObject::GetFloatTag(uint32_t name, float* out) const { return m_tags != nullptr && m_tags->GetFloat(name, out); }

bool CObject::GetChecksumTag(uint32_t name, uint32_t* out) const
{
	return m_tags != nullptr && m_tags->GetChecksum(name, out);
}

bool CObject::HasTagFlag(uint32_t flag) const { return m_tags != nullptr && m_tags->ContainsFlag(flag); }

void CObject::RemoveTagFlag(uint32_t flag)
{
	if (m_tags != nullptr)
		m_tags->RemoveFlag(flag);
}

bool CObject::GetVectorTag(uint32_t name, Mth::Vector* out) const
{
	return m_tags != nullptr && m_tags->GetVector(name, out);
}

void CObject::SetVectorTag(uint32_t name, const Mth::Vector& value) { EnsureTags()->AddVector(name, value); }

void CObject::SetIntegerTag(uint32_t name, int32_t value) { EnsureTags()->AddInteger(name, value); }
void CObject::SetChecksumTag(uint32_t name, uint32_t value) { EnsureTags()->AddChecksum(name, value); }
void CObject::SetFloatTag(uint32_t name, float value) { EnsureTags()->AddFloat(name, value); }

void CObject::AppendTags(const Script::CStruct* tags)
{
	if (tags != nullptr)
		EnsureTags()->AppendStructure(tags);
}

void CObject::GetTags(Script::CStruct* out) const
{
	if (out != nullptr && m_tags != nullptr)
		out->AppendStructure(m_tags);
}

bool CObject::RemoveTag(uint32_t name)
{
	if (m_tags == nullptr)
		return false;
	// A tag may be a named component or a flag, so both removals are tried, and the component
	// count tells whether either took effect.
	const int before = m_tags->CountComponents();
	m_tags->RemoveComponent(name);
	m_tags->RemoveFlag(name);
	const bool removed = m_tags->CountComponents() != before;
	FreeTagsIfEmpty();
	return removed;
}

bool CObject::RemoveTags(const Script::CArray* names)
{
	if (names == nullptr || m_tags == nullptr)
		return false;
	bool removed = false;
	// RemoveTag can free the structure along with its last tag, hence the m_tags test in the loop.
	// The call stands before the || so that it still runs once removed is true.
	for (uint32_t i = 0; i < names->GetSize() && m_tags != nullptr; ++i)
		removed = RemoveTag(static_cast<uint32_t>(names->GetChecksum(i))) || removed;
	return removed;
}

void CObject::RemoveAllTags()
{
	delete m_tags;
	m_tags = nullptr;
}

// ---- Properties and member calls

SPropsRecord CObject::ParsePropsRecord(const Script::CStruct* props)
{
	// The record holds the pointers found in props, not copies of its own, so it must be used
	// while props is alive.
	SPropsRecord record;
	if (props == nullptr)
		return record;
	record.replaceHandlers = props->ContainsFlag(kReplaceHandlers);
	Script::CArray* array = nullptr;
	if (props->GetArray(kEventHandlers, &array))
		record.eventHandlers = array;
	if (props->GetArray(kRemoveTags, &array))
		record.removeTags = array;
	Script::CStruct* tags = nullptr;
	if (props->GetStructure(kTagsName, &tags))
		record.tags = tags;
	return record;
}

// Tags are added before others are removed, so a name in both lists ends up absent. The result
// reports only whether a tag was removed; loading handlers or adding tags leaves it false.
bool CObject::SetPropsFromRecord(const SPropsRecord& record)
{
	if (record.eventHandlers != nullptr)
		LoadEventHandlers(*record.eventHandlers, record.replaceHandlers);
	if (record.tags != nullptr)
		AppendTags(record.tags);
	return record.removeTags != nullptr && RemoveTags(record.removeTags);
}

void CObject::LoadEventHandlers(const Script::CArray& handlers, bool replace)
{
	GetScript()->LoadEventHandlers(&handlers, replace);
}

bool CObject::SetProps(Script::CStruct* props) { return SetPropsFromRecord(ParsePropsRecord(props)); }

bool CObject::CallMemberFunction(uint32_t name, Script::CStruct* params, Script::CScript*)
{
	if (name == kSetPropsName)
		return SetProps(params);
	if (name == kDieName)
	{
		Kill();
		return true;
	}
	return true;
}

bool CObject::CallMemberFunctionEntry(const Script::SMemberEntry& entry, Script::CStruct* params,
                                      Script::CScript* script)
{
	// The handler receives a void pointer and casts it back to CObject, so exactly a CObject
	// pointer must go in. An entry without a handler is dispatched by its method checksum instead.
	if (entry.handler != nullptr)
		return entry.handler(static_cast<CObject*>(this), params, script);
	return CallMemberFunction(entry.method, params, script);
}

void CObject::GetDebugInfo(Script::CStruct*) {}

// False means that the object was destroyed while its script handled the event, and the caller
// must not touch it again. Without a script nothing runs, hence true.
bool CObject::PassEvent(const Script::SScriptEvent& event)
{
	if (m_script == nullptr)
		return true;
	// A guard reference reads null afterwards when a handler destroyed the object.
	const CObjectPtr guard(this);
	m_script->PassEvent(event);
	return guard.Get() != nullptr;
}

// ---- Scripts

static_assert(sizeof(CScriptListEntry) <= Script::kScriptListEntryBlock, "a script entry fits a block of its pool");

// Keeps a script at most once. New entries go to the front, so AttachedScripts lists the latest
// first.
void CObject::AddScript(Script::CScript* script)
{
	if (script == nullptr)
		return;
	for (const CScriptListEntry* entry = m_scripts; entry != nullptr; entry = entry->next)
	{
		if (entry->script == script)
			return;
	}
	auto* entry = new CScriptListEntry;
	entry->script = script;
	entry->next = m_scripts;
	m_scripts = entry;
}

void CObject::RemoveScript(Script::CScript* script)
{
	// Walking the links rather than the entries lets the head be unlinked like any other entry.
	for (CScriptListEntry** link = &m_scripts; *link != nullptr; link = &(*link)->next)
	{
		if ((*link)->script == script)
		{
			CScriptListEntry* entry = *link;
			*link = entry->next;
			delete entry;
			return;
		}
	}
}

std::vector<Script::CScript*> CObject::AttachedScripts() const
{
	std::vector<Script::CScript*> scripts;
	for (const CScriptListEntry* entry = m_scripts; entry != nullptr; entry = entry->next)
		scripts.push_back(entry->script);
	return scripts;
}

Script::CScript* CObject::GetScript()
{
	if (m_script == nullptr)
	{
		m_script = new Script::CScript;
		m_script->SetObject(this);
	}
	return m_script;
}

Script::CScript* CObject::SwitchScript(uint32_t name, const Script::CStruct* params)
{
	Script::CScript* script = GetScript();
	script->SetScript(name, params, this);
	return script;
}

Script::CScript* CObject::SpawnScript(uint32_t name, const Script::CStruct* params, uint32_t spawnId,
                                      bool pauseWithObject)
{
	Script::SSpawnOptions options;
	options.spawnId = spawnId;
	options.updateWithObject = pauseWithObject;
	Script::CScript* script = Script::SpawnScript(name, params, options);
	if (script != nullptr)
		script->SetObject(this);
	return script;
}

void CObject::InterruptScript(uint32_t name, const Script::CStruct* params)
{
	Script::CScript* script = GetScript();
	// The own script must be bound to this object before the interrupting script starts on it.
	if (script->GetObject() != this)
		script->SetObject(this);
	script->Interrupt(name, params);
}

// Spawns a script and updates it once straight away. A script that finishes in that update is
// deleted, so null covers both a failed spawn and a completed run, and a non-null result is still
// unfinished.
Script::CScript* CObject::RunScript(uint32_t name, uint32_t spawnId, const Script::CStruct* params)
{
	Script::CScript* script = SpawnScript(name, params, spawnId, false);
	if (script == nullptr)
		return nullptr;
	if (script->Update() == Script::EUpdateResult::Finished)
	{
		Script::DeleteSpawnedScript(script);
		return nullptr;
	}
	return script;
}

} // namespace Obj
