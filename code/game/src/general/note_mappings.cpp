/*
 * Keeps structures in a hash table under a key made from a section and a MIDI note, and lets
 * scripts set, fetch and clear them. The table is created by the first Add, so the other methods
 * treat a null table as an empty one. It holds raw pointers to heap items, which Clear casts back
 * and deletes; the destructor relies on this too. Different sections may share a key, so each item
 * also records its section for Clear to compare.
 */
#include "game/general/note_mappings.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "core/crc.h"
#include "core/hash_table.h"
#include "gel/scripting/library/lib_helpers.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"

namespace Game
{
namespace NoteMappingsDetail
{
namespace
{

using namespace Crc::literals;

constexpr uint32_t kTableBits = 4;

struct SNoteMapping
{
	uint32_t section = 0;
	int32_t midiNote = 0;
	Script::CStruct mapping;
};

} // namespace
} // namespace NoteMappingsDetail

CNoteMappings::CNoteMappings() = default;

// The section argument has no effect here because the all flag is set. The items must be deleted
// while the table still exists to reach them.
CNoteMappings::~CNoteMappings() { Clear(0, true); }

bool CNoteMappings::Add(uint32_t section, int32_t midiNote, const Script::CStruct& mapping)
{
	using NoteMappingsDetail::SNoteMapping;
	if (m_table == nullptr)
		m_table = std::make_unique<Lst::HashTable>(NoteMappingsDetail::kTableBits);
	auto* item = new SNoteMapping;
	item->section = section;
	item->midiNote = midiNote;
	// The item holds its own structure, filled from the caller's, and Find later hands out a
	// pointer to it.
	item->mapping.CopyFrom(&mapping);
	// Once PutItem succeeds the table holds the only pointer to the item. On failure the item
	// still belongs to this method, which deletes it and returns false.
	if (m_table->PutItem(NoteMappingKey(section, midiNote), item))
		return true;
	delete item;
	return false;
}

// The returned pointer leads into the stored item, so it must not be used after a Clear that
// deletes that item. Null means that there is no table or no item under the key.
const Script::CStruct* CNoteMappings::Find(uint32_t section, int32_t midiNote) const
{
	if (m_table == nullptr)
		return nullptr;
	const auto* item =
	    static_cast<const NoteMappingsDetail::SNoteMapping*>(m_table->GetItem(NoteMappingKey(section, midiNote)));
	return item != nullptr ? &item->mapping : nullptr;
}

// Works in two passes, first collecting keys and then removing, so the table is not changed during
// the iteration. Returns the number of mappings deleted for the section, or for every section when
// all is set.
int CNoteMappings::Clear(uint32_t section, bool all)
{
	using NoteMappingsDetail::SNoteMapping;
	if (m_table == nullptr)
		return 0;
	// The keys that hold a mapping of the section. A removal by key takes the first item of that key, which may be
	// another section's, so every item of such a key is taken out and the others are put back in their order.
	std::vector<uint32_t> keys;
	m_table->IterateStart();
	uint32_t key = 0;
	void* value = nullptr;
	while (m_table->IterateNext(&key, &value))
	{
		const auto* item = static_cast<const SNoteMapping*>(value);
		// One entry per key is enough, since the second pass empties the whole key at once.
		if ((all || item->section == section) && std::find(keys.begin(), keys.end(), key) == keys.end())
			keys.push_back(key);
	}
	int removed = 0;
	for (const uint32_t shared : keys)
	{
		std::vector<SNoteMapping*> kept;
		bool taken = false;
		// Runs until Remove returns null, meaning the key is empty. If a key holds items of
		// sections A, B and A, clearing A deletes two and keeps B.
		while (auto* item = static_cast<SNoteMapping*>(m_table->Remove(shared, &taken)))
		{
			if (all || item->section == section)
			{
				delete item;
				++removed;
			}
			else
				kept.push_back(item);
		}
		// Other sections' items go back only after the key is drained; put back earlier, they
		// would be taken out again and the loop above would not end.
		for (SNoteMapping* item : kept)
			if (!m_table->PutItem(shared, item))
				delete item;
	}
	return removed;
}

int CNoteMappings::Count() const { return m_table != nullptr ? static_cast<int>(m_table->GetSize()) : 0; }

bool CNoteMappings::ScriptSetNoteMappings(Script::CStruct* params, Script::CScript*)
{
	using namespace NoteMappingsDetail;
	const uint32_t section = Script::Lib::ReadChecksum(params, "section"_crc, 0, Script::Lib::ENeed::Required);
	const Script::CArray* mapping = Script::Lib::ReadArray(params, "mapping"_crc, Script::Lib::ENeed::Required);
	// A missing array or one of another element type adds nothing, yet the script still gets true.
	if (mapping == nullptr || mapping->GetType() != Script::ESymbolType::Structure)
		return true;
	for (uint32_t k = 0; k < mapping->GetSize(); ++k)
	{
		const Script::CStruct* entry = mapping->GetStructure(k);
		if (entry == nullptr)
			continue;
		int32_t midiNote = 0;
		entry->GetInteger("midinote"_crc, &midiNote, true);
		// The whole entry is stored, with its midinote field, and GetNoteMapping later returns it
		// as note_data.
		Add(section, midiNote, *entry);
	}
	return true;
}

// Returns false when nothing is found, so a script can branch on the call; note_data is added only
// on success.
bool CNoteMappings::ScriptGetNoteMapping(Script::CStruct* params, Script::CScript* script)
{
	using namespace NoteMappingsDetail;
	const uint32_t section = Script::Lib::ReadChecksum(params, "section"_crc, 0, Script::Lib::ENeed::Required);
	const int32_t note = Script::Lib::ReadInteger(params, "note"_crc, 0, Script::Lib::ENeed::Required);
	const Script::CStruct* mapping = Find(section, note);
	if (mapping == nullptr)
		return false;
	Script::Lib::CResults(script).AddStructure("note_data"_crc, mapping);
	return true;
}

bool CNoteMappings::ScriptClearNoteMappings(Script::CStruct* params, Script::CScript*)
{
	using namespace NoteMappingsDetail;
	const uint32_t section = Script::Lib::ReadChecksum(params, "section"_crc, 0, Script::Lib::ENeed::Required);
	// The checksum of "all" acts as a wildcard that empties every section, so a section of that
	// name cannot be cleared alone.
	Clear(section, section == "all"_crc);
	return true;
}

bool CNoteMappings::ScriptDumpNoteMappings(Script::CStruct*, Script::CScript*)
{
	if (m_table == nullptr)
		return true;
	m_table->IterateStart();
	uint32_t key = 0;
	void* value = nullptr;
	while (m_table->IterateNext(&key, &value))
	{
	}
	return true;
}

std::span<const Script::SFunctionRow> CNoteMappings::Rows()
{
	// Static storage keeps the rows alive after the return, as the span only refers to them.
	static const Script::SFunctionRow rows[] = {
	    {"SetNoteMappings", Script::Member<&CNoteMappings::ScriptSetNoteMappings>()},
	    {"GetNoteMapping", Script::Member<&CNoteMappings::ScriptGetNoteMapping>()},
	    {"ClearNoteMappings", Script::Member<&CNoteMappings::ScriptClearNoteMappings>()},
	    {"DumpNoteMappings", Script::Member<&CNoteMappings::ScriptDumpNoteMappings>()},
	};
	return rows;
}

} // namespace Game
