/*
 * Compresses named data into bytes a reader can decode in place and lists them in a table keyed by
 * name checksum. BuildFile checks the name, tries the encoders the requested kind allows and pairs
 * the chosen bytes with a matching entry. BuildTable serializes those entries, and WriteTree puts
 * the stored files and then the table on disk. An encoder that gives no usable bytes leads to a
 * fallback rather than an error.
 */
#include "ctoc_builder.h"

#include <algorithm>
#include <filesystem>
#include <span>

#include "codec/lzss.h"
#include "core/crc.h"
#include "deflate_encoder.h"
#include "tool_files.h"

namespace Ctoc
{

namespace
{

// The smallest distance the reader may leave between the start of its
// buffer and the stored bytes: the slack, less the rounding down to 128.
size_t SmallestInputOffset(uint32_t size, size_t storedSize)
{
	// The stored size must not exceed the rounded size, or the unsigned subtraction wraps;
	// EncodeLzss checks that before calling. With an alignment of 128, a slack of 1000 gives 873,
	// and a slack below 127 gives 0.
	const uint64_t slack = File::RoundToSectors(size) - storedSize;
	return slack >= File::kStoredDataAlignment - 1 ? static_cast<size_t>(slack - (File::kStoredDataAlignment - 1)) : 0;
}

bool EncodeLzss(const std::vector<uint8_t>& data, std::vector<uint8_t>& stored, std::string& why)
{
	// Sized for the worst case first, then cut down to the bytes really written.
	stored.resize(File::LzssEncodeBound(data.size()));
	File::LzssResult result = File::LzssEncode(data.data(), data.size(), stored.data(), stored.size());
	if (!result.Succeeded())
	{
		why = std::string("LZSS encoding failed: ") + File::GetLzssStatusName(result.status);
		return false;
	}
	stored.resize(result.bytesWritten);
	if (stored.size() > File::RoundToSectors(data.size()))
	{
		why = "LZSS data would not fit the buffer";
		return false;
	}
	size_t firstOffset;
	// Measured at the smallest offset because that is where the decoder's output starts closest
	// behind its unread input; a larger offset only widens the gap.
	const size_t overrun =
	    File::LzssMeasureOverlap(stored.data(), stored.size(),
	                             SmallestInputOffset(static_cast<uint32_t>(data.size()), stored.size()), firstOffset);
	if (overrun != 0)
	{
		why = "LZSS decoding in place would overwrite " + std::to_string(overrun) +
		      " unread stored bytes (from offset " + std::to_string(firstOffset) + ")";
		return false;
	}
	return true;
}

bool EncodeDeflate(const std::vector<uint8_t>& data, std::vector<uint8_t>& stored, std::string& why)
{
	stored = Deflate::Encode(std::span<const uint8_t>(data));
	if (stored.size() > File::RoundToSectors(data.size()))
	{
		why = "DEFLATE data would not fit the buffer";
		return false;
	}
	return true;
}

// Turns "Data\Foo.TXT" into "compressed/data/foo.txt". Only A to Z are lowered, so the result does
// not depend on the locale.
std::string StoredPath(const std::string& name)
{
	std::string path = "compressed/";
	for (char c : name)
		path += c == '\\' ? '/' : (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
	return path;
}

} // namespace

// Matches the exact lower-case words and leaves `kind` alone when none fits.
bool ParseKind(const std::string& text, Kind& kind)
{
	static const struct
	{
		const char* text;
		Kind kind;
	} kKinds[] = {{"auto", Kind::Auto}, {"stored", Kind::Stored}, {"lzss", Kind::Lzss}, {"deflate", Kind::Deflate}};
	for (const auto& entry : kKinds)
		if (text == entry.text)
		{
			kind = entry.kind;
			return true;
		}
	return false;
}

bool IsSafeName(const std::string& name)
{
	if (name.empty() || name.find(':') != std::string::npos || name.front() == '/' || name.front() == '\\')
		return false;
	size_t start = 0;
	while (true)
	{
		size_t end = name.find_first_of("/\\", start);
		const std::string component = name.substr(start, end == std::string::npos ? std::string::npos : end - start);
		if (component.empty() || component == "." || component == "..")
			return false;
		if (end == std::string::npos)
			return true;
		// After a trailing separator `start` equals the length, where substr is still legal and
		// gives an empty component, so "a/" is refused just as "a//b" is.
		start = end + 1;
	}
}

bool BuildFile(const std::string& name, const std::vector<uint8_t>& data, Kind kind, BuiltFile& out, std::string& error)
{
	if (!IsSafeName(name))
	{
		error = "\"" + name + "\" is not a relative data name";
		return false;
	}
	// Keeps the later cast of the size to uint32_t exact.
	if (data.size() > 0xFFFFF800u)
	{
		error = "\"" + name + "\" is too large for the table";
		return false;
	}
	// Clears a reused BuiltFile; the two refusals above leave it untouched.
	out = {};
	out.name = name;
	out.storedPath = StoredPath(name);
	out.entry.checksum = Crc::GenerateChecksumValue(name.c_str());
	out.entry.size = static_cast<uint32_t>(data.size());

	std::vector<uint8_t> lzss, deflate;
	std::string lzssWhy, deflateWhy;
	bool useLzss = false, useDeflate = false;
	switch (kind)
	{
	case Kind::Stored:
		break;
	case Kind::Lzss:
		useLzss = EncodeLzss(data, lzss, lzssWhy);
		if (!useLzss)
		{
			useDeflate = EncodeDeflate(data, deflate, deflateWhy);
			out.note = lzssWhy + (useDeflate ? "; stored as DEFLATE" : "; stored as is");
		}
		break;
	case Kind::Deflate:
		useDeflate = EncodeDeflate(data, deflate, deflateWhy);
		if (!useDeflate)
			out.note = deflateWhy + "; stored as is";
		break;
	case Kind::Auto:
		// Auto demands a real saving, while an explicitly requested kind is kept even when it
		// grows the data, as long as it fits the buffer.
		useLzss = EncodeLzss(data, lzss, lzssWhy) && lzss.size() < data.size();
		useDeflate = EncodeDeflate(data, deflate, deflateWhy) && deflate.size() < data.size();
		// Clears the flag of the larger result, a tie going to LZSS: 900 against 900 keeps LZSS,
		// 900 against 800 keeps DEFLATE.
		if (useLzss && useDeflate)
			(lzss.size() <= deflate.size() ? useDeflate : useLzss) = false;
		break;
	}
	if (useLzss)
	{
		out.stored = std::move(lzss);
		out.entry.kind = static_cast<int32_t>(File::CompressionKind::Lzss);
	}
	else if (useDeflate)
	{
		out.stored = std::move(deflate);
		out.entry.kind = static_cast<int32_t>(File::CompressionKind::Deflate);
	}
	else
	{
		out.stored = data;
		out.entry.kind = static_cast<int32_t>(File::CompressionKind::Stored);
	}
	out.entry.storedSize = static_cast<uint32_t>(out.stored.size());
	return true;
}

bool BuildTable(const std::vector<BuiltFile>& files, std::vector<uint8_t>& image, std::string& error)
{
	File::CCompressedToc table;
	table.Create(static_cast<uint32_t>(files.size()));
	for (const BuiltFile& file : files)
	{
		// Catches a name listed twice as well as two names that collide; it has to run before Add.
		if (table.Find(file.entry.checksum) >= 0)
		{
			error = "\"" + file.name + "\" has the name checksum of another listed file";
			return false;
		}
		table.Add(file.entry.checksum, file.entry.size, file.entry.storedSize, file.entry.kind);
	}
	image = table.Serialize();
	return true;
}

bool WriteTree(const std::string& dataFolder, const std::vector<BuiltFile>& files, std::string& error)
{
	// Built before anything is written, so a checksum clash leaves the folder as it was.
	std::vector<uint8_t> image;
	if (!BuildTable(files, image, error))
		return false;
	const std::filesystem::path root(dataFolder);
	for (const BuiltFile& file : files)
	{
		const std::filesystem::path path = root / file.storedPath;
		// A folder that could not be created shows up as a failed write just below, so its own
		// error is not needed.
		std::error_code ignored;
		std::filesystem::create_directories(path.parent_path(), ignored);
		if (!Tools::WriteWholeFile(path.string(), file.stored))
		{
			error = "cannot write " + path.string();
			return false;
		}
	}
	// Written last, so a table is replaced only after the stored files it lists are in place.
	const std::filesystem::path table = root / "compressed" / "compress.toc.xen";
	std::error_code ignored;
	std::filesystem::create_directories(table.parent_path(), ignored);
	if (!Tools::WriteWholeFile(table.string(), image))
	{
		error = "cannot write " + table.string();
		return false;
	}
	return true;
}

} // namespace Ctoc
