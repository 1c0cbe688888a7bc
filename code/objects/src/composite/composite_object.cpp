/*
 * Assembles an object from components, drives them each update and destroys them. The components
 * sit in a linked list in creation order, and that order also governs initialisation, updates and
 * the search for a member function. Set-up goes from parameters to components to Finalize, which
 * checks what the components require, builds the index by type and adds the object's controllers
 * to the schedule. Before that, type lookups walk the list. State changes such as hiding,
 * suspending and teleporting are recorded on the object or in the schedule and then passed to each
 * component.
 */
#include "objects/composite/composite_object.h"

#include <algorithm>
#include <utility>

#include "core/crc.h"
#include "core/log.h"
#include "gel/scripting/loading/member_functions.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"
#include "gel/scripting/vm/script.h"
#include "objects/composite/composite_object_manager.h"
#include "objects/model/pass_schedule.h"
#include "objects/nodes/node_access.h"

namespace Obj
{

using namespace Crc::literals;

namespace
{

constexpr uint32_t kComponentName = "component"_crc;
constexpr uint32_t kNameParam = "name"_crc;
constexpr uint32_t kObjectTypeParam = "object_type"_crc;
constexpr uint32_t kCreationByteFlag = 0x78A8F40A;
constexpr uint32_t kAssetContextParam = "assetcontext"_crc;
// A tag that names the node whose package is the object's asset context when nothing else gives one.
constexpr uint32_t kTaggedNode = 0x63E613ED;
constexpr uint32_t kPermanentFlag = "Permanent"_crc;

} // namespace

// ---- Display matrix and parameters

void CCompositeObject::GetDisplayMatrix(Mth::Matrix& out) const
{
	out = m_displayMatrix;
	// The three axis rows are directions, so their w is cleared, and the position row gets w = 1.
	// The offset shifts the drawn place alone: position (10, 0, 0) with offset (0, 2, 0) yields
	// (10, 2, 0), and m_pos is unchanged.
	for (int row = 0; row < 3; ++row)
		out[row].w = 0.0f;
	out.GetPos() =
	    Mth::Vector(m_pos.x + m_displayOffset.x, m_pos.y + m_displayOffset.y, m_pos.z + m_displayOffset.z, 1.0f);
}

// The return value says whether a valid boolean was found; the boolean itself goes to *out. When
// the key is absent or holds some other checksum, *out is left alone, so a caller can set its
// default beforehand.
bool GetBooleanParam(const Script::CStruct* params, uint32_t key, bool* out)
{
	uint32_t value = 0;
	if (params == nullptr || !params->GetChecksum(key, &value))
		return false;
	if (value != "true"_crc && value != "false"_crc)
		return false;
	*out = value == "true"_crc;
	return true;
}

// ---- Components

int CBaseComponent::CallMemberFunctionEntry(const Script::SMemberEntry& entry, Script::CStruct* params,
                                            Script::CScript* script)
{
	// A handler receives the component as a void pointer made from a CBaseComponent pointer and
	// must cast back through that type. Its bool becomes 1 or 0, so an entry with a handler can't
	// report "not mine"; an entry without one falls back to dispatch by name.
	if (entry.handler != nullptr)
		return entry.handler(this, params, script) ? 1 : 0;
	return CallMemberFunction(entry.method, params, script);
}

// The answer is 0 for false, 1 for true and 2 for a name this component does not know. The base
// class knows none, and 2 lets the object go on to its next component.
int CBaseComponent::CallMemberFunction(uint32_t, Script::CStruct*, Script::CScript*) { return 2; }

// ---- The object

CCompositeObject::CCompositeObject(CCompositeObjectManager* manager)
    : m_componentManager(manager), m_descriptionKey(kDefaultDescriptionKey)
{
	SetFlag(kFlagComposite, true);
	SetType(kCompositeObjectType);
	// An object made while the manager has creation paused starts out paused, so its Update does
	// nothing until it is unpaused.
	if (CCompositeObjectManager* components = GetComponentManager();
	    components != nullptr && components->IsPausedAtCreation())
		m_state |= kStatePaused;
}

// Set by the constructor, so it is usable before the object is registered. GetManager is a
// separate link, which InitFromDescription and the destructor test on its own.
CCompositeObjectManager* CCompositeObject::GetComponentManager() const { return m_componentManager; }

NodeAr::CNodeArrayManager* CCompositeObject::GetNodeArrays() const
{
	return m_componentManager != nullptr ? m_componentManager->Managers().nodeArrays : CObject::GetNodeArrays();
}

CObjectSchedule* CCompositeObject::GetSchedule() const
{
	// The schedule lives inside the manager, so the pointer is good no longer than the manager is.
	// Callers have to handle null for an object made without one.
	CCompositeObjectManager* components = GetComponentManager();
	return components != nullptr ? &components->Schedule() : nullptr;
}

CCompositeObject::~CCompositeObject()
{
	// Set before anything is taken apart, so that code running during the teardown can tell.
	m_state |= kStateBeingDestroyed;
	// Leave the manager while still a composite object, so that it finds the description key.
	if (CBaseManager* manager = GetManager())
		manager->UnregisterObject(*this);
	CCompositeObjectManager* components = GetComponentManager();
	// The sound events the object's sound and stream components asked for end with it (an event without an object
	// has no identifier, so an object that never had one ends none).
	if (components != nullptr && GetId() != kNoObjectId && GetId() != 0 &&
	    (GetComponent("Sound"_crc) != nullptr || GetComponent("Stream"_crc) != nullptr))
		components->Services().sounds.EndSoundEventsOfObject(GetId());
	// The sound lookup above needs the components and so comes before this loop. Each component is
	// unhooked from the object's list and the manager's type list before it is deleted, so neither
	// list is left pointing to freed memory.
	while (m_firstComponent != nullptr)
	{
		CBaseComponent* component = m_firstComponent;
		m_firstComponent = component->m_nextInObject;
		if (components != nullptr)
			components->RemoveComponentFromTypeList(component);
		delete component;
	}
	m_index.clear();
	m_groups.clear();
}

bool CCompositeObject::CallMemberFunction(uint32_t name, Script::CStruct* params, Script::CScript* script)
{
	// The first component that knows the name decides, so an earlier component hides a function of
	// the same name in a later one. A false answer ends the search just as a true one does.
	// CObject is asked when none of them answers.
	for (CBaseComponent* component = m_firstComponent; component != nullptr; component = component->m_nextInObject)
	{
		switch (component->CallMemberFunction(name, params, script))
		{
		case 0:
			return false;
		case 2:
			continue;
		default:
			return true;
		}
	}
	return CObject::CallMemberFunction(name, params, script);
}

void CCompositeObject::Kill()
{
	// Makes a second Kill harmless, so components hear of the death once. They are told before
	// CObject::Kill, while the object does not yet count as dead.
	if (IsDead())
		return;
	for (CBaseComponent* component = m_firstComponent; component != nullptr; component = component->m_nextInObject)
		component->OnObjectKilled();
	CObject::Kill();
}

CBaseComponent* CCompositeObject::GetComponent(uint32_t type)
{
	// An empty index means that Finalize has not built it yet, or that there was nothing to put in
	// it; walking the list is right in both cases. Either route returns the earliest component of
	// a repeated type.
	if (m_index.empty())
	{
		for (CBaseComponent* component = m_firstComponent; component != nullptr; component = component->m_nextInObject)
		{
			if (component->m_type == type)
				return component;
		}
		return nullptr;
	}
	// With index types 3, 5, 5, 9, asking for 5 lands on the first 5. Asking for 7 lands on 9,
	// which the equality test turns into null.
	const auto found = std::lower_bound(m_index.begin(), m_index.end(), type,
	                                    [](const SIndexEntry& entry, uint32_t key) { return entry.type < key; });
	return found != m_index.end() && found->type == type ? found->component : nullptr;
}

void CCompositeObject::LinkComponent(CBaseComponent* component)
{
	component->m_object = this;
	component->m_nextInObject = nullptr;
	// Following the address of each link, rather than the component, lets an empty list and a long
	// one be handled by the same code. Appending at the end keeps creation order.
	CBaseComponent** tail = &m_firstComponent;
	while (*tail != nullptr)
		tail = &(*tail)->m_nextInObject;
	*tail = component;
}

void CCompositeObject::AddComponent(CBaseComponent* component)
{
	LinkComponent(component);
	if (CCompositeObjectManager* components = GetComponentManager())
		components->AddComponentToTypeList(component);
	// A component made after Finalize (a script's CreateComponent) joins the type index, after those of its type.
	if (!m_index.empty())
	{
		// Inserting a 5 into types 3, 5, 5, 9 puts it just before the 9. The order needed by the
		// binary search survives, and GetComponent still finds the older 5.
		const auto at = std::upper_bound(m_index.begin(), m_index.end(), component->m_type,
		                                 [](uint32_t key, const SIndexEntry& entry) { return key < entry.type; });
		m_index.insert(at, {component->m_type, component});
	}
}

bool CCompositeObject::AddComponentToGroup(CBaseComponent* component, const CComponentGroup::Handle& group)
{
	if (!group || !group->AddComponent(component))
		return false;
	// Several components may join the same group; the object then keeps one handle to it, not one
	// for each component.
	const bool held = std::any_of(m_groups.begin(), m_groups.end(),
	                              [&](const CComponentGroup::Handle& own) { return own.Get() == group.Get(); });
	if (!held)
		m_groups.push_back(group);
	return true;
}

CBaseComponent* CCompositeObject::CreateComponent(Script::CStruct* structure, Script::CStruct* extra)
{
	uint32_t type = 0;
	if (structure == nullptr || !structure->GetChecksum(kComponentName, &type))
	{
		Core::Log(Core::LogChannel::Object, Core::LogLevel::Error,
		          "object %08X: a component structure has no \"component\" type", GetId());
		return nullptr;
	}
	CCompositeObjectManager* components = GetComponentManager();
	if (components == nullptr)
	{
		Core::Log(Core::LogChannel::Object, Core::LogLevel::Error,
		          "object %08X: no composite-object manager makes components", GetId());
		return nullptr;
	}
	CBaseComponent* component = components->CreateComponent(type);
	if (component == nullptr)
		return nullptr;
	// The component is attached before it is initialised, so its InitFromStructure can reach the
	// object and the components made earlier, but not those still to come.
	AddComponent(component);
	if (extra == nullptr)
		component->InitFromStructure(structure);
	else
	{
		// The extra params follow the structure's own components for the component's initialisation only.
		Script::CStruct combined(*structure);
		// The merge happens in a local copy, so the caller's structure is not changed. The copy is
		// gone when this block ends, so a component must not keep a pointer to it.
		combined.AppendStructure(extra);
		component->InitFromStructure(&combined);
	}
	return component;
}

CBaseComponent* CCompositeObject::CreateComponentFromStructure(Script::CStruct* structure, Script::CStruct* extra)
{
	CComponentGroup::Handle group;
	const uint32_t id = GetId();
	const CObjectSchedule* schedule = GetSchedule();
	// The group is the one the default pass holds for this object's id, so the id must be set
	// before components are made. A missing default pass is noted with the manager and does not
	// stop creation: the component is simply made without a group.
	if (const CPass* pass = schedule != nullptr ? schedule->passes.FindPass(&kPassDefault) : nullptr)
		group = pass->FindGroup(&id);
	else if (CCompositeObjectManager* components = GetComponentManager())
		components->NoteNoDefaultPass();
	CBaseComponent* component = CreateComponent(structure, extra);
	if (component != nullptr && group)
		AddComponentToGroup(component, group);
	return component;
}

bool CCompositeObject::CreateComponentsFromArray(const Script::CArray* components, Script::CStruct* extra)
{
	// No list means nothing to make, which counts as success.
	if (components == nullptr)
		return true;
	for (uint32_t i = 0; i < components->GetSize(); ++i)
	{
		Script::CStruct* structure = components->GetStructure(i);
		if (structure == nullptr)
		{
			Core::Log(Core::LogChannel::Object, Core::LogLevel::Error,
			          "object %08X: component %u of the list is not a structure", GetId(), i);
			return false;
		}
		// Stops at the first failure. Components already made stay attached and go when the object
		// is destroyed.
		if (CreateComponentFromStructure(structure, extra) == nullptr)
			return false;
	}
	return true;
}

bool CCompositeObject::BuildComponents(const Script::CArray* components, Script::CStruct* extra, bool finalize)
{
	// The object's asset context stays in force through creation and Finalize and ends with this
	// scope.
	Script::CAssetContextScope context(GetAssetContext());
	const bool made = CreateComponentsFromArray(components, extra);
	// A failed build is not finalised. The result covers creation alone: if Finalize refuses the
	// object, that shows in its state and not in this return value.
	if (made && finalize)
		Finalize();
	return made;
}

void CCompositeObject::ApplyParams(const Script::CStruct* params)
{
	if (params == nullptr)
		return;
	uint32_t value = 0;
	if (params->GetChecksum(kNameParam, &value))
		SetID(value);
	// An explicit node name comes first. Otherwise the object's own name serves, provided a node
	// of that name exists; an object that matches no node keeps its node name as it was.
	if (params->GetChecksum(kNodeNameParam, &value) ||
	    (params->GetChecksum(kNameParam, &value) && NodeAr::NodeExists(GetNodeArrays(), value)))
		SetNodeName(value);
	if (params->GetChecksum(kObjectTypeParam, &value))
		SetType(value);
	if (params->ContainsFlag(kCreationByteFlag))
		m_creationByte = true;
	// Picks the first source available: the parameter, then the package of the object's node, then
	// that of the tagged node. The node name has to be settled above before this can use it.
	if (params->GetChecksum(kAssetContextParam, &value))
		SetAssetContext(value);
	else if (GetNodeName() != 0)
		SetAssetContext(NodeAr::GetNodePackage(GetNodeArrays(), GetNodeName()));
	else if (GetChecksumTag(kTaggedNode, &value))
		SetAssetContext(NodeAr::GetNodePackage(GetNodeArrays(), value));
	NodeAr::GetPositionFromNode(params, &m_pos);
	NodeAr::GetOrientationFromNode(params, &m_matrix);
	// Until a component moves it, the object is drawn as it was placed.
	m_displayMatrix = m_matrix;
	if (params->ContainsFlag(kPermanentFlag))
		SetFlag(kFlagPermanent, true);
}

void CCompositeObject::RefreshFromParams(Script::CStruct* params)
{
	// Rereads the position but not the orientation, and does so before the components refresh, so
	// they work from the new place.
	NodeAr::GetPositionFromNode(params, &m_pos);
	for (CBaseComponent* component = m_firstComponent; component != nullptr; component = component->m_nextInObject)
		component->RefreshFromStructure(params);
}

bool CCompositeObject::InitFromDescription(uint32_t descriptionKey, Script::CStruct* params)
{
	ApplyParams(params);
	// Opened after ApplyParams, since that is what may set the asset context.
	Script::CAssetContextScope context(GetAssetContext());
	if (auto* manager = dynamic_cast<CCompositeObjectManager*>(GetManager()))
	{
		// Enter the schedule under the new key.
		manager->UnregisterObject(*this);
		manager->RegisterObject(*this, descriptionKey);
	}
	else if (CCompositeObjectManager* components = GetComponentManager())
		components->RegisterObject(*this, descriptionKey);
	m_descriptionKey = descriptionKey;
	CObjectSchedule* schedule = GetSchedule();
	if (schedule == nullptr)
	{
		Core::Log(Core::LogChannel::Object, Core::LogLevel::Error,
		          "object %08X: no composite-object manager, so no description %08X", GetId(), descriptionKey);
		return false;
	}
	const CCompositeObjectDescMgr::Handle description = schedule->compositeObjects.Find(&descriptionKey);
	if (!description)
	{
		Core::Log(Core::LogChannel::Object, Core::LogLevel::Error,
		          "object %08X: no composite-object description %08X is registered", GetId(), descriptionKey);
		return false;
	}
	// The description's script runs before any of its components exist, so it can prepare the
	// object or the parameters they are initialised from.
	if (description->callback != kNoCallbackScript && description->callback != kUnsetName)
		RunScript(description->callback, 0, params);
	CCompositeObjectManager* components = GetComponentManager();
	const uint32_t id = GetId();
	for (const CComponentGroupDesc& entry : description->passes.Items())
	{
		CComponentGroup::Handle group;
		// Each pass of the description has its own group for this id. When the pass or group is
		// not found, the components are still made, just without a group.
		if (const CPass* pass = schedule->passes.FindPass(&entry.pass))
			group = pass->FindGroup(&id);
		if (group)
			m_groups.push_back(group);
		for (const CComponentDesc& desc : entry.components.Items())
		{
			CBaseComponent* component = components != nullptr ? components->CreateComponent(desc.name) : nullptr;
			// Gives up at once and leaves the components made so far attached. On success too the
			// object is not finalised here; that step is left to the caller.
			if (component == nullptr)
				return false;
			AddComponent(component);
			if (group)
				group->AddComponent(component);
			// Non-empty parameters in the description replace the call's parameters and are not
			// merged with them. They belong to the shared description and lose their const here,
			// so a component that wrote to them would change what later objects get.
			Script::CStruct* init =
			    desc.params.GetHead() != nullptr ? const_cast<Script::CStruct*>(&desc.params) : params;
			Script::CStruct empty;
			// InitFromStructure is given an empty structure rather than null when there are no
			// parameters at all.
			component->InitFromStructure(init != nullptr ? init : &empty);
		}
	}
	return true;
}

void CCompositeObject::Finalize()
{
	// All components are checked before the first one is finalised, so a refusal leaves none of
	// them finalised and the object outside the controllers.
	for (CBaseComponent* component = m_firstComponent; component != nullptr; component = component->m_nextInObject)
	{
		if (!component->HasRequiredComponents())
		{
			m_state |= kStateRefused;
			return;
		}
	}
	for (CBaseComponent* component = m_firstComponent; component != nullptr; component = component->m_nextInObject)
		component->Finalize();
	m_state |= kStateFinalized;
	// Built from scratch, so calling Finalize again does not leave duplicate entries.
	m_index.clear();
	for (CBaseComponent* component = m_firstComponent; component != nullptr; component = component->m_nextInObject)
		m_index.push_back({component->m_type, component});
	// Stable: components of one type keep their creation order in the index.
	std::stable_sort(m_index.begin(), m_index.end(),
	                 [](const SIndexEntry& a, const SIndexEntry& b) { return a.type < b.type; });
	m_state |= kStateFinalizeDone;
	// Comes after the index is complete, so a component's Teleport can look up its neighbours
	// through it.
	Teleport();
	const uint32_t id = GetId();
	if (CObjectSchedule* schedule = GetSchedule())
		schedule->passes.AddControllers(&id, &m_descriptionKey, this);
}

// ---- State

void CCompositeObject::Update()
{
	Script::CAssetContextScope context(GetAssetContext());
	if (IsPaused())
		return;
	// Suspension stops the script here, while components are tested one by one below; a component
	// that is not itself suspended keeps running.
	if (!IsSuspended())
	{
		if (Script::CScript* script = GetOwnScriptIfAny())
			script->Update();
		// The script may have killed the object, and so may each component below. The flag is read
		// after those calls, so they must mark the object dead rather than delete it. These early
		// returns skip EndGroupUpdate and leave the moved flag set.
		if (IsDead())
			return;
	}
	for (CBaseComponent* component = m_firstComponent; component != nullptr; component = component->m_nextInObject)
	{
		if (component->IsSuspended())
			continue;
		component->Update();
		if (IsDead())
			return;
	}
	EndGroupUpdate();
}

bool CCompositeObject::Hide(bool hide)
{
	const bool was = IsHidden();
	// Components hear about a change and not about repeats. The old state is returned so that a
	// caller can put it back later.
	if (was != hide)
	{
		SetState(kStateHidden, hide);
		for (CBaseComponent* component = m_firstComponent; component != nullptr; component = component->m_nextInObject)
			component->Hide(hide);
	}
	return was;
}

void CCompositeObject::Suspend(bool suspend)
{
	if (IsSuspended() == suspend)
		return;
	SetState(kStateSuspended, suspend);
	// All components get the same value, whatever each one had before.
	for (CBaseComponent* component = m_firstComponent; component != nullptr; component = component->m_nextInObject)
		component->Suspend(suspend);
}

void CCompositeObject::Teleport()
{
	// The schedule is told first and the components after it, so they react with the object
	// already resumed in its passes.
	if (CObjectSchedule* schedule = GetSchedule())
		schedule->passes.ResumeObject(this, m_descriptionKey);
	for (CBaseComponent* component = m_firstComponent; component != nullptr; component = component->m_nextInObject)
		component->Teleport();
}

void CCompositeObject::SetMoved(bool teleport)
{
	// The mark lasts until EndGroupUpdate clears it at the end of a full update.
	m_state |= kStateMoved;
	if (teleport)
		Teleport();
}

void CCompositeObject::EndGroupUpdate()
{
	// Components may have written the position during the update, so w is put back to 1 for the
	// next reader.
	m_pos.w = 1.0f;
	m_state &= ~kStateMoved;
}

bool CCompositeObject::ScriptRanThisFrame() const
{
	const CObjectSchedule* schedule = GetSchedule();
	// Compares the recorded frame with the schedule's current one, so nothing needs resetting
	// between frames. Without a schedule the answer is false.
	return schedule != nullptr && m_scriptFrame == schedule->passes.GetFrame();
}

CCompositeObject* CCompositeObject::FindNearestObjectOfType(uint32_t type) const
{
	CBaseManager* manager = GetManager();
	if (manager == nullptr)
		return nullptr;
	CCompositeObject* nearest = nullptr;
	float best = 1e25f;
	Lst::Head<CObject>& list = manager->GetObjectList();
	for (CObject* object = FindFirstObjectOfType(list, type); object != nullptr;
	     object = FindNextObjectOfType(list, object, type))
	{
		auto* other = dynamic_cast<CCompositeObject*>(object);
		if (other == nullptr || other == this)
			continue;
		const float distance = (other->m_pos - m_pos).Length();
		// The strict test keeps the first of several equally near objects: distances 5, 3, 3 give
		// the second object.
		if (distance < best)
		{
			best = distance;
			nearest = other;
		}
	}
	return nearest;
}

// ---- Object search

namespace
{

CObject* FirstOfTypeFrom(Lst::Node<CObject>* node, uint32_t type)
{
	// The list closes on its head, which carries no object. An empty list's first node is the head
	// itself, so the loop ends at once with null.
	for (; !node->IsHead(); node = node->GetNext())
	{
		if (node->GetData()->GetType() == type)
			return node->GetData();
	}
	return nullptr;
}

} // namespace

CObject* FindFirstObjectOfType(Lst::Head<CObject>& list, uint32_t type)
{
	return FirstOfTypeFrom(list.GetNext(), type);
}

CObject* FindNextObjectOfType(Lst::Head<CObject>&, CObject* previous, uint32_t type)
{
	// The next object is reached through the previous one's own links, not through the list
	// argument. An object taken out of its list ends the search, so a loop that removes objects
	// must fetch the next one first.
	if (previous == nullptr || !previous->ListNode().InList())
		return nullptr;
	return FirstOfTypeFrom(previous->ListNode().GetNext(), type);
}

} // namespace Obj
