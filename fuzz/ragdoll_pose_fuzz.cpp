// Ragdoll pose streams from the network or files: a stream is read whole or refused, never past its end; one that is
// read writes back to as many bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "fuzz_target.h"
#include "gel/physics/bit_stream.h"

namespace FuzzTarget_ragdoll_pose
{

ZUB_FUZZ_TARGET(ragdoll_pose)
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

} // namespace FuzzTarget_ragdoll_pose
