// Proximity nodes and emitters: level regions that react when an object carrying a proximity-trigger component
// (proxim_trigger.h) enters or leaves them.
//
// A level node of class "ProximNode" becomes a proximity node: its volume is built from the collision shapes of
// the scene sector of the node's name (boxes, spheres and capsules, handed over by the scene side through
// IProximSectors), and its action (a script, a per-visitor object or a light group) runs as visitors enter and
// leave. A node of class "EmitterObject" becomes an emitter: the same kind of volume, used by sound sources as the
// point to be heard from. A node or emitter whose sector does not exist is not created.
//
// Two modes, chosen by the global integer kVolumeModeGlobal: not 0 is volume mode, where UpdateProxims tests each
// trigger's position against the volumes itself; 0 is phantom mode, where the physics service reports the overlaps
// of the triggers' bodies with the nodes' phantoms (object_services.h), none while physics is a null object.
//
// Volume mode groups volumes into clusters of at most 100 units of x-z diagonal, so a trigger only tests the
// members of the clusters whose bounds contain it. A new node waits two updates before it takes the state asked
// at creation; at most kMaxPendingNames nodes can wait (a node past that is refused, logged), and at most 51 are
// switched on per update. A node lists at most kMaxNodeTriggerTypes trigger types (further ones are dropped,
// logged).
//
// Actions run scripts that may create, kill and destroy anything, proximity nodes included: a node destroyed while
// the manager walks its nodes is taken out of every list at once and freed only when the walk ends.
//
// The program's manager is the entry's (made when it binds the proximity script functions to it, initialised once the
// guitar module has started and deleted with the entry); the object system is handed it and proximity components
// reach it through their composite-object manager (object_managers.h); the node interfaces and the node-array assets
// are handed it. Tests construct their own. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/crc.h"
#include "core/math.h"
#include "core/task.h"
#include "gel/scripting/values/script_fwd.h"
#include "objects/composite/null_services.h"
#include "objects/nodes/node_parser.h"

namespace Obj
{

class CProximTriggerComponent;
class CProximManager;
class CProximNode;
struct SProximLink;

// The global integer that selects the proximity mode (not 0: volume mode).
inline constexpr uint32_t kVolumeModeGlobal = 0x31F67113;
// The global integer array of component structures that "ProximObject" objects are made of.
inline constexpr uint32_t kProximObjectComponents = 0xF44DA720;

inline constexpr int kMaxPendingNames = 800;
// Creating a node while this many wait runs one update first.
inline constexpr int kPendingFlushThreshold = 700;
inline constexpr int kMaxNodeTriggerTypes = 9;
inline constexpr int kNodeDeferUpdates = 2;
// Pending nodes switched on per update: the walk stops once more than this many have been.
inline constexpr int kMaxSwitchOnsPerUpdate = 50;
// The largest squared x-z diagonal of a cluster's bounds (100 units).
inline constexpr float kMaxClusterDiagonalSqr = 10000.0f;

// ---- What the scene side hands over: the collision shapes of a sector, in world space.

enum class EProximShape : uint8_t
{
	Box,     // `transform` places a box of `halfExtents` about its origin
	Sphere,  // centred on `transform`'s position, of `radius`
	Capsule, // the segment `a`-`b` (placed by `transform`) swept by `radius`
};

struct SProximShape
{
	EProximShape kind = EProximShape::Box;
	Mth::Matrix transform; // rows: three axes, then the position (identity by default)
	Mth::Vector halfExtents{0.0f, 0.0f, 0.0f, 0.0f};
	Mth::Vector a{0.0f, 0.0f, 0.0f, 1.0f};
	Mth::Vector b{0.0f, 0.0f, 0.0f, 1.0f};
	float radius = 0.0f;
};

// The scene sectors' collision, installed by the scene side. Until one is installed no sector exists.
class IProximSectors
{
public:
	virtual ~IProximSectors() = default;
	// The shapes of the sector `name`; false when no sector has that name.
	virtual bool GetSectorShapes(uint32_t name, std::vector<SProximShape>* out) = 0;
};

// ---- Volumes

enum class EVolumeKind : uint8_t
{
	Box = 0,
	Sphere = 1,
	Cylinder = 2,
};

struct SBounds
{
	Mth::Vector min{0.0f, 0.0f, 0.0f, 0.0f};
	Mth::Vector max{0.0f, 0.0f, 0.0f, 0.0f};

