// Outside input of the game-network manager: a message 106 of serialized blocks read by items that trust their own
// counts, a server announcement, a search request and a join request. Nothing may be read or written out of bounds.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_target.h"
#include "sk/gamenet/common_manager.h"
#include "sk/gamenet/net_serialize.h"
#include "sk/gamenet/server_info.h"

namespace FuzzTarget_net_serialize
{

namespace
{

// Reads a count byte and then that many bytes, as far as the block it was given lets it.
class CCountedItem final : public GameNet::NetSerialize
{
public:
	using NetSerialize::NetSerialize;
	int Deserialize(const uint8_t* in, int length) override
	{
		if (length < 1)
			return 0;
		const int count = in[0];
		const int take = std::min(count, length - 1);
		m_last.assign(in + 1, in + 1 + take);
		return 1 + count;
	}

private:
	std::vector<uint8_t> m_last;
};

} // namespace

ZUB_FUZZ_TARGET(net_serialize)
{
	const int length = static_cast<int>(std::min<size_t>(size, 8192));
	GameNet::CNetSerializeRegistry registry;
	CCountedItem first(registry);
	CCountedItem second(registry);
	CCountedItem third(registry);
	std::vector<uint8_t> copy(data, data + length);
	registry.ApplyMessage(copy.data(), length);

	GameNet::SServerAnnouncement announcement;
	if (GameNet::ParseAnnouncement(copy.data(), length, announcement))
	{
		uint8_t again[GameNet::kAnnounceSize];
		GameNet::EncodeAnnouncement(announcement, again);
	}
	GameNet::SSearchRequest request;
	GameNet::ParseSearchRequest(copy.data(), length, request);
	GameNet::SJoinRequest join;
	GameNet::ParseJoinRequest(copy.data(), length, join);
	return 0;
}

} // namespace FuzzTarget_net_serialize
