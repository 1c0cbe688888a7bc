/*
 * Reads, checks and addresses the entry table of a package image, and derives the names of package
 * files. A table is a run of kEntrySize entries closed by a .last entry; the words of an entry are
 * big-endian as stored and in machine order once ConvertEntry has marked it, and ReadEntry takes
 * either form. CheckPakImage has to accept an image before CountEntries or EntryData sees it,
 * since those two test no bounds. The name functions work on text alone and share no state with
 * the table code.
 */
#include "packages/pak_format.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "assets/asset.h"
#include "core/byte_reader.h"

namespace PakMan
{

namespace
{

uint32_t LoadNative(const uint8_t* p)
{
	uint32_t value = 0;
	std::memcpy(&value, p, 4);
	return value;
}

void StoreNative(uint8_t* p, uint32_t value) { std::memcpy(p, &value, 4); }

struct SExtensionType
{
	uint32_t type;
	int assetType;
};

// Several extensions may share one asset type. One without a row, such as kShd, yields kNone,
// which LinkEntry takes as nothing to link and reports as success.
constexpr SExtensionType kAssetTypes[] = {
    {Ext::kImg, Ass::AssetType::kImage},       {Ext::kPimg, Ass::AssetType::kImage},
    {Ext::kScn, Ass::AssetType::kScene},       {Ext::kTex, Ass::AssetType::kTexDict},
    {Ext::kHkc, Ass::AssetType::kCollision},   {Ext::kSka, Ass::AssetType::kAnimation},
    {Ext::kFam, Ass::AssetType::kAnimation},   {Ext::kSke, Ass::AssetType::kSkeleton},
    {Ext::kSkin, Ass::AssetType::kSkin},       {Ext::kMdl, Ass::AssetType::kSkin},
    {Ext::kRag, Ass::AssetType::kRagdoll},     {Ext::kWav, Ass::AssetType::kSound},
    {Ext::kMqb, Ass::AssetType::kNodeArray},   {Ext::kNqb, Ass::AssetType::kLevelNodeArray},
    {Ext::kQb, Ass::AssetType::kScript},       {Ext::kSqb, Ass::AssetType::kScript},
    {Ext::kRnbLvl, Ass::AssetType::kRailNode}, {Ext::kRnbMdl, Ass::AssetType::kRailNode},
    {Ext::kGap, Ass::AssetType::kGap},         {Ext::kNav, Ass::AssetType::kNavMesh},
    {Ext::kFnt, Ass::AssetType::kFont},        {Ext::kFnc, Ass::AssetType::kCompressedFont},
    {Ext::kTable, Ass::AssetType::kCrcTable},
};

bool Fail(std::string* reason, const std::string& text, size_t offset)
{
	if (reason != nullptr)
		*reason = text + " (table byte " + std::to_string(offset) + ")";
	return false;
}

} // namespace

int GetAssetTypeOfExtension(uint32_t type)
{
	for (const SExtensionType& row : kAssetTypes)
	{
		if (row.type == type)
			return row.assetType;
	}
	return Ass::AssetType::kNone;
}

bool IsScriptEntryType(uint32_t type)
{
	return type == Ext::kQb || type == Ext::kSqb || type == Ext::kNqb || type == Ext::kMqb;
}

bool IsEntryConverted(const uint8_t* entry) { return (LoadNative(entry + 28) & kConvertedFlag) != 0; }

SPakEntry ReadEntry(const uint8_t* entry)
{
	uint32_t words[8];
	const bool converted = IsEntryConverted(entry);
	Core::CByteReader stored({entry, kEntrySize});
	for (int i = 0; i < 8; ++i)
		words[i] = converted ? LoadNative(entry + 4 * i) : stored.ReadU32BE();
	return {words[0], words[1], words[2], words[3], words[4], words[5], words[6], words[7]};
}

// The early return keeps a second call from swapping the words back. Each word is read before its
// own four bytes are overwritten, so the conversion works in place.
void ConvertEntry(uint8_t* entry)
{
	if (IsEntryConverted(entry))
		return;
	Core::CByteReader stored({entry, kEntrySize});
	for (int i = 0; i < 8; ++i)
		StoreNative(entry + 4 * i, stored.ReadU32BE());
	// Set after the loop, which would otherwise overwrite the mark along with the flags word.
	StoreNative(entry + 28, LoadNative(entry + 28) | kConvertedFlag);
}

// Takes the entries one at a time in table order and returns true once the end entry has been
// seen; later calls change nothing.
bool CPakExtent::AddEntry(const uint8_t* entry)
{
	if (m_complete)
		return true;
	const SPakEntry read = ReadEntry(entry);
	const uint64_t at = m_entries++ * kEntrySize;
	if (at == 0)
		m_firstDataOffset = read.dataOffset;
	m_end = std::max(m_end, at + kEntrySize);
	if (read.type == Ext::kLast)
	{
		m_complete = true;
		return true;
	}
	// Data offsets count from the entry itself. If entries are 32 bytes, the second one with
	// offset 100 and size 50 ends at 32 + 100 + 50 = 182. The 64-bit sum cannot wrap.
	m_end = std::max(m_end, at + read.dataOffset + read.size);
	return false;
}

bool CheckPakImage(SPakImage& image, bool fresh, std::string* reason)
{
	if (image.table == nullptr || image.tableSize < kEntrySize)
		return Fail(reason, "the table is shorter than one entry", 0);
	// The end entry must lie inside the table buffer.
	size_t count = 0;
	for (;; ++count)
	{
		const size_t at = count * kEntrySize;
		if (at + kEntrySize > image.tableSize)
			return Fail(reason, "no end entry (.last) inside the table", at);
		if (ReadEntry(image.table + at).type == Ext::kLast)
			break;
	}
	const size_t tableEnd = (count + 1) * kEntrySize;
	if (image.split)
	{
		// The first entry sits at byte 0, so its offset is also where the data begins: everything
		// before it is the header.
		image.headerSize = ReadEntry(image.table).dataOffset;
		if (image.headerSize < tableEnd || image.headerSize > image.tableSize)
			return Fail(reason, "the header size (the first entry's data offset) does not match the table", 4);
	}
	for (size_t i = 0; i < count; ++i)
	{
		const size_t at = i * kEntrySize;
		const uint8_t* raw = image.table + at;
		const SPakEntry entry = ReadEntry(raw);
		// A mark already present in a fresh file would make ReadEntry and ConvertEntry skip the
		// byte swap.
		if (fresh && IsEntryConverted(raw))
			return Fail(reason, "entry flags carry the converted mark (0x00010000) in the stored file", at);
		// Offsets count from the entry, as if the data followed the table in one file.
		const uint64_t start = uint64_t(at) + entry.dataOffset;
		const uint64_t end = start + entry.size;
		if (start < tableEnd)
			return Fail(reason, "entry data overlaps the table", at);
		if (image.split)
		{
			// Testing start first guarantees that end - headerSize cannot wrap below zero.
			if (start < image.headerSize || end - image.headerSize > image.bodySize)
				return Fail(reason, "entry data lies outside the body file", at);
		}
		else if (end > image.tableSize)
			return Fail(reason, "entry data lies outside the file", at);
	}
	return true;
}

size_t CountEntries(const SPakImage& image)
{
	size_t count = 0;
	while (ReadEntry(image.table + count * kEntrySize).type != Ext::kLast)
		++count;
	return count;
}

// In a split image the body begins at headerSize: with a header of 4096, a start of 4100 is body
// byte 4.
uint8_t* EntryData(const SPakImage& image, size_t index, const SPakEntry& entry)
{
	const size_t start = index * kEntrySize + entry.dataOffset;
	if (image.split)
		return image.body + (start - image.headerSize);
	return image.table + start;
}

// Drops the folders between a known root and the file name: "Zones/a/b.pak.x" becomes
// "zones/b.pak.x". A name without .pak or .pab comes back with its case unchanged.
std::string FlattenPakPath(std::string_view name)
{
	std::string text(name);
	for (char& c : text)
		c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
	if (text.find(".pak") == std::string::npos && text.find(".pab") == std::string::npos)
		return std::string(name);
	for (const char* word : {"cutscenes", "missions", "pak", "zones"})
	{
		const size_t length = std::strlen(word);
		if (text.find(word) == std::string::npos || text.size() <= length)
			continue;
		// The word "pak" is also found in the extension, so this separator test is what passes
		// "zones/b.pak.x" on to "zones".
		if (text[length] != '/' && text[length] != '\\')
			continue;
		size_t last = text.rfind('/');
		if (last == std::string::npos)
			last = text.rfind('\\');
		return text.substr(0, length) + text.substr(last);
	}
	return text;
}

std::string BuildPakFileName(std::string_view path, bool localized, std::string_view languageSuffix,
                             std::string_view platformWord)
{
	std::string name = FlattenPakPath(std::string(path) + "." + std::string(platformWord));
	if (localized)
	{
		// The suffix goes before the first dot: "zones/b.pak.x" with "_f" becomes
		// "zones/b_f.pak.x".
		const size_t dot = name.find('.');
		if (dot != std::string::npos)
			name.insert(dot, languageSuffix);
		else
			name += languageSuffix;
	}
	return name;
}

std::string BodyFileName(std::string_view pakName)
{
	std::string name(pakName);
	const size_t at = name.find(".pak.");
	// Offset 3 from the dot is the k, so ".pak." turns into ".pab."; a name without it is returned
	// as it came.
	if (at != std::string::npos)
		name[at + 3] = 'b';
	return name;
}

uint32_t PakKey(const std::string& finalName) { return Crc::GenerateChecksumValue(finalName.c_str()); }

} // namespace PakMan
