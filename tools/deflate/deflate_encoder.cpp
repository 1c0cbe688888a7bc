#include "deflate_encoder.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <zlib.h>

namespace Deflate
{

namespace
{

// A raw stream (negative window bits) with zlib's largest window, 32 KB,
// which is what the decoder keeps; memory level 8 is zlib's default.
constexpr int kRawWindowBits = -15;
constexpr int kMemoryLevel = 8;
// Input handed to one deflate call; zlib counts it in 32 bits.
constexpr size_t kLargestInputPiece = size_t{1} << 30;

// zlib answers anything but Z_MEM_ERROR only for arguments this file never
// passes: a failure here is a fault of this code, not of the input.
[[noreturn]] void ZlibFault(const char* call, int status)
{
	std::fprintf(stderr, "Deflate: zlib %s failed with status %d\n", call, status);
	std::abort();
}

class CStream
{
public:
	CStream(int level, int strategy)
	{
		const int status = deflateInit2(&m_stream, level, Z_DEFLATED, kRawWindowBits, kMemoryLevel, strategy);
		if (status == Z_MEM_ERROR)
			throw std::bad_alloc();
		if (status != Z_OK)
			ZlibFault("deflateInit2", status);
	}
	~CStream() { deflateEnd(&m_stream); }
	CStream(const CStream&) = delete;
	CStream& operator=(const CStream&) = delete;

	z_stream& Get() { return m_stream; }

private:
	z_stream m_stream{};
};

} // namespace

std::vector<uint8_t> Encode(std::span<const uint8_t> data, const EncodeOptions& options)
{
	int level = std::clamp(options.level, 0, 9);
	if (options.mode == BlockMode::Stored)
		level = 0;
	else if (options.mode == BlockMode::Fixed)
		level = std::max(level, 1);
	CStream holder(level, options.mode == BlockMode::Fixed ? Z_FIXED : Z_DEFAULT_STRATEGY);
	z_stream& stream = holder.Get();

	// Enough for the whole stream when zlib chooses the blocks; ending blocks
	// early may need more, and the buffer grows.
	std::vector<uint8_t> out(deflateBound(&stream, static_cast<uLong>(data.size())) + 64);
	size_t used = 0;
	const size_t piece = options.blockSize != 0 ? std::min(options.blockSize, kLargestInputPiece) : kLargestInputPiece;
	size_t offset = 0;
	for (;;)
	{
		const size_t take = std::min(piece, data.size() - offset);
		const bool last = offset + take == data.size();
		// Z_BLOCK ends the current block after this piece without an empty
		// block or byte alignment.
		const int flush = last ? Z_FINISH : options.blockSize != 0 ? Z_BLOCK : Z_NO_FLUSH;
		stream.next_in = const_cast<Bytef*>(data.data() + offset);
		stream.avail_in = static_cast<uInt>(take);
		int status = Z_OK;
		do
		{
			if (used == out.size())
				out.resize(out.size() * 2);
			const size_t room = std::min(out.size() - used, kLargestInputPiece);
			stream.next_out = out.data() + used;
			stream.avail_out = static_cast<uInt>(room);
			status = deflate(&stream, flush);
			if (status == Z_STREAM_ERROR)
				ZlibFault("deflate", status);
			used += room - stream.avail_out;
			// Z_FINISH is done only at the stream's end; the other flushes
			// when a call leaves output room (all input taken, block ended).
		} while (last ? status != Z_STREAM_END : stream.avail_out == 0);
		offset += take;
		if (last)
			break;
	}
	out.resize(used);
	return out;
}

} // namespace Deflate
