// The proximity actions: "RunScript" runs a script on the visitor, "ProximObject" makes an object per visitor,
// "ApplyLightGroup" pushes the light group "LightGroup" of its params on the visitor's model lights and pops it.
#include "core/log.h"
#include "gel/scripting/loading/symbol_table.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"
#include "gel/scripting/vm/script.h"
#include "objects/composite/composite_object_manager.h"
#include "objects/model/base_manager.h"
#include "objects/model/tracker.h"
#include "objects/proximity/proxim.h"
#include "objects/proximity/proxim_trigger.h"

namespace Obj
{

using namespace Crc::literals;

namespace
{

constexpr uint32_t kProximScript = "ProximScript"_crc;
constexpr uint32_t kProximTriggerId = "ProximTriggerId"_crc;
constexpr uint32_t kTriggerId = "TriggerId"_crc;
constexpr uint32_t kInside = "inside"_crc;
constexpr uint32_t kCreated = "created"_crc;
constexpr uint32_t kDestroyed = "destroyed"_crc;
constexpr uint32_t kProximNode = "ProximNode"_crc;
constexpr uint32_t kName = "name"_crc;
constexpr uint32_t kPos = "pos"_crc;
constexpr uint32_t kLightGroup = "LightGroup"_crc;

uint32_t VisitorId(const SProximVisit& visit)
{
	return visit.component != nullptr ? visit.component->GetObjectId() : 0;
}

CCompositeObject* VisitorObject(const SProximVisit& visit)
{
	return visit.component != nullptr ? dynamic_cast<CCompositeObject*>(visit.component->GetObject()) : nullptr;
}

// The composite-object manager of the visitor's object, where its proximity objects are made and found.
CCompositeObjectManager* VisitorObjects(const SProximVisit& visit)
{
	const CCompositeObject* visitor = VisitorObject(visit);
	return visitor != nullptr ? visitor->GetComponentManager() : nullptr;
}

uint32_t ScriptOf(const SProximVisit& visit)
{
	uint32_t script = 0;
	if (visit.params != nullptr && visit.params->GetChecksum(kProximScript, &script))
		return script;
	return visit.node->GetTriggerScript();
}

// {ProximTriggerId, TriggerId} and the flags.
void FillScriptParams(Script::CStruct& params, const SProximVisit& visit, std::initializer_list<uint32_t> flags)
{
	params.AddChecksum(kProximTriggerId, VisitorId(visit));
	params.AddChecksum(kTriggerId, visit.type);
	for (const uint32_t flag : flags)
		params.AddChecksum(0, flag);
}

// Runs on `object`, or as a global script without one, while the manager tells scripts the node and the side.
void RunProximScript(uint32_t script, const Script::CStruct& params, CObject* object, const SProximVisit& visit,
                     bool inside)
{
	if (script == 0)
		return;
	const CProximManager::CRunScope scope(*visit.manager, visit.node->GetName(), inside);
	if (object != nullptr)
		object->RunScript(script, visit.node->GetName(), &params);
	else
		Script::RunScript(script, &params);
}

} // namespace

void CProximAction::Run(EProximMode mode, const SProximVisit& visit)
{
	if ((m_modeMask & (1u << static_cast<uint32_t>(mode))) == 0)
		return;
	switch (mode)
	{
	case EProximMode::Enter:
	case EProximMode::EnterCreated:
		Enter(visit, mode == EProximMode::EnterCreated);
		break;
	case EProximMode::Exit:
	case EProximMode::ExitCreated:
	case EProximMode::ExitDestroyed:
		Exit(visit, mode);
		break;
	}
}

void CRunScriptProximAction::Enter(const SProximVisit& visit, bool created)
{
	Script::CStruct params;
	if (created)
		FillScriptParams(params, visit, {kInside, kCreated});
	else
		FillScriptParams(params, visit, {kInside});
	CObject* object = visit.component != nullptr ? visit.component->GetObject() : nullptr;
	RunProximScript(ScriptOf(visit), params, object, visit, true);
}

void CRunScriptProximAction::Exit(const SProximVisit& visit, EProximMode mode)
{
	Script::CStruct params;
	if (mode == EProximMode::ExitCreated)
		FillScriptParams(params, visit, {kCreated});
	else if (mode == EProximMode::ExitDestroyed)
		FillScriptParams(params, visit, {kDestroyed});
	else
		FillScriptParams(params, visit, {});
	CObject* object = visit.component != nullptr ? visit.component->GetObject() : nullptr;
	RunProximScript(ScriptOf(visit), params, object, visit, false);
}

void CProximObjectProximAction::Enter(const SProximVisit& visit, bool created)
{
	CCompositeObjectManager* objects = VisitorObjects(visit);
	if (objects == nullptr)
	{
		Core::Log(Core::LogChannel::Object, Core::LogLevel::Error,
		          "proximity node 0x%08x: no composite-object manager to make its object", visit.node->GetName());
		return;
	}
	// Unsigned sum: the object of this visitor at this node.
	const uint32_t id = VisitorId(visit) + visit.node->GetObjectName();
	Script::CStruct params;
	params.AddChecksum(kName, id);
	params.AddVector(kPos, visit.node->GetPos());
	params.AddChecksum(kProximNode, visit.node->GetName());
	CCompositeObject* object = objects->CreateCompositeObject(Script::GetArray(kProximObjectComponents), &params, true);
	if (object == nullptr)
		return;
	Script::CStruct scriptParams;
	if (created)
		FillScriptParams(scriptParams, visit, {kInside, kCreated});
	else
		FillScriptParams(scriptParams, visit, {kInside});
	RunProximScript(ScriptOf(visit), scriptParams, object, visit, true);
}

void CProximObjectProximAction::Exit(const SProximVisit& visit, EProximMode)
{
	CCompositeObjectManager* objects = VisitorObjects(visit);
	if (objects == nullptr)
		return;
	if (CObject* object = objects->GetObjectByID(VisitorId(visit) + visit.node->GetObjectName()))
		object->Kill();
}

void CApplyLightGroupProximAction::Enter(const SProximVisit& visit, bool)
{
	uint32_t group = 0;
	if (visit.params == nullptr || !visit.params->GetChecksum(kLightGroup, &group))
	{
		Core::Log(Core::LogChannel::Object, Core::LogLevel::Error,
		          "proximity node 0x%08x: ApplyLightGroup names no LightGroup", visit.node->GetName());
		return;
	}
	CCompositeObject* visitor = VisitorObject(visit);
	if (visitor != nullptr && visit.manager->Services().lights.PushLightGroup(*visitor, group))
		m_pushed.insert({visit.node->GetName(), VisitorId(visit)});
}

// Pops only a group this node pushed on this visitor: a node without "LightGroup" or a visitor without model lights
// pushed nothing, and the exit that a node switching on tells every visitor outside it follows no entry. Popping then
// would take off a group that a script or another node put on.
void CApplyLightGroupProximAction::Exit(const SProximVisit& visit, EProximMode)
{
	const auto pushed = m_pushed.find({visit.node->GetName(), VisitorId(visit)});
	if (pushed == m_pushed.end())
		return;
	m_pushed.erase(pushed);
	if (CCompositeObject* visitor = VisitorObject(visit))
		visit.manager->Services().lights.PopLightGroup(*visitor);
}

} // namespace Obj
