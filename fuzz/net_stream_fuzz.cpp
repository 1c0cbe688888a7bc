// Streams and sequenced messages of real sizes: the input is a list of operations, each made into one well-framed
// datagram (its number, then one sequenced message) from a connected sender, so that every input reaches the
// in-order delivery and the reassembly of streams: starts announcing any total up to past the largest, pieces of
// any size for a few stream numbers, plain messages of up to a datagram, out of order, repeated and far ahead. Raw
// datagrams of up to a datagram's size mix in. Besides the sanitizers' watch, the bytes a connection holds and the
// streams it keeps open must stay within their limits.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_target.h"
#include "gel/net/net_app.h"
#include "net_feed.h"

namespace FuzzTarget_net_stream
{

namespace
{

// Reads the input from the front; past its end it answers zeros.
class CInput
{
public:
	CInput(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
	bool More() const { return m_at < m_size; }
	uint32_t Byte() { return m_at < m_size ? m_data[m_at++] : 0; }
	uint32_t Word16() { return Byte() | Byte() << 8; }
	void Bytes(std::vector<uint8_t>& out, size_t count)
	{
		for (size_t i = 0; i < count; ++i)
			out.push_back(static_cast<uint8_t>(Byte()));
	}

private:
	const uint8_t* m_data;
	size_t m_size;
	size_t m_at = 0;
};

void PutU32(std::vector<uint8_t>& out, uint32_t value)
{
	for (int i = 0; i < 4; ++i)
		out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

constexpr uint8_t kInner = 100;
constexpr uint32_t kStreamNumbers = 6;

// The inner message of one operation: a stream start, a stream piece or a plain message.
std::vector<uint8_t> InnerMessage(int kind, CInput& input, uint8_t& identifier)
{
	std::vector<uint8_t> inner;
	if (kind == 0)
	{
		identifier = Net::kMsgStreamStart;
		// Totals from none to a little past the largest, with the first piece the header calls for.
		const uint32_t total = (input.Word16() | input.Byte() << 16) % (Net::Conn::kMaxStreamLength + 300);
		inner.resize(32, 'n');
		PutU32(inner, total);
		PutU32(inner, input.Byte() % kStreamNumbers);
		PutU32(inner, input.Word16());
		inner.push_back(kInner);
		input.Bytes(inner, std::min(total, Net::Conn::kStreamPieceSize));
		inner.resize(inner.size() + 3);
		return inner;
	}
	if (kind == 1)
	{
		identifier = Net::kMsgStreamPiece;
		PutU32(inner, input.Byte() % kStreamNumbers);
		input.Bytes(inner, input.Word16() % (Net::Conn::kStreamPieceSize + 8));
		return inner;
	}
	identifier = kInner;
	input.Bytes(inner, input.Word16() % (Net::kMaxQueuedPayload - 6));
	return inner;
}

} // namespace

ZUB_FUZZ_TARGET(net_stream)
{
	FuzzNet::SFeedServer feed;
	Net::App* server = feed.server;
	if (server == nullptr)
		return 0;
	uint32_t sum = 0;
	server->AddHandler(kInner, &FuzzNet::TouchEveryByte, 0xff, &sum, 128);
	Net::Conn* conn = server->FindConnection(FuzzNet::SenderAddress());
	if (conn == nullptr)
		__builtin_trap();

	CInput input(data, size);
	uint32_t next[4] = {};
	uint16_t number = 1;
	while (input.More())
	{
		for (int i = 0; i < 3 && input.More(); ++i)
		{
			// The operation byte: its kind (bits 0-1), channel (bits 2-3) and where its sequence number stands
			// from the channel's next (bits 4-7: two behind to thirteen ahead).
			const uint32_t operation = input.Byte();
			const int kind = static_cast<int>(operation & 3);
			std::vector<uint8_t> datagram;
			if (kind == 3)
			{
				input.Bytes(datagram, input.Word16() % (Net::kDatagramSize + 1));
				feed.layer.feed.push_back(std::move(datagram));
				continue;
			}
			const uint8_t channel = static_cast<uint8_t>(operation >> 2 & 3);
			const uint32_t offset = operation >> 4;
			const uint32_t sequence = next[channel] + offset - 2;
			if (offset == 2)
				++next[channel];
			uint8_t identifier = 0;
			const std::vector<uint8_t> inner = InnerMessage(kind, input, identifier);
			datagram = {Net::kMsgDatagramSequence, static_cast<uint8_t>(number), static_cast<uint8_t>(number >> 8),
			            Net::kMsgSequenced};
			++number;
			const size_t length = 6 + inner.size();
			datagram.push_back(static_cast<uint8_t>(length));
			datagram.push_back(static_cast<uint8_t>(length >> 8));
			datagram.push_back(channel);
			PutU32(datagram, sequence);
			datagram.push_back(identifier);
			datagram.insert(datagram.end(), inner.begin(), inner.end());
			feed.layer.feed.push_back(std::move(datagram));
		}
		feed.Pass();
		// The sender stays one connection (the same address), whatever it sent.
		conn = server->FindConnection(FuzzNet::SenderAddress());
		if (conn == nullptr)
			continue;
		const uint32_t oneMessage = Net::kDatagramSize + Net::Conn::kHeldEntryCost;
		if (conn->GetHeldBytes() > Net::Conn::kMaxHeldBytes + oneMessage ||
		    conn->GetIncomingStreamCount() > Net::Conn::kMaxIncomingStreams)
			__builtin_trap();
	}
	return sum == 0xffffffffu ? 1 : 0;
}

} // namespace FuzzTarget_net_stream
