// Hexadecimal checksum text from scripts and configuration files.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/crc.h"
#include "fuzz_target.h"

namespace FuzzTarget_checksum_hex
{

ZUB_FUZZ_TARGET(checksum_hex)
{
	std::string text(reinterpret_cast<const char*>(data), size);
	Crc::CChecksum value;
	uint32_t parsed = value.SetFromHex(text.c_str());
	if (parsed != value.GetValue())
		__builtin_trap();
	Crc::ChecksumNameBytes(data, static_cast<int>(size));
	return 0;
}

} // namespace FuzzTarget_checksum_hex
