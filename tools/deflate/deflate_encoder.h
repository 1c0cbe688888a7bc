// Raw DEFLATE (RFC 1951) encoder for our packer and for test data: stored,
// fixed-code and dynamic-code blocks over a hash-chain LZ77 matcher.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace Deflate
{

enum class BlockMode : uint8_t
{
	// Per block, whichever of the three kinds is smallest.
	Auto,
	Stored,
	Fixed,
	Dynamic,
};

struct EncodeOptions
{
	// 0 stores without matching; 1..9 search longer match chains.
	int level = 6;
	BlockMode mode = BlockMode::Auto;
	// Input bytes covered by one block (at least 1).
	size_t blockSize = 64 * 1024;
};

// The whole input as one raw DEFLATE stream (no header, no checksum). An
// empty input gives a single empty final block.
std::vector<uint8_t> Encode(std::span<const uint8_t> data, const EncodeOptions& options = {});

} // namespace Deflate