	// Strictly inside on x, y and z.
	bool Contains(const Mth::Vector& point) const;
	void Enclose(const Mth::Vector& point);
	void Enclose(const SBounds& other);
	float DiagonalXZSqr() const;
};

// One volume record. Box: `origin` is a corner, `axes` unit axes, `lengths` the edge lengths. Sphere: `origin` the
// centre. Cylinder: `origin` the base point, axes[0] the unit axis, lengths[0] its length.
struct SProximVolume
{
	EVolumeKind kind = EVolumeKind::Box;
	SBounds bounds;
	Mth::Vector origin{0.0f, 0.0f, 0.0f, 1.0f};
	Mth::Vector axes[3] = {};
	float lengths[3] = {};
	float radius = 0.0f;

	bool Contains(const Mth::Vector& point) const;
	Mth::Vector ClosestPoint(const Mth::Vector& point) const;
};

// Builds the volume record of a shape.
SProximVolume MakeProximVolume(const SProximShape& shape);

struct SProximCluster
{
	SBounds bounds;
	float diagonal = 0.0f; // squared x-z diagonal of the bounds
	std::vector<CProximNode*> members;
};

// ---- Nodes

class CProximNode
{
public:
	enum class ELife : uint8_t
	{
		Steady = 0,
		Activating = 1,
		Deactivating = 2,
	};

	CProximNode(uint32_t name, bool startActive);
	virtual ~CProximNode();
	CProximNode(const CProximNode&) = delete;
	CProximNode& operator=(const CProximNode&) = delete;

	// Switches the node on or off, telling every visitor (see the implementation); while the node waits for its
	// first updates, only records the state to take.
	void SetActive(bool on);
	void OnEnter(CProximTriggerComponent* component, uint32_t type);
	void OnExit(CProximTriggerComponent* component, uint32_t type);
	// True, with the type, at the first of the node's trigger types that the component carries.
	bool AcceptsTrigger(const CProximTriggerComponent* component, uint32_t* type) const;
	// The nearest point of the node's volumes to `position`. A node without volumes in phantom mode answers the point
	// of its phantom nearest to the trigger body of object `objectId` (from the physics service); the node's position
	// when there is none.
	Mth::Vector GetClosestPoint(uint32_t objectId, const Mth::Vector& position) const;
	// Any volume of the node contains the point.
	bool ChainContains(const Mth::Vector& point) const;

	// Reads the node's position, orientation, script, object name and trigger types.
	void ReadNode(const Script::CStruct* node);
	void SetVolumes(std::vector<SProximVolume> volumes);

	uint32_t GetName() const { return m_name; }
	const Mth::Vector& GetPos() const { return m_pos; }
	const Mth::Matrix& GetOrientation() const { return m_orientation; }
	bool IsActive() const { return m_active; }
	int GetDeferCount() const { return m_deferCount; }
	bool GetPendingActive() const { return m_pendingActive; }
	ELife GetLifeState() const { return m_lifeState; }
	uint32_t GetTriggerScript() const { return m_triggerScript; }
	uint32_t GetObjectName() const { return m_objectName; }
	std::span<const uint32_t> GetTriggerTypes() const { return {m_triggerTypes, m_triggerTypeCount}; }
	const std::vector<SProximVolume>& GetVolumes() const { return m_volumes; }
	const SBounds& GetChainBounds() const { return m_chainBounds; }
	const std::vector<SProximLink*>& GetLinks() const { return m_links; }
	bool IsDestroyed() const { return m_destroyed; }
	// The node's level structure; its "ProximActions" choose the action.
	const Script::CStruct* GetActions() const { return m_actions.get(); }

private:
	friend class CProximManager;
	friend class CProximTriggerComponent;

