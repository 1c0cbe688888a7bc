/*
 * Moves a set of alpha, scale and offset values toward a target over a given time and spreads the
 * result over a row of entries. SetTargets or SetTargetsFrom stores the target and starts the
 * clock; Step, called repeatedly, advances the values and rebuilds the entries.
 */
#include "frontend/motion_smoother.h"

#include <algorithm>
#include <cmath>

#include "core/crc.h"
#include "gel/scripting/values/struct.h"

namespace Front
{

CMotionSmoother::CMotionSmoother(IElementClock& clock) : m_clock(clock), m_lastTime(clock.RealTimeMs()) {}

void CMotionSmoother::Init() { m_entries.fill(sElementProps{}); }

uint32_t CMotionSmoother::SetTargets(const Script::CStruct* params)
{
	float seconds = 0.0f;
	if (params != nullptr)
	{
		// A key missing from the params leaves its part of the target as it was.
		params->GetPair(Crc::NameChecksum("blur_alpha_pair"), &m_target.alphaFirst, &m_target.alphaLast);
		params->GetPair(kScalePairKey, &m_target.scaleX, &m_target.scaleY);
		params->GetPair(kOffsetPairKey, &m_target.offsetX, &m_target.offsetY);
		params->GetFloat(Crc::NameChecksum("time"), &seconds);
	}
	// Whole milliseconds, truncated; a negative or absurd time from a script becomes none or the longest.
	const float ms = std::isnan(seconds) ? 0.0f : std::clamp(seconds * 1000.0f, 0.0f, 4.0e9f);
	const auto duration = static_cast<uint32_t>(ms);
	Start(duration);
	return duration;
}

void CMotionSmoother::SetTargetsFrom(const SValues& targets, uint32_t durationMs)
{
	m_target = targets;
	Start(durationMs);
}

void CMotionSmoother::Start(uint32_t durationMs)
{
	// A zero duration jumps at once, so the values are right even before the next Step.
	if (durationMs == 0)
		m_current = m_target;
	m_remaining = durationMs;
	m_lastTime = m_clock.RealTimeMs();
}

void CMotionSmoother::Step()
{
	const uint32_t now = m_clock.RealTimeMs();
	// Unsigned subtraction stays correct when the millisecond clock wraps round to 0.
	const uint32_t passed = now - m_lastTime;
	// The share is of the time still left, which makes the motion linear. With 100 ms left and
	// steps of 25 ms, the first covers 1/4 of the way and the second 1/3 of the remaining 3/4,
	// reaching one half.
	const float share = m_remaining != 0 ? static_cast<float>(passed) / static_cast<float>(m_remaining) : 1.0f;
	m_remaining = passed < m_remaining ? m_remaining - passed : 0;
	m_lastTime = now;
	if (m_remaining != 0)
	{
		const auto approach = [share](float& value, float target) { value += (target - value) * share; };
		approach(m_current.alphaFirst, m_target.alphaFirst);
		approach(m_current.alphaLast, m_target.alphaLast);
		approach(m_current.scaleX, m_target.scaleX);
		approach(m_current.scaleY, m_target.scaleY);
		approach(m_current.offsetX, m_target.offsetX);
		approach(m_current.offsetY, m_target.offsetY);
	}
	else
		m_current = m_target;

	for (int k = 0; k < kEntryCount; ++k)
	{
		// Runs from 0 to just below 1, so entry 0 has no offset and scale 1, and the last entry
		// stops short of the full values.
		const float f = static_cast<float>(k) / static_cast<float>(kEntryCount);
		sElementProps& entry = m_entries[static_cast<size_t>(k)];
		entry.pos = {m_current.offsetX * f, m_current.offsetY * f};
		entry.scale = {(m_current.scaleX - 1.0f) * f + 1.0f, (m_current.scaleY - 1.0f) * f + 1.0f};
		entry.alpha =
		    (m_current.alphaFirst + (m_current.alphaLast - m_current.alphaFirst) * f) / static_cast<float>(kEntryCount);
	}
}

float CMotionSmoother::Phase(float a, float b)
{
	// A zero period has no phase: 0 rather than the division's NaN.
	if (b == 0.0f)
		return 0.0f;
	float r = std::fmod(a, b);
	// fmod keeps the sign of its first argument: Phase(-1, 4) gives -1, then 3, then 0.75.
	if (r < 0.0f)
		r += b;
	const float phase = r / b;
	// fmod of a tiny negative value plus b can round up to b itself; the range stays [0, 1).
	return phase < 1.0f ? phase : 0.0f;
}

} // namespace Front
