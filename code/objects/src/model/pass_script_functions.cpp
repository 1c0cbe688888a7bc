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

bool RegisterProcessorGroupDesc(CStruct* params, CScript*)
{
	return RegisterDesc(GetObjectSchedule().processorGroups, params, "RegisterProcessorGroupDesc");
}

bool RegisterPassGroupDesc(CStruct* params, CScript*)
{
	return RegisterDesc(GetObjectSchedule().passGroups, params, "RegisterPassGroupDesc");
}

bool RegisterCompositeObjectDesc(CStruct* params, CScript*)
{
	return RegisterDesc(GetObjectSchedule().compositeObjects, params, "RegisterCompositeObjectDesc");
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

bool ProcessorMgrInit(CStruct* params, CScript*)
{
	CObjectSchedule& schedule = GetObjectSchedule();
	const CProcessorGroupDescMgr::Handle desc = FindGroup(schedule.processorGroups, params, "ProcessorMgr_Init");
	return desc && schedule.processors.Init(desc);
}

bool PassMgrInit(CStruct* params, CScript*)
{
	CObjectSchedule& schedule = GetObjectSchedule();
	const CPassGroupDescMgr::Handle desc = FindGroup(schedule.passGroups, params, "PassMgr_Init");
	return desc && schedule.passes.Init(desc);
}

constexpr Script::SFunctionRow kRows[] = {
    {"RegisterCompositeObjectDesc", RegisterCompositeObjectDesc},
    {"PassMgr_Init", PassMgrInit},
    {"ProcessorMgr_Init", ProcessorMgrInit},
    {"RegisterPassGroupDesc", RegisterPassGroupDesc},
    {"RegisterProcessorGroupDesc", RegisterProcessorGroupDesc},
};

} // namespace

std::span<const Script::SFunctionRow> PassScriptFunctionRows() { return kRows; }

bool AddPassScriptFunctions() { return Script::AddScriptFunctions(kRows); }

} // namespace Obj