	CProximManager* m_manager = nullptr; // the manager that made the node
	uint32_t m_name;
	Mth::Vector m_pos{0.0f, 0.0f, 0.0f, 1.0f};
	Mth::Matrix m_orientation; // the node's rotation, transposed
	bool m_active = false;
	int m_deferCount = kNodeDeferUpdates;
	bool m_pendingActive;
	uint32_t m_objectName = 0;
	uint32_t m_triggerTypes[kMaxNodeTriggerTypes] = {};
	uint32_t m_triggerTypeCount = 0;
	ELife m_lifeState = ELife::Steady;
	uint32_t m_triggerScript = 0;
	std::vector<SProximLink*> m_links;
	std::vector<SProximVolume> m_volumes;
	SBounds m_chainBounds;
	SProximCluster* m_cluster = nullptr;
	// "ProximActions" and the flag "ProximObject" of the node, copied (the node array may unload first).
	std::unique_ptr<Script::CStruct> m_actions;
	bool m_proximObjectFlag = false;
	bool m_destroyed = false;
};

// An emitter: a volume sound sources are heard from. It uses the name, position, active state and volume.
class CEmitterObject final : public CProximNode
{
public:
	using CProximNode::CProximNode;
};

// ---- Actions

// An action runs one operation per mode: 0 enter, 1 exit, 2 enter while switching on, 3 exit while switching on, 4
// exit while switching off. Bit (mode) of the mask enables the mode.
enum class EProximMode : uint8_t
{
	Enter = 0,
	Exit = 1,
	EnterCreated = 2,
	ExitCreated = 3,
	ExitDestroyed = 4,
};

struct SProximVisit
{
	CProximManager* manager;
	CProximNode* node;
	CProximTriggerComponent* component;
	uint32_t type;
	const Script::CStruct* params; // the action's "params", or null
};

class CProximAction
{
public:
	explicit CProximAction(uint32_t modeMask = 31) : m_modeMask(modeMask) {}
	virtual ~CProximAction() = default;
	void Run(EProximMode mode, const SProximVisit& visit);
	uint32_t GetModeMask() const { return m_modeMask; }

protected:
	virtual void Enter(const SProximVisit& visit, bool created) = 0;
	virtual void Exit(const SProximVisit& visit, EProximMode mode) = 0;

private:
	uint32_t m_modeMask;
};

// Runs the params' "ProximScript", else the node's "TriggerScript", on the visitor.
class CRunScriptProximAction final : public CProximAction
{
protected:
	void Enter(const SProximVisit& visit, bool created) override;
	void Exit(const SProximVisit& visit, EProximMode mode) override;
};

// Makes an object per visitor on entry, kills it on exit.
class CProximObjectProximAction final : public CProximAction
{
protected:
	void Enter(const SProximVisit& visit, bool created) override;
	void Exit(const SProximVisit& visit, EProximMode mode) override;
};

// Pushes the params' "LightGroup" on the visitor's model lights (the manager's IModelLights) and pops it again when
// the visitor leaves; a node without "LightGroup" is refused (logged) and pushes nothing.
class CApplyLightGroupProximAction final : public CProximAction
{
protected:
	void Enter(const SProximVisit& visit, bool created) override;
	void Exit(const SProximVisit& visit, EProximMode mode) override;

private:
	// {node, visitor} of every push not yet popped (a visitor destroyed inside a node leaves its record, which the
	// next visit of an object of that identifier takes over).
	std::set<std::pair<uint32_t, uint32_t>> m_pushed;
};

// ---- The node interface of the classes "ProximNode" and "EmitterObject" (node_parser.h), one for each: a level
// node makes its record of that kind in the manager with its start state and is switched on and off with the node.

class CProximRecordInterface final : public NodeAr::CNodeInterface
{
public:
	enum class EKind
	{
		ProximNode,
		Emitter,
	};

