// DebugTransform: where a height at a fixed depth in front of the player's camera lands on the screen, in the lines
// of a 1280 x 720 screen, so that scripts can line 2D items up with the stage.
//
//   DebugTransform 0x9D2D8850 = <float>   (required)
//       projects the eye-space point (0, value, -99.975) through the viewport "bg_viewport" and adds the float
//       0xFC318402 = its screen y scaled to 720 lines; false without the value, and false (nothing added) when the
//       viewport does not exist.
//
// `Game::CDebugTransform` owns the function and reaches the viewports and the screen size. Main thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "gel/scripting/loading/script_functions.h"

namespace Vyn
{
class CRenderValues;
class CViewportManager;
} // namespace Vyn

namespace Game
{

struct SDebugScreenPoint
{
	float x = 0.0f; // in 1280 columns
	float y = 0.0f; // in 720 lines
};

class CDebugTransform
{
public:
	static constexpr uint32_t kHeightKey = 0x9D2D8850;
	static constexpr uint32_t kScreenYKey = 0xFC318402;
	static constexpr float kDepth = -99.975f;

	CDebugTransform(Vyn::CViewportManager& viewports, const Vyn::CRenderValues& values)
	    : m_viewports(viewports), m_values(values)
	{
	}

	// Where (0, height, kDepth) lands on the screen of "bg_viewport"; nothing without that viewport or a screen.
	std::optional<SDebugScreenPoint> Project(float height) const;

	bool DebugTransform(Script::CStruct* params, Script::CScript* script);
	static std::span<const Script::SFunctionRow> Rows();

private:
	Vyn::CViewportManager& m_viewports;
	const Vyn::CRenderValues& m_values;
};

} // namespace Game
