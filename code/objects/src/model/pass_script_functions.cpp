/*
 * Lets scripts register descriptions of processors, passes and composite objects, and build the
 * processor and pass managers from them. A registration reads the script's parameters into a new
 * description and stores it under the description's own name; an init call later finds it again
 * through the "group" parameter. All the calls work on the one schedule the object refers to.
 * Since a pass manager resolves processor names while it initialises, scripts need to run
 * ProcessorMgr_Init before PassMgr_Init.
 */
#include "objects/model/pass_script_functions.h"

#include "core/crc.h"
#include "core/log.h"
#include "gel/scripting/loading/function_registry.h"
#include "gel/scripting/values/struct.h"
#include "objects/model/pass_schedule.h"

namespace Obj
{

namespace
{

using namespace Crc::literals;
using Script::CScript;
using Script::CStruct;

constexpr uint32_t kGroup = "group"_crc;

// The description is filled completely before it is registered, so a failed read leaves the
// manager untouched. The key is the name read from the parameters, not a separate argument.
template <typename Manager> bool RegisterDesc(Manager& manager, const CStruct* params, const char* function)
{
	typename Manager::Handle desc = manager.CreateDesc();
	if (!desc)
		return false;
	if (!ReadDesc(params, *desc))
	{
		Core::Log(Core::LogChannel::Object, Core::LogLevel::Error,
		          "%s: the description %08X could not be read (a required key missing, a value of the wrong kind or "
		          "a list over its capacity); nothing is registered",
		          function, desc->name);
		return false;
	}
	return manager.Register(&desc->name, desc);
}

// The description named by the required "group", or an empty handle (logged).
template <typename Manager>
typename Manager::Handle FindGroup(const Manager& manager, const CStruct* params, const char* function)
{
	uint32_t group = 0;
	if (params == nullptr || !params->GetChecksum(kGroup, &group))
	{
		Core::Log(Core::LogChannel::Object, Core::LogLevel::Error, "%s: no \"group\" given", function);
		return {};
	}
	typename Manager::Handle desc = manager.Find(&group);
	if (!desc)
		Core::Log(Core::LogChannel::Object, Core::LogLevel::Error, "%s: no description %08X is registered", function,
		          group);
	return desc;
}

} // namespace

bool CPassScriptFunctions::RegisterProcessorGroupDesc(CStruct* params, CScript*)
{
	return RegisterDesc(m_schedule.processorGroups, params, "RegisterProcessorGroupDesc");
}

bool CPassScriptFunctions::RegisterPassGroupDesc(CStruct* params, CScript*)
{
	return RegisterDesc(m_schedule.passGroups, params, "RegisterPassGroupDesc");
}

bool CPassScriptFunctions::RegisterCompositeObjectDesc(CStruct* params, CScript*)
{
	return RegisterDesc(m_schedule.compositeObjects, params, "RegisterCompositeObjectDesc");
}

bool CPassScriptFunctions::ProcessorMgrInit(CStruct* params, CScript*)
{
	const CProcessorGroupDescMgr::Handle desc = FindGroup(m_schedule.processorGroups, params, "ProcessorMgr_Init");
	// An empty handle stops here, already logged by FindGroup, so Init is not called and the
	// current processors stay in place.
	return desc && m_schedule.processors.Init(desc);
}

bool CPassScriptFunctions::PassMgrInit(CStruct* params, CScript*)
{
	const CPassGroupDescMgr::Handle desc = FindGroup(m_schedule.passGroups, params, "PassMgr_Init");
	return desc && m_schedule.passes.Init(desc);
}

namespace
{

using PassFamily = CPassScriptFunctions;

// The strings are the names scripts call, and two of them differ from their methods: PassMgr_Init
// runs PassMgrInit and ProcessorMgr_Init runs ProcessorMgrInit.
constexpr Script::SFunctionRow kPassRows[] = {
    {"RegisterCompositeObjectDesc", Script::Member<&PassFamily::RegisterCompositeObjectDesc>()},
    {"PassMgr_Init", Script::Member<&PassFamily::PassMgrInit>()},
    {"ProcessorMgr_Init", Script::Member<&PassFamily::ProcessorMgrInit>()},
    {"RegisterPassGroupDesc", Script::Member<&PassFamily::RegisterPassGroupDesc>()},
    {"RegisterProcessorGroupDesc", Script::Member<&PassFamily::RegisterProcessorGroupDesc>()},
};

} // namespace

// The span may be kept by the caller, because the table it views has static storage.
std::span<const Script::SFunctionRow> PassScriptFunctionRows() { return kPassRows; }

} // namespace Obj
