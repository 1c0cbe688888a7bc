// The proximity manager: creation and destruction of proximity nodes and emitters, clusters, the deferred
// activation of new nodes, the per-frame volume tests and the dispatch of visits to actions.
#include <algorithm>

#include "core/log.h"
#include "gel/scripting/loading/symbol_table.h"
#include "gel/scripting/values/struct.h"
#include "objects/nodes/node_access.h"
#include "objects/nodes/node_array.h"
#include "objects/proximity/proxim.h"
#include "objects/proximity/proxim_trigger.h"

namespace Obj
{

using namespace Crc::literals;

namespace
{

constexpr uint32_t kRunScript = "RunScript"_crc;
constexpr uint32_t kProximObjectAction = "ProximObject"_crc;
constexpr uint32_t kApplyLightGroup = "ApplyLightGroup"_crc;
constexpr uint32_t kAction = "action"_crc;
constexpr uint32_t kParams = "params"_crc;

// The record `records` holds under `name`; null when it holds none.
template <typename TRecord> TRecord* Find(const std::unordered_map<uint32_t, TRecord*>& records, uint32_t name)
{
	const auto found = records.find(name);
	return found != records.end() ? found->second : nullptr;
}

// Hands `change` the record `records` holds under `name`; false when it holds none.
template <typename TRecord, typename TChange>
bool ChangeFound(const std::unordered_map<uint32_t, TRecord*>& records, uint32_t name, TChange change)
{
	TRecord* record = Find(records, name);
	if (record == nullptr)
		return false;
	change(*record);
	return true;
}

} // namespace

// ---- Run state

CProximManager::CRunScope::CRunScope(CProximManager& manager, uint32_t node, bool inside)
    : m_manager(manager), m_inside(manager.m_scriptInside), m_node(manager.m_currentNode), m_running(manager.m_running)
{
	// The initialisers have saved the old values, so scopes nest: when a script for node A sets
	// off one for node B, the end of B's scope brings A's values back.
	manager.m_scriptInside = inside;
	manager.m_currentNode = node;
	manager.m_running = true;
}

CProximManager::CRunScope::~CRunScope()
{
	m_manager.m_scriptInside = m_inside;
	m_manager.m_currentNode = m_node;
	m_manager.m_running = m_running;
}

CProximManager::CWalk::~CWalk()
{
	// Only the outermost walk frees nodes. With two walks open the first to end takes the depth
	// from 2 to 1 and returns, so pointers held by the outer one stay valid.
	if (--m_manager.m_walkDepth != 0)
		return;
	std::vector<CProximNode*> retired;
	// The list is emptied by the swap before the deletes, so a change to m_retired meanwhile
	// cannot disturb the loop.
	retired.swap(m_manager.m_retired);
	for (CProximNode* node : retired)
		delete node;
}

// ---- The manager

CProximManager::CProximManager(const SObjectServices& services)
    : m_updateTask(&CProximManager::UpdateProxims, *this, kUpdateTaskPriority), m_services(services)
{
}

CProximManager::~CProximManager()
{
	// The task is removed first so that no update can run during the teardown. Clear can still
	// cause exit visits and physics calls, so the services must be usable here.
	m_updateTask.Remove();
	Clear();
}

// Read anew on each call. The mode must stay the same while nodes exist, because creation adds a
// phantom and Retire removes one by the value at that moment.
bool CProximManager::IsVolumeMode() { return Script::GetInteger(kVolumeModeGlobal) != 0; }

void CProximManager::Init()
{
	// Must come before the actions are replaced: exits caused here go to the current action
	// objects, and the light-group action needs its own record of pushes to pop them.
	Clear();
	m_enabled = true;
	m_skipCount = 0;
	RegisterAction(kRunScript, std::make_unique<CRunScriptProximAction>());
	RegisterAction(kProximObjectAction, std::make_unique<CProximObjectProximAction>());
	RegisterAction(kApplyLightGroup, std::make_unique<CApplyLightGroupProximAction>());
}

void CProximManager::Clear()
{
	DestroyAllProximNodes();
	DestroyAllEmitters();
	// Retire takes out the names of the nodes it removes; this drops names left without a node.
	m_pending.clear();
}

void CProximManager::RegisterAction(uint32_t name, std::unique_ptr<CProximAction> action)
{
	// A second registration under a name replaces the first action and destroys it.
	m_actions[name] = std::move(action);
}

CProximAction* CProximManager::FindAction(uint32_t name) const
{
	const auto found = m_actions.find(name);
	return found != m_actions.end() ? found->second.get() : nullptr;
}

bool CProximManager::BuildVolumes(uint32_t name, std::vector<SProximVolume>* out)
{
	if (m_sectors == nullptr)
	{
		if (!m_notedNoSectors)
			Core::Log(Core::LogChannel::Object, Core::LogLevel::Info,
			          "proximity: no scene sectors are available, so no proximity node or emitter is made");
		m_notedNoSectors = true;
		return false;
	}
	std::vector<SProximShape> shapes;
	// The shapes are required in both modes, so a name without a sector fails even when only a
	// phantom would be made.
	if (!m_sectors->GetSectorShapes(name, &shapes))
		return false;
	// In phantom mode the node's volume is a body of the physics world.
	if (!IsVolumeMode())
	{
		// The list stays empty in phantom mode, which later makes JoinCluster pass the node over.
		out->clear();
		return m_services.physics.AddProximPhantom(name);
	}
	out->clear();
	for (const SProximShape& shape : shapes)
		out->push_back(MakeProximVolume(shape));
	return true;
}

// Takes the first cluster that can grow around the node within the size limit, not the best one.
void CProximManager::JoinCluster(CProximNode& node)
{
	if (node.m_volumes.empty())
		return;
	for (const std::unique_ptr<SProximCluster>& cluster : m_clusters)
	{
		// Works on a copy, so a cluster that would grow too large keeps its bounds.
		SBounds joined = cluster->bounds;
		joined.Enclose(node.m_chainBounds);
		const float diagonal = joined.DiagonalXZSqr();
		// Both sides are squared, which saves a root, and height does not count towards the size.
		if (diagonal <= kMaxClusterDiagonalSqr)
		{
			cluster->bounds = joined;
			cluster->diagonal = diagonal;
			cluster->members.push_back(&node);
			node.m_cluster = cluster.get();
			return;
		}
	}
	// A node too large for the limit still gets a cluster of its own, since the limit is not
	// tested here.
	auto cluster = std::make_unique<SProximCluster>();
	cluster->bounds = node.m_chainBounds;
	cluster->diagonal = cluster->bounds.DiagonalXZSqr();
	cluster->members.push_back(&node);
	node.m_cluster = cluster.get();
	// New clusters go to the front and are tried first. The vector holds pointers, so shifting it
	// does not move the clusters that m_cluster refers to.
	m_clusters.insert(m_clusters.begin(), std::move(cluster));
}

void CProximManager::LeaveCluster(CProximNode& node)
{
	SProximCluster* cluster = node.m_cluster;
	node.m_cluster = nullptr;
	if (cluster == nullptr)
		return;
	// The bounds are not shrunk. Bounds that are too wide only cost extra tests, because
	// UpdateVolumes tests the members' own volumes as well.
	std::erase(cluster->members, &node);
	if (cluster->members.empty())
		std::erase_if(m_clusters, [cluster](const std::unique_ptr<SProximCluster>& c) { return c.get() == cluster; });
}

bool CProximManager::NewRecordVolumes(const char* kind, uint32_t name, bool taken, std::vector<SProximVolume>* out)
{
	if (!BuildVolumes(name, out))
		return false;
	if (taken)
	{
		Core::Log(Core::LogChannel::Object, Core::LogLevel::Warning,
		          "%s 0x%08x exists already; the new one is not made", kind, name);
		return false;
	}
	return true;
}

// Returns null when no volumes can be built, the name is taken or the pending list is full. The
// manager owns the node and frees it through Retire.
CProximNode* CProximManager::CreateProximNode(uint32_t name, bool startActive, const Script::CStruct* node)
{
	std::vector<SProximVolume> volumes;
	if (!NewRecordVolumes("proximity node", name, m_nodeHash.contains(name), &volumes))
		return nullptr;
	// A long pending list is worked off by an update in the middle of creation, which can run
	// scripts. While m_skipCount is above zero that update only counts down, so the size is tested
	// again below.
	if (static_cast<int>(m_pending.size()) >= kPendingFlushThreshold)
	{
		m_enabled = true;
		UpdateProxims();
	}
	if (static_cast<int>(m_pending.size()) >= kMaxPendingNames)
	{
		Core::Log(Core::LogChannel::Object, Core::LogLevel::Error,
		          "proximity node 0x%08x not made: %d nodes already wait for activation", name, kMaxPendingNames);
		return nullptr;
	}
	auto* made = new CProximNode(name, startActive);
	made->m_manager = this;
	made->ReadNode(node);
	made->SetVolumes(std::move(volumes));
	m_nodeHash[name] = made;
	m_nodes.insert(m_nodes.begin(), made);
	// The name waits here until UpdatePending applies the node's wanted state.
	m_pending.push_back(name);
	// Has to follow SetVolumes, because joining reads the volumes and the chain bounds.
	JoinCluster(*made);
	return made;
}

CProximNode* CProximManager::FindProximNode(uint32_t name) const { return Find(m_nodeHash, name); }

bool CProximManager::SetProximNodeActive(uint32_t name, bool on)
{
	return ChangeFound(m_nodeHash, name, [on](CProximNode& node) { node.SetActive(on); });
}

void CProximManager::RemovePendingName(uint32_t name) { std::erase(m_pending, name); }

// Switches the node off, unlinks it and takes it out of the lookups; the delete itself waits for
// the end of the outermost walk.
void CProximManager::Retire(CProximNode* node)
{
	if (node->m_destroyed)
		return;
	// Keeps the node's memory valid through the exit scripts, even if one of them destroys this
	// same node.
	const CWalk walk(*this);
	// Done while the links still exist, so the visitors inside can be told that they leave.
	node->SetActive(false);
	// The visitors' exit scripts may have destroyed the node already.
	if (node->m_destroyed)
		return;
	node->m_destroyed = true;
	if (!IsVolumeMode())
		m_services.physics.RemoveProximPhantom(node->GetName());
	// RemoveLink takes the link off this list, which is what ends the loop.
	while (!node->m_links.empty())
		CProximTriggerComponent::RemoveLink(node->m_links.back());
	LeaveCluster(*node);
	std::erase(m_nodes, node);
	// The entry is erased only if it still refers to this node, so another node under the same
	// name keeps its entry.
	if (const auto found = m_nodeHash.find(node->GetName()); found != m_nodeHash.end() && found->second == node)
		m_nodeHash.erase(found);
	RemovePendingName(node->GetName());
	m_retired.push_back(node);
}

bool CProximManager::DestroyProximNode(uint32_t name)
{
	CProximNode* node = FindProximNode(name);
	if (node == nullptr)
		return false;
	Retire(node);
	return true;
}

void CProximManager::DestroyAllProximNodes()
{
	// The front is read again on each pass, because exit scripts can change the list while a node
	// is retired.
	while (!m_nodes.empty())
		Retire(m_nodes.front());
}

void CProximManager::DestroyOrphanProximNodes(NodeAr::CNodeArrayManager* nodes)
{
	// Names are collected first, since destroying a node changes m_nodes. A name whose node has
	// gone by its turn simply finds nothing.
	std::vector<uint32_t> orphans;
	for (const CProximNode* node : m_nodes)
		if (!NodeAr::NodeExists(nodes, node->GetName()))
			orphans.push_back(node->GetName());
	for (const uint32_t name : orphans)
		DestroyProximNode(name);
}

// ---- Emitters

CEmitterObject* CProximManager::CreateEmitterObject(uint32_t name, bool enabled, const Script::CStruct* node)
{
	std::vector<SProximVolume> volumes;
	if (!NewRecordVolumes("emitter", name, m_emitters.contains(name), &volumes))
		return nullptr;
	auto* emitter = new CEmitterObject(name, enabled);
	emitter->ReadNode(node);
	emitter->SetVolumes(std::move(volumes));
	// An emitter takes its state at once: it joins neither the pending list nor a cluster.
	emitter->m_deferCount = 0;
	emitter->m_active = enabled;
	m_emitters[name] = emitter;
	return emitter;
}

CEmitterObject* CProximManager::FindEmitterObject(uint32_t name) const { return Find(m_emitters, name); }

bool CProximManager::SetEmitterActive(uint32_t name, bool on)
{
	return ChangeFound(m_emitters, name, [on](CEmitterObject& emitter) { emitter.m_active = on; });
}

bool CProximManager::DestroyEmitterObject(uint32_t name)
{
	const auto found = m_emitters.find(name);
	if (found == m_emitters.end())
		return false;
	// Deleted on the spot, without the delay that Retire gives nodes.
	delete found->second;
	m_emitters.erase(found);
	return true;
}

bool CProximManager::IsEmitterObject(const CProximNode* record) const
{
	// Compares addresses only and never reads through the pointer.
	return record != nullptr && std::any_of(m_emitters.begin(), m_emitters.end(),
	                                        [record](const auto& entry) { return entry.second == record; });
}

void CProximManager::DestroyAllEmitters()
{
	for (auto& [name, emitter] : m_emitters)
		delete emitter;
	m_emitters.clear();
}

void CProximManager::DestroyOrphanEmitters(NodeAr::CNodeArrayManager* nodes, uint32_t nodeArray)
{
	std::erase_if(m_emitters,
	              [nodeArray, nodes](const auto& entry)
	              {
		              const uint32_t name = entry.first;
		              // With a nodeArray other than 0, an emitter of that array goes even though
		              // its node still exists; with 0, only emitters whose node is gone do.
		              const bool gone =
		                  !NodeAr::NodeExists(nodes, name) ||
		                  (nodeArray != 0 && nodes != nullptr && nodes->GetNodeArrayNameOfNode(name) == nodeArray);
		              if (gone)
			              delete entry.second;
		              return gone;
	              });
}

// ---- Visits

void CProximManager::Dispatch(CProximNode& node, CProximTriggerComponent* component, uint32_t type, EProximMode mode)
{
	CProximAction* action = nullptr;
	const Script::CStruct* params = nullptr;
	if (const Script::CStruct* actions = node.GetActions())
	{
		// The sub-structure of the visitor's type names the action and its params; without one the node has no
		// action for that type.
		Script::CStruct* entry = nullptr;
		uint32_t name = 0;
		if (!actions->GetStructure(type, &entry) || entry == nullptr || !entry->GetChecksum(kAction, &name))
		{
			Core::Log(Core::LogChannel::Object, Core::LogLevel::Warning,
			          "proximity node 0x%08x has no action for trigger type 0x%08x", node.GetName(), type);
			return;
		}
		// The params stay null when the entry has none, and the script actions then fall back to
		// the node's trigger script.
		action = FindAction(name);
		Script::CStruct* found = nullptr;
		if (entry->GetStructure(kParams, &found))
			params = found;
	}
	else
		action = FindAction(node.m_proximObjectFlag ? kProximObjectAction : kRunScript);
	// A name that nobody registered ends the visit without a message.
	if (action == nullptr)
		return;
	// The action can run a script that destroys the node; the walk delays the delete until Run has
	// returned.
	const CWalk walk(*this);
	action->Run(mode, SProximVisit{this, &node, component, type, params});
}

// ---- Per frame

void CProximManager::UpdateProxims()
{
	if (!m_enabled)
		return;
	// A count of 2 makes the next two updates do nothing, and the third works again.
	if (m_skipCount > 0)
	{
		--m_skipCount;
		return;
	}
	const CWalk walk(*this);
	if (IsVolumeMode())
		UpdateVolumes();
	else
		RunQueuedProximCallbacks();
	// Runs after the visits, so a node switching on finds links that match this update's
	// positions.
	UpdatePending();
}

void CProximManager::RunQueuedProximCallbacks()
{
	if (IsVolumeMode())
		return;
	IObjectPhysics& physics = m_services.physics;
	// The trigger bodies follow their objects, then the overlaps the physics side saw are handled in its order.
	for (CProximTriggerComponent* trigger : CProximTriggerComponent::LiveTriggers())
	{
		if (trigger->GetObject() != nullptr)
			physics.MoveTriggerBody(trigger->GetObjectId(), trigger->GetObject()->GetPos());
	}
	std::vector<IObjectPhysics::SProximOverlap> overlaps;
	physics.TakeProximOverlaps(overlaps);
	for (const IObjectPhysics::SProximOverlap& overlap : overlaps)
	{
		CProximTriggerComponent* trigger = nullptr;
		// Looked up again for each overlap, because the script of an earlier one may have removed
		// a trigger.
		for (CProximTriggerComponent* live : CProximTriggerComponent::LiveTriggers())
		{
			if (live->GetObject() != nullptr && live->GetObjectId() == overlap.object)
			{
				trigger = live;
				break;
			}
		}
		CProximNode* node = FindProximNode(overlap.node);
		if (trigger == nullptr || node == nullptr || node->IsDestroyed())
			continue;
		uint32_t type = 0;
		if (overlap.begin)
		{
			// The link is made even when the trigger or node is inactive; only the enter visit
			// depends on that.
			if (!node->AcceptsTrigger(trigger, &type) || !trigger->AddLink(node))
				continue;
			if (trigger->IsActive() && node->IsActive())
				node->OnEnter(trigger, type);
			continue;
		}
		SProximLink* link = trigger->GetLink(node->GetName());
		// The lookup goes by name, so the link is also checked to belong to this very node.
		if (link == nullptr || link->node != node)
			continue;
		CProximTriggerComponent::RemoveLink(link);
		if (trigger->IsActive() && node->IsActive() && node->AcceptsTrigger(trigger, &type))
			node->OnExit(trigger, type);
	}
}

void CProximManager::UpdateVolumes()
{
	// A copy, because visits can run scripts that add or remove triggers. A trigger gone by its
	// turn is caught by IsLive before it is used.
	const std::vector<CProximTriggerComponent*> triggers = CProximTriggerComponent::LiveTriggers();
	for (CProximTriggerComponent* trigger : triggers)
	{
		if (!CProximTriggerComponent::IsLive(trigger) || trigger->GetObject() == nullptr)
			continue;
		const Mth::Vector position = trigger->GetObject()->GetPos();

		// Leaving: every linked node whose volumes no longer hold the position.
		std::vector<CProximNode*> left;
		// Only collects, since removing links here would change the list being walked.
		for (const SProximLink* link : trigger->GetLinks())
			if (!link->node->ChainContains(position))
				left.push_back(link->node);
		for (CProximNode* node : left)
		{
			if (!CProximTriggerComponent::IsLive(trigger))
				break;
			// Fetched again, because the exit script of an earlier node may have removed this
			// link.
			SProximLink* link = trigger->GetLink(node->GetName());
			if (link == nullptr || link->node != node)
				continue;
			// The link goes even when the node is inactive; then just the exit visit is left out.
			CProximTriggerComponent::RemoveLink(link);
			uint32_t type = 0;
			if (trigger->IsActive() && node->IsActive() && !node->IsDestroyed() && node->AcceptsTrigger(trigger, &type))
				node->OnExit(trigger, type);
		}

		// Entering: the members of the clusters around the position that hold it.
		std::vector<CProximNode*> entered;
		for (const std::unique_ptr<SProximCluster>& cluster : m_clusters)
		{
			// A cheap test that rules out a whole cluster before its members' volumes are tried.
			if (!cluster->bounds.Contains(position))
				continue;
			for (CProximNode* node : cluster->members)
				if (node->ChainContains(position) && node->AcceptsTrigger(trigger, nullptr) &&
				    !trigger->IsLinkedTo(node->GetName()))
					entered.push_back(node);
		}
		for (CProximNode* node : entered)
		{
			if (!CProximTriggerComponent::IsLive(trigger))
				break;
			uint32_t type = 0;
			// Checked again because an earlier enter script may have destroyed the node or changed
			// what it accepts.
			if (node->IsDestroyed() || !node->AcceptsTrigger(trigger, &type) || !trigger->AddLink(node))
				continue;
			if (trigger->IsActive() && node->IsActive())
				node->OnEnter(trigger, type);
		}
	}
}

void CProximManager::UpdatePending()
{
	int switchedOn = 0;
	// The index moves on only past names that stay, since a removal puts the last name into the
	// free slot: taking A out of A, B, C leaves C, B, and C is looked at next. Nodes switched off
	// do not count against the limit.
	for (size_t i = 0; i < m_pending.size() && switchedOn <= kMaxSwitchOnsPerUpdate;)
	{
		CProximNode* node = FindProximNode(m_pending[i]);
		if (node == nullptr)
		{
			// Its node went: the name would otherwise hold a place for good.
			m_pending[i] = m_pending.back();
			m_pending.pop_back();
			continue;
		}
		// A count of 2 drops to 1 and waits; the next update drops it to 0 and applies the state
		// in the same pass.
		if (node->m_deferCount != 0)
			--node->m_deferCount;
		if (node->m_deferCount != 0)
		{
			++i;
			continue;
		}
		// The name is taken off before SetActive, which can run scripts that change the pending
		// list.
		m_pending[i] = m_pending.back();
		m_pending.pop_back();
		const bool on = node->m_pendingActive;
		node->SetActive(on);
		if (on)
			++switchedOn;
	}
}

} // namespace Obj
