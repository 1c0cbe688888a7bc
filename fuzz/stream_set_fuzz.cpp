// The stream-set readers on bytes from outside: the first byte picks the reader (even: the big-endian index, odd:
// the bank's header and sub-sound table, with the rest of the input as the whole bank). Nothing may crash or read
// outside the input; what is accepted must hold: entries sorted by id, sub-sounds inside the bank.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "audio/stream_sets.h"
#include "fuzz_target.h"

namespace FuzzTarget_stream_set
{

ZUB_FUZZ_TARGET(stream_set)
{
	if (size < 1)
		return 0;
	const std::span<const uint8_t> bytes(data + 1, size - 1);
	if ((data[0] & 1) == 0)
	{
		uint32_t bankLength = 0;
		std::vector<Sfx::CStreamIndexEntry> entries;
		if (Sfx::ParseStreamIndex(bytes, bankLength, entries))
			for (size_t i = 1; i < entries.size(); ++i)
				if (entries[i - 1].id > entries[i].id)
					std::abort();
	}
	else
	{
		std::vector<Sfx::CStreamSet::SubSound> subSounds;
		const auto length = static_cast<uint32_t>(bytes.size());
		if (Sfx::ParseBankHeader(bytes, length, subSounds))
			for (const Sfx::CStreamSet::SubSound& sub : subSounds)
				if (sub.offset > length || sub.length > length - sub.offset)
					std::abort();
	}
	return 0;
}

} // namespace FuzzTarget_stream_set
