// Packed script data from files: converting a packed structure, array or component stays inside the image on any
// bytes and either finishes or stops with an error. The first byte picks what the rest of the input is read as.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_target.h"
#include "gel/scripting/loading/component_switch.h"

namespace FuzzTarget_packed_swap
{

ZUB_FUZZ_TARGET(packed_swap)
{
	if (size < 1)
		return 0;
	std::vector<uint8_t> image(data + 1, data + size);
	switch (data[0] % 3)
	{
	case 0:
		Script::SwapPackedStructure(image, 0);
		break;
	case 1:
		Script::SwapPackedArray(image, 0);
		break;
	default:
	{
		if (Script::CPackedComponent::SwapPacked(image, 0) == Script::EPackedResult::Ok)
		{
			uint32_t next = 0;
			Script::CPackedComponent::GetNextPacked(image, 0, &next);
		}
		break;
	}
	}
	return 0;
}

} // namespace FuzzTarget_packed_swap
