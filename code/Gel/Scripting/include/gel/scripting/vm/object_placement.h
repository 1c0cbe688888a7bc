// Where scripts' objects stand, the cameras around them and the objects' kill operation: what the spawn limits'
// "furthest" and object-killing modes ask of the object and camera subsystems. The script system holds one in its
// services (script_system.h); its null object answers false to everything, and so do those modes.
//
// Main thread only.
#pragma once

#include "core/math.h"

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

} // namespace Script
