// Small debug utilities that code may call: call-stack capture (which
// captures nothing in this engine) and a big-endian store. Any thread.
#pragma once

#include <cstdint>

namespace Vyn
{

// Captures no frames here: always 0, and `out` is left as it is.
int GetCallStack(int count, uint32_t* out);
// The name of a captured frame: "NULL" for every frame.
const char* GetCallStackFrameName(int frame);

} // namespace Vyn

namespace Sys
{

// The checksum of a call-stack record: 120 bytes of captured return
// addresses, all zero since none are captured.
uint32_t CallStackChecksum();
// Stores the value's four bytes most significant first.
void WriteU32BigEndian(uint8_t* buffer, uint32_t value);

} // namespace Sys
