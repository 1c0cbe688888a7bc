// Datagrams of the network transport: the framing check, the message loop, every system handler (sequenced
// messages and their in-order delivery, acknowledgements, datagram numbers, compressed messages, pings) and the
// reassembly of streams. The input is a list of datagrams, each {u8 length, bytes}, received by a server from one
// sender that first made a proper connection request, then processed; the program must neither read nor write out of
// bounds (the sanitizers watch), nor hang.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_target.h"
#include "gel/net/net_app.h"
#include "net_feed.h"

namespace FuzzTarget_net_packet
{

ZUB_FUZZ_TARGET(net_packet)
{
	FuzzNet::SFeedServer feed;
	Net::App* server = feed.server;
	if (server == nullptr)
		return 0;
	uint32_t sum = 0;
	for (int id = 20; id < 255; id += 20)
		server->AddHandler(id, &FuzzNet::TouchEveryByte, 0xff, &sum, 128);

	// The fuzzed datagrams, a few per pass.
	size_t at = 0;
	while (at < size)
	{
		for (int i = 0; i < 3 && at < size; ++i)
		{
			const size_t length = data[at++];
			const size_t take = length < size - at ? length : size - at;
			feed.layer.feed.emplace_back(data + at, data + at + take);
			at += take;
		}
		feed.Pass();
	}
	return sum == 0xffffffffu ? 1 : 0;
}

} // namespace FuzzTarget_net_packet
