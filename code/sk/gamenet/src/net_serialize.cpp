// The net serializer: item registration, the blocks of message 106 and their checked reading.
#include "sk/gamenet/net_serialize.h"

#include <algorithm>

namespace GameNet
{

// Gives each serializable item a tag byte and packs the items' data into one message, which it can
// also unpack. Items register themselves on construction and unregister on destruction; the
// registry's destructor clears their back pointers, so either side may go first. BuildMessage puts
// a 16-bit length before the blocks, each a tag followed by what the item wrote, and ApplyMessage
// checks that length before the blocks are handed out by tag.
NetSerialize::NetSerialize(CNetSerializeRegistry& registry) : m_registry(&registry), m_tag(registry.Register(*this)) {}

NetSerialize::~NetSerialize()
{
	if (m_registry != nullptr)
		m_registry->Unregister(*this);
}

int NetSerialize::Serialize(uint8_t*, int) { return 0; }

int NetSerialize::Deserialize(const uint8_t*, int) { return 0; }

CNetSerializeRegistry::~CNetSerializeRegistry()
{
	for (NetSerialize* item : m_items)
		item->m_registry = nullptr;
}

uint8_t CNetSerializeRegistry::Register(NetSerialize& item)
{
	m_items.push_back(&item);
	return m_nextTag++;
}

void CNetSerializeRegistry::Unregister(NetSerialize& item)
{
	m_items.erase(std::remove(m_items.begin(), m_items.end(), &item), m_items.end());
}

NetSerialize* CNetSerializeRegistry::FindItem(uint8_t tag) const
{
	for (NetSerialize* item : m_items)
		if (item->GetTag() == tag)
			return item;
	return nullptr;
}

int CNetSerializeRegistry::BuildBlocks(uint8_t* out, int room) const
{
	int used = 0;
	for (NetSerialize* item : m_items)
	{
		// One byte is kept for the tag: with room 10 and 4 used, the item may write 5.
		const int left = room - used - 1;
		if (left <= 0)
			break;
		out[used] = item->GetTag();
		const int written = item->Serialize(out + used + 1, left);
		// The tag byte already stored is not counted, so the next item's block overwrites it.
		if (written <= 0 || written > left)
			continue;
		used += 1 + written;
	}
	return used;
}

bool CNetSerializeRegistry::ApplyBlocks(const uint8_t* in, int length) const
{
	int read = 0;
	while (read < length)
	{
		const uint8_t tag = in[read++];
		NetSerialize* item = FindItem(tag);
		if (item == nullptr)
			continue;
		const int left = length - read;
		const int consumed = item->Deserialize(in + read, left);
		// A count outside the remaining bytes would move the read position out of the message.
		// Items applied before this one keep their new state.
		if (consumed < 0 || consumed > left)
			return false;
		read += consumed;
	}
	return true;
}

std::vector<uint8_t> CNetSerializeRegistry::BuildMessage() const
{
	std::vector<uint8_t> payload(2 + kSerializeRoom);
	const int n = BuildBlocks(payload.data() + 2, kSerializeRoom);
	if (n <= 0)
		return {};
	// Low byte first, as ReadU16LE expects it: 300 blocks bytes are stored as 0x2c, 0x01.
	payload[0] = static_cast<uint8_t>(n);
	payload[1] = static_cast<uint8_t>(n >> 8);
	payload.resize(2 + static_cast<size_t>(n));
	return payload;
}

bool CNetSerializeRegistry::ApplyMessage(const uint8_t* payload, int length) const
{
	if (payload == nullptr || length < 2)
		return false;
	Core::CByteReader reader(std::span<const uint8_t>(payload, static_cast<size_t>(length)));
	const std::span<const uint8_t> blocks = reader.ViewBytes(reader.ReadU16LE());
	if (reader.Failed())
		return false;
	return ApplyBlocks(blocks.data(), static_cast<int>(blocks.size()));
}

} // namespace GameNet
#include "core/byte_reader.h"
