// Small arithmetic helpers of the platform render classes: a lane-wise operation on four floats (the blur chains
// multiply their weights with it), a unit random number from a three-word stream (the spline particle mesh job),
// a twelve-word copy (the same job), a 2D rotation (scene code), the texture call made when a mip-mapped render
// target is resolved, and the in-place byte swap of four 32-bit words (loaders of big-endian data).
//
// Pure functions over their arguments; a RandomStream is the caller's own state. Any thread.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "host/graphics_device.h"

namespace VynXenon
{

using Lanes4 = std::array<float, 4>;

// out[i] = function(a[i], b[i]) for the four lanes.
template <typename Function> Lanes4 LaneOp4(const Lanes4& a, const Lanes4& b, Function function)
{
	return {function(a[0], b[0]), function(a[1], b[1]), function(a[2], b[2]), function(a[3], b[3])};
}

inline Lanes4 LaneMultiply4(const Lanes4& a, const Lanes4& b)
{
	return LaneOp4(a, b, [](float x, float y) { return x * y; });
}

// Three 32-bit words; all arithmetic wraps at 32 bits and the shifts are logical.
struct RandomStream
{
	uint32_t s0 = 0;
	uint32_t s1 = 0;
	uint32_t s2 = 0;

	// Advances the stream and answers ((s0 & 0xFFFF) >> 2) / 2^14, in [0, 1): at most 16383 / 16384.
	float NextUnit();
};

// (cos, sin, -sin, cos) of the angle in radians, computed in double precision.
Lanes4 MakeRotation2D(float angle);

// Copies twelve 32-bit words.
void Copy48(uint32_t* destination, const uint32_t* source);

// The level count of a device texture (0 for an empty handle). The render core asks it of mip-mapped render-target
// textures when it resolves them.
uint32_t TouchTextureLevels(const Host::IGraphicsDevice& device, Host::TextureHandle texture);

} // namespace VynXenon

namespace Vyn
{

// Reverses the byte order of each of the four words in place.
void ByteSwapVector(std::span<uint32_t, 4> words);

} // namespace Vyn
