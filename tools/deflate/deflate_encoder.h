// Raw DEFLATE (RFC 1951) streams for our packer and for test data, made by
// zlib's deflate with a 32 KB window: no zlib header, no checksum, as the
// engine's own decoder (File::Inflate) reads them.
//
// Encode runs on any thread (each call has its own zlib stream). It throws
// std::bad_alloc when zlib cannot get memory; it has no other failure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace Deflate
{

enum class BlockMode : uint8_t
{
	// Per block, whichever of stored, fixed and dynamic codes zlib finds
	// smallest (level 0 gives stored blocks only).
	Auto,
	// Stored blocks only; the level is not used.
	Stored,
	// Fixed codes, never dynamic ones (zlib's Z_FIXED strategy); a block
	// that does not compress is still stored. Level 0 counts as 1 here,
	// since zlib's level 0 only stores.
	Fixed,
};

struct EncodeOptions
{
	// zlib's levels: 0 stores without matching; 1..9 search longer match
	// chains. Values outside 0..9 are taken as the nearest end.
	int level = 6;
	BlockMode mode = BlockMode::Auto;
	// The most input bytes one block covers; 0 leaves the block boundaries
	// to zlib.
	size_t blockSize = 0;
};

// The whole input as one raw DEFLATE stream. An empty input gives a single
// empty final block.
std::vector<uint8_t> Encode(std::span<const uint8_t> data, const EncodeOptions& options = {});

} // namespace Deflate
