// Whole-file reads and writes for the content tools. Writes go to
// "<path>.tmp" and are renamed over the path once complete, so a failed run
// never leaves a half-written output behind.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Tools
{

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& data);
bool WriteWholeFile(const std::string& path, const std::vector<uint8_t>& data);

} // namespace Tools