	CProximRecordInterface(CProximManager& manager, EKind kind) : m_manager(manager), m_kind(kind) {}
	void Parse(Script::CStruct* node, const NodeAr::CNodeInfo& info, uint32_t zone) override;
	bool Create(Script::CStruct* node, const NodeAr::CNodeInfo& info) override;
	bool Destroy(Script::CStruct* node, uint32_t name, uint32_t argument) override;

private:
	bool SetActive(uint32_t name, bool active);

	CProximManager& m_manager;
	EKind m_kind;
};

// ---- The manager

class CProximManager
{
public:
	// Runs UpdateProxims once per frame on task stack 1, after the objects' update.
	static constexpr int kUpdateTaskPriority = -1000;

	// Phantom-mode volumes and the visitors' model lights come from `services`.
	explicit CProximManager(const SObjectServices& services = NullObjectServices());
	~CProximManager();
	CProximManager(const CProximManager&) = delete;
	CProximManager& operator=(const CProximManager&) = delete;

	// Empties the nodes, clusters and pending names, enables the manager and registers the three actions.
	void Init();
	// Removes every node and emitter.
	void Clear();

	// Registers the manager's "ProximNode" and "EmitterObject" node interfaces with `parser`; the manager must
	// outlive the parser's use of them.
	void RegisterNodeInterfaces(NodeAr::CNodeArrayParser& parser);

	void SetSectors(IProximSectors* sectors) { m_sectors = sectors; }
	IProximSectors* GetSectors() const { return m_sectors; }
	const SObjectServices& Services() const { return m_services; }
	// Volume mode, from the global integer kVolumeModeGlobal.
	static bool IsVolumeMode();
	// Phantom mode: moves every trigger's body to its object, then handles the overlaps the physics service reports:
	// a begin links the trigger and the node (and runs OnEnter when both are on), an end unlinks them (and runs
	// OnExit). Nothing in volume mode. UpdateProxims runs it.
	void RunQueuedProximCallbacks();

	// ---- Nodes
	CProximNode* CreateProximNode(uint32_t name, bool startActive, const Script::CStruct* node);
	CProximNode* FindProximNode(uint32_t name) const;
	bool SetProximNodeActive(uint32_t name, bool on);
	bool DestroyProximNode(uint32_t name);
	void DestroyAllProximNodes();
	// Every node whose level node is not among `nodes` (null: none is).
	void DestroyOrphanProximNodes(NodeAr::CNodeArrayManager* nodes);
	// The nodes, newest first.
	const std::vector<CProximNode*>& Nodes() const { return m_nodes; }
	const std::vector<std::unique_ptr<SProximCluster>>& Clusters() const { return m_clusters; }
	std::span<const uint32_t> PendingNames() const { return m_pending; }

	// ---- Emitters
	CEmitterObject* CreateEmitterObject(uint32_t name, bool enabled, const Script::CStruct* node);
	CEmitterObject* FindEmitterObject(uint32_t name) const;
	bool SetEmitterActive(uint32_t name, bool on);
	bool DestroyEmitterObject(uint32_t name);
	bool IsEmitterObject(const CProximNode* record) const;
	void DestroyAllEmitters();
	// Every emitter whose node is not among `nodes` (null: none is), or (when `nodeArray` is not 0) whose node belongs
	// to that node array.
	void DestroyOrphanEmitters(NodeAr::CNodeArrayManager* nodes, uint32_t nodeArray = 0);

	// ---- Per frame
	void UpdateProxims();
	Tsk::Task<CProximManager>& GetUpdateTask() { return m_updateTask; }

	// ---- Switches and what running actions see
	bool IsEnabled() const { return m_enabled; }
	void Enable(int skipCount)
	{
		m_enabled = true;
		m_skipCount = skipCount;
	}
	void Disable() { m_enabled = false; }

	// The trigger object of proximity components (proximity_component.h): one for the program, a weak reference
	// (cleared when the object dies) with the height of the object's vertical capsule.
	struct SProximityTrigger
	{
		CObjectPtr object;
		float capsuleHeight = 0.0f;
	};
	SProximityTrigger& ProximityTrigger() { return m_proximityTrigger; }
	int GetSkipCount() const { return m_skipCount; }
	bool IsScriptInside() const { return m_scriptInside; }
	uint32_t GetCurrentNode() const { return m_currentNode; }
	bool IsRunning() const { return m_running; }

