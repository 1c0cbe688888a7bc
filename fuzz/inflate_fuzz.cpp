// Raw DEFLATE streams from compressed data files. Checks, for any input:
// nothing is read or written out of bounds (the sanitizers watch), the
// verdict and output match zlib's, and in-place decoding gives the same
// result as decoding into a separate buffer.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>
#include <zlib.h>

#include "codec/inflate.h"
#include "fuzz_target.h"

namespace FuzzTarget_inflate
{

namespace
{

bool ZlibInflate(const uint8_t* data, size_t size, size_t capacity, std::vector<uint8_t>& out)
{
	z_stream z{};
	if (inflateInit2(&z, -15) != Z_OK)
		__builtin_trap();
	out.assign(capacity + 1, 0);
	z.next_in = const_cast<Bytef*>(data);
	z.avail_in = static_cast<uInt>(size);
	z.next_out = out.data();
	z.avail_out = static_cast<uInt>(capacity);
	int result = inflate(&z, Z_FINISH);
	out.resize(z.total_out);
	inflateEnd(&z);
	return result == Z_STREAM_END;
}

} // namespace

ZUB_FUZZ_TARGET(inflate)
{
	if (size < 2)
		return 0;
	// The first byte picks the destination size, so that both short and
	// roomy destinations are tried.
	static const size_t kCapacities[] = {0, 1, 2, 100, 4096, 40000, 70000, 100000};
	const size_t capacity = kCapacities[data[0] % (sizeof kCapacities / sizeof kCapacities[0])];
	const uint8_t* stream = data + 1;
	const size_t streamSize = size - 1;

	std::vector<uint8_t> separate(capacity);
	File::InflateResult result = File::Inflate(stream, streamSize, separate.data(), capacity);
	if (result.bytesWritten > capacity)
		__builtin_trap();

	std::vector<uint8_t> reference;
	bool zlibAccepts = ZlibInflate(stream, streamSize, capacity, reference);
	if (result.Succeeded() != zlibAccepts)
		__builtin_trap();
	if (zlibAccepts && result.bytesWritten != reference.size())
		__builtin_trap();
	if (zlibAccepts && !reference.empty() && std::memcmp(separate.data(), reference.data(), reference.size()) != 0)
		__builtin_trap();

	// The same stream at the end of its own destination.
	std::vector<uint8_t> buffer(capacity + streamSize);
	std::memcpy(buffer.data() + capacity, stream, streamSize);
	uint8_t* source = buffer.data() + (buffer.size() - streamSize) / 128 * 128;
	std::memmove(source, buffer.data() + capacity, streamSize);
	File::InflateResult inPlace = File::Inflate(source, streamSize, buffer.data(), capacity);
	if (inPlace.status != result.status)
		__builtin_trap();
	if (result.Succeeded() && result.bytesWritten != 0 &&
	    std::memcmp(buffer.data(), separate.data(), result.bytesWritten) != 0)
		__builtin_trap();
	return 0;
}

} // namespace FuzzTarget_inflate
