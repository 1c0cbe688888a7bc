// The device's gamma ramp as the engine and the scripts see it.
//
// Scripts give each channel as a value 0..1; it is clamped and kept as 2 x value + 0.5 (0.5..2.5) and read back as
// (kept - 0.5) x 0.5. The device set-up gives the triple kSetUpGamma. The ramp the device shows is made relative to
// the set-up's kept triple: at the set-up's values every channel shows as drawn, a kept value above the set-up's
// brightens the channel (the device's factor is kept / set-up kept, and the device shows c^(1 / factor)) and one
// below darkens it. A device whose gamma was never set (factor 1) reads back as the set-up's triple.
#pragma once

#include <array>

namespace Host
{
class IGraphicsDevice;
}

namespace VynXenon
{

// The gamma the device set-up gives, red, green, blue.
inline constexpr std::array<float, 3> kSetUpGamma = {0.14f, 0.13f, 0.12f};

// A script value clamped to 0..1 and kept as 2 x value + 0.5.
float KeepGamma(float value);
// The script value of a kept one: (kept - 0.5) x 0.5.
float ReadKeptGamma(float kept);
// The device's factor for a channel's kept value, and back.
float RampFactor(int channel, float kept);
float KeptFromRampFactor(int channel, float factor);

// Sets the device's ramp from script values.
void SetGamma(Host::IGraphicsDevice& device, float red, float green, float blue);
// The script values of the device's ramp.
std::array<float, 3> GetGamma(const Host::IGraphicsDevice& device);

} // namespace VynXenon
