// Ragdoll pose streams from the network or files: a stream is read whole or refused, never past its end; one that is
// read writes back to as many bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "gel/physics/bit_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	std::vector<Phys::SPoseBody> pose;
	std::string error;
	if (!Phys::ReadRagdollPose(std::span(data, size), pose, error))
	{
		if (!pose.empty() || error.empty())
			std::abort();
		return 0;
	}
	if (pose.empty() || Phys::WriteRagdollPose(pose).size() != size)
		std::abort();
	return 0;
}
