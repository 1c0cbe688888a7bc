// The note mappings: structures the scripts store per song section and MIDI note number and read back while a
// song plays.
//
//   SetNoteMappings section mapping   stores a copy of each structure of the array `mapping` (each has the integer
//                                     `midinote`) under the key section + midinote
//   GetNoteMapping section note       writes note_data = a copy of the structure stored under section + note; false
//                                     when nothing was ever stored or nothing has that key
//   ClearNoteMappings section         removes and frees the section's mappings (`all`: every mapping)
//   DumpNoteMappings                  walks the table and says nothing; true
//
// The key is the 32-bit wrapping sum of the section's checksum and the note number, so two sections whose
// checksums differ by a note difference can share a key: a lookup compares keys only and finds the mapping of that
// key stored first (a later one with the same key does not replace it); a clear removes exactly the mappings of its
// section and leaves another section's mapping under the same key in place. The table (16 buckets) is made by the first
// SetNoteMappings and kept for the owner's life. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "gel/scripting/loading/script_functions.h"
#include "gel/scripting/values/script_fwd.h"

namespace Lst
{
class HashTable;
}

namespace Game
{

inline constexpr uint32_t NoteMappingKey(uint32_t section, int32_t midiNote)
{
	return section + static_cast<uint32_t>(midiNote);
}

class CNoteMappings
{
public:
	CNoteMappings();
	~CNoteMappings();
	CNoteMappings(const CNoteMappings&) = delete;
	CNoteMappings& operator=(const CNoteMappings&) = delete;

	// Stores a copy of `mapping` for the section and note; false when it could not be stored.
	bool Add(uint32_t section, int32_t midiNote, const Script::CStruct& mapping);
	// The structure stored under section + note, or null.
	const Script::CStruct* Find(uint32_t section, int32_t midiNote) const;
	// Removes the section's mappings (every one with `all`); the number removed.
	int Clear(uint32_t section, bool all);
	int Count() const;

	// ---- Script functions (Rows binds them)
	bool ScriptSetNoteMappings(Script::CStruct* params, Script::CScript* script);
	bool ScriptGetNoteMapping(Script::CStruct* params, Script::CScript* script);
	bool ScriptClearNoteMappings(Script::CStruct* params, Script::CScript* script);
	bool ScriptDumpNoteMappings(Script::CStruct* params, Script::CScript* script);
	static std::span<const Script::SFunctionRow> Rows();

private:
	std::unique_ptr<Lst::HashTable> m_table;
};

} // namespace Game
