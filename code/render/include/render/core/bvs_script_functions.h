// The occlusion and render-tracking script functions: Occlude_Enable, Occlude_EnableQuad, the five
// occlusion debug functions that have nothing to do on this platform (Occlude_EnableDebugDraw, Occlude_SetViewPos,
// Occlude_EnableFixedView, Occlude_EnableViewportCull, Occlude_SetDebugFlags: true), ToggleRenderMetrics, the three
// RenderTracking_ functions (the ScreenFX_ functions are render/screen_fx/screen_fx_functions.h's).
//
// The rows are members of `Vyn::CBvsScriptFunctions`, which reaches the occluder quads' switches (IOccluderSwitches,
// which COccluderQuadSwitches of occluder_quad.h fills over the engine's quads), the screen element that shows the
// render metrics (IRenderMetricsElement) and the geometries render tracking measures (IRenderTrackingTargets); the
// program registers them with its one family object, a test with its own.
//
// Render tracking measures how much of a viewport a model or a scene sector covers. `objid` (required) names the
// target, `material` (optional) the material whose geometries alone take part. RenderTracking_Enable and _Disable
// switch the target geometries' tracking on and off (the draw then counts the pixels each tracked geometry covers, a
// frame late); RenderTracking_GetResults sums their counts and adds (sum / 2) / (the pixels of the viewport named by
// `viewport`) under the key 0xcd6e6831. Each answers false when the target takes no part (IRenderTrackingTargets).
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

// What render tracking does to each target geometry.
enum class ERenderTrackingOp : uint8_t
{
	Enable,
	Disable,
	Count, // adds the geometry's tracked count
};

// The geometries render tracking measures and the viewports it measures them in (the program's objects, scenes and
// viewports).
class IRenderTrackingTargets
{
public:
	virtual ~IRenderTrackingTargets() = default;
	// Runs `op` on each geometry of the target `objid`: the geometries of the model of the object of that id when
	// there is one, else the geometry of the first loaded scene's sector of that name. With `material` (non-zero)
	// only the geometries that use a material of that name take part, at its index among their (at most 64)
	// materials; without it every geometry takes part at index -1. Counts add into `count`. False when the target
	// takes no part: no object or sector of the name, an object whose model has no geometry, or no geometry of it
	// that uses the material.
	virtual bool Track(uint32_t objid, uint32_t material, ERenderTrackingOp op, int& count) = 0;
	// The viewport's width times height in pixels; 0 when no viewport has the id.
	virtual float GetViewportPixels(uint32_t viewportId) = 0;
};

// Without objects, scenes or viewports: no target takes part (said once).
class CNullRenderTrackingTargets final : public IRenderTrackingTargets
{
public:
	bool Track(uint32_t objid, uint32_t material, ERenderTrackingOp op, int& count) override;
	float GetViewportPixels(uint32_t viewportId) override;
};

// The key RenderTracking_GetResults adds its result under.
inline constexpr uint32_t kRenderTrackingResultKey = 0xcd6e6831u;

// The id of the screen element that shows the render metrics.
inline constexpr uint32_t kRenderMetricsElementId = 0x2ab5dc54u;

class CBvsScriptFunctions
{
public:
	CBvsScriptFunctions(IOccluderSwitches& occluders, IRenderMetricsElement& metricsElement,
	                    IRenderTrackingTargets& tracking)
	    : m_occluders(occluders), m_metricsElement(metricsElement), m_tracking(tracking)
	{
	}

	static std::span<const Script::SFunctionRow> Rows();

	bool Occlude_Enable(Script::CStruct* params, Script::CScript* script);
	bool Occlude_EnableQuad(Script::CStruct* params, Script::CScript* script);
	// The occlusion debug functions: nothing to do, true.
	static bool Occlude_Nothing(Script::CStruct* params, Script::CScript* script);
	bool ToggleRenderMetrics(Script::CStruct* params, Script::CScript* script);
	bool RenderTracking_Enable(Script::CStruct* params, Script::CScript* script);
	bool RenderTracking_Disable(Script::CStruct* params, Script::CScript* script);
	bool RenderTracking_GetResults(Script::CStruct* params, Script::CScript* script);

private:
	// Reads `objid` (refused, said, without it) and `material`, then runs `op` on the targets.
	bool Track(const Script::CStruct* params, ERenderTrackingOp op, int& count, const char* function);

	IOccluderSwitches& m_occluders;
	IRenderMetricsElement& m_metricsElement;
	IRenderTrackingTargets& m_tracking;
};

} // namespace Vyn
