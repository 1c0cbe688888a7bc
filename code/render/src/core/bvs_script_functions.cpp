// The occlusion and render-tracking script functions.
#include "render/core/bvs_script_functions.h"

#include "core/crc.h"
#include "core/log.h"
#include "core/log_once.h"
#include "gel/scripting/values/struct.h"

namespace Vyn
{

namespace BvsFunctionsDetail
{
namespace
{

bool HasFlag(const Script::CStruct* params, const char* flag)
{
	return params != nullptr && params->ContainsFlag(Crc::NameChecksum(flag));
}

} // namespace
} // namespace BvsFunctionsDetail

std::span<const Script::SFunctionRow> CBvsScriptFunctions::Rows()
{
	using F = CBvsScriptFunctions;
	static constexpr Script::SFunctionRow kRows[] = {
	    {"Occlude_Enable", Script::Member<&F::Occlude_Enable>()},
	    {"Occlude_EnableQuad", Script::Member<&F::Occlude_EnableQuad>()},
	    {"Occlude_EnableDebugDraw", &F::Occlude_Nothing},
	    {"Occlude_SetViewPos", &F::Occlude_Nothing},
	    {"Occlude_EnableFixedView", &F::Occlude_Nothing},
	    {"Occlude_EnableViewportCull", &F::Occlude_Nothing},
	    {"Occlude_SetDebugFlags", &F::Occlude_Nothing},
	    {"ToggleRenderMetrics", Script::Member<&F::ToggleRenderMetrics>()},
	    {"RenderTracking_Enable", &F::RenderTracking_NotBuilt, "geometry tracking"},
	    {"RenderTracking_Disable", &F::RenderTracking_NotBuilt, "geometry tracking"},
	    {"RenderTracking_GetResults", &F::RenderTracking_NotBuilt, "geometry tracking"},
	};
	return kRows;
}

bool CBvsScriptFunctions::Occlude_Enable(Script::CStruct* params, Script::CScript*)
{
	using BvsFunctionsDetail::HasFlag;
	if (HasFlag(params, "enable"))
		m_occluders.SetOcclusionEnabled(1);
	else if (HasFlag(params, "disable"))
		m_occluders.SetOcclusionEnabled(0);
	else
		m_occluders.SetOcclusionEnabled(m_occluders.GetOcclusionEnabled() != 0 ? 0 : 1);
	return true;
}

bool CBvsScriptFunctions::Occlude_EnableQuad(Script::CStruct* params, Script::CScript*)
{
	uint32_t name = 0;
	if (params == nullptr || !params->GetChecksum(Crc::NameChecksum("name"), &name))
	{
		Core::Log(Core::LogChannel::Script, Core::LogLevel::Warning, "Occlude_EnableQuad: no name given");
		return false;
	}
	m_occluders.EnableOccluder(name, BvsFunctionsDetail::HasFlag(params, "enable"));
	return true;
}

bool CBvsScriptFunctions::Occlude_Nothing(Script::CStruct*, Script::CScript*) { return true; }

bool CBvsScriptFunctions::ToggleRenderMetrics(Script::CStruct*, Script::CScript*)
{
	m_metricsElement.DestroyElement(kRenderMetricsElementId);
	return true;
}

bool CBvsScriptFunctions::RenderTracking_NotBuilt(Script::CStruct*, Script::CScript*)
{
	Core::LogUnavailable(Core::LogChannel::Zub, Core::Unavailable::NotBuilt, "render tracking",
	                     "no model or scene geometry is tracked");
	return false;
}

} // namespace Vyn
