// The gem stepper and gem events: as the song timer reaches each note of a player's chart the stepper broadcasts a
// gem-step event named "gem_step_event" + player text + iterator text + difficulty text (the name checksum of the
// joined text, made by extending the prefix's checksum), carrying the calling script's parameters with `song`,
// `array_entry`, `time` (the stepper's time, not the note's) and in input-array mode `input_array` added. After the
// last note it broadcasts "gem_step_end" + the same texts. Handlers call GemStep, which runs a script per fret of
// the note and adds the note to the player's input array.
//
// Charts come in two forms: flat (kGemStride integers per note: time, length, fret bits) and entry arrays (one
// array per note: time, then one element per fret, non-zero when the fret is in the note). A stepper over a chart
// that does not exist has no notes: it finishes at once, logged, without an end event. Broadcasts are delivered
// synchronously inside the call. The 2D gems (gem function `create_gem`) and gem events are made by the gameplay
// owner's gem movers (game_services.h). Main thread only.
#pragma once

#include <cstdint>
#include <string_view>

#include "gel/scripting/values/script_fwd.h"

namespace Game
{

class CGameplay;

uint32_t GemStepEventName(std::string_view playerText, std::string_view iteratorText, std::string_view difficultyText);
uint32_t GemStepEndName(std::string_view playerText, std::string_view iteratorText, std::string_view difficultyText);

// Broadcasts `type` through the game's tracker to every object from the system (no radius test), with `data` (not
// taken over).
void BroadcastSystemEvent(const CGameplay& game, uint32_t type, Script::CStruct* data);

// The script functions.
bool GemArrayStepperSetup(Script::CStruct* params, Script::CScript* script);
bool GemArrayStepperCleanup(Script::CStruct* params, Script::CScript* script);
bool GemArrayStepper(CGameplay& game, Script::CStruct* params, Script::CScript* script);
bool GemArrayStepperCompressedBroadcastEvent(CGameplay& game, Script::CStruct* params, Script::CScript* script);
bool GemStep(CGameplay& game, Script::CStruct* params, Script::CScript* script);
bool LaunchGemEvent(CGameplay& game, Script::CStruct* params, Script::CScript* script);

} // namespace Game
