// The engine-independent part of the platform family of the script-function library: quaternion rotation, the
// profiler queries and debug drawing. This platform has no profiler display and no debug drawing, so those
// functions read their arguments and answer fixed results.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace Script
{

// The profiler's sample table. A reset request is carried out by the next GetProfileData call. Nothing on this
// platform records samples into it.
struct SProfileSamples
{
	static constexpr size_t kTableBytes = 14400;

	bool resetRequested = false;
	std::array<uint8_t, kTableBytes> table{};
};

SProfileSamples& ProfileSamples();

} // namespace Script
