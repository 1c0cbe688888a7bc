// Passes and the pass manager: the per-frame update schedule of composite objects.
//
// A pass-group description gives the ordered passes; each pass runs up to three processors over its active list
// of component groups, one group per object taking part. Update runs every processor's pre-update step, then the
// passes in order (each processor of a pass over the pass's list), then every post-update step.
//
// Where entries go: a new entry is linked directly in front of the cursor and becomes the cursor (the cursor starts
// at the list's end), so groups inserted one after another run newest first. SetGroupPriority moves an entry in
// front of the first entry of another object whose priority is not greater, searching from the list's start for a
// positive priority and from the cursor otherwise: positive priorities run before the inserted groups, negative
// ones after them. Suspended objects' entries wait in the parked list and keep their priority.
//
// Which passes an object belongs to is read, for every per-object operation, from the composite-object
// description named by its description key, or is the single pass "pass_default" when no description has the key.
//
// Robustness: each processor runs over a snapshot of the list (the groups held by handle), so scripts and
// components may create, remove and re-prioritise objects during a pass. Registering an identifier that already
// has an entry in a pass replaces that entry. Operations on an object without an entry, a pass that names no
// processor the manager has, and description entries naming no pass are skipped (the last two logged). More
// than 65,535 entries across all lists, or objects in one pass, are refused (logged).
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "objects/model/checksum_map.h"
#include "objects/model/component_group.h"
#include "objects/model/description.h"
#include "objects/model/processor.h"

namespace Obj
{

class CObject;

class CPass
{
public:
	using GroupHandle = CComponentGroup::Handle;
	using ProcessorHandle = CProcessorMgr::ProcessorHandle;
	static constexpr uint32_t kMaxProcessors = CPassDesc::kMaxProcessors;
	static constexpr uint32_t kObjectBlock = 1283;

	explicit CPass(uint32_t name);
	virtual ~CPass();
	CPass(const CPass&) = delete;
	CPass& operator=(const CPass&) = delete;

	uint32_t GetName() const { return m_name; }
	// False when the pass already runs kMaxProcessors processors or the handle is empty.
	bool AddProcessor(const ProcessorHandle& processor);
	std::span<const ProcessorHandle> Processors() const { return m_processors; }

	// Makes the object's group and inserts it; the pass keeps its own handle. Empty when refused.
	GroupHandle AddObject(const uint32_t* id, CObject* object);
	GroupHandle FindGroup(const uint32_t* id) const;
	// Links the group in front of the cursor (replacing an entry the identifier had) and applies its priority.
	bool InsertGroup(const uint32_t* id, const GroupHandle& group);
	// Take the entry out of the active (parked) list and hand its group to the caller; empty when there is none.
	GroupHandle RemoveActive(const uint32_t* id);
	GroupHandle RemoveParked(const uint32_t* id);
	void RemoveObject(const uint32_t* id);
	// Move an active entry to the front of the parked list, and a parked one back in front of the cursor.
	void Suspend(const uint32_t* id);
	void Resume(const uint32_t* id);
	// A parked entry keeps the priority for when it is resumed. False when the object has no entry.
	bool SetGroupPriority(const uint32_t* id, int32_t priority);
	// Puts the first object's entry directly in front of the second's, with the second's priority. False when
	// either is not in the active list.
	bool PlaceBefore(const uint32_t* first, const uint32_t* second);
	void ChangeObjectID(const uint32_t* oldID, const uint32_t* newID, CObject* object);
	void CreateControllers(const uint32_t* id, CObject* object);
	void RemoveControllers(const uint32_t* id);

	bool IsActive(const uint32_t* id) const;
	bool IsParked(const uint32_t* id) const;
	// The groups of the active list in update order, and the group at the cursor (empty at the list's end).
	std::vector<GroupHandle> ActiveGroups() const;
	std::vector<GroupHandle> ParkedGroups() const;
	GroupHandle CursorGroup() const;

