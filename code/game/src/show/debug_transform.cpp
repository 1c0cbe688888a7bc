// DebugTransform over the player's viewport.
#include "game/show/debug_transform.h"

#include "core/crc.h"
#include "core/log.h"
#include "core/math.h"
#include "gel/scripting/library/lib_helpers.h"
#include "gel/scripting/values/struct.h"
#include "render/core/render_values.h"
#include "render/core/viewport.h"
#include "render/core/viewport_manager.h"

namespace Game
{

namespace DebugTransformDetail
{
namespace
{

using namespace Crc::literals;

constexpr uint32_t kViewport = "bg_viewport"_crc;
// Results are given on a 1280 by 720 grid, whatever size the real screen has.
constexpr float kColumns = 1280.0f;
constexpr float kLines = 720.0f;

} // namespace
} // namespace DebugTransformDetail

// Projects the point (0, height, kDepth) through the viewport and rescales it from screen pixels
// to the fixed grid. On a screen 1080 lines high, a point at y = 540 gives 540 / 1080 * 720 = 360.
std::optional<SDebugScreenPoint> CDebugTransform::Project(float height) const
{
	using namespace DebugTransformDetail;
	Vyn::CViewport* viewport = m_viewports.FindViewport(kViewport);
	const float width = m_values.GetScreenWidth();
	const float lines = m_values.GetScreenHeight();
	// Both sizes are divisors below. The negated comparisons refuse zero, negative sizes and NaN
	// alike.
	if (viewport == nullptr || !(width > 0.0f) || !(lines > 0.0f))
		return std::nullopt;
	Vyn::SScreenPoint point;
	viewport->TransformToScreen(Mth::Vector(0.0f, height, kDepth, 1.0f), point, false);
	return SDebugScreenPoint{point.x / width * kColumns, point.y / lines * kLines};
}

bool CDebugTransform::DebugTransform(Script::CStruct* params, Script::CScript* script)
{
	// GetFloat fills the height; without it the call fails, so zero is never projected as a
	// default.
	float height = 0.0f;
	if (params == nullptr || !params->GetFloat(kHeightKey, &height))
	{
		Core::Log(Core::LogChannel::Zub, Core::LogLevel::Error, "DebugTransform needs the height 0x%08X", kHeightKey);
		return false;
	}
	const std::optional<SDebugScreenPoint> point = Project(height);
	if (!point)
	{
		Core::Log(Core::LogChannel::Zub, Core::LogLevel::Warning, "DebugTransform: there is no viewport bg_viewport");
		return false;
	}
	// Only the line goes back to the script; the column is computed but not reported.
	Script::Lib::CResults(script).AddFloat(kScreenYKey, point->y);
	return true;
}

std::span<const Script::SFunctionRow> CDebugTransform::Rows()
{
	// The table is static because the returned span only points at it.
	static constexpr Script::SFunctionRow kRows[] = {
	    {"DebugTransform", Script::Member<&CDebugTransform::DebugTransform>()},
	};
	return kRows;
}

} // namespace Game
