/*
 * Helpers for components whose values change over time: reading a number from a script value,
 * starting a smooth morph, and tinting a colour while keeping its brightness.
 */
#include "objects/components/timed_change.h"

#include <algorithm>
#include <cmath>

#include "gel/scripting/values/struct.h"
#include "objects/composite/composite_object.h"

namespace Obj
{

bool ChangeNumber(const Script::CComponent& component, float* out)
{
	switch (component.GetType())
	{
	case Script::ESymbolType::Integer:
		*out = static_cast<float>(component.value.integer);
		return true;
	case Script::ESymbolType::Float:
		*out = component.value.number;
		return true;
	default:
		return false;
	}
}

CTimedChange::CTimedChange(CBaseComponent& component) : m_component(component), m_clock(component)
{
	m_morph.SetRealTime(false);
	m_morph.SetMode(CStandardMorphTimer::kSmooth);
}

void CTimedChange::Start(const Script::CStruct* params)
{
	if (m_useFixedTime)
		m_morph.Start(m_fixedTime);
	else
		m_morph.StartFromStructure(params);
}

void CTimedChange::UpdateOrWake()
{
	// With a duration the component is woken so its own updates carry the change; with none a
	// single Update applies it at once.
	if (m_morph.GetDuration() != 0)
		m_component.Suspend(false);
	else
		m_component.Update();
}

std::array<float, 4> TintColour(const std::array<float, 4>& colour, const std::array<float, 4>& tint, float factor)
{
	std::array<float, 4> t{};
	for (size_t i = 0; i < t.size(); ++i)
		t[i] = colour[i] + (tint[i] - colour[i]) * factor;
	const float length = std::sqrt(colour[0] * colour[0] + colour[1] * colour[1] + colour[2] * colour[2]);
	const float tinted = std::sqrt(t[0] * t[0] + t[1] * t[1] + t[2] * t[2]);
	if (!(tinted > 0.0f))
		return colour; // a black tint has no brightness to rescale
	// Brings the blend back to the original length: colour (0.6, 0, 0.8) fully tinted with (0,
	// 0.5, 0) has length 0.5, so scale is 2 and the result is (0, 1, 0).
	const float scale = length / tinted;
	for (size_t i = 0; i < 3; ++i)
		t[i] = std::clamp(t[i] * scale, 0.0f, 1.0f);
	t[3] = 1.0f;
	return t;
}

} // namespace Obj