	// Runs each processor of the pass over the active list; `frame` as for CProcessor::Process.
	void Update(uint32_t frame);

private:
	enum class EListKind : uint8_t
	{
		Active = 0,
		Parked = 1,
	};

	struct SEntry : SListLink
	{
		explicit SEntry(GroupHandle handle) : group(std::move(handle)) {}
		GroupHandle group;
	};
	static_assert(sizeof(SEntry) <= kSharedListNodeSize);

	struct SSlot
	{
		SEntry* entry;
		EListKind kind;
	};

	SEntry* FindEntry(const uint32_t* id, EListKind kind) const;
	GroupHandle RemoveEntry(const uint32_t* id, EListKind kind);
	void AppendGroups(const SListLink& list, std::vector<GroupHandle>& out) const;

	uint32_t m_name;
	std::vector<ProcessorHandle> m_processors;
	// The room of Update's snapshot, kept between updates so that a steady frame allocates nothing (an update
	// inside an update makes its own).
	std::vector<GroupHandle> m_snapshotRoom;
	SListLink m_active;
	SListLink m_parked;
	CChecksumMap<SSlot> m_objects;
	SListLink* m_cursor = &m_active;
};

class CPassMgr
{
public:
	using DescHandle = CPassGroupDescMgr::Handle;
	static constexpr uint32_t kMaxPasses = CPassGroupDesc::kMaxPasses;

	// The manager finds processors in `processors` and objects' descriptions in `descriptions`.
	CPassMgr(CProcessorMgr& processors, const CCompositeObjectDescMgr& descriptions);
	virtual ~CPassMgr() = default;
	CPassMgr(const CPassMgr&) = delete;
	CPassMgr& operator=(const CPassMgr&) = delete;

	// Rebuilds the passes from the description. False (nothing changed, logged) for an empty handle.
	bool Init(const DescHandle& description);
	CPass* FindPass(const uint32_t* name) const;
	std::span<const std::shared_ptr<CPass>> Passes() const { return m_passes; }
	void Update();

	void RegisterObject(const uint32_t* id, const uint32_t* descriptionKey, CObject* object);
	void UnregisterObject(const uint32_t* id, const uint32_t* descriptionKey);
	void RemoveControllers(const uint32_t* id, const uint32_t* descriptionKey);
	void AddControllers(const uint32_t* id, const uint32_t* descriptionKey, CObject* object);
	void ChangeObjectID(const uint32_t* oldID, const uint32_t* newID, const uint32_t* descriptionKey, CObject* object);
	// By the object's identifier and description key.
	void SuspendObject(CObject* object, uint32_t descriptionKey);
	void ResumeObject(CObject* object, uint32_t descriptionKey);

	const DescHandle& GetDescription() const { return m_description; }
	// The number of updates so far.
	uint32_t GetFrame() const { return m_frame; }

private:
	// Calls fn(pass) for each pass the description key places objects in (null passes skipped).
	template <typename F> void ForEachObjectPass(uint32_t descriptionKey, F&& fn) const;
	// SuspendObject's and ResumeObject's walk: `change` in each pass of the description where `is` holds for the
	// object (nothing for no object).
	void ChangeObjectState(CObject* object, uint32_t descriptionKey, bool (CPass::*is)(const uint32_t*) const,
	                       void (CPass::*change)(const uint32_t*));

	CProcessorMgr& m_processors;
	const CCompositeObjectDescMgr& m_descriptions;
	std::vector<std::shared_ptr<CPass>> m_passes;
	CChecksumMap<CPass*> m_names;
	DescHandle m_description;
	uint32_t m_frame = 0;
	// The room of Update's copies, kept between updates as the pass's snapshot room is.
	std::vector<CProcessorMgr::ProcessorHandle> m_processorsRoom;
	std::vector<std::shared_ptr<CPass>> m_passesRoom;
};

} // namespace Obj
