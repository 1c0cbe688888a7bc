// The player-input family of script functions: data buffers, input record and replay, the pad override, input
// arrays, the gem stepper and gem events, and the fret-pattern queries.
//
//   AllocateDataBuffer name KB, ClearDataBuffer name, DataBufferPut{Checksum,Int,Float} name value,
//   DataBufferPutString name string bytes, DataBufferGet{Checksum,Int,Float} name (adds checksum/int/float),
//   DataBufferGetString name bytes (adds string), WriteDataBuffer name filename, ReadDataBuffer name filename,
//   GetBufferFileCount filename (adds file_count)          data_buffers.h; false for a missing buffer or parameter
//   RecordInput name, ReplayInput name                      one frame of pad words (no frame-time word)
//   SetInput controller pattern strum                       the pad override; true
//   InputArrayCreate, InputArrayAddElement, SongArraySet, FillInputArray                      input_arrays.h
//   gem_array_stepper_CFunc{_Setup,_Cleanup}, GemArrayStepperCompressedBroadcastEvent, GemStep,
//   LaunchGemEvent                                                                             gem_stepper.h
//   GetHeldPattern controller player_status (adds hold_pattern), GetStrumPattern song entry (adds strum)
//
// Pads, data buffers, buffer files and gem movers are the gameplay owner's services (gameplay.h): register the rows
// with it. LaunchGemEvent applies its event through the gem movers. Main thread only.
#pragma once

#include <span>

#include "gel/scripting/loading/script_functions.h"

namespace Inp
{
class CPadData;
}

namespace Game
{

std::span<const Script::SFunctionRow> PlayerInputScriptFunctionRows();

// The frets held on a pad as a pattern (green 0x10000 .. orange 0x1): a guitar (device kind 8, or a controller
// index of 4 or more) by its fret pressure bytes 10, 9, 8, 11, 12, any other pad by bytes 14, 12, 13, 15, 10.
int32_t HeldFretPattern(const Inp::CPadData& pad, int controller);

} // namespace Game
