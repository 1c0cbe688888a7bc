/*
 * Measures a morph on the game or the real clock and turns the elapsed part into an eased fraction
 * from 0 to 1. Setting a timer up from script parameters restarts it; Update must then be called
 * to move the time on, and Fraction works from what the last Update stored. Scripts can wait for
 * the end, and a restart releases those still waiting.
 */
#include "frontend/screen_element_morph.h"

#include <algorithm>
#include <cmath>

#include "core/crc.h"
#include "frontend/screen_element.h"
#include "gel/scripting/values/struct.h"
#include "gel/scripting/vm/script.h"

namespace Front
{

using Crc::literals::operator""_crc;

float EaseMorph(EMorphMotion motion, float t)
{
	switch (motion)
	{
	case EMorphMotion::Smooth:
		return t * t * (3.0f - 2.0f * t);
	case EMorphMotion::EaseIn:
		return t * t;
	case EMorphMotion::EaseOut:
		return t * (2.0f - t);
	case EMorphMotion::Linear:
		break;
	}
	return t;
}

CStandardMorphTimer::CStandardMorphTimer(IElementClock& clock) : m_clock(clock) {}

CStandardMorphTimer::~CStandardMorphTimer() = default;

uint32_t CStandardMorphTimer::Now() const { return m_gameClock ? m_clock.GameTimeMs() : m_clock.RealTimeMs(); }

// An unknown motion name keeps the motion set before; a missing time gives a duration of 0.
void CStandardMorphTimer::InitFromStructure(const Script::CStruct* params)
{
	float seconds = 0.0f;
	if (params != nullptr)
	{
		uint32_t motion = 0;
		if (params->GetChecksum("motion"_crc, &motion))
		{
			if (motion == "linear"_crc)
				m_motion = EMorphMotion::Linear;
			else if (motion == "smooth"_crc)
				m_motion = EMorphMotion::Smooth;
			else if (motion == "ease_in"_crc)
				m_motion = EMorphMotion::EaseIn;
			else if (motion == "ease_out"_crc)
				m_motion = EMorphMotion::EaseOut;
		}
		params->GetFloat("time"_crc, &seconds);
	}
	Restart(seconds);
}

void CStandardMorphTimer::Restart(float seconds)
{
	// Waiters of the earlier run must not go on to wait for the new one.
	ReleaseWaiters();
	// Rounded to the millisecond; a negative or absurd time from a script becomes no duration or the longest one.
	const float ms = std::isnan(seconds) ? 0.0f : std::clamp(seconds * 1000.0f, 0.0f, 4.0e9f);
	m_duration = static_cast<uint32_t>(ms + 0.5f);
	m_start = m_lastNow = Now();
	m_elapsed = 0;
}

void CStandardMorphTimer::Update(bool paused)
{
	const uint32_t now = Now();
	// A pause moves the start along with the clock: with start 1000, last call 1500 and now 1700,
	// the start becomes 1200 and elapsed stays 500.
	if (paused)
		m_start += now - m_lastNow;
	m_lastNow = now;
	m_elapsed = now - m_start;
}

float CStandardMorphTimer::Fraction() const
{
	if (IsDone())
		return 1.0f;
	return EaseMorph(m_motion, static_cast<float>(m_elapsed) / static_cast<float>(m_duration));
}

void CStandardMorphTimer::WaitUntilDone(Script::CScript* script)
{
	if (script == nullptr || IsDone())
		return;
	script->SetWaitHandler(Script::EWaitKind::Handler,
	                       new Script::CMembFuncTransientWaitHandler<CStandardMorphTimer, void>(
	                           this, &m_waiters, &CStandardMorphTimer::DoneCheck),
	                       nullptr);
}

void CStandardMorphTimer::ReleaseWaiters()
{
	// Every handler still in the list learns that its wait is over.
	m_waiters.DetachAll();
}

} // namespace Front
