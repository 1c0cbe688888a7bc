// Appearance profiles: the zone's profile list, the editable lists and the per-list selection cursors from which
// generated characters (crowd members and the like) get a random but controlled appearance.
//
// A list name names a global script array of structures (the candidate parts). A selection draws one list of a
// group with a probability proportional to its size, then hands out that list's elements in turn from its cursor,
// which starts at a random element, so picks spread evenly through each list. A random appearance copies the
// source profile's fixed parts, picks one part per group of its random parts, runs its optional script over the
// result and adds its (random) scale.
//
// `Vyn::CAppearanceProfiles` owns the three lists for the program's life and draws from the random source it is
// given; its script-function rows are members. Main thread only, like the script interpreter.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "gel/scripting/loading/script_functions.h"
#include "gel/scripting/values/script_fwd.h"

namespace Mth
{
class CRandom;
}

namespace Vyn
{

inline constexpr size_t kMaxZoneProfiles = 96;

// The keys of parts and profiles.
inline constexpr uint32_t kKeyRandomParts = 0xa2b0fe9bu;  // array of groups; a group is an array of list names
inline constexpr uint32_t kKeyDescId = 0x4bb2084eu;       // a part's description name
inline constexpr uint32_t kKeyPartMarker = 0xd81c03b0u;   // the other mark of a fixed part
inline constexpr uint32_t kKeyPartChecksum = 0x27dcae63u; // copied from a picked part into the appearance
inline constexpr uint32_t kKeyAppearanceScript = 0xd9ffc673u;
inline constexpr uint32_t kKeyScale = 0x13b9da7bu;
inline constexpr uint32_t kKeyRandomScale = 0x27b67ce1u;
inline constexpr uint32_t kKeyTags = 0x90436bd9u;

class CAppearanceProfiles
{
public:
	explicit CAppearanceProfiles(Mth::CRandom& random);

	static std::span<const Script::SFunctionRow> Rows();

	// Zone profiles: appended while fewer than 96 are held (the rest are dropped); Set empties the list first;
	// Remove takes out each name's first occurrence, keeping the order of the others.
	void AddZoneProfiles(std::span<const uint32_t> names);
	void SetZoneProfiles(std::span<const uint32_t> names);
	void RemoveZoneProfiles(std::span<const uint32_t> names);
	std::span<const uint32_t> GetZoneProfiles() const { return {m_zoneProfiles.data(), m_zoneProfileCount}; }

	// Editable lists, newest first; a name added twice is held (and visited) twice.
	void AddEditableList(uint32_t name);
	void RemoveEditableList(uint32_t name);
	const std::vector<uint32_t>& GetEditableLists() const { return m_editableLists; }
	// Runs `script` at once on `object` with each structure of each editable list's array as parameters.
	void ForEachInEditableList(Script::IScriptObject* object, uint32_t script);

	// A cursor for the list's array at a random element (of the array's size now).
	void AddSelectionCursor(uint32_t name);
	// The element the list's cursor hands out next, and the cursor moved on; 0 when the list has none (said once:
	// nothing in this version sets the cursors up but a caller of AddSelectionCursor).
	uint32_t TakeCursor(uint32_t name);

	// Picks one element of one of the lists (names of global arrays), adds it to `appearance` under its list's
	// name and answers the tags integer of its description (0 when none); `part` (when given) receives the
	// element, null when every list is empty.
	int32_t SelectFrom(const Script::CArray& lists, Script::CStruct& appearance, Script::CStruct** part = nullptr);
	// A new appearance from a profile; the caller owns it.
	Script::CStruct* CreateRandomAppearance(const Script::CStruct& source);

	// The rows' members.
	bool AddZoneProfilesFunction(Script::CStruct* params, Script::CScript* script);
	bool RemoveZoneProfilesFunction(Script::CStruct* params, Script::CScript* script);
	bool SetZoneProfilesFunction(Script::CStruct* params, Script::CScript* script);
	bool PrintLoadedProfiles(Script::CStruct* params, Script::CScript* script);
	bool CreateRandomAppearanceFunction(Script::CStruct* params, Script::CScript* script);
	bool AddEditableListFunction(Script::CStruct* params, Script::CScript* script);
	bool RemoveEditableListFunction(Script::CStruct* params, Script::CScript* script);
	bool ForEachInEditableListFunction(Script::CStruct* params, Script::CScript* script);
	bool SelectFromFunction(Script::CStruct* params, Script::CScript* script);

private:
	struct SCursor
	{
		uint32_t name = 0;
		uint32_t cursor = 0;
		uint32_t size = 0;
	};

	Mth::CRandom& m_random;
	std::array<uint32_t, kMaxZoneProfiles> m_zoneProfiles{};
	size_t m_zoneProfileCount = 0;
	std::vector<uint32_t> m_editableLists;
	// Newest first: a list's first cursor is the one used.
	std::vector<SCursor> m_cursors;
};

} // namespace Vyn
