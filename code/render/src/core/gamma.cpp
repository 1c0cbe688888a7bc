/*
 * Turns a 0 to 1 gamma setting into a kept value of 0.5 to 2.5 and divides it by the channel's
 * set-up gamma, kept the same way, to get the device's ramp factor; reading runs both steps
 * backwards.
 */
#include "render/core/gamma.h"

#include <algorithm>

#include "host/graphics_device.h"

namespace VynXenon
{

namespace
{

constexpr float kKeptMinimum = 0.5f;
constexpr float kKeptRange = 2.0f;

} // namespace

float KeepGamma(float value) { return std::clamp(value, 0.0f, 1.0f) * kKeptRange + kKeptMinimum; }

// Undoes KeepGamma: 0.25 is kept as 1.0 and reads back as 0.25. Settings outside 0 to 1 were
// clamped and come back as 0 or 1.
float ReadKeptGamma(float kept) { return (kept - kKeptMinimum) * 0.5f; }

float RampFactor(int channel, float kept) { return kept / KeepGamma(kSetUpGamma[static_cast<size_t>(channel)]); }

float KeptFromRampFactor(int channel, float factor)
{
	return factor * KeepGamma(kSetUpGamma[static_cast<size_t>(channel)]);
}

void SetGamma(Host::IGraphicsDevice& device, float red, float green, float blue)
{
	device.SetGamma(RampFactor(0, KeepGamma(red)), RampFactor(1, KeepGamma(green)), RampFactor(2, KeepGamma(blue)));
}

std::array<float, 3> GetGamma(const Host::IGraphicsDevice& device)
{
	float factors[4] = {1.0f, 1.0f, 1.0f, 1.0f};
	device.GetGamma(factors);
	std::array<float, 3> values{};
	for (int channel = 0; channel < 3; ++channel)
		values[static_cast<size_t>(channel)] = ReadKeptGamma(KeptFromRampFactor(channel, factors[channel]));
	return values;
}

} // namespace VynXenon
