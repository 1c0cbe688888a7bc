// Moving a list of screen elements at once.
//
//   DoScreenElementMorphList list player_text move_pos
//                          for each structure of the array `elements` of the global structure `list`: the element
//                          whose identifier is the checksum of its `id` text followed by `player_text` is put at
//                          `move_pos` at once, when it exists; all three keys required
//
// The elements are reached through IGemElements (the program's screen elements of the running pass). Main thread
// only.
#pragma once

#include <span>

#include "gel/scripting/loading/script_functions.h"
#include "gel/scripting/values/script_fwd.h"

namespace Game
{

class IGemElements;

class CElementMorphList
{
public:
	explicit CElementMorphList(IGemElements& elements) : m_elements(elements) {}

	bool ScriptDoScreenElementMorphList(Script::CStruct* params, Script::CScript* script);
	static std::span<const Script::SFunctionRow> Rows();

private:
	IGemElements& m_elements;
};

} // namespace Game
