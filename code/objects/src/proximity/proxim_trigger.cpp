// The proximity-trigger component: its trigger checksums, its start countdown, its links to the proximity nodes it
// is inside and its member functions.
#include "objects/proximity/proxim_trigger.h"

#include <algorithm>

#include "core/log.h"
#include "gel/scripting/library/lib_helpers.h"
#include "gel/scripting/loading/function_registry.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"
#include "objects/composite/component_members.h"
#include "objects/composite/composite_object_manager.h"
#include "objects/proximity/proxim.h"

namespace Obj
{

using namespace Crc::literals;

namespace
{

constexpr uint32_t kTriggerChecksum = "trigger_checksum"_crc;
constexpr uint32_t kCubeLength = "cube_length"_crc;
constexpr uint32_t kInactive = "Inactive"_crc;
constexpr uint32_t kActive = "Active"_crc;

// Newest first.
std::vector<CProximTriggerComponent*>& LiveList()
{
	// Holds plain pointers: InitFromStructure adds a trigger and Shutdown, which the destructor
	// calls, takes it out. Being local, the list is constructed on first use.
	static std::vector<CProximTriggerComponent*> live;
	return live;
}

CProximTriggerComponent* TriggerSelf(void* target) { return MemberTarget<CProximTriggerComponent>(target); }

// The physics of the proximity manager the trigger's object reaches, which holds the triggers' phantom bodies.
IObjectPhysics& Physics(const CProximTriggerComponent& trigger)
{
	// Falling back to the null services lets callers use the result without a test when the object
	// reaches no proximity manager.
	const CProximManager* manager = trigger.GetProximity();
	return manager != nullptr ? manager->Services().physics : NullObjectServices().physics;
}

} // namespace

// Goes from the object to its component manager and on to the proximity manager; a gap on the way
// gives null, which callers must expect.
CProximManager* CProximTriggerComponent::GetProximity() const
{
	const CCompositeObject* owner = GetObject();
	const CCompositeObjectManager* manager = owner != nullptr ? owner->GetComponentManager() : nullptr;
	return manager != nullptr ? manager->Managers().proximity : nullptr;
}

namespace
{

bool SetActiveMember(void* target, Script::CStruct* params, Script::CScript*)
{
	CProximTriggerComponent* self = TriggerSelf(target);
	if (self == nullptr)
		return false;
	// A call without the parameter reads 1 and so switches the trigger on.
	self->SetActive(Script::Lib::ReadInteger(params, kActive, 1) != 0);
	return true;
}

bool SetSizeMember(void* target, Script::CStruct* params, Script::CScript*)
{
	CProximTriggerComponent* self = TriggerSelf(target);
	const std::optional<float> size = Script::Lib::UnnamedFloat(params);
	if (self == nullptr || !size)
	{
		Core::Log(Core::LogChannel::Object, Core::LogLevel::Error, "ProximTrigger_SetSize needs a size");
		return false;
	}
	// Volume mode has no body to size.
	if (CProximManager::IsVolumeMode())
		return true;
	return Physics(*self).SizeTriggerBody(self->GetObjectId(), *size);
}

bool AddTriggerChecksumMember(void* target, Script::CStruct* params, Script::CScript*)
{
	CProximTriggerComponent* self = TriggerSelf(target);
	const std::optional<uint32_t> checksum = Script::Lib::UnnamedChecksum(params, Script::Lib::ENeed::Required);
	// Also false when the checksum is already held or the array is full.
	return self != nullptr && checksum && self->AddChecksum(*checksum);
}

bool RemoveTriggerChecksumMember(void* target, Script::CStruct* params, Script::CScript*)
{
	CProximTriggerComponent* self = TriggerSelf(target);
	const std::optional<uint32_t> checksum = Script::Lib::UnnamedChecksum(params, Script::Lib::ENeed::Required);
	return self != nullptr && checksum && self->RemoveChecksum(*checksum);
}

constexpr Script::SMemberEntry kTriggerMembers[] = {
    {"ProximTrigger_SetActive"_crc, kProximTriggerType, SetActiveMember},
    {"ProximTrigger_SetSize"_crc, kProximTriggerType, SetSizeMember},
    {"ProximTrigger_AddTriggerChecksum"_crc, kProximTriggerType, AddTriggerChecksumMember},
    {"ProximTrigger_RemoveTriggerChecksum"_crc, kProximTriggerType, RemoveTriggerChecksumMember},
    // The last member takes nothing and does nothing; scripts test its answer.
    {0xF9FDCEF6, kProximTriggerType, AcceptMember},
    {0, 0, nullptr},
};

} // namespace

CProximTriggerComponent::~CProximTriggerComponent()
{
	// An object being destroyed runs no more scripts: its nodes lose the visitor without hearing of it.
	const CCompositeObject* object = GetObject();
	// A component removed from an object that lives on is not dying, so Shutdown switches it off
	// and the nodes it is inside get their exits.
	const bool dying =
	    object != nullptr && (object->IsDead() || (object->GetState() & CCompositeObject::kStateBeingDestroyed) != 0);
	Shutdown(!dying);
}

std::span<const Script::SMemberEntry> CProximTriggerComponent::MemberTable() { return kTriggerMembers; }

// Returns the list itself, not a copy. A loop that dispatches visits needs its own copy, as
// CProximNode::SetActive makes.
const std::vector<CProximTriggerComponent*>& CProximTriggerComponent::LiveTriggers() { return LiveList(); }

// Searches by address and never follows the pointer, so it can be asked about a trigger that may
// already be gone.
bool CProximTriggerComponent::IsLive(const CProximTriggerComponent* trigger)
{
	const std::vector<CProximTriggerComponent*>& live = LiveList();
	return std::find(live.begin(), live.end(), trigger) != live.end();
}

uint32_t CProximTriggerComponent::GetObjectId() const { return GetObject() != nullptr ? GetObject()->GetId() : 0; }

// Serves both the first setup and a repeat on a live trigger. Either way the trigger ends up
// inactive, and Update switches it to the wanted state once the countdown runs out.
void CProximTriggerComponent::InitFromStructure(Script::CStruct* params)
{
	if (m_live)
	{
		// Made again from a structure: the nodes it is inside hear it leave first.
		m_startCountdown = 0;
		// Takes effect because the countdown was just cleared; with one still running, SetActive
		// would merely store the request and no node would hear the exit.
		SetActive(false);
	}
	m_size = Script::Lib::ReadFloat(params, kCubeLength, 0.4f);
	m_checksumCount = 0;
	Script::CArray* list = nullptr;
	if (params != nullptr && params->GetArray(kTriggerChecksum, &list) && list != nullptr)
	{
		if (list->GetSize() > static_cast<uint32_t>(kMaxTriggerChecksums))
			Core::Log(Core::LogChannel::Object, Core::LogLevel::Error,
			          "proximity trigger of 0x%08x: %u trigger checksums given; only the first %d are kept",
			          GetObjectId(), list->GetSize(), kMaxTriggerChecksums);
		// The limit is on the checksums stored. A list that does not hold names stores none, and
		// no node accepts a trigger without checksums.
		for (uint32_t i = 0; i < list->GetSize() && m_checksumCount < kMaxTriggerChecksums; ++i)
			if (list->GetType() == Script::ESymbolType::Name)
				m_checksums[m_checksumCount++] = static_cast<uint32_t>(list->GetChecksum(i));
	}
	else
	{
		// Without a checksum in the structure the object's own id is used, so a node can name a
		// particular object among its trigger types.
		uint32_t checksum = GetObjectId();
		if (params != nullptr)
			params->GetChecksum(kTriggerChecksum, &checksum);
		m_checksums[m_checksumCount++] = checksum;
	}
	m_active = false;
	m_startCountdown = 2;
	// Active is the default, also for null params; the flag turns it round.
	m_wantedActive = params == nullptr || !params->ContainsFlag(kInactive);
	if (!CProximManager::IsVolumeMode())
		Physics(*this).SizeTriggerBody(GetObjectId(), 0.0f);
	// A trigger made again keeps its place in the list and is not entered twice.
	if (!m_live)
	{
		std::vector<CProximTriggerComponent*>& live = LiveList();
		live.insert(live.begin(), this);
		m_live = true;
	}
}

// From the starting value of 2, the first update leaves 1 and the second reaches 0 and applies the
// wanted state. Later updates return at once.
void CProximTriggerComponent::Update()
{
	if (m_startCountdown <= 0)
		return;
	// Counted down before the call, since SetActive only stores the request while the countdown is
	// above 0.
	if (--m_startCountdown == 0)
		SetActive(m_wantedActive);
}

// During the countdown the request replaces the wanted state. Afterwards the flag changes at once,
// and the nodes the trigger is linked to are told through OnEnter or OnExit.
void CProximTriggerComponent::SetActive(bool on)
{
	if (m_startCountdown > 0)
	{
		m_wantedActive = on;
		return;
	}
	if (on == m_active)
		return;
	m_active = on;
	// The nodes are copied out because a visit may change m_links during the loop below.
	std::vector<CProximNode*> inside;
	for (const SProximLink* link : m_links)
		inside.push_back(link->node);
	CProximManager* manager = GetProximity();
	if (manager == nullptr || inside.empty())
		return;
	// The nodes it is inside hear of the switch: an entry while switching on, an exit while switching off.
	const CProximManager::CWalk walk(*manager);
	// OnEnter and OnExit read this to choose the mode, so it must be set before the loop: On makes
	// an entry EnterCreated, Off makes an exit ExitDestroyed from a node that is not itself
	// activating.
	m_switching = on ? ESwitching::On : ESwitching::Off;
	for (CProximNode* node : inside)
	{
		uint32_t type = 0;
		if (m_active != on || !IsLive(this))
			break;
		// Tested for each node at its turn, because an earlier visit may have destroyed, switched
		// off or unlinked it.
		if (node->IsDestroyed() || !node->IsActive() || !IsLinkedTo(node->GetName()) ||
		    !node->AcceptsTrigger(this, &type))
			continue;
		if (on)
			node->OnEnter(this, type);
		else
			node->OnExit(this, type);
	}
	m_switching = ESwitching::Idle;
}

// Searches the used part of the array, so leftover entries beyond m_checksumCount never match.
bool CProximTriggerComponent::HasChecksum(uint32_t checksum) const
{
	return std::find(m_checksums, m_checksums + m_checksumCount, checksum) != m_checksums + m_checksumCount;
}

// False covers two cases: a checksum already held, which is not logged, and a full array, which
// is.
bool CProximTriggerComponent::AddChecksum(uint32_t checksum)
{
	if (HasChecksum(checksum))
		return false;
	if (m_checksumCount >= kMaxTriggerChecksums)
	{
		Core::Log(Core::LogChannel::Object, Core::LogLevel::Error,
		          "proximity trigger of 0x%08x holds %d trigger checksums already; 0x%08x is not added", GetObjectId(),
		          kMaxTriggerChecksums, checksum);
		return false;
	}
	m_checksums[m_checksumCount++] = checksum;
	return true;
}

// Fills the gap with the last entry, so order is not kept: removing A from {A, B, C} leaves {C,
// B}.
bool CProximTriggerComponent::RemoveChecksum(uint32_t checksum)
{
	uint32_t* end = m_checksums + m_checksumCount;
	uint32_t* found = std::find(m_checksums, end, checksum);
	if (found == end)
		return false;
	*found = m_checksums[--m_checksumCount];
	m_checksums[m_checksumCount] = 0;
	return true;
}

// Links are found by node name, so two nodes of the same name cannot both be linked to one
// trigger.
SProximLink* CProximTriggerComponent::GetLink(uint32_t nodeName) const
{
	const auto found = std::find_if(m_links.begin(), m_links.end(),
	                                [nodeName](const SProximLink* link) { return link->node->GetName() == nodeName; });
	return found != m_links.end() ? *found : nullptr;
}

bool CProximTriggerComponent::AddLink(CProximNode* node)
{
	if (node == nullptr || IsLinkedTo(node->GetName()))
		return false;
	// One link object is shared by the trigger's list and the node's list, and RemoveLink frees
	// it. Linking tells the node nothing; entries are dispatched elsewhere.
	auto* link = new SProximLink{node, this};
	m_links.insert(m_links.begin(), link);
	node->m_links.insert(node->m_links.begin(), link);
	return true;
}

bool CProximTriggerComponent::RemoveLink(SProximLink* link)
{
	if (link == nullptr)
		return false;
	// Both lists must drop the pointer before the delete, or one side would keep a link to freed
	// memory.
	std::erase(link->trigger->m_links, link);
	std::erase(link->node->m_links, link);
	delete link;
	return true;
}

// Runs once per setup: m_live makes a second call return at once, so a call before the destructor
// does no harm.
void CProximTriggerComponent::Shutdown(bool notify)
{
	if (!m_live)
		return;
	// Cleared first so that the SetActive below acts now instead of storing a request.
	m_startCountdown = 0;
	// Must precede the unlinking and the removal from the live list: SetActive finds its nodes
	// through m_links and stops telling them once the trigger is no longer live.
	if (notify)
		SetActive(false);
	m_active = false;
	// RemoveLink erases the link from this list as well, so each pass shortens it and the loop
	// ends.
	while (!m_links.empty())
		RemoveLink(m_links.back());
	if (!CProximManager::IsVolumeMode())
		Physics(*this).RemoveTriggerBody(GetObjectId());
	std::erase(LiveList(), this);
	m_live = false;
}

} // namespace Obj
