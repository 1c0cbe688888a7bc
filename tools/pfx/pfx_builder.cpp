/*
 * Turns one node array of a compiled script file into lists of node indices, one list for each
 * prefix key. It finds the array's record by checksum, recovers the node names as text through the
 * name table, then matches them against the prefixes. The output is filled only after every check
 * has passed, so a failed call leaves `out` as it was.
 */
#include "pfx_builder.h"

#include <algorithm>
#include <cctype>
#include <map>

#include "core/crc.h"

namespace Pfx
{

namespace
{

bool StartsWithNoCase(std::string_view text, std::string_view prefix)
{
	if (prefix.size() > text.size())
		return false;
	for (size_t i = 0; i < prefix.size(); ++i)
	{
		if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
			return false;
	}
	return true;
}

} // namespace

bool BuildPrefixTable(const Qbc::SCompiledFile& file, std::span<const std::pair<uint32_t, std::string>> names,
                      std::string_view arrayName, std::span<const std::string> prefixes, NodeAr::SNodePrefixTable* out,
                      std::string* error)
{
	const uint32_t arrayCrc = Crc::GenerateChecksumValue(std::string(arrayName).c_str());
	const auto record = std::find_if(file.records.begin(), file.records.end(),
	                                 [arrayCrc](const Qb::SRecord& r) { return r.name == arrayCrc; });
	if (record == file.records.end() || record->value.type != Qb::EType::Array)
	{
		*error = "no array " + std::string(arrayName) + " in " + file.logicalName;
		return false;
	}
	const std::vector<Qb::SValue>& nodes = record->value.elements;
	// Node indices are stored as uint16_t, so the largest accepted array, 65535 nodes, has 65534
	// as its last index.
	if (nodes.size() > 0xFFFF)
	{
		*error = std::string(arrayName) + " has more nodes than a prefix table can index";
		return false;
	}
	const uint32_t nameKey = Crc::GenerateChecksumValue("name");
	std::vector<std::string> nodeNames(nodes.size());
	for (size_t i = 0; i < nodes.size(); ++i)
	{
		if (nodes[i].type != Qb::EType::Structure)
		{
			*error = std::string(arrayName) + " holds something other than node structures";
			return false;
		}
		for (const Qb::SComponent& component : nodes[i].components)
		{
			if (component.name != nameKey)
				continue;
			// The binary search needs `names` sorted by ascending checksum. A checksum without a
			// text leaves the node's name empty, and such a node matches no prefix.
			const auto text = std::lower_bound(names.begin(), names.end(), component.value.word,
			                                   [](const auto& entry, uint32_t crc) { return entry.first < crc; });
			if (text != names.end() && text->first == component.value.word)
				nodeNames[i] = text->second;
		}
	}
	std::map<uint32_t, std::vector<uint16_t>> groups;
	for (const std::string& prefix : prefixes)
	{
		// For "door_" the key is the checksum of "door", but the match below still uses "door_",
		// so a node named "doorway" is left out.
		std::string key = prefix;
		if (!key.empty() && key.back() == '_')
			key.pop_back();
		std::vector<uint16_t>& group = groups[Crc::GenerateChecksumValue(key.c_str())];
		for (size_t i = 0; i < nodeNames.size(); ++i)
		{
			if (!nodeNames[i].empty() && StartsWithNoCase(nodeNames[i], prefix))
				group.push_back(static_cast<uint16_t>(i));
		}
		if (group.empty())
		{
			*error = "prefix " + prefix + " lists no node of " + std::string(arrayName);
			return false;
		}
	}
	out->arrayName = arrayCrc;
	out->entries.clear();
	out->list.clear();
	for (const auto& [prefix, group] : groups)
	{
		// The offset counts bytes and an index takes two, so groups of 3 and 2 nodes get offsets 0
		// and 6.
		out->entries.push_back(
		    {prefix, static_cast<uint32_t>(out->list.size() * 2), static_cast<uint32_t>(group.size())});
		out->list.insert(out->list.end(), group.begin(), group.end());
	}
	return true;
}

} // namespace Pfx
