/*
 * Moves each element named in a global list structure to one common position for one player,
 * skipping elements that do not exist.
 */
#include "game/hud/element_morph_list.h"

#include "core/crc.h"
#include "game/highway/gem_mover.h"
#include "gel/scripting/library/lib_helpers.h"
#include "gel/scripting/loading/symbol_table.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"

namespace Game
{

bool CElementMorphList::ScriptDoScreenElementMorphList(Script::CStruct* params, Script::CScript*)
{
	using namespace Crc::literals;
	using Script::Lib::ENeed;
	// Names the global structure that holds the `elements` array; the work is dropped, with true
	// returned, if it or any other input is missing.
	const uint32_t list = Script::Lib::ReadChecksum(params, "list"_crc, 0, ENeed::Required);
	const char* playerText = Script::Lib::ReadString(params, "player_text"_crc, nullptr, ENeed::Required);
	float x = 0.0f;
	float y = 0.0f;
	const bool hasPos = params != nullptr && params->GetPair("move_pos"_crc, &x, &y, true);
	const Script::CStruct* structure = Script::GetStructure(list);
	Script::CArray* elements = nullptr;
	if (!hasPos || playerText == nullptr || structure == nullptr || !structure->GetArray("elements"_crc, &elements) ||
	    elements->GetType() != Script::ESymbolType::Structure)
		return true;
	for (uint32_t k = 0; k < elements->GetSize(); ++k)
	{
		const Script::CStruct* entry = elements->GetStructure(k);
		const char* id = nullptr;
		// An entry without an id is passed over, and the rest of the list is still moved.
		if (entry == nullptr || !entry->GetString("id"_crc, &id) || id == nullptr)
			continue;
		// Extending the id's checksum by the player's text gives the checksum of the joined name,
		// so one list serves both players: "score" with "p1" finds "scorep1".
		const uint32_t element = Crc::ExtendChecksum(Crc::GenerateChecksumValue(id), playerText);
		if (m_elements.Exists(element))
			m_elements.SetPos(element, x, y, true);
	}
	return true;
}

std::span<const Script::SFunctionRow> CElementMorphList::Rows()
{
	static const Script::SFunctionRow rows[] = {
	    {"DoScreenElementMorphList", Script::Member<&CElementMorphList::ScriptDoScreenElementMorphList>()},
	};
	return rows;
}

} // namespace Game
