// Decibels, semitones and percent.
#include "audio/sound_units.h"

#include <algorithm>
#include <cmath>

namespace Sfx
{

// Each 6 dB doubles the percentage: -6 gives 50, 12 reaches the cap of 400.
float DecibelsToPercent(float decibels)
{
	if (decibels <= -100.0f)
		return 0.0f;
	return std::min(400.0f, 100.0f * std::exp2(decibels / 6.0f));
}

// Tiny or negative input is caught before the logarithm; 200 gives about 6 dB.
float PercentToDecibels(float percent)
{
	if (percent < 0.01f)
		return -100.0f;
	return std::clamp(8.65617f * std::log(percent / 100.0f), -100.0f, 12.0f);
}

float SemitonesToPercent(float semitones)
{
	if (semitones <= -48.0f)
		return 0.0f;
	return std::min(1600.0f, 100.0f * std::exp2(semitones / 12.0f));
}

// 200 percent gives about 12 semitones, one octave.
float PercentToSemitones(float percent)
{
	if (percent < 0.01f)
		return -48.0f;
	return std::clamp(17.31234f * std::log(percent / 100.0f), -48.0f, 48.0f);
}

} // namespace Sfx
