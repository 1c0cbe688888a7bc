/*
 * Holds the function, the needed service and the owner for each slot of the script-function name
 * list. A name is found by its checksum in a sorted index, and the slot is its position in
 * ScriptFunctionNames. AddRows checks a whole batch before it writes anything, so a refused batch
 * leaves the table as it was. RemoveOwner later clears the slots that were added for one owner.
 */
#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

#include "core/crc.h"
#include "core/log.h"
#include "gel/scripting/loading/script_functions.h"

namespace Script
{

namespace
{

// {name checksum, slot index} sorted by checksum, built on first use.
const std::vector<std::pair<uint32_t, uint32_t>>& NameIndex()
{
	static const std::vector<std::pair<uint32_t, uint32_t>> index = []
	{
		std::vector<std::pair<uint32_t, uint32_t>> pairs;
		auto names = ScriptFunctionNames();
		pairs.reserve(names.size());
		for (uint32_t i = 0; i < names.size(); ++i)
			pairs.emplace_back(Crc::GenerateChecksumValue(names[i]), i);
		// Pairs sort by checksum and then by slot, so names with equal checksums would stand
		// together with the lowest slot first.
		std::sort(pairs.begin(), pairs.end());
		return pairs;
	}();
	return index;
}

const char* RowName(const SFunctionRow& row) { return row.name != nullptr ? row.name : "(null)"; }

} // namespace

std::optional<uint32_t> FindScriptFunctionName(uint32_t nameChecksum)
{
	const auto& index = NameIndex();
	// Slot 0 makes the search key the smallest pair with this checksum. The search may also stop
	// at a larger checksum, hence the test that follows.
	auto found = std::lower_bound(index.begin(), index.end(), std::make_pair(nameChecksum, uint32_t(0)));
	if (found == index.end() || found->first != nameChecksum)
		return std::nullopt;
	return found->second;
}

CScriptFunctionTable::CScriptFunctionTable() = default;

bool CScriptFunctionTable::AddRows(std::span<const SFunctionRow> rows) { return AddRows(rows, nullptr, nullptr); }

bool CScriptFunctionTable::AddRows(std::span<const SFunctionRow> rows, void* owner, const void* ownerType)
{
	// Collects the slot of each accepted row; nothing is stored in the table until all rows have
	// passed.
	std::vector<uint32_t> slots;
	slots.reserve(rows.size());
	for (const SFunctionRow& row : rows)
	{
		std::optional<uint32_t> slot;
		if (row.name != nullptr)
			slot = FindScriptFunctionName(Crc::GenerateChecksumValue(row.name));
		// The checksum match must be the listed name itself, not a different text that hashes the same.
		if (slot && std::string_view(ScriptFunctionNames()[*slot]) != row.name)
			slot.reset();
		if (!slot)
		{
			Core::Log(Core::LogChannel::Script, Core::LogLevel::Error,
			          "script function \"%s\" refused: not a name of the script-function table", RowName(row));
			return false;
		}
		if (row.function == nullptr)
		{
			Core::Log(Core::LogChannel::Script, Core::LogLevel::Error,
			          "script function \"%s\" refused: no function given", RowName(row));
			return false;
		}
		// A member function is called on its family's owner: it needs one, of its own class.
		if (row.function.IsMember() && (owner == nullptr || row.function.GetOwnerType() != ownerType))
		{
			Core::Log(Core::LogChannel::Script, Core::LogLevel::Error, "script function \"%s\" refused: %s",
			          RowName(row),
			          owner == nullptr ? "a member function given without an owner"
			                           : "a member function of another class than its family's owner");
			return false;
		}
		// The batch is searched as well as the table, because its earlier rows are not stored yet.
		// Two rows with one name would otherwise both pass and be counted twice in m_implemented.
		if (m_functions[*slot] != nullptr || std::find(slots.begin(), slots.end(), *slot) != slots.end())
		{
			Core::Log(Core::LogChannel::Script, Core::LogLevel::Error, "script function \"%s\" refused: already added",
			          RowName(row));
			return false;
		}
		slots.push_back(*slot);
	}
	// Each row that passed pushed exactly one slot, so slots[i] belongs to rows[i].
	for (size_t i = 0; i < rows.size(); ++i)
	{
		const CFunction& function = rows[i].function;
		m_functions[slots[i]] = function.IsMember() ? function.BoundTo(owner) : function;
		m_needs[slots[i]] = rows[i].needs;
		// The owner is recorded for plain functions too, so RemoveOwner clears the whole batch and
		// not only its member functions.
		m_owners[slots[i]] = owner;
	}
	m_implemented += static_cast<uint32_t>(rows.size());
	return true;
}

uint32_t CScriptFunctionTable::RemoveOwner(const void* owner)
{
	uint32_t removed = 0;
	// Slots that are empty or were filled without an owner hold null here. Matching them would
	// clear unrelated functions and take more from m_implemented than was added.
	if (owner == nullptr)
		return removed;
	for (uint32_t index = 0; index < kScriptFunctionCount; ++index)
	{
		if (m_owners[index] == owner)
		{
			m_functions[index] = nullptr;
			m_needs[index] = nullptr;
			m_owners[index] = nullptr;
			++removed;
		}
	}
	m_implemented -= removed;
	return removed;
}

const char* CScriptFunctionTable::GetNeeds(uint32_t index) const
{
	// An index outside the table gives null, the same as a slot without a need.
	return index < kScriptFunctionCount ? m_needs[index] : nullptr;
}

CFunction CScriptFunctionTable::GetFunction(uint32_t index) const
{
	return index < kScriptFunctionCount ? m_functions[index] : nullptr;
}

std::optional<uint32_t> CScriptFunctionTable::FindIndex(uint32_t nameChecksum) const
{
	std::optional<uint32_t> slot = FindScriptFunctionName(nameChecksum);
	// A listed name whose slot is still empty counts as not found, unlike in
	// FindScriptFunctionName.
	if (slot && m_functions[*slot] == nullptr)
		return std::nullopt;
	return slot;
}

} // namespace Script
