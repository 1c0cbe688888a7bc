// Frames of our online service's protocol, read as a request (what the service reads) and as an answer (what the
// game reads): neither reader may read out of bounds (the sanitizers watch), and whatever one accepts must encode
// back to a frame that reads the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "fuzz_target.h"
#include "host/online_protocol.h"

namespace FuzzTarget_online_request
{

ZUB_FUZZ_TARGET(online_request)
{
	using namespace Host::Online;
	const std::span<const uint8_t> body(data, size);
	std::string error;
	if (const std::optional<SRequest> request = ParseRequest(body, error))
	{
		const std::optional<SRequest> again = ParseRequest(EncodeRequest(*request), error);
		if (!again || !(*again == *request))
			std::abort();
	}
	if (const std::optional<SResponse> response = ParseResponse(body, error))
	{
		const std::optional<SResponse> again = ParseResponse(EncodeResponse(*response), error);
		if (!again || !(*again == *response))
			std::abort();
	}
	return 0;
}

} // namespace FuzzTarget_online_request
