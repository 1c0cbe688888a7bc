// What the script-control family of the library (waits, spawning, spawn limits, script control) needs beyond the
// script system. Its records (the spawn no-repeat ring, the FirstTimeThisIsCalled switch) are the script system's.
//
// The "furthest" spawn-limit modes and the object-killing modes need object positions, cameras and the objects'
// kill operation, which belong to the object and camera subsystems: the script system's placement service
// (script_system.h). Its null object answers false, and so do those modes.
//
// Main thread only.
#pragma once

#include "core/math.h"
#include "gel/scripting/vm/script_system.h"

namespace Script
{

class IScriptObject;

class IObjectPlacement
{
public:
	virtual ~IObjectPlacement() = default;
	// The object's position; false when it has none.
	virtual bool GetObjectPosition(const IScriptObject& object, Mth::Vector* position) = 0;
	// The position of the camera closest to `point`; false when there is no camera.
	virtual bool GetClosestCameraPosition(const Mth::Vector& point, Mth::Vector* position) = 0;
	// The object's kill operation (the object and its scripts go as when the game kills it); false when the object
	// cannot be killed.
	virtual bool KillObject(IScriptObject& object) = 0;
};

// The spawn no-repeat ring (SetSpawnedScriptNoRepeatFor) holds this many {script name, time} entries.
inline constexpr int kSpawnNoRepeatEntries = SLibraryRecords::kNoRepeatEntries;

} // namespace Script
