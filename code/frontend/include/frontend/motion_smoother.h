// The 2D motion smoother: sixteen placements ramping from the identity to a target offset, scale and alpha, for
// drawing sixteen fading copies of something that moves (the blur of text elements).
//
// The six target values (alpha of the first and of the last copy, scale x and y, offset x and y) are approached
// linearly in real time: Start gives the time left, and each Step moves the current values by the share of that
// time that has passed, so they arrive on time whatever the frame rate. Entry k of 16 then sits at k/16 of the
// current offset and scale, with its share of the alpha ramp divided by 16.
//
// Main thread only.
#pragma once

#include <array>
#include <cstdint>

#include "frontend/screen_element.h"

namespace Script
{
class CStruct;
}

namespace Front
{

class CMotionSmoother
{
public:
	static constexpr int kEntryCount = 16;

	// The six values, in the order of targets and current values.
	struct SValues
	{
		float alphaFirst = 1.0f;
		float alphaLast = 1.0f;
		float scaleX = 1.0f;
		float scaleY = 1.0f;
		float offsetX = 0.0f;
		float offsetY = 0.0f;
	};

	explicit CMotionSmoother(IElementClock& clock);

	// Sets the entries to the property defaults.
	void Init();
	// Nothing to release.
	void Clear() {}
	// Replaces the targets among "blur_alpha_pair", the scale pair and the offset pair present in `params`, reads
	// "time" (seconds, default 0) and starts; returns the duration in milliseconds.
	uint32_t SetTargets(const Script::CStruct* params);
	void SetTargetsFrom(const SValues& targets, uint32_t durationMs);
	// Duration 0 applies the targets at once.
	void Start(uint32_t durationMs);
	// Moves the current values toward the targets and rebuilds the entries.
	void Step();
	const sElementProps& GetEntry(int index) const { return m_entries[static_cast<size_t>(index)]; }
	const SValues& Current() const { return m_current; }
	const SValues& Targets() const { return m_target; }

	// (a mod b) / b in [0, 1).
	static float Phase(float a, float b);

	static constexpr uint32_t kScalePairKey = 0x3e10436d;
	static constexpr uint32_t kOffsetPairKey = 0x4c2a3cde;

private:
	IElementClock& m_clock;
	std::array<sElementProps, kEntryCount> m_entries{};
	SValues m_target;
	SValues m_current;
	uint32_t m_lastTime = 0;
	uint32_t m_remaining = 0;
};

} // namespace Front
