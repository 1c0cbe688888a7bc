// Save tables and save files from disk. The input is a "toc.dat" (its first
// 15,224 bytes, read as is and with its CRC made right) followed by one
// record file. Checks, for any input: the
// table reader reads nothing out of bounds, a table it accepts writes back
// to bytes that read as the same table, every accepted record's summary
// decodes within its 40 bytes or is refused, and a record file is checked
// (and, when it passes, decoded) within its data size only.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "core/crc.h"
#include "fuzz_target.h"
#include "gel/scripting/values/struct.h"
#include "gel/scripting/values/struct_encoding.h"
#include "saves/save_toc.h"

namespace FuzzTarget_save_files
{

ZUB_FUZZ_TARGET(save_files)
{
	const std::span<const uint8_t> input(data, size);
	const std::span<const uint8_t> toc = input.first(std::min(size, Mc::kTocSize));
	const std::span<const uint8_t> file = input.subspan(toc.size());

	Mc::CFileTypeTable types;
	// Types the seeds use: a fixed-size raw one and an encoded one.
	types.Add(0x11110000, {2048, 1, false, true, 0});
	types.Add(0x22220000, {4096, 4, false, false, 64});

	// Mutated tables almost never keep their CRC: reseal a copy so that the
	// record checks behind it are reached too.
	std::vector<uint8_t> sealed(toc.begin(), toc.end());
	if (sealed.size() == Mc::kTocSize)
	{
		const uint32_t crc = Crc::ChecksumBytes(sealed.data() + 4, static_cast<int>(Mc::kTocSize - 4));
		for (int i = 0; i < 4; ++i)
			sealed[static_cast<size_t>(i)] = static_cast<uint8_t>(crc >> (8 * i));
	}
	Mc::STable table;
	if (Mc::ReadToc(toc, table, 1u << 20) != Mc::TocError::None &&
	    Mc::ReadToc(sealed, table, 1u << 20) != Mc::TocError::None)
		return 0;
	const auto written = Mc::WriteToc(table);
	Mc::STable again;
	if (Mc::ReadToc(written, again, 1u << 20) != Mc::TocError::None || Mc::WriteToc(again) != written)
		std::abort();

	for (const Mc::SRecord& record : table.records)
	{
		Script::CStruct summary;
		Mc::DecodeSummary(record, &summary);
		if (!Mc::CheckRecordData(record, types, file))
			continue;
		const Mc::SFileTypeInfo* type = types.Find(record.fileType);
		if (type == nullptr || record.dataSize > file.size())
			std::abort();
		if (!type->raw)
		{
			Script::CStruct decoded;
			Script::ReadStructure(&decoded, file.data(), file.data() + record.dataSize);
		}
	}
	return 0;
}

} // namespace FuzzTarget_save_files
