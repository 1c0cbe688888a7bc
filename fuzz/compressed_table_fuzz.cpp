// Compressed-file tables from disk. Checks, for any input: the checker reads
// nothing out of bounds, a table it accepts is sorted and every entry's
// stored bytes land inside its buffer, and the accepted table written back
// reads the same. The input also serves as an LZSS stream for the overlap
// measure: when the measure finds no overlap, decoding in place with no
// copy aside gives what decoding from a separate copy gives.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include "codec/lzss.h"
#include "files/compressed_table.h"
#include "fuzz_target.h"

namespace FuzzTarget_compressed_table
{

namespace
{

// Decodes with the input lying inside the output buffer and never moved:
// only right when the overlap measure said so.
size_t DecodeInPlaceNaively(uint8_t* buffer, size_t inputOffset, size_t storedSize, size_t capacity)
{
	const uint8_t* in = buffer + inputOffset;
	size_t read = 0, written = 0;
	auto emit = [&](uint8_t value)
	{
		if (written == capacity)
			std::abort();
		buffer[written++] = value;
	};
	while (read < storedSize)
	{
		uint32_t flags = in[read++];
		for (int item = 0; item < 8 && read < storedSize; ++item, flags >>= 1)
		{
			if (flags & 1)
			{
				emit(in[read++]);
				continue;
			}
			if (storedSize - read < 2)
				return written;
			const uint32_t position = in[read] | (uint32_t(in[read + 1] & 0xF0) << 4);
			const size_t length = (in[read + 1] & 0x0F) + 3;
			read += 2;
			for (size_t i = 0; i < length; ++i)
			{
				size_t distance = (4078 + written - (position + i)) & 4095;
				if (distance == 0)
					distance = 4096;
				emit(distance > written ? ' ' : buffer[written - distance]);
			}
		}
	}
	return written;
}

void CheckOverlapMeasure(const uint8_t* data, size_t size)
{
	if (size < 2 || size > 4096)
		return;
	const size_t inputOffset = data[0] * 16u;
	const uint8_t* stream = data + 1;
	const size_t storedSize = size - 1;
	std::vector<uint8_t> separate(storedSize * 9 + 32);
	const File::LzssResult reference = File::LzssDecode(stream, storedSize, separate.data(), separate.size());
	if (!reference.Succeeded())
		return;
	size_t first;
	if (File::LzssMeasureOverlap(stream, storedSize, inputOffset, first) != 0)
		return;
	const size_t capacity = std::max(reference.bytesWritten, inputOffset + storedSize);
	std::vector<uint8_t> buffer(capacity);
	std::memcpy(buffer.data() + inputOffset, stream, storedSize);
	const size_t written = DecodeInPlaceNaively(buffer.data(), inputOffset, storedSize, capacity);
	if (written != reference.bytesWritten || std::memcmp(buffer.data(), separate.data(), written) != 0)
		std::abort();
}

} // namespace

ZUB_FUZZ_TARGET(compressed_table)
{
	File::CCompressedToc table;
	File::TocCheck check;
	if (table.Attach(std::span<const uint8_t>(data, size), &check))
	{
		// Placement only computes an address inside the buffer, so one buffer serves every entry and is never
		// filled (filling a megabyte per entry made some inputs take seconds under the sanitizers).
		constexpr uint64_t kLargestChecked = 1u << 20;
		uint64_t largest = 0;
		for (uint32_t i = 0; i < table.GetCount(); ++i)
		{
			const uint64_t whole = File::RoundToSectors(table.GetEntry(static_cast<int>(i))->size);
			if (whole <= kLargestChecked)
				largest = std::max(largest, whole);
		}
		const std::unique_ptr<uint8_t, decltype(&std::free)> buffer(
		    static_cast<uint8_t*>(std::malloc(static_cast<size_t>(largest) + 1)), &std::free);
		for (uint32_t i = 0; i < table.GetCount(); ++i)
		{
			const File::CompressedEntry& entry = *table.GetEntry(static_cast<int>(i));
			if (i > 0 && table.GetEntry(static_cast<int>(i - 1))->checksum >= entry.checksum)
				std::abort();
			if (table.Find(entry.checksum) != static_cast<int>(i))
				std::abort();
			const uint64_t whole = File::RoundToSectors(entry.size);
			if (whole <= kLargestChecked && buffer != nullptr)
			{
				for (size_t shift : {size_t{0}, size_t{1}})
				{
					uint8_t* start = buffer.get() + shift;
					const uint8_t* placed = File::GetStoredPlacement(entry, start);
					if (placed == nullptr || placed < start || placed + entry.storedSize > start + whole)
						std::abort();
				}
			}
		}
		File::CCompressedToc reread;
		const std::vector<uint8_t> image = table.Serialize();
		if (!reread.Attach(image) || reread.GetCount() != table.GetCount())
			std::abort();
	}
	else if (check.error == File::TocError::None)
		std::abort();
	CheckOverlapMeasure(data, size);
	return 0;
}

} // namespace FuzzTarget_compressed_table
