// Real data the benchmarks share: the system's licence texts (English prose)
// and this program's own machine code, both present on every Debian
// machine, and zlib's raw DEFLATE of a buffer as the reference stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

namespace Bench
{

using Bytes = std::vector<uint8_t>;

Bytes ReadFile(const std::filesystem::path& path, size_t limit);
Bytes LicenceTexts();
Bytes MachineCode();
// zlib level 6, raw stream (window bits -15).
Bytes ZlibRawCompress(const Bytes& data);

} // namespace Bench
