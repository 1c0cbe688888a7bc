// The package format: a table of 32-byte big-endian entries {type, data offset, size, owner context, name, base
// name, dependency, flags} ending with the ".last" entry, followed by the entries' data (or, in a split package,
// with the data in a separate body file). Offsets count from their entry as if the data followed the table in one
// file; the header size of a split package is the data offset of its first entry.
//
// A package image is checked whole (CheckPakImage) before any entry is read for use: the end entry inside the
// table, every data range inside the file or body and clear of the table, no entry marked converted in a stored
// file. The format puts no alignment on entry data: the asset types that hand their data on in place get a 16-byte
// aligned copy when an entry's bytes are not aligned (Ass::CAsset::NeedsAlignedData). Entries are then converted to
// host order in place, each once, as walks reach them.
//
// Package file names: the platform word is appended, package folders are flattened, a language suffix may be
// inserted, and the key of a package is the name checksum of its final name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/crc.h"

namespace PakMan
{

using Crc::literals::operator""_crc;

inline constexpr size_t kEntrySize = 32;
// Bit of the flags word (in host order) that marks an entry converted; in a stored big-endian word it reads as
// kStoredConvertedBit, which stored files must keep clear.
inline constexpr uint32_t kConvertedFlag = 0x100;
inline constexpr uint32_t kStoredConvertedBit = 0x00010000;

// Entry types: checksums of the file extensions with their dot, X(name, extension) for each.
#define ZUB_PAK_ENTRY_TYPES(X)                                                                                         \
	X(Img, ".img")                                                                                                     \
	X(Pimg, ".pimg")                                                                                                   \
	X(Scn, ".scn")                                                                                                     \
	X(Tex, ".tex")                                                                                                     \
	X(Hkc, ".hkc")                                                                                                     \
	X(Ska, ".ska")                                                                                                     \
	X(Fam, ".fam")                                                                                                     \
	X(Ske, ".ske")                                                                                                     \
	X(Skin, ".skin")                                                                                                   \
	X(Mdl, ".mdl")                                                                                                     \
	X(Rag, ".rag")                                                                                                     \
	X(Wav, ".wav")                                                                                                     \
	X(Mqb, ".mqb")                                                                                                     \
	X(Nqb, ".nqb")                                                                                                     \
	X(Qb, ".qb")                                                                                                       \
	X(Sqb, ".sqb")                                                                                                     \
	X(RnbLvl, ".rnb_lvl")                                                                                              \
	X(RnbMdl, ".rnb_mdl")                                                                                              \
	X(Gap, ".gap")                                                                                                     \
	X(Nav, ".nav")                                                                                                     \
	X(Fnt, ".fnt")                                                                                                     \
	X(Fnc, ".fnc")                                                                                                     \
	X(Table, ".table")                                                                                                 \
	X(Shd, ".shd")                                                                                                     \
	X(Pfx, ".pfx")                                                                                                     \
	X(Col, ".col")                                                                                                     \
	X(Mcol, ".mcol")                                                                                                   \
	X(Dbg, ".dbg")

namespace Ext
{
inline constexpr uint32_t kLast = ".last"_crc;
#define ZUB_PAK_ENTRY_TYPE_CONSTANT(name, extension) inline constexpr uint32_t k##name = Crc::NameChecksum(extension);
ZUB_PAK_ENTRY_TYPES(ZUB_PAK_ENTRY_TYPE_CONSTANT)
#undef ZUB_PAK_ENTRY_TYPE_CONSTANT
} // namespace Ext

// The asset type an entry type becomes (0 for types without an asset class).
int GetAssetTypeOfExtension(uint32_t type);
// Entry types whose data is linked into the symbol table as script data.
bool IsScriptEntryType(uint32_t type);

// One entry in host order.
struct SPakEntry
{
	uint32_t type = 0;
	uint32_t dataOffset = 0;
	uint32_t size = 0;
	uint32_t ownerContext = 0;
	uint32_t name = 0;
	uint32_t baseName = 0;
	uint32_t dependency = 0;
	uint32_t flags = 0;
};

// The entry at `entry` (32 bytes), converted or not.
bool IsEntryConverted(const uint8_t* entry);
SPakEntry ReadEntry(const uint8_t* entry);
// Swaps the eight words to host order and marks the entry, unless it is marked already.
void ConvertEntry(uint8_t* entry);

// A package in memory: the table (the whole file when not split) and, when split, the body.
struct SPakImage
{
	uint8_t* table = nullptr;
	size_t tableSize = 0; // bytes of the table buffer that hold read data
	uint8_t* body = nullptr;
	size_t bodySize = 0;
	uint32_t headerSize = 0; // split only: the data offset of the first entry
	bool split = false;
};

// The bytes a package's table accounts for, taken entry by entry from the start of the table file before the
// package is read, so that its buffers are sized by the table and not by the file: the table through its end entry,
// and the end of the furthest entry's data, counted as if the data followed the table in one file. Nothing is
// checked here; the image is checked whole once read.
class CPakExtent
{
public:
	// Takes the next entry's 32 stored bytes; true once the end entry was taken (further entries are ignored).
	bool AddEntry(const uint8_t* entry);
	bool IsComplete() const { return m_complete; }
	// The table through its end entry.
	uint64_t TableEnd() const { return m_entries * kEntrySize; }
	// The first entry's data offset: the header size of a split package.
	uint32_t FirstDataOffset() const { return m_firstDataOffset; }
	// The table through its end entry and every entry's data: the bytes of a whole package that can be used.
	uint64_t End() const { return m_end; }

private:
	uint64_t m_entries = 0;
	uint64_t m_end = 0;
	uint32_t m_firstDataOffset = 0;
	bool m_complete = false;
};

// Checks the whole table of an image. `fresh`: the bytes were just read, so no entry may carry the converted mark
// (otherwise converted entries are read as such). For a split image the header size is taken from the first
// entry. False with the reason and the byte offset of the entry at fault.
bool CheckPakImage(SPakImage& image, bool fresh, std::string* reason);
// The number of entries before the end entry of a checked image.
size_t CountEntries(const SPakImage& image);
// The data of the entry at `index` of a checked image.
uint8_t* EntryData(const SPakImage& image, size_t index, const SPakEntry& entry);

// "<path>.<platform>", flattened, with the language suffix when localized.
std::string BuildPakFileName(std::string_view path, bool localized, std::string_view languageSuffix,
                             std::string_view platformWord);
// Only names containing ".pak" or ".pab" change: lower-cased, and a name that starts in a package folder
// ("cutscenes", "missions", "pak", "zones" followed by a separator) keeps the folder and its last component.
std::string FlattenPakPath(std::string_view name);
// The body file of a split package: the first ".pak." becomes ".pab.".
std::string BodyFileName(std::string_view pakName);
uint32_t PakKey(const std::string& finalName);

} // namespace PakMan
