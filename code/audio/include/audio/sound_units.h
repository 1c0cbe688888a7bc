// Conversions between the units scripts use and the factors voices and busses take: decibels and semitones to
// percent and back. Silence and the limits: -100 dB (or below) is 0 %, at most 400 % (+12 dB); -48 semitones (or
// below) is 0 %, at most 1600 % (+48 semitones).
#pragma once

#include <cstdint>

namespace Sfx
{

float DecibelsToPercent(float decibels);
float PercentToDecibels(float percent);
float SemitonesToPercent(float semitones);
float PercentToSemitones(float percent);

} // namespace Sfx
