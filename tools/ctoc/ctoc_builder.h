// Builds compressed data files and the compressed-file table that lists
// them, for our own data and the tests.
//
// Every entry it makes can be read in place: its stored bytes fit the
// buffer the reader decompresses into, and an LZSS entry is made only when
// decoding it in place never overwrites stored bytes not read yet, wherever
// the reader places them. A file that LZSS would overtake is stored as
// DEFLATE instead (the inflater moves its unread input aside), or as is
// when DEFLATE does not fit.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "files/compressed_table.h"

namespace Ctoc
{

enum class Kind : uint8_t
{
	Auto, // the smaller of LZSS and DEFLATE, or stored when neither saves bytes
	Stored,
	Lzss,
	Deflate,
};

bool ParseKind(const std::string& text, Kind& kind);

struct BuiltFile
{
	// The name as callers spell it (its checksum keys the entry).
	std::string name;
	// Where the stored bytes go, relative to the data folder
	// ("compressed/" + the name lower-cased with '/' separators).
	std::string storedPath;
	std::vector<uint8_t> stored;
	File::CompressedEntry entry;
	// Why the kind differs from the one asked for; empty otherwise.
	std::string note;
};

// A relative name with no drive, no "..", no empty component.
bool IsSafeName(const std::string& name);

bool BuildFile(const std::string& name, const std::vector<uint8_t>& data, Kind kind, BuiltFile& out,
               std::string& error);
// The table image; false when two names share a checksum.
bool BuildTable(const std::vector<BuiltFile>& files, std::vector<uint8_t>& image, std::string& error);
// Writes every stored file and "compressed/compress.toc.xen" under the data
// folder (each through a temporary file and a rename).
bool WriteTree(const std::string& dataFolder, const std::vector<BuiltFile>& files, std::string& error);

} // namespace Ctoc
