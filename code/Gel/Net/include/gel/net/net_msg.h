// Messages of the transport: the descriptor a sender fills, the queued copy a connection keeps, the message
// identifiers and handler results, and the compression of a message into message 18.
//
// A message on the wire is {u8 identifier, u16 length (little-endian; absent for identifiers marked as having no
// length field), payload}. Compression wraps a whole inner message {identifier, u16 length, payload} as message 18
// {u8 method, u16 inner size, compressed bytes}, with method 1 (run-length) or 2 (LZSS).
//
// Everything here is plain data and pure functions, usable from any thread.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace Net
{

// Sizes of the datagram format.
inline constexpr int kDatagramSize = 1200;
// The most message bytes a sender puts in one datagram.
inline constexpr int kMessageRoom = 1158;
// The input buffer of a connection; a length field of this or more ends the parse.
inline constexpr int kInputSize = 7200;
// The largest payload that fits one datagram as a sequenced message (9-byte header).
inline constexpr int kMaxQueuedPayload = kMessageRoom - 9;

// Message identifiers of the transport itself; the others belong to the game.
enum MsgId : uint8_t
{
	kMsgPing = 1,
	kMsgPong = 2,
	kMsgConnectRequest = 3,
	kMsgConnectAccepted = 4,
	kMsgDisconnect = 5,
	kMsgDisconnectToo = 6,
	kMsgSequenced = 7,
	kMsgAck = 8,
	kMsgDatagramSequence = 9,
	kMsgCloseRequest = 11,
	kMsgCloseAck = 12,
	kMsgStreamStart = 14,
	kMsgStreamPiece = 15,
	kMsgCompressed = 18,
	// Never a message: the first byte of a datagram's clock block.
	kMsgClockBlock = 19,
	kMsgServerInfo = 80,
	kMsgSessionChannel = 107,
	// As a send target: every connection.
	kTargetAll = 255,
};

// What a message handler answers (see Net::App::Dispatch).
enum HandlerResult : int
{
	kResultDropRest = 0,
	kResultContinue = 1,
	kResultDropRestToo = 2,
	kResultStop = 3,
	kResultHandled = 4,
	kResultKeep = 5,
};

enum QueueKind : int
{
	kQueuePlain = 0,
	kQueueImportant = 1,
	kQueueSequenced = 2,
};

enum Compression : uint8_t
{
	kCompressNone = 0,
	kCompressRunLength = 1,
	kCompressLzss = 2,
};

// The descriptor of an outgoing message, filled by the sender on its stack; the data is copied when queued.
struct MsgDesc
{
	uint8_t identifier = 0;
	uint8_t streamPiece = 0;
	uint16_t length = 0;
	const void* data = nullptr;
	uint32_t priority = 128;
	int32_t queue = kQueuePlain;
	uint8_t channel = 0;
	uint8_t replaceOlder = 0;
	uint32_t delay = 0;
	// 0: the channel's next.
	uint32_t sequenceNumber = 0;
	uint8_t compression = kCompressNone;
};

// A connection's own copy of a message, compressed (as message 18) when that was asked for and made it smaller.
struct QueuedMsg
{
	QueuedMsg(uint8_t identifier, uint16_t length, const void* data, uint8_t compression, uint8_t channel);

	uint8_t identifier = 0;
	uint8_t channel = 0;
	std::vector<uint8_t> payload;

	uint16_t Length() const { return static_cast<uint16_t>(payload.size()); }
};

// Run-length coder of method 1: items {control c; c & 0x80: the next byte repeated (c & 0x7f) + 2 times; else the
// next c + 1 bytes literal}. Encode answers false when the output would pass `capacity`; decode answers false when
// the input is cut short or the output would pass `capacity`. Both set `written`.
bool RunLengthEncode(std::span<const uint8_t> input, uint8_t* out, size_t capacity, size_t& written);
bool RunLengthDecode(std::span<const uint8_t> input, uint8_t* out, size_t capacity, size_t& written);

// The payload of message 18 for the message {identifier, payload} with `method`, or empty when compressing does not
// make the payload smaller (or the method is not 1 or 2).
std::vector<uint8_t> CompressMessage(uint8_t identifier, std::span<const uint8_t> payload, uint8_t method);

// Expands the payload of a message 18 into its inner message. False for anything malformed: a payload shorter than
// its 3-byte header, an unknown method, an inner size below 3, data that does not decode to exactly the inner size,
// or an inner length field that disagrees with the inner size.
struct SInnerMessage
{
	uint8_t identifier = 0;
	std::vector<uint8_t> payload;
};
bool ExpandCompressed(std::span<const uint8_t> payload, SInnerMessage& inner);

} // namespace Net
