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

// GetProximNodeName returns its result under the first key; ProximEnable reads its count from the
// second.
constexpr uint32_t kProximNodeName = "proximnodename"_crc;
constexpr uint32_t kSkipCount = 0x9E1F4C6C;

// Each row ties a script name to a manager method. The table is handed out as a span, whose length
// ends it, so it has no closing row.
constexpr Script::SFunctionRow kProximRows[] = {
    {"Inside", Script::Member<&CProximManager::Inside>()},
    {"GetProximNodeName", Script::Member<&CProximManager::GetProximNodeName>()},
    {"ProximCleanup", Script::Member<&CProximManager::ProximCleanup>()},
    {"ProximEnable", Script::Member<&CProximManager::ProximEnable>()},
    {"ProximDisable", Script::Member<&CProximManager::ProximDisable>()},
};

} // namespace

bool CProximManager::Inside(Script::CStruct*, Script::CScript*) { return IsScriptInside(); }

// Puts the current node's name into the calling script's results and returns true whatever that
// name is.
bool CProximManager::GetProximNodeName(Script::CStruct*, Script::CScript* script)
{
	Script::Lib::CResults(script).AddChecksum(kProximNodeName, GetCurrentNode());
	return true;
}

bool CProximManager::ProximCleanup(Script::CStruct*, Script::CScript*)
{
	DestroyAllProximNodes();
	return true;
}

bool CProximManager::ProximEnable(Script::CStruct* params, Script::CScript*)
{
	// A call without the count passes 0.
	Enable(Script::Lib::ReadInteger(params, kSkipCount, 0));
	return true;
}

bool CProximManager::ProximDisable(Script::CStruct*, Script::CScript*)
{
	Disable();
	return true;
}

std::span<const Script::SFunctionRow> ProximScriptFunctionRows() { return kProximRows; }

void RegisterProximNodeInterfaces(NodeAr::CNodeArrayParser& parser, CProximManager& manager)
{
	manager.RegisterNodeInterfaces(parser);
}

// ---- Node interfaces

void CProximRecordInterface::Parse(Script::CStruct* node, const NodeAr::CNodeInfo& info, uint32_t)
{
	// The record is made for each parsed node, also for one not created at the start, so that a
	// later Create finds it by name.
	if (m_kind == EKind::ProximNode)
		m_manager.CreateProximNode(info.name, info.createdAtStart, node);
	else
		m_manager.CreateEmitterObject(info.name, info.createdAtStart, node);
	// Must follow the record's creation, because Create switches on by name.
	if (info.createdAtStart)
		Create(node, info);
}

// Makes nothing new: it switches on the record that Parse made and returns the manager's answer.
// The node structure is not read.
bool CProximRecordInterface::Create(Script::CStruct*, const NodeAr::CNodeInfo& info)
{
	return SetActive(info.name, true);
}

// Switches the record off by name and does not ask the manager to remove it, so Create can switch
// it on again.
bool CProximRecordInterface::Destroy(Script::CStruct*, uint32_t name, uint32_t) { return SetActive(name, false); }

// One class serves both node kinds; m_kind picks the manager call.
bool CProximRecordInterface::SetActive(uint32_t name, bool active)
{
	return m_kind == EKind::ProximNode ? m_manager.SetProximNodeActive(name, active)
	                                   : m_manager.SetEmitterActive(name, active);
}

// The parser receives pointers to members of this manager, so the manager must outlive the
// parser's use of them.
void CProximManager::RegisterNodeInterfaces(NodeAr::CNodeArrayParser& parser)
{
	parser.RegisterInterface("ProximNode"_crc, &m_nodeInterface);
	parser.RegisterInterface("EmitterObject"_crc, &m_emitterInterface);
}

} // namespace Obj
