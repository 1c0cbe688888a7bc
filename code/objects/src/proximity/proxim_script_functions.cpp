// The proximity script functions and the node interfaces that make proximity nodes and emitters from level nodes.
#include "objects/proximity/proxim_script_functions.h"

#include "core/log.h"
#include "core/log_once.h"
#include "gel/scripting/library/lib_helpers.h"
#include "gel/scripting/loading/function_registry.h"
#include "gel/scripting/values/struct.h"
#include "objects/nodes/node_parser.h"
#include "objects/proximity/proxim.h"

namespace Obj
{

using namespace Crc::literals;

namespace
{

constexpr uint32_t kProximNodeName = "proximnodename"_crc;
constexpr uint32_t kSkipCount = 0x9E1F4C6C;

bool NoManager(const char* function)
{
	Core::LogUnavailable(Core::LogChannel::Object, Core::Unavailable::NotStarted, "the proximity manager", function);
	return false;
}

// Inside: true while the script runs for a visitor that is entering.
bool Inside(Script::CStruct*, Script::CScript*)
{
	const CProximManager* manager = CProximManager::Instance();
	return manager != nullptr && manager->IsScriptInside();
}

// GetProximNodeName: "proximnodename" = the node whose action runs (0 when none).
bool GetProximNodeName(Script::CStruct*, Script::CScript* script)
{
	const CProximManager* manager = CProximManager::Instance();
	Script::Lib::CResults(script).AddChecksum(kProximNodeName, manager != nullptr ? manager->GetCurrentNode() : 0);
	return true;
}

// ProximCleanup: removes every proximity node. (Sound and stream components, which keep proximity state of their
// own, are not built in this version.)
bool ProximCleanup(Script::CStruct*, Script::CScript*)
{
	DestroyAllProximNodes();
	return true;
}

// ProximEnable [<integer 0x9E1F4C6C: updates to skip first>]
bool ProximEnable(Script::CStruct* params, Script::CScript*)
{
	CProximManager* manager = CProximManager::Instance();
	if (manager == nullptr)
		return NoManager("ProximEnable");
	manager->Enable(Script::Lib::ReadInteger(params, kSkipCount, 0));
	return true;
}

bool ProximDisable(Script::CStruct*, Script::CScript*)
{
	CProximManager* manager = CProximManager::Instance();
	if (manager == nullptr)
		return NoManager("ProximDisable");
	manager->Disable();
	return true;
}

constexpr Script::SFunctionRow kRows[] = {
    {"Inside", Inside},
    {"GetProximNodeName", GetProximNodeName},
    {"ProximCleanup", ProximCleanup},
    {"ProximEnable", ProximEnable},
    {"ProximDisable", ProximDisable},
};

} // namespace

std::span<const Script::SFunctionRow> ProximScriptFunctionRows() { return kRows; }

bool AddProximScriptFunctions() { return Script::AddScriptFunctions(kRows); }

void RegisterProximNodeInterfaces(NodeAr::CNodeArrayParser& parser, CProximManager& manager)
{
	manager.RegisterNodeInterfaces(parser);
}

// ---- Node interfaces

void CProximNodeInterface::Parse(Script::CStruct* node, const NodeAr::CNodeInfo& info, uint32_t)
{
	m_manager.CreateProximNode(info.name, info.createdAtStart, node);
	if (info.createdAtStart)
		Create(node, info);
}

bool CProximNodeInterface::Create(Script::CStruct*, const NodeAr::CNodeInfo& info)
{
	return m_manager.SetProximNodeActive(info.name, true);
}

bool CProximNodeInterface::Destroy(Script::CStruct*, uint32_t name, uint32_t)
{
	return m_manager.SetProximNodeActive(name, false);
}

void CEmitterObjectNodeInterface::Parse(Script::CStruct* node, const NodeAr::CNodeInfo& info, uint32_t)
{
	m_manager.CreateEmitterObject(info.name, info.createdAtStart, node);
	if (info.createdAtStart)
		Create(node, info);
}

bool CEmitterObjectNodeInterface::Create(Script::CStruct*, const NodeAr::CNodeInfo& info)
{
	return m_manager.SetEmitterActive(info.name, true);
}

bool CEmitterObjectNodeInterface::Destroy(Script::CStruct*, uint32_t name, uint32_t)
{
	return m_manager.SetEmitterActive(name, false);
}

void CProximManager::RegisterNodeInterfaces(NodeAr::CNodeArrayParser& parser)
{
	parser.RegisterInterface("ProximNode"_crc, &m_nodeInterface);
	parser.RegisterInterface("EmitterObject"_crc, &m_emitterInterface);
}

} // namespace Obj
