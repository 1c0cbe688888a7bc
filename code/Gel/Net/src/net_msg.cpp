// Queued messages and their compression.
#include "gel/net/net_msg.h"

#include <cstring>

#include "codec/lzss.h"
#include "core/byte_reader.h"
#include "gel/net/net_wire.h"

namespace Net
{

// Null data gives an empty payload whatever the length says. When compression yields nothing, the
// message is kept plain under its own identifier.
QueuedMsg::QueuedMsg(uint8_t id, uint16_t length, const void* data, uint8_t compression, uint8_t chan)
    : identifier(id), channel(chan)
{
	const std::span<const uint8_t> bytes(static_cast<const uint8_t*>(data), data != nullptr ? length : 0);
	if (!bytes.empty() && compression != kCompressNone)
	{
		std::vector<uint8_t> packed = CompressMessage(id, bytes, compression);
		if (!packed.empty())
		{
			// The original identifier now travels as the first byte inside the packed data, where
			// ExpandCompressed finds it.
			identifier = kMsgCompressed;
			payload = std::move(packed);
			return;
		}
	}
	payload.assign(bytes.begin(), bytes.end());
}

// A control byte with its top bit set repeats the next byte (low seven bits + 2) times; otherwise
// control + 1 literal bytes follow. AA AA AA 05 becomes 81 AA 00 05. On false, the output is
// incomplete and must be discarded.
bool RunLengthEncode(std::span<const uint8_t> input, uint8_t* out, size_t capacity, size_t& written)
{
	written = 0;
	size_t at = 0;
	while (at < input.size())
	{
		size_t run = 1;
		// A run stops at 129 because 129 - 2 = 127 is the most that seven bits hold.
		while (at + run < input.size() && run < 129 && input[at + run] == input[at])
			++run;
		if (run >= 2)
		{
			if (written + 2 > capacity)
				return false;
			out[written++] = static_cast<uint8_t>(0x80 | (run - 2));
			out[written++] = input[at];
			at += run;
			continue;
		}
		// Literals up to the next pair of equal bytes.
		size_t literal = 1;
		// For 1 2 3 3 the literal stops after two bytes, giving 01 01 02, and the pair then
		// becomes 80 03.
		while (at + literal < input.size() && literal < 128 &&
		       !(at + literal + 1 < input.size() && input[at + literal] == input[at + literal + 1]))
			++literal;
		if (written + 1 + literal > capacity)
			return false;
		out[written++] = static_cast<uint8_t>(literal - 1);
		std::memcpy(out + written, input.data() + at, literal);
		written += literal;
		at += literal;
	}
	return true;
}

bool RunLengthDecode(std::span<const uint8_t> input, uint8_t* out, size_t capacity, size_t& written)
{
	written = 0;
	size_t at = 0;
	while (at < input.size())
	{
		const uint8_t control = input[at++];
		// Both forms need at least one byte after the control byte, so input ending here is cut
		// short.
		if (at >= input.size())
			return false;
		if (control & 0x80)
		{
			const size_t count = static_cast<size_t>(control & 0x7f) + 2;
			if (written + count > capacity)
				return false;
			std::memset(out + written, input[at++], count);
			written += count;
			continue;
		}
		const size_t count = static_cast<size_t>(control) + 1;
		if (at + count > input.size() || written + count > capacity)
			return false;
		std::memcpy(out + written, input.data() + at, count);
		written += count;
		at += count;
	}
	return true;
}

// The result is the method, the inner size as a u16, then the packed form of identifier, payload
// length and payload. An empty result tells the caller to send the message plain.
std::vector<uint8_t> CompressMessage(uint8_t identifier, std::span<const uint8_t> payload, uint8_t method)
{
	if (method != kCompressRunLength && method != kCompressLzss)
		return {};
	const size_t inner = payload.size() + 3;
	// The inner size travels as a u16.
	if (inner > 0xffff)
		return {};
	std::vector<uint8_t> message(inner);
	message[0] = identifier;
	PutU16LE(message, 1, static_cast<uint16_t>(payload.size()));
	std::memcpy(message.data() + 3, payload.data(), payload.size());

	// Run-length output grows most when single literals alternate with pairs, four bytes for
	// three, which this room covers. The LZSS bound is added so that one buffer serves either
	// method.
	const size_t room = inner + inner * 4 / 3;
	std::vector<uint8_t> out(room + 3 + File::LzssEncodeBound(inner));
	out[0] = method;
	PutU16LE(out, 1, static_cast<uint16_t>(inner));
	size_t packed = 0;
	if (method == kCompressRunLength)
	{
		if (!RunLengthEncode(message, out.data() + 3, room, packed))
			return {};
	}
	else
	{
		const File::LzssResult result = File::LzssEncode(message.data(), inner, out.data() + 3, out.size() - 3);
		if (!result.Succeeded())
			return {};
		packed = result.bytesWritten;
	}
	if (packed >= payload.size())
		return {};
	out.resize(packed + 3);
	return out;
}

// Use inner only when this returns true, since its identifier may be set before the last length
// check fails.
bool ExpandCompressed(std::span<const uint8_t> payload, SInnerMessage& inner)
{
	Core::CByteReader reader(payload);
	const uint8_t method = reader.ReadU8();
	const size_t size = reader.ReadU16LE();
	// The inner message needs at least its identifier and two length bytes.
	if (reader.Failed() || size < 3)
		return false;
	std::vector<uint8_t> expanded(size);
	const std::span<const uint8_t> packed = reader.RemainingBytes();
	if (method == kCompressRunLength)
	{
		size_t written = 0;
		// Output shorter than the announced size is refused too, or zero bytes from the buffer
		// would pass as message data.
		if (!RunLengthDecode(packed, expanded.data(), size, written) || written != size)
			return false;
	}
	else if (method == kCompressLzss)
	{
		if (!File::LzssDecodeExact(packed.data(), packed.size(), expanded.data(), size).Succeeded())
			return false;
	}
	else
		return false;
	Core::CByteReader message(expanded);
	inner.identifier = message.ReadU8();
	const size_t length = message.ReadU16LE();
	if (message.Failed() || length != message.Remaining())
		return false;
	const std::span<const uint8_t> innerPayload = message.RemainingBytes();
	// The payload is copied because the span points into the local buffer, which ends with this
	// call.
	inner.payload.assign(innerPayload.begin(), innerPayload.end());
	return true;
}

} // namespace Net
