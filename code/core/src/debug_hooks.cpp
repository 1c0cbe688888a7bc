/*
 * Supplies call-stack queries that report no frames, a checksum over a fixed block of zero bytes,
 * and a store of 32-bit values with the most significant byte first.
 */
#include "core/debug_hooks.h"

#include "core/crc.h"

namespace Vyn
{

int GetCallStack(int, uint32_t*) { return 0; }

const char* GetCallStackFrameName(int) { return "NULL"; }

} // namespace Vyn

namespace Sys
{

uint32_t CallStackChecksum()
{
	constexpr int kRecordBytes = 120;
	const uint8_t record[kRecordBytes] = {};
	return Crc::ChecksumBytes(record, kRecordBytes);
}

void WriteU32BigEndian(uint8_t* buffer, uint32_t value)
{
	buffer[0] = uint8_t(value >> 24);
	buffer[1] = uint8_t(value >> 16);
	buffer[2] = uint8_t(value >> 8);
	buffer[3] = uint8_t(value);
}

} // namespace Sys
