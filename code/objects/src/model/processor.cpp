/*
 * Runs the component groups that passes hand over, and keeps in each processor at most one
 * controller per object identifier. Controllers sit in pool nodes that are both linked in a list
 * and indexed by a map, so the two are changed together. The default processor updates each group,
 * while the script processor runs an object's own script at most once a frame. The manager creates
 * processors from a description, by built-in type or through makers added beforehand, and hands
 * out shared handles to them by name.
 */
#include "objects/model/processor.h"

#include <algorithm>

#include "core/log.h"
#include "core/mem_manager.h"
#include "gel/scripting/vm/script.h"
#include "objects/model/object.h"

namespace Obj
{

CObjController::CObjController(CObject* target) : object(target) {}

// ---- Controllers

CProcessor::~CProcessor()
{
	if (m_controllerMap)
		m_controllerMap->Clear();
	// Before Init there is no pool, but then the list is empty too and the loop does not touch it.
	// The nodes go back here because the pool member is destroyed only after this body.
	while (m_controllers.next != &m_controllers)
	{
		auto* node = static_cast<SControllerNode*>(m_controllers.next);
		Unlink(node);
		m_controllerNodes->Destroy(node);
	}
}

// The pool and the map are made together and only once; a second call keeps the existing
// controllers. Until then the controller methods find no map and do nothing.
void CProcessor::Init(const Script::CStruct*)
{
	if (m_controllerNodes)
		return;
	m_controllerNodes = std::make_unique<Core::CNodePool>(sizeof(SControllerNode), kControllerBlock,
	                                                      Core::CNodePool::kMaxNodes, "processor controllers");
	m_controllerMap = std::make_unique<CChecksumMap<SControllerNode*>>(67, kControllerBlock, "controller map");
}

CProcessor::ControllerHandle CProcessor::FindController(const uint32_t* id) const
{
	if (!m_controllerMap)
		return {};
	SControllerNode* const* node = m_controllerMap->Find(*id);
	return node != nullptr ? (*node)->controller : ControllerHandle();
}

CProcessor::ControllerHandle CProcessor::AddObject(const uint32_t* id, CObject* object)
{
	if (!m_controllerMap)
		return {};
	// An identifier that already has a controller gets that one back, and the object passed in is
	// not looked at.
	if (SControllerNode** found = m_controllerMap->Find(*id))
		return (*found)->controller;
	ControllerHandle controller;
	{
		Mem::ScopedContext context;
		auto* made = new (std::nothrow) CObjController(object);
		if (made == nullptr)
			return {};
		controller = ControllerHandle(made);
	}
	if (!controller)
		return {};
	SControllerNode* node = m_controllerNodes->Make<SControllerNode>(controller);
	if (node == nullptr)
		return {};
	// The node is linked only after the map has taken it, so a failure here needs no unlinking.
	// The controller itself goes when the last handle to it does.
	if (!m_controllerMap->Insert(*id, node))
	{
		m_controllerNodes->Destroy(node);
		return {};
	}
	LinkBefore(node, m_controllers.next);
	return controller;
}

void CProcessor::RemoveObject(const uint32_t* id)
{
	if (!m_controllerMap)
		return;
	SControllerNode** found = m_controllerMap->Find(*id);
	// A count of 1 means that the node's own handle is the last one. With 2, someone else still
	// holds the controller, so it stays, and a later AddObject with this identifier returns it.
	if (found == nullptr || (*found)->controller.GetRefCount() != 1)
		return;
	SControllerNode* node = *found;
	m_controllerMap->Erase(*id);
	Unlink(node);
	m_controllerNodes->Destroy(node);
}

void CProcessor::ChangeObjectID(const uint32_t* oldID, const uint32_t* newID, CObject*)
{
	if (!m_controllerMap || *oldID == *newID)
		return;
	SControllerNode** found = m_controllerMap->Find(*oldID);
	if (found == nullptr)
		return;
	if (m_controllerMap->Find(*newID) != nullptr)
	{
		Core::Log(Core::LogChannel::Object, Core::LogLevel::Error,
		          "processor %08X: object %08X takes the identifier %08X, which already has a controller; the "
		          "controller stays under %08X",
		          m_name, *oldID, *newID, *oldID);
		return;
	}
	// The node pointer is copied out before Erase, since found points into the map.
	SControllerNode* node = *found;
	m_controllerMap->Erase(*oldID);
	if (!m_controllerMap->Insert(*newID, node))
	{
		Unlink(node);
		m_controllerNodes->Destroy(node);
	}
}

// ---- Strategies

void CProcessorDefault::Process(std::span<const CComponentGroup::Handle> groups, uint32_t)
{
	for (const CComponentGroup::Handle& group : groups)
		group->Update();
}

void CProcessorScriptUpdate::Process(std::span<const CComponentGroup::Handle> groups, uint32_t frame)
{
	// A processor shared by two passes is called twice with the same frame number. The set
	// survives the second call, so an object already run in the first is skipped; a new number
	// empties it.
	if (frame != m_frame)
	{
		m_ranThisFrame.clear();
		m_frame = frame;
	}
	for (const CComponentGroup::Handle& group : groups)
	{
		CObject* object = group->GetObject();
		if (object == nullptr || object->IsDead())
			continue;
		Script::CScript* script = object->GetOwnScriptIfAny();
		if (script == nullptr)
			continue;
		if (const IGroupObject* state = group->GetGroupObject();
		    state != nullptr && (state->IsPaused() || state->ScriptRanThisFrame()))
			continue;
		// The object is marked only after the pause checks, so a paused group does not use up its
		// turn: another of its groups may still run the script this frame.
		if (!m_ranThisFrame.insert(object).second)
			continue;
		script->Update();
	}
}

// ---- The manager

void CProcessorMgr::AddProcessorType(uint32_t type, const ProcessorMaker& make)
{
	// Adding a type again replaces its maker. Processors already created are not affected.
	const auto added = std::ranges::find(m_addedTypes, type, &SAddedType::type);
	if (added != m_addedTypes.end())
		added->make = make;
	else
		m_addedTypes.push_back({type, make});
}

bool CProcessorMgr::Init(const DescHandle& description)
{
	if (!description)
	{
		Core::Log(Core::LogChannel::Object, Core::LogLevel::Error,
		          "processor manager: no processor-group description; the processors stay as they were");
		return false;
	}
	// The old processors lose only the manager's handles; a pass still holding one keeps it alive.
	m_description = description;
	m_names.Clear();
	m_processors.clear();
	for (const CProcessorDesc& processor : m_description->processors.Items())
		CreateProcessor(processor.name, processor.task);
	return true;
}

CProcessorMgr::ProcessorHandle CProcessorMgr::CreateProcessor(uint32_t name, const CProcessorTaskDesc& task)
{
	CProcessor* made = nullptr;
	switch (task.name)
	{
	case kProcessorDefault:
		made = new (std::nothrow) CProcessorDefault(name);
		break;
	case kProcessorScriptUpdate:
		made = new (std::nothrow) CProcessorScriptUpdate(name);
		break;
	case kProcessorCamDistancePriorityQueue:
		made = new (std::nothrow) CProcessorCamDistancePriorityQueue(name);
		break;
	// Added types are consulted only after the built-in ones, so a maker registered under a
	// built-in type is not reached.
	default:
	{
		const auto added = std::ranges::find(m_addedTypes, task.name, &SAddedType::type);
		if (added == m_addedTypes.end())
		{
			Core::Log(Core::LogChannel::Object, Core::LogLevel::Error,
			          "processor %08X: no processor of type %08X exists; the entry is skipped", name, task.name);
			return {};
		}
		made = added->make(name);
		break;
	}
	}
	ProcessorHandle processor(made);
	// A failed allocation or a maker that returns null ends here, before anything is listed.
	if (!processor)
		return {};
	m_processors.push_back(processor);
	m_names.Insert(name, processor);
	processor->Init(&task.params);
	return processor;
}

CProcessorMgr::ProcessorHandle CProcessorMgr::FindProcessor(const uint32_t* name) const
{
	const ProcessorHandle* found = m_names.Find(*name);
	return found != nullptr ? *found : ProcessorHandle();
}

} // namespace Obj
