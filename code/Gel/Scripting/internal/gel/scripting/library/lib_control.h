// What the script-control family of the library (waits, spawning, spawn limits, script control) needs beyond the
// script system. Its records (the spawn no-repeat ring, the FirstTimeThisIsCalled switch) are the script system's.
//
// The "furthest" spawn-limit modes and the object-killing modes need object positions, cameras and the objects'
// kill operation, which belong to the object and camera subsystems: the script system's placement service
// (object_placement.h). Its null object answers false, and so do those modes.
//
// Main thread only.
#pragma once

#include "gel/scripting/vm/object_placement.h"
#include "gel/scripting/vm/script_system.h"

namespace Script
{

// The spawn no-repeat ring (SetSpawnedScriptNoRepeatFor) holds this many {script name, time} entries.
inline constexpr int kSpawnNoRepeatEntries = SLibraryRecords::kNoRepeatEntries;

} // namespace Script
