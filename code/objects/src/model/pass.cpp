/*
 * Keeps, for each pass, an ordered list of component groups that its processors run over, plus a
 * second list of groups set aside. A map from object identifier to list entry spans both lists,
 * and a cursor marks where new groups go in. The manager builds the passes from a description,
 * picks an object's passes through its composite description, and forwards registration,
 * suspension and identifier changes to them. A frame runs PreUpdate on the processors, then the
 * passes in order, then PostUpdate. The processor manager must be filled before the passes are
 * initialised, because processors are looked up by name at that moment.
 */
#include "objects/model/pass.h"

#include "core/log.h"
#include "objects/model/object.h"

namespace Obj
{

// ---- A pass

CPass::CPass(uint32_t name) : m_name(name), m_objects(67, kObjectBlock, "pass objects") { SharedListPool(); }

CPass::~CPass()
{
	m_objects.Clear();
	Core::CNodePool& pool = SharedListPool();
	for (SListLink* list : {&m_active, &m_parked})
	{
		// Each list is circular with the pass's own link as its end mark, so an empty list points
		// to itself. The entries come from the shared pool and have to be given back one by one.
		while (list->next != list)
		{
			auto* entry = static_cast<SEntry*>(list->next);
			Unlink(entry);
			pool.Destroy(entry);
		}
	}
}

// Processors run in the order they are added. An empty handle, or one beyond kMaxProcessors, is
// refused.
bool CPass::AddProcessor(const ProcessorHandle& processor)
{
	if (!processor || m_processors.size() >= kMaxProcessors)
		return false;
	m_processors.push_back(processor);
	return true;
}

// An entry in the other list counts as not found, so a caller asking for an active group never
// gets a parked one.
CPass::SEntry* CPass::FindEntry(const uint32_t* id, EListKind kind) const
{
	const SSlot* slot = m_objects.Find(*id);
	return slot != nullptr && slot->kind == kind ? slot->entry : nullptr;
}

bool CPass::IsActive(const uint32_t* id) const { return FindEntry(id, EListKind::Active) != nullptr; }

bool CPass::IsParked(const uint32_t* id) const { return FindEntry(id, EListKind::Parked) != nullptr; }

CPass::GroupHandle CPass::FindGroup(const uint32_t* id) const
{
	const SSlot* slot = m_objects.Find(*id);
	return slot != nullptr ? slot->entry->group : GroupHandle();
}

CPass::GroupHandle CPass::AddObject(const uint32_t* id, CObject* object)
{
	GroupHandle group = CComponentGroup::Create(object);
	if (!group || !InsertGroup(id, group))
		return {};
	return group;
}

// The new entry goes in just ahead of the cursor and becomes the cursor. With the cursor at the
// end of an empty list and priorities of 0, inserting A, B and C gives the order C, B, A. If a
// step after the removal fails, the identifier is left with no entry at all.
bool CPass::InsertGroup(const uint32_t* id, const GroupHandle& group)
{
	if (!group)
		return false;
	// An identifier has one entry per pass: an old one would otherwise stay in a list that nothing can reach.
	RemoveObject(id);
	SEntry* entry = SharedListPool().Make<SEntry>(group);
	if (entry == nullptr)
		return false;
	if (!m_objects.Insert(*id, SSlot{entry, EListKind::Active}))
	{
		SharedListPool().Destroy(entry);
		return false;
	}
	LinkBefore(entry, m_cursor);
	m_cursor = entry;
	// A non-zero priority moves the entry to its ranked place. SetGroupPriority first steps the
	// cursor off the entry, which puts it back on the link it marked just before the insertion.
	if (group->GetPriority() != 0)
		SetGroupPriority(id, group->GetPriority());
	return true;
}

CPass::GroupHandle CPass::RemoveEntry(const uint32_t* id, EListKind kind)
{
	SEntry* entry = FindEntry(id, kind);
	if (entry == nullptr)
		return {};
	// This copy keeps the group alive once its entry is destroyed, so that it can be handed back
	// to the caller.
	GroupHandle group = entry->group;
	// The cursor has to step on before the entry goes, or it would point at a destroyed link.
	if (m_cursor == entry)
		m_cursor = entry->next;
	m_objects.Erase(*id);
	Unlink(entry);
	SharedListPool().Destroy(entry);
	return group;
}

CPass::GroupHandle CPass::RemoveActive(const uint32_t* id) { return RemoveEntry(id, EListKind::Active); }

CPass::GroupHandle CPass::RemoveParked(const uint32_t* id) { return RemoveEntry(id, EListKind::Parked); }

void CPass::RemoveObject(const uint32_t* id)
{
	const SSlot* slot = m_objects.Find(*id);
	if (slot != nullptr)
		RemoveEntry(id, slot->kind);
}

// The active entry is destroyed and a new one is made at the front of the parked list. The group
// keeps its priority but not its position. If no new entry can be made, the group ends up in
// neither list.
void CPass::Suspend(const uint32_t* id)
{
	GroupHandle group = RemoveActive(id);
	if (!group)
		return;
	SEntry* entry = SharedListPool().Make<SEntry>(group);
	if (entry == nullptr)
		return;
	if (!m_objects.Insert(*id, SSlot{entry, EListKind::Parked}))
	{
		SharedListPool().Destroy(entry);
		return;
	}
	LinkBefore(entry, m_parked.next);
}

// The group comes back through InsertGroup, so it lands at the cursor or where its priority puts
// it, not where it stood before. A priority set while it was parked takes effect here.
void CPass::Resume(const uint32_t* id)
{
	GroupHandle group = RemoveParked(id);
	if (group)
		InsertGroup(id, group);
}

// An active group moves ahead of the first group of another object whose priority is not higher.
// Giving 3 to a group while the others stand at 5, 3, 0 yields 5, the moved 3, the old 3, 0. A
// parked group only stores the number.
bool CPass::SetGroupPriority(const uint32_t* id, int32_t priority)
{
	SSlot* slot = m_objects.Find(*id);
	if (slot == nullptr)
		return false;
	SEntry* entry = slot->entry;
	if (slot->kind == EListKind::Active)
	{
		// The entry may move away, and the cursor must not travel with it.
		if (m_cursor == entry)
			m_cursor = entry->next;
		const CObject* object = entry->group->GetObject();
		// Zero and negative priorities are searched from the cursor onwards, so such a group is
		// not placed ahead of those standing before the cursor. Positive ones are searched from
		// the head.
		SListLink* stop = priority <= 0 ? m_cursor : m_active.next;
		while (stop != &m_active)
		{
			const CComponentGroup* other = static_cast<SEntry*>(stop)->group.Get();
			if (stop != entry && other->GetObject() != object && other->GetPriority() <= priority)
				break;
			stop = stop->next;
		}
		// If the stop is the entry's own successor, the entry already stands in the right place.
		if (stop != entry && stop != entry->next)
		{
			Unlink(entry);
			LinkBefore(entry, stop);
		}
	}
	entry->group->SetPriority(priority);
	return true;
}

bool CPass::PlaceBefore(const uint32_t* first, const uint32_t* second)
{
	SEntry* moved = FindEntry(first, EListKind::Active);
	SEntry* target = FindEntry(second, EListKind::Active);
	if (moved == nullptr || target == nullptr)
		return false;
	if (moved != target && moved->next != target)
	{
		Unlink(moved);
		LinkBefore(moved, target);
	}
	// Taking over the target's priority keeps the new order in line with the descending priorities
	// that SetGroupPriority searches by.
	moved->group->SetPriority(target->group->GetPriority());
	// A cursor on the target moves to the front of the pair; otherwise the next insertion would
	// land between the two.
	if (m_cursor == target)
		m_cursor = moved;
	return true;
}

void CPass::ChangeObjectID(const uint32_t* oldID, const uint32_t* newID, CObject* object)
{
	if (*oldID == *newID)
		return;
	const SSlot* found = m_objects.Find(*oldID);
	if (found == nullptr)
		return;
	// Copied, because the pointer leads into the map and the next two calls change that map.
	const SSlot slot = *found;
	// A group already held under the new identifier is dropped in favour of the renamed one.
	RemoveObject(newID);
	m_objects.Erase(*oldID);
	if (!m_objects.Insert(*newID, slot))
	{
		// No node for the new key: the entry would be unreachable, so it leaves the pass.
		if (m_cursor == slot.entry)
			m_cursor = slot.entry->next;
		Unlink(slot.entry);
		SharedListPool().Destroy(slot.entry);
	}
	// Processors keep their controllers under the same identifiers, so they are told even if the
	// entry was lost above. They are not told when the pass does not know the old identifier.
	for (const ProcessorHandle& processor : m_processors)
		processor->ChangeObjectID(oldID, newID, object);
}

// Controllers live in the processors, apart from the pass's lists, so this neither needs nor makes
// an entry for the object.
void CPass::CreateControllers(const uint32_t* id, CObject* object)
{
	for (const ProcessorHandle& processor : m_processors)
		processor->AddObject(id, object);
}

void CPass::RemoveControllers(const uint32_t* id)
{
	for (const ProcessorHandle& processor : m_processors)
		processor->RemoveObject(id);
}

void CPass::AppendGroups(const SListLink& list, std::vector<GroupHandle>& out) const
{
	for (const SListLink* link = list.next; link != &list; link = link->next)
		out.push_back(static_cast<const SEntry*>(link)->group);
}

std::vector<CPass::GroupHandle> CPass::ActiveGroups() const
{
	std::vector<GroupHandle> groups;
	AppendGroups(m_active, groups);
	return groups;
}

std::vector<CPass::GroupHandle> CPass::ParkedGroups() const
{
	std::vector<GroupHandle> groups;
	AppendGroups(m_parked, groups);
	return groups;
}

CPass::GroupHandle CPass::CursorGroup() const
{
	return m_cursor != &m_active ? static_cast<const SEntry*>(m_cursor)->group : GroupHandle();
}

void CPass::Update(uint32_t frame)
{
	// A processor runs over the list as it stands when it starts; the handles keep every group of the snapshot
	// alive while scripts and components change the list.
	std::vector<GroupHandle> groups = std::move(m_snapshotRoom);
	for (const ProcessorHandle& processor : m_processors)
	{
		groups.clear();
		AppendGroups(m_active, groups);
		processor->Process(groups, frame);
	}
	// Clearing releases the group handles but keeps the vector's capacity, so the stored room does
	// not hold groups alive between frames.
	groups.clear();
	m_snapshotRoom = std::move(groups);
}

// ---- The manager

CPassMgr::CPassMgr(CProcessorMgr& processors, const CCompositeObjectDescMgr& descriptions)
    : m_processors(processors), m_descriptions(descriptions), m_names(7, 16, "pass names")
{
	// The shared list pool outlives every pass, the process-wide manager's included.
	SharedListPool();
}

bool CPassMgr::Init(const DescHandle& description)
{
	if (!description)
	{
		Core::Log(Core::LogChannel::Object, Core::LogLevel::Error,
		          "pass manager: no pass-group description; the passes stay as they were");
		return false;
	}
	m_description = description;
	// The name map holds plain pointers to the passes, so both are emptied together. The new
	// passes start without objects.
	m_names.Clear();
	m_passes.clear();
	for (const CPassDesc& passDesc : m_description->passes.Items())
	{
		auto pass = std::make_shared<CPass>(passDesc.name);
		m_names.Insert(passDesc.name, pass.get());
		for (const uint32_t& processorName : passDesc.processors.Items())
		{
			// The pass stores a handle, not the name: after a later CProcessorMgr::Init it goes on
			// with the processors found here until the passes are initialised again.
			CProcessorMgr::ProcessorHandle processor = m_processors.FindProcessor(&processorName);
			if (!processor)
			{
				Core::Log(Core::LogChannel::Object, Core::LogLevel::Error,
				          "pass %08X: the processor manager has no processor %08X; the pass runs without it",
				          passDesc.name, processorName);
				continue;
			}
			pass->AddProcessor(processor);
		}
		m_passes.push_back(std::move(pass));
	}
	return true;
}

CPass* CPassMgr::FindPass(const uint32_t* name) const
{
	CPass* const* found = m_names.Find(*name);
	return found != nullptr ? *found : nullptr;
}

void CPassMgr::Update()
{
	// The number is passed on so that a processor used by several passes can tell which calls
	// belong to the same frame, as CProcessorScriptUpdate does.
	++m_frame;
	// Copies of the handles: a script run by a pass may re-initialise the processor manager. They go into rooms
	// kept from the last update, so a steady frame allocates nothing.
	std::vector<CProcessorMgr::ProcessorHandle> processors = std::move(m_processorsRoom);
	processors.assign(m_processors.Processors().begin(), m_processors.Processors().end());
	for (const CProcessorMgr::ProcessorHandle& processor : processors)
		processor->PreUpdate();
	// Copies too: a pass stays alive while it runs even if a script rebuilds the passes.
	std::vector<std::shared_ptr<CPass>> passes = std::move(m_passesRoom);
	passes.assign(m_passes.begin(), m_passes.end());
	for (const std::shared_ptr<CPass>& pass : passes)
		pass->Update(m_frame);
	for (const CProcessorMgr::ProcessorHandle& processor : processors)
		processor->PostUpdate();
	processors.clear();
	passes.clear();
	m_processorsRoom = std::move(processors);
	m_passesRoom = std::move(passes);
}

// Without a description the object belongs to the default pass alone; a description with an empty
// pass list reaches no pass at all. Names that match no pass are skipped silently here. Undoing a
// registration needs the same description key, or other passes are visited.
template <typename F> void CPassMgr::ForEachObjectPass(uint32_t descriptionKey, F&& fn) const
{
	const CCompositeObjectDescMgr::Handle description = m_descriptions.Find(&descriptionKey);
	if (!description)
	{
		if (CPass* pass = FindPass(&kPassDefault))
			fn(*pass);
		return;
	}
	for (const CComponentGroupDesc& group : description->passes.Items())
	{
		if (CPass* pass = FindPass(&group.pass))
			fn(*pass);
	}
}

void CPassMgr::RegisterObject(const uint32_t* id, const uint32_t* descriptionKey, CObject* object)
{
	const CCompositeObjectDescMgr::Handle description = m_descriptions.Find(descriptionKey);
	if (description)
	{
		// This loop only reports; ForEachObjectPass skips the same names by itself.
		for (const CComponentGroupDesc& group : description->passes.Items())
		{
			if (FindPass(&group.pass) == nullptr)
				Core::Log(Core::LogChannel::Object, Core::LogLevel::Error,
				          "object %08X: its description %08X names the pass %08X, which does not exist", *id,
				          *descriptionKey, group.pass);
		}
	}
	ForEachObjectPass(*descriptionKey, [&](CPass& pass) { pass.AddObject(id, object); });
}

void CPassMgr::UnregisterObject(const uint32_t* id, const uint32_t* descriptionKey)
{
	ForEachObjectPass(*descriptionKey, [&](CPass& pass) { pass.RemoveObject(id); });
}

void CPassMgr::RemoveControllers(const uint32_t* id, const uint32_t* descriptionKey)
{
	ForEachObjectPass(*descriptionKey, [&](CPass& pass) { pass.RemoveControllers(id); });
}

void CPassMgr::AddControllers(const uint32_t* id, const uint32_t* descriptionKey, CObject* object)
{
	ForEachObjectPass(*descriptionKey, [&](CPass& pass) { pass.CreateControllers(id, object); });
}

void CPassMgr::ChangeObjectID(const uint32_t* oldID, const uint32_t* newID, const uint32_t* descriptionKey,
                              CObject* object)
{
	ForEachObjectPass(*descriptionKey, [&](CPass& pass) { pass.ChangeObjectID(oldID, newID, object); });
}

// The change is applied only in passes where the test holds, so passes that lack the object or
// already have it in the wanted state are left alone. The lookup uses the object's present
// identifier, which must be the one it is registered under.
void CPassMgr::ChangeObjectState(CObject* object, uint32_t descriptionKey, bool (CPass::*is)(const uint32_t*) const,
                                 void (CPass::*change)(const uint32_t*))
{
	if (object == nullptr)
		return;
	const uint32_t id = object->GetId();
	ForEachObjectPass(descriptionKey,
	                  [&](CPass& pass)
	                  {
		                  if ((pass.*is)(&id))
			                  (pass.*change)(&id);
	                  });
}

void CPassMgr::SuspendObject(CObject* object, uint32_t descriptionKey)
{
	ChangeObjectState(object, descriptionKey, &CPass::IsActive, &CPass::Suspend);
}

void CPassMgr::ResumeObject(CObject* object, uint32_t descriptionKey)
{
	ChangeObjectState(object, descriptionKey, &CPass::IsParked, &CPass::Resume);
}

} // namespace Obj
