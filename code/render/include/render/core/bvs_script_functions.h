// The occlusion and render-tracking script functions: Occlude_Enable, Occlude_EnableQuad, the five
// occlusion debug functions that have nothing to do on this platform (Occlude_EnableDebugDraw, Occlude_SetViewPos,
// Occlude_EnableFixedView, Occlude_EnableViewportCull, Occlude_SetDebugFlags: true), ToggleRenderMetrics, the three
// RenderTracking_ functions (the ScreenFX_ functions are render/platform/screen_fx_functions.h's).
//
// The rows are members of `Vyn::CBvsScriptFunctions`, which reaches the occluder quads' switches (IOccluderSwitches,
// which COccluderQuadSwitches of occluder_quad.h fills over the engine's quads) and the screen element that shows the
// render metrics (IRenderMetricsElement); the program registers them with its one family object, a test with its own.
// Render tracking needs the geometry tracking of models and scene sectors (the count of what the draw covers of each
// geometry), which is not built in this version, so those functions say so once and answer false (their rows name
// the service they wait for: "geometry tracking").
//
// Occlude_Enable: `enable` switches occlusion culling on (also when `disable` is given too), `disable` off, neither
// toggles it. Occlude_EnableQuad: refused (false, said) without `name`; otherwise the named quad is switched on with
// `enable`, off without it, and the answer is true whether or not a quad has that name. Main thread only.
#pragma once

#include <cstdint>
#include <span>

#include "gel/scripting/loading/script_functions.h"

namespace Vyn
{

// The occluder quads' global occlusion switch and their per-name switch.
class IOccluderSwitches
{
public:
	virtual ~IOccluderSwitches() = default;
	virtual int GetOcclusionEnabled() const = 0;
	virtual void SetOcclusionEnabled(int on) = 0;
	// -1 when no quad has the name.
	virtual int EnableOccluder(uint32_t name, bool on) = 0;
};

// Without occluder quads (no engine): no switch is kept, said once.
class CNullOccluderSwitches final : public IOccluderSwitches
{
public:
	int GetOcclusionEnabled() const override;
	void SetOcclusionEnabled(int on) override;
	int EnableOccluder(uint32_t name, bool on) override;
};

// The screen element that shows the render metrics.
class IRenderMetricsElement
{
public:
	virtual ~IRenderMetricsElement() = default;
	// Destroys the screen element with this id when it exists.
	virtual void DestroyElement(uint32_t id) = 0;
};

// The id of the screen element that shows the render metrics.
inline constexpr uint32_t kRenderMetricsElementId = 0x2ab5dc54u;

class CBvsScriptFunctions
{
public:
	CBvsScriptFunctions(IOccluderSwitches& occluders, IRenderMetricsElement& metricsElement)
	    : m_occluders(occluders), m_metricsElement(metricsElement)
	{
	}

	static std::span<const Script::SFunctionRow> Rows();

	bool Occlude_Enable(Script::CStruct* params, Script::CScript* script);
	bool Occlude_EnableQuad(Script::CStruct* params, Script::CScript* script);
	// The occlusion debug functions: nothing to do, true.
	static bool Occlude_Nothing(Script::CStruct* params, Script::CScript* script);
	bool ToggleRenderMetrics(Script::CStruct* params, Script::CScript* script);
	// Render tracking is not built: false, said once.
	static bool RenderTracking_NotBuilt(Script::CStruct* params, Script::CScript* script);

private:
	IOccluderSwitches& m_occluders;
	IRenderMetricsElement& m_metricsElement;
};

} // namespace Vyn