	// ---- Script functions (proxim_script_functions.h), bound to the manager
	// Inside: true while the script runs for a visitor that is entering.
	bool Inside(Script::CStruct* params, Script::CScript* script);
	// GetProximNodeName: "proximnodename" = the node whose action runs (0 when none).
	bool GetProximNodeName(Script::CStruct* params, Script::CScript* script);
	// ProximCleanup: removes every proximity node. (Sound and stream components keep only the names of their nodes
	// and emitters and look them up each frame, so they hold nothing the cleanup must clear.)
	bool ProximCleanup(Script::CStruct* params, Script::CScript* script);
	// ProximEnable [<integer 0x9E1F4C6C: updates to skip first>]
	bool ProximEnable(Script::CStruct* params, Script::CScript* script);
	bool ProximDisable(Script::CStruct* params, Script::CScript* script);

	// The action registered under the name, or null.
	CProximAction* FindAction(uint32_t name) const;
	void RegisterAction(uint32_t name, std::unique_ptr<CProximAction> action);
	// Runs the node's action of the mode for the visit, keeping the manager's running state meanwhile.
	void Dispatch(CProximNode& node, CProximTriggerComponent* component, uint32_t type, EProximMode mode);

	// Holds the state the scripts of an action read while it runs.
	class CRunScope
	{
	public:
		CRunScope(CProximManager& manager, uint32_t node, bool inside);
		~CRunScope();
		CRunScope(const CRunScope&) = delete;
		CRunScope& operator=(const CRunScope&) = delete;

	private:
		CProximManager& m_manager;
		bool m_inside;
		uint32_t m_node;
		bool m_running;
	};

	// Keeps destroyed nodes until the outermost walk ends.
	class CWalk
	{
	public:
		explicit CWalk(CProximManager& manager) : m_manager(manager) { ++m_manager.m_walkDepth; }
		~CWalk();
		CWalk(const CWalk&) = delete;
		CWalk& operator=(const CWalk&) = delete;

	private:
		CProximManager& m_manager;
	};

private:
	bool BuildVolumes(uint32_t name, std::vector<SProximVolume>* out);
	// The volumes of a new record `name` of `kind` ("proximity node", "emitter"); false when it has none, or
	// (logged) when `taken`: a record of that name exists already.
	bool NewRecordVolumes(const char* kind, uint32_t name, bool taken, std::vector<SProximVolume>* out);
	void JoinCluster(CProximNode& node);
	void LeaveCluster(CProximNode& node);
	// Switches the node off, unlinks it, takes it out of every list and frees it (later while a walk runs).
	void Retire(CProximNode* node);
	void RemovePendingName(uint32_t name);
	void UpdateVolumes();
	void UpdatePending();

	Tsk::Task<CProximManager> m_updateTask;
	SObjectServices m_services;
	IProximSectors* m_sectors = nullptr;
	std::vector<CProximNode*> m_nodes; // newest first
	std::unordered_map<uint32_t, CProximNode*> m_nodeHash;
	std::unordered_map<uint32_t, CEmitterObject*> m_emitters;
	std::vector<std::unique_ptr<SProximCluster>> m_clusters; // newest first
	std::vector<uint32_t> m_pending;
	std::vector<CProximNode*> m_retired;
	std::unordered_map<uint32_t, std::unique_ptr<CProximAction>> m_actions;
	int m_walkDepth = 0;
	int m_skipCount = 0;
	bool m_enabled = false;
	SProximityTrigger m_proximityTrigger;
	bool m_scriptInside = false;
	uint32_t m_currentNode = 0;
	bool m_running = false;
	bool m_notedNoSectors = false;
	CProximRecordInterface m_nodeInterface{*this, CProximRecordInterface::EKind::ProximNode};
	CProximRecordInterface m_emitterInterface{*this, CProximRecordInterface::EKind::Emitter};
};

} // namespace Obj
