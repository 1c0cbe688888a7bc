/*
 * Small stand-alone helpers for random numbers, 2D rotation, word copying, texture levels and byte
 * order.
 */
#include "render/platform/small_helpers.h"

#include <cmath>
#include <cstring>

namespace VynXenon
{

float RandomStream::NextUnit()
{
	// Each line uses the words already updated above it, so their order is part of the sequence.
	s0 = s0 * s1 + s2;
	s1 = (s0 ^ s1) + (s0 >> 4);
	s2 = s2 + (s0 >> 3) - 0x10101010u;
	// 14 bits of the new s0 over 2^14: never 1.0.
	return static_cast<float>((s0 & 0xFFFFu) >> 2) * (1.0f / 16384.0f);
}

Lanes4 MakeRotation2D(float angle)
{
	const double radians = angle;
	const float cosine = static_cast<float>(std::cos(radians));
	const float sine = static_cast<float>(std::sin(radians));
	return {cosine, sine, -sine, cosine};
}

// Twelve words; memmove allows the two ranges to overlap.
void Copy48(uint32_t* destination, const uint32_t* source) { std::memmove(destination, source, 12 * sizeof(uint32_t)); }

uint32_t TouchTextureLevels(const Host::IGraphicsDevice& device, Host::TextureHandle texture)
{
	if (!texture)
		return 0;
	return device.GetTextureDesc(texture).levels;
}

} // namespace VynXenon

namespace Vyn
{

void ByteSwapVector(std::span<uint32_t, 4> words)
{
	// Reverses the bytes of each word: 0x11223344 becomes 0x44332211.
	for (uint32_t& word : words)
		word = ((word & 0xFFu) << 24) | ((word & 0xFF00u) << 8) | ((word >> 8) & 0xFF00u) | (word >> 24);
}

} // namespace Vyn
