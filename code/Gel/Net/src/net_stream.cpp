// Streams: messages larger than one piece, sent as message 14 (header and first piece) and messages 15 (further
// pieces) on the sequenced queue, reassembled and checked by a CRC-32 at the receiver.
#include <algorithm>
#include <cstring>

#include "core/assert.h"
#include "core/byte_reader.h"
#include "core/crc.h"
#include "gel/net/net_app.h"
#include "gel/net/net_conn.h"
#include "gel/net/net_wire.h"

namespace Net
{
namespace NetStreamDetail
{
namespace
{

constexpr int kNameField = 32;
constexpr int kHeaderSize = 45;
constexpr int kPadding = 3;

uint32_t StreamCrc(const uint8_t* data, uint32_t total)
{
	return total == 0 ? 0 : Crc::ChecksumBytes(data, static_cast<int>(total));
}

} // namespace
} // namespace NetStreamDetail

bool Conn::SendStream(uint8_t inner, uint32_t total, const void* data, const char* name, uint8_t channelNumber,
                      bool allNow, bool dataStaysValid)
{
	using namespace NetStreamDetail;
	const std::unique_lock<std::recursive_mutex> lock = LockNetwork();
	if (data == nullptr && total != 0)
		return false;
	if (total > kMaxStreamLength || (m_state & kConnClosing))
		return false;
	const uint8_t* bytes = static_cast<const uint8_t*>(data);
	const uint32_t crc = StreamCrc(bytes, total);
	const uint32_t streamId = m_streamCounter++;
	const uint32_t first = std::min(total, kStreamPieceSize);

	uint8_t header[kHeaderSize + kStreamPieceSize + kPadding] = {};
	if (name != nullptr)
	{
		// The name field holds at most 31 characters and its terminating zero.
		const size_t length = std::min<size_t>(std::strlen(name), kNameField - 1);
		std::memcpy(header, name, length);
	}
	PutU32LE(header, 32, total);
	PutU32LE(header, 36, streamId);
	PutU32LE(header, 40, crc);
	header[44] = inner;
	if (first != 0)
		std::memcpy(header + kHeaderSize, bytes, first);
	MsgDesc desc;
	desc.identifier = kMsgStreamStart;
	desc.length = static_cast<uint16_t>(first + kHeaderSize + kPadding);
	desc.data = header;
	desc.queue = kQueueSequenced;
	desc.channel = channelNumber;
	desc.streamPiece = 1;
	if (!Queue(desc))
		return false;
	if (total <= kStreamPieceSize)
		return true;
	if (allNow)
	{
		uint8_t piece[4 + kStreamPieceSize];
		PutU32LE(piece, 0, streamId);
		for (uint32_t at = first; at < total; at += kStreamPieceSize)
		{
			const uint32_t size = std::min(total - at, kStreamPieceSize);
			std::memcpy(piece + 4, bytes + at, size);
			MsgDesc more;
			more.identifier = kMsgStreamPiece;
			more.length = static_cast<uint16_t>(size + 4);
			more.data = piece;
			more.queue = kQueueSequenced;
			more.channel = channelNumber;
			more.streamPiece = 1;
			Queue(more);
		}
		return true;
	}
	StreamLink stream;
	stream.total = total;
	stream.identifier = streamId;
	stream.inner = inner;
	stream.name = name != nullptr ? name : "";
	stream.channel = channelNumber;
	stream.crc = crc;
	if (dataStaysValid)
		stream.data = bytes;
	else
	{
		stream.owned.assign(bytes, bytes + total);
		stream.data = stream.owned.data();
	}
	stream.position = first;
	// The further pieces take the channel's next numbers now, so later messages on the channel follow them.
	uint32_t& nextSend = m_nextSend[channelNumber];
	stream.nextSequence = nextSend;
	nextSend += (total - 1) / kStreamPieceSize;
	m_outgoingStreams.push_back(std::move(stream));
	return true;
}

void Conn::PumpStreams()
{
	using namespace NetStreamDetail;
	if (m_outgoingStreams.empty())
		return;
	int inFlight = StreamPiecesInFlight();
	if (inFlight >= kStreamPiecesInFlight)
		return;
	int budget = std::min(kStreamPiecesInFlight - inFlight, kStreamPiecesPerPump);
	while (budget > 0 && !m_outgoingStreams.empty())
	{
		StreamLink& stream = m_outgoingStreams.front();
		const uint32_t size = std::min(stream.total - stream.position, kStreamPieceSize);
		uint8_t piece[4 + kStreamPieceSize];
		PutU32LE(piece, 0, stream.identifier);
		std::memcpy(piece + 4, stream.data + stream.position, size);
		MsgDesc desc;
		desc.identifier = kMsgStreamPiece;
		desc.length = static_cast<uint16_t>(size + 4);
		desc.data = piece;
		desc.queue = kQueueSequenced;
		desc.channel = stream.channel;
		desc.streamPiece = 1;
		// Sequence number 0 reads as "the channel's next" in a descriptor: a reserved 0 is only ever the first
		// number of a fresh channel, and then the channel's counter is past it, so the piece takes it explicitly.
		desc.sequenceNumber = stream.nextSequence;
		if (stream.nextSequence == 0)
		{
			MsgLink link(QueuedMsg(desc.identifier, desc.length, desc.data, kCompressNone, desc.channel), Now(),
			             desc.priority);
			link.channel = desc.channel;
			link.streamPiece = 1;
			link.sequence = 0;
			m_queues[kQueueSequenced].push_back(std::move(link));
		}
		else if (!Queue(desc))
			break;
		++stream.nextSequence;
		stream.position += size;
		--budget;
		if (stream.position >= stream.total)
			m_outgoingStreams.pop_front();
	}
}

int Conn::HandleStreamStart(MsgRecord& record)
{
	using namespace NetStreamDetail;
	Core::CByteReader reader = record.Reader();
	const std::span<const uint8_t> nameField = reader.ViewBytes(kNameField);
	const uint32_t total = reader.ReadU32LE();
	const uint32_t streamId = reader.ReadU32LE();
	const uint32_t crc = reader.ReadU32LE();
	const uint8_t inner = reader.ReadU8();
	if (reader.Failed() || reader.Remaining() < static_cast<size_t>(kPadding))
	{
		m_app->CountDropped();
		return kResultHandled;
	}
	const uint32_t first = static_cast<uint32_t>(reader.Remaining() - kPadding);
	if (total > kMaxStreamLength || first != std::min(total, kStreamPieceSize))
	{
		m_app->CountDropped();
		return kResultHandled;
	}
	for (const StreamLink& stream : m_incomingStreams)
		if (stream.identifier == streamId)
			return kResultHandled;
	// A peer holds only so many streams open and so many bytes here: the announced total is its word, not yet
	// bytes, so the buffer holds what arrived and grows with each piece.
	if (m_incomingStreams.size() >= kMaxIncomingStreams)
	{
		m_app->CountRefused(Refusal::Stream);
		return kResultHandled;
	}
	if (!Hold(first))
	{
		m_app->CountRefused(Refusal::HeldBytes);
		return kResultHandled;
	}
	StreamLink stream;
	stream.total = total;
	stream.identifier = streamId;
	stream.crc = crc;
	stream.inner = inner;
	const auto nameEnd = std::find(nameField.begin(), nameField.end(), uint8_t{0});
	stream.name.assign(nameField.begin(), nameEnd);
	const std::span<const uint8_t> firstPiece = reader.ViewBytes(first);
	stream.owned.assign(firstPiece.begin(), firstPiece.end());
	stream.position = first;
	m_incomingStreams.push_back(std::move(stream));
	if (first == total)
		return DeliverStream(std::prev(m_incomingStreams.end()), record.flags);
	return kResultContinue;
}

int Conn::HandleStreamPiece(MsgRecord& record)
{
	using namespace NetStreamDetail;
	Core::CByteReader reader = record.Reader();
	const uint32_t streamId = reader.ReadU32LE();
	if (reader.Failed() || reader.Remaining() > kStreamPieceSize)
	{
		m_app->CountDropped();
		return kResultHandled;
	}
	const std::span<const uint8_t> piece = reader.RemainingBytes();
	auto stream = std::find_if(m_incomingStreams.begin(), m_incomingStreams.end(),
	                           [streamId](const StreamLink& link) { return link.identifier == streamId; });
	if (stream == m_incomingStreams.end())
		return kResultContinue;
	const auto size = static_cast<uint32_t>(piece.size());
	if (size > stream->total - stream->position)
	{
		// More bytes than the header announced: the stream cannot be trusted, so it goes.
		m_app->CountDropped();
		DropIncomingStream(stream);
		return kResultHandled;
	}
	if (!Hold(size))
	{
		// The stream could not be completed here: it goes, and what it held with it.
		m_app->CountRefused(Refusal::HeldBytes);
		DropIncomingStream(stream);
		return kResultHandled;
	}
	std::vector<uint8_t>& owned = stream->owned;
	const size_t needed = owned.size() + size;
	if (needed > owned.capacity())
		owned.reserve(std::min<size_t>(stream->total, std::max<size_t>(needed, owned.capacity() + kStreamGrowth)));
	owned.insert(owned.end(), piece.begin(), piece.end());
	stream->position += size;
	if (stream->position == stream->total)
		return DeliverStream(stream, record.flags);
	return kResultContinue;
}

int Conn::DeliverStream(std::list<StreamLink>::iterator stream, uint32_t flags)
{
	MsgRecord record;
	record.payload = stream->owned.data();
	record.identifier = stream->inner;
	record.length = static_cast<int>(stream->total);
	record.available = record.length;
	record.app = m_app;
	record.conn = this;
	record.flags = flags;
	if (NetStreamDetail::StreamCrc(stream->owned.data(), stream->total) != stream->crc)
		record.flags |= kRecordBadChecksum;
	const int result = m_app->Dispatch(record);
	if (result != kResultKeep && result != kResultStop)
		DropIncomingStream(stream);
	return result;
}

void Conn::DropIncomingStream(std::list<StreamLink>::iterator stream)
{
	Release(static_cast<uint32_t>(stream->owned.size()));
	m_incomingStreams.erase(stream);
}

bool Conn::Hold(uint32_t bytes)
{
	if (m_heldBytes > kMaxHeldBytes || bytes > kMaxHeldBytes - m_heldBytes)
		return false;
	m_heldBytes += bytes;
	return true;
}

void Conn::Release(uint32_t bytes)
{
	// Every release gives back what one message or stream was charged when it came.
	ZUB_ASSERT(bytes <= m_heldBytes);
	m_heldBytes -= std::min(bytes, m_heldBytes);
}

} // namespace Net
