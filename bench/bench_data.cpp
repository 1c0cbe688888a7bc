/*
 * Gathers benchmark input from files on the running system and compresses buffers with zlib in one
 * call; a file that cannot be opened gives an empty buffer.
 */
#include "bench_data.h"

#include <fstream>
#include <zlib.h>

namespace Bench
{

Bytes ReadFile(const std::filesystem::path& path, size_t limit)
{
	std::ifstream in(path, std::ios::binary);
	Bytes data;
	char chunk[65536];
	while (in && data.size() < limit)
	{
		in.read(chunk, sizeof chunk);
		data.insert(data.end(), chunk, chunk + in.gcount());
	}
	// Whole chunks can overshoot: a limit of 100000 reads up to 131072 bytes, then cuts.
	if (data.size() > limit)
		data.resize(limit);
	return data;
}

Bytes LicenceTexts()
{
	Bytes text;
	// With an error code, a missing directory gives empty text instead of an exception.
	std::error_code error;
	for (const auto& entry : std::filesystem::directory_iterator("/usr/share/common-licenses", error))
	{
		if (entry.is_regular_file())
		{
			Bytes file = ReadFile(entry.path(), 1 << 20);
			text.insert(text.end(), file.begin(), file.end());
		}
	}
	return text;
}

Bytes MachineCode() { return ReadFile("/proc/self/exe", 2 << 20); }

Bytes ZlibRawCompress(const Bytes& data)
{
	z_stream stream{};
	deflateInit2(&stream, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
	// Room for the worst case lets the single Z_FINISH call complete the stream.
	Bytes out(deflateBound(&stream, static_cast<uLong>(data.size())));
	stream.next_in = const_cast<Bytef*>(data.data());
	stream.avail_in = static_cast<uInt>(data.size());
	stream.next_out = out.data();
	stream.avail_out = static_cast<uInt>(out.size());
	deflate(&stream, Z_FINISH);
	out.resize(stream.total_out);
	deflateEnd(&stream);
	return out;
}

} // namespace Bench
