// LZSS streams from compressed data files, script payloads and fonts. Checks,
// for any input: nothing is read or written out of bounds (the sanitizers
// watch), the verdict and output match a textbook ring decoder, decoding in
// place gives the same result as decoding into a separate buffer, and the
// encoder's stream for the input decodes back to it.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "codec/lzss.h"
#include "fuzz_target.h"

namespace FuzzTarget_lzss
{

namespace
{

File::LzssStatus RingDecode(const uint8_t* stream, size_t size, size_t capacity, std::vector<uint8_t>& out)
{
	uint8_t ring[4096];
	std::memset(ring, ' ', sizeof ring);
	size_t write = 4078;
	size_t at = 0;
	out.clear();
	while (at < size)
	{
		uint32_t flags = stream[at++];
		for (int item = 0; item < 8 && at < size; ++item, flags >>= 1)
		{
			if (flags & 1)
			{
				if (out.size() == capacity)
					return File::LzssStatus::OutputOverflow;
				out.push_back(stream[at]);
				ring[write] = stream[at++];
				write = (write + 1) & 4095;
				continue;
			}
			if (size - at < 2)
				return File::LzssStatus::Truncated;
			size_t position = stream[at] | ((stream[at + 1] & 0xF0) << 4);
			size_t length = (stream[at + 1] & 0x0F) + 3;
			at += 2;
			if (capacity - out.size() < length)
				return File::LzssStatus::OutputOverflow;
			for (size_t i = 0; i < length; ++i)
			{
				uint8_t byte = ring[(position + i) & 4095];
				out.push_back(byte);
				ring[write] = byte;
				write = (write + 1) & 4095;
			}
		}
	}
	return File::LzssStatus::Ok;
}

} // namespace

ZUB_FUZZ_TARGET(lzss)
{
	if (size < 1)
		return 0;
	// The first byte picks the destination size, so that both short and
	// roomy destinations are tried.
	static const size_t kCapacities[] = {0, 1, 18, 100, 4096, 40000, 70000, 200000};
	const size_t capacity = kCapacities[data[0] % (sizeof kCapacities / sizeof kCapacities[0])];
	const uint8_t* stream = data + 1;
	const size_t streamSize = size - 1;

	std::vector<uint8_t> separate(capacity);
	File::LzssResult result = File::LzssDecode(stream, streamSize, separate.data(), capacity);
	if (result.bytesWritten > capacity || result.bytesRead > streamSize)
		__builtin_trap();
	std::vector<uint8_t> reference;
	if (RingDecode(stream, streamSize, capacity, reference) != result.status)
		__builtin_trap();
	if (reference.size() != result.bytesWritten ||
	    (!reference.empty() && std::memcmp(reference.data(), separate.data(), reference.size()) != 0))
		__builtin_trap();

	// The same stream at the end of its own destination.
	std::vector<uint8_t> buffer(capacity + streamSize);
	uint8_t* source = buffer.data() + capacity / 128 * 128;
	if (streamSize != 0) // an empty buffer's data() may be null, which memcpy must not get even for 0 bytes
		std::memcpy(source, stream, streamSize);
	File::LzssResult inPlace = File::LzssDecode(source, streamSize, buffer.data(), capacity);
	if (inPlace.status != result.status || inPlace.bytesWritten != result.bytesWritten)
		__builtin_trap();
	if (result.bytesWritten != 0 && std::memcmp(buffer.data(), separate.data(), result.bytesWritten) != 0)
		__builtin_trap();

	// The whole input as data for the encoder.
	std::vector<uint8_t> encoded(File::LzssEncodeBound(size));
	File::LzssResult encodedResult = File::LzssEncode(data, size, encoded.data(), encoded.size());
	if (!encodedResult.Succeeded() || encodedResult.bytesWritten > size + (size + 7) / 8)
		__builtin_trap();
	std::vector<uint8_t> decoded(size);
	File::LzssResult roundTrip =
	    File::LzssDecodeExact(encoded.data(), encodedResult.bytesWritten, decoded.data(), decoded.size());
	if (!roundTrip.Succeeded() || std::memcmp(decoded.data(), data, size) != 0)
		__builtin_trap();
	return 0;
}

} // namespace FuzzTarget_lzss
