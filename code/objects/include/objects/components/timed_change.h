// The timed change shared by the components whose values move smoothly to new ones over a given time (the dynamic
// light, the light volume and the position morph), and the tint the light show gives the end colours of lights.
//
// CTimedChange owns the component's morph on the game clock of the component's object system (smooth unless a call
// names another ease). The light show may hold every change to a fixed time instead of the call's `time`. A change
// of no time is applied in the call that starts it; a timed one wakes the component, which updates until it is done.
//
// CColourTint, while it is in use, turns an end colour toward the tint colour by the tint factor (TintColour).
//
// Both live in their component and are neither copied nor moved. Main thread only.
#pragma once

#include <array>

#include "gel/scripting/values/script_fwd.h"
#include "objects/components/morph_timer.h"

namespace Obj
{

class CBaseComponent;

// A colour channel of a change's parameters is given in 0..255.
inline constexpr float kChannelToUnit = 0.003921569f; // 1 / 255

// A number of a change's parameters: an integer is taken as a float; false for any other value.
bool ChangeNumber(const Script::CComponent& component, float* out);

class CTimedChange
{
public:
	// The morph reads the clock of `component`'s object system; the change updates and wakes `component`.
	explicit CTimedChange(CBaseComponent& component);
	CTimedChange(const CTimedChange&) = delete;
	CTimedChange& operator=(const CTimedChange&) = delete;

	// Starts the morph: over the fixed time when one is set, else with the structure's `motion` and `time`.
	void Start(const Script::CStruct* params);
	// A change of no time: the component updates now; a timed one: the component wakes.
	void UpdateOrWake();

	// Set by the light show: start changes with this time instead of the call's `time`.
	void SetFixedTime(bool use, float seconds)
	{
		m_useFixedTime = use;
		m_fixedTime = seconds;
	}

	CStandardMorphTimer& Morph() { return m_morph; }
	const CStandardMorphTimer& Morph() const { return m_morph; }
	// The clock of the component's object system, for the component's other morphs.
	const IObjectClock& Clock() const { return m_clock; }

private:
	CBaseComponent& m_component;
	CComponentClock m_clock;
	CStandardMorphTimer m_morph{m_clock};
	float m_fixedTime = 0.0f;
	bool m_useFixedTime = false;
};

// The tint of an end colour: c + (tint - c) x factor, rescaled to the length of c's red, green and blue, each
// component limited to [0, 1] and alpha to 1. A tinted colour of no length keeps the untinted colour.
std::array<float, 4> TintColour(const std::array<float, 4>& colour, const std::array<float, 4>& tint, float factor);

class CColourTint
{
public:
	// Set by the light show: end colours are tinted toward `colour` by `factor`, keeping their brightness.
	void Set(bool use, const std::array<float, 4>& colour, float factor)
	{
		m_use = use;
		m_colour = colour;
		m_factor = factor;
	}
	bool InUse() const { return m_use; }
	// `colour` tinted while the tint is in use, else `colour` as it is.
	std::array<float, 4> Apply(const std::array<float, 4>& colour) const
	{
		return m_use ? TintColour(colour, m_colour, m_factor) : colour;
	}

private:
	std::array<float, 4> m_colour{};
	float m_factor = 0.0f;
	bool m_use = false;
};

} // namespace Obj
