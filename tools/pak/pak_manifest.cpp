/*
 * Turns manifest text into package entries. Each line is cut at '#', split at blanks into columns,
 * parsed into an SEntry whose data is read from disk, and moved into the writer. The first bad
 * line ends the run, and entries added before it stay in the writer.
 */
#include "pak_manifest.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

#include "core/crc.h"

namespace Pak
{

namespace
{

bool ParseNumber(std::string_view text, uint32_t* value)
{
	const std::string copy(text);
	// strtoull accepts a minus sign and negates in unsigned arithmetic, so a negative number could
	// come out as a valid value.
	if (copy.empty() || copy[0] == '-')
		return false;
	char* end = nullptr;
	// strtoull sets errno on overflow but never clears it, so a stale value would look like a
	// failure.
	errno = 0;
	const unsigned long long number = std::strtoull(copy.c_str(), &end, 0);
	// Trailing text is refused too: "12x" stops at 'x', which leaves *end non-zero.
	if (errno != 0 || end == copy.c_str() || *end != '\0' || number > UINT32_MAX)
		return false;
	*value = static_cast<uint32_t>(number);
	return true;
}

bool ReadBytes(const std::filesystem::path& path, std::vector<uint8_t>* bytes)
{
	std::ifstream in(path, std::ios::binary);
	if (!in)
		return false;
	bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
	return !in.bad();
}

} // namespace

bool ParseNameColumn(std::string_view text, uint32_t* value)
{
	if (text == "-")
	{
		*value = 0;
		return true;
	}
	// The prefix commits the text to being a number: "0xZZ" fails instead of being hashed as a
	// name.
	if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
		return ParseNumber(text, value);
	if (text.empty())
		return false;
	*value = Crc::GenerateChecksumValue(std::string(text).c_str());
	return true;
}

bool ReadManifest(std::string_view text, const std::filesystem::path& folder, const std::string& manifestName,
                  CPakWriter* writer, std::string* error)
{
	std::istringstream lines{std::string(text)};
	std::string line;
	int number = 0;
	auto fail = [&](const std::string& reason)
	{
		if (error != nullptr)
			*error = manifestName + ":" + std::to_string(number) + ": " + reason;
		return false;
	};
	while (std::getline(lines, line))
	{
		// Counted before blank and comment lines are skipped, so errors give the line's real
		// position in the manifest.
		++number;
		if (const size_t hash = line.find('#'); hash != std::string::npos)
			line.erase(hash);
		std::istringstream words(line);
		std::vector<std::string> columns;
		for (std::string word; words >> word;)
			columns.push_back(word);
		if (columns.empty())
			continue;
		if (columns.size() != 7)
			return fail("expected 7 columns (file extension name owner base dependency flags), found " +
			            std::to_string(columns.size()));
		SEntry entry;
		std::string extension = columns[1];
		if (extension.empty() || extension == "-")
			return fail("no extension");
		if (extension[0] != '.')
		{
			extension.insert(0, ".");
		}
		entry.type = CPakWriter::TypeOfExtension(extension);
		// Unlike the three columns after it, the name may not be 0, so "-" is refused here.
		if (!ParseNameColumn(columns[2], &entry.name) || entry.name == 0)
			return fail("bad name \"" + columns[2] + "\"");
		if (!ParseNameColumn(columns[3], &entry.ownerContext))
			return fail("bad owner context \"" + columns[3] + "\"");
		if (!ParseNameColumn(columns[4], &entry.baseName))
			return fail("bad base name \"" + columns[4] + "\"");
		if (!ParseNameColumn(columns[5], &entry.dependency))
			return fail("bad dependency \"" + columns[5] + "\"");
		if (!ParseNumber(columns[6], &entry.flags))
			return fail("bad flags \"" + columns[6] + "\"");
		// CPakWriter::Check tests this bit as well, but only here is the manifest line known.
		if ((entry.flags & kConvertedMark) != 0)
			return fail("flags bit 0x00010000 marks an entry already converted and cannot be stored");
		if (columns[0] != "-" && !ReadBytes(folder / columns[0], &entry.data))
			return fail("cannot read \"" + columns[0] + "\"");
		writer->Add(std::move(entry));
	}
	return true;
}

} // namespace Pak
