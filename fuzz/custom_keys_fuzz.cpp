// The custom-key stream of animations. For any bytes: keys are read one after another until one is refused, never
// past the stream (the sanitizers watch); every refusal leaves the reader failed or names a type outside the table;
// each key read writes back to a record of its type's length that reads again to the same key (camera cuts' rotations
// within rounding, being turned between the two frames).
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <vector>

#include "anim/custom_keys.h"
#include "core/byte_reader.h"
#include "fuzz_target.h"

namespace FuzzTarget_custom_keys
{

namespace
{

void Check(bool condition)
{
	if (!condition)
		std::abort();
}

bool Same(float a, float b) { return a == b || (std::isnan(a) && std::isnan(b)); }

void CheckRewrite(const Gfx::CCustomAnimKey& key)
{
	std::vector<uint8_t> bytes;
	Check(Gfx::WriteCustomAnimKey(key, bytes));
	const uint32_t type = key.GetType();
	const bool cameraSized = type == Gfx::CustomKeyType::kChangeCameraRT || type == Gfx::CustomKeyType::kEmpty ||
	                         type == Gfx::CustomKeyType::kChangeCameraRTHold;
	Check(bytes.size() == 12 + (cameraSized ? 32u : 4u));
	Core::CByteReader reader(bytes);
	const std::unique_ptr<Gfx::CCustomAnimKey> again = Gfx::ReadCustomAnimKey(reader);
	Check(again != nullptr && reader.Offset() == bytes.size());
	Check(again->GetType() == key.GetType() && again->GetTime() == key.GetTime());
	Check(again->checksum == key.checksum && Same(again->fov, key.fov));
	Check(again->holdUntilTime == key.holdUntilTime);
	// The turn there and back rounds each component against the quaternion's largest.
	float largest = 0.0f;
	for (int i = 0; i < 4; ++i)
		largest = std::max(largest, std::fabs(key.rotation[i]));
	for (int i = 0; i < 4; ++i)
	{
		Check(Same(again->position[i], key.position[i]));
		const float a = again->rotation[i];
		const float b = key.rotation[i];
		Check(!std::isfinite(a) || !std::isfinite(b) || !std::isfinite(largest) ||
		      std::fabs(a - b) <= 1e-5f * (1.0f + largest));
	}
}

} // namespace

ZUB_FUZZ_TARGET(custom_keys)
{
	const std::span<const uint8_t> bytes(data, size);
	Core::CByteReader reader(bytes);
	// The reader of animations reads at most a 16-bit count of keys.
	for (int i = 0; i < 0xFFFF; ++i)
	{
		const size_t before = reader.Offset();
		std::unique_ptr<Gfx::CCustomAnimKey> key = Gfx::ReadCustomAnimKey(reader);
		if (key == nullptr)
		{
			if (!reader.Failed())
			{
				// An unknown type: its head was whole, and the type is none of the table's.
				Core::CByteReader head(bytes);
				head.Seek(before + 4);
				const uint32_t type = head.ReadU32BE();
				Check(type == 0 || type > Gfx::CustomKeyType::kChangeCameraRTHold);
			}
			break;
		}
		Check(reader.Offset() <= size && reader.Offset() > before);
		CheckRewrite(*key);
	}
	return 0;
}

} // namespace FuzzTarget_custom_keys
