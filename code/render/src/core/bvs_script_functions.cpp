// The occlusion and render-tracking script functions.
#include "render/core/bvs_script_functions.h"

#include "core/crc.h"
#include "core/log.h"
#include "core/log_once.h"
#include "gel/scripting/values/struct.h"
#include "gel/scripting/vm/script.h"

namespace Vyn
{

namespace BvsFunctionsDetail
{
namespace
{

bool HasFlag(const Script::CStruct* params, const char* flag)
{
	// Missing parameters count as a flag that is not set, so callers need no null check.
	return params != nullptr && params->ContainsFlag(Crc::NameChecksum(flag));
}

} // namespace
} // namespace BvsFunctionsDetail

std::span<const Script::SFunctionRow> CBvsScriptFunctions::Rows()
{
	using F = CBvsScriptFunctions;
	// Static, because the returned span points into it. The rows with Occlude_Nothing keep those
	// names callable from scripts, with true as the answer and no effect.
	static constexpr Script::SFunctionRow kRows[] = {
	    {"Occlude_Enable", Script::Member<&F::Occlude_Enable>()},
	    {"Occlude_EnableQuad", Script::Member<&F::Occlude_EnableQuad>()},
	    {"Occlude_EnableDebugDraw", &F::Occlude_Nothing},
	    {"Occlude_SetViewPos", &F::Occlude_Nothing},
	    {"Occlude_EnableFixedView", &F::Occlude_Nothing},
	    {"Occlude_EnableViewportCull", &F::Occlude_Nothing},
	    {"Occlude_SetDebugFlags", &F::Occlude_Nothing},
	    {"ToggleRenderMetrics", Script::Member<&F::ToggleRenderMetrics>()},
	    {"RenderTracking_Enable", Script::Member<&F::RenderTracking_Enable>()},
	    {"RenderTracking_Disable", Script::Member<&F::RenderTracking_Disable>()},
	    {"RenderTracking_GetResults", Script::Member<&F::RenderTracking_GetResults>()},
	};
	return kRows;
}

bool CBvsScriptFunctions::Occlude_Enable(Script::CStruct* params, Script::CScript*)
{
	using BvsFunctionsDetail::HasFlag;
	// "enable" wins when both flags are given. With neither, the state flips: 0 becomes 1 and any
	// other value becomes 0.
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
	// Only "enable" is looked at, so a call with just a name switches that occluder off.
	m_occluders.EnableOccluder(name, BvsFunctionsDetail::HasFlag(params, "enable"));
	return true;
}

bool CBvsScriptFunctions::Occlude_Nothing(Script::CStruct*, Script::CScript*) { return true; }

bool CBvsScriptFunctions::ToggleRenderMetrics(Script::CStruct*, Script::CScript*)
{
	// No on or off state is kept here; each call destroys the element with this id.
	m_metricsElement.DestroyElement(kRenderMetricsElementId);
	return true;
}

bool CNullRenderTrackingTargets::Track(uint32_t, uint32_t, ERenderTrackingOp, int&)
{
	// `count` is left as the caller set it, so a count request keeps its starting 0.
	Core::LogUnavailable(Core::LogChannel::Zub, Core::Unavailable::NotStarted, "render tracking targets",
	                     "no model or scene geometry is tracked");
	return false;
}

// Zero pixels makes RenderTracking_GetResults stop with its warning before it divides.
float CNullRenderTrackingTargets::GetViewportPixels(uint32_t) { return 0.0f; }

// Shared by the three tracking functions. The object id is required, while a missing material is
// passed on as 0; `function` only names the caller in the warning.
bool CBvsScriptFunctions::Track(const Script::CStruct* params, ERenderTrackingOp op, int& count, const char* function)
{
	uint32_t objid = 0;
	if (params == nullptr || !params->GetChecksum(Crc::NameChecksum("objid"), &objid))
	{
		Core::Log(Core::LogChannel::Script, Core::LogLevel::Warning, "%s: no objid given", function);
		return false;
	}
	uint32_t material = 0;
	params->GetChecksum(Crc::NameChecksum("material"), &material);
	return m_tracking.Track(objid, material, op, count);
}

bool CBvsScriptFunctions::RenderTracking_Enable(Script::CStruct* params, Script::CScript*)
{
	// Track needs somewhere to put a count, but only GetResults reads it.
	int unused = 0;
	return Track(params, ERenderTrackingOp::Enable, unused, "RenderTracking_Enable");
}

bool CBvsScriptFunctions::RenderTracking_Disable(Script::CStruct* params, Script::CScript*)
{
	int unused = 0;
	return Track(params, ERenderTrackingOp::Disable, unused, "RenderTracking_Disable");
}

bool CBvsScriptFunctions::RenderTracking_GetResults(Script::CStruct* params, Script::CScript* script)
{
	int sum = 0;
	// The answer is held back until the end: the ratio is still written when tracking answered
	// false, and a missing viewport returns false whatever the answer was.
	const bool answer = Track(params, ERenderTrackingOp::Count, sum, "RenderTracking_GetResults");
	// The viewport: a name, else an integer (0 when absent).
	uint32_t viewport = 0;
	const uint32_t viewportKey = Crc::NameChecksum("viewport");
	if (params != nullptr && !params->GetChecksum(viewportKey, &viewport))
	{
		int32_t number = 0;
		params->GetInteger(viewportKey, &number);
		viewport = static_cast<uint32_t>(number);
	}
	const float pixels = m_tracking.GetViewportPixels(viewport);
	// Guards the division below, and a viewport that cannot be measured leaves the script's
	// parameters untouched.
	if (pixels <= 0.0f)
	{
		Core::Log(Core::LogChannel::Script, Core::LogLevel::Warning,
		          "RenderTracking_GetResults: no viewport 0x%08x to measure in", viewport);
		return false;
	}
	// The sum is halved as an integer, so an odd one loses its remainder: 2001 over 1000 pixels
	// gives 1000 / 1000 = 1.0.
	if (script != nullptr && script->GetParams() != nullptr)
		script->GetParams()->AddFloat(kRenderTrackingResultKey, static_cast<float>(sum >> 1) / pixels);
	return answer;
}

} // namespace Vyn
