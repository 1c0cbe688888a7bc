// What the object framework asks of cameras and of the game: where the current camera stands, which camera is
// closest to a point, whether an object's model was on screen, how many players there are and where the local player
// of a network game stands.
//
// Render and gameplay answer it once they exist; it reaches the objects through the object services that their
// composite-object manager holds (object_services.h). Until then the answer is the null cameras of null_services.h:
// no camera, no model seen, one player. Callers that would act on the absence of a camera (distance culling) check
// IsAvailable first and do nothing while it answers false.
//
// Main thread only.
#pragma once

#include "core/math.h"

namespace Obj
{

class CCompositeObject;

class IViewServices
{
public:
	virtual ~IViewServices() = default;

	// False while no subsystem answers for cameras: "no camera" then means "not known", not "none this frame".
	virtual bool IsAvailable() const = 0;
	// The current camera's position; false when there is no current camera.
	virtual bool GetCurrentCameraPosition(Mth::Vector* out) = 0;
	// The current camera's view factor (its zoom); false when there is no current camera.
	virtual bool GetCurrentCameraViewFactor(float* out) = 0;
	// The position of the camera closest to `point`; false when there is no camera.
	virtual bool GetClosestCameraPosition(const Mth::Vector& point, Mth::Vector* out) = 0;
	// True when the object's model reported itself visible in the last frame drawn.
	virtual bool IsModelVisible(CCompositeObject& object) = 0;
	virtual int GetNumPlayers() = 0;
	// The position of the network game's local player's object; false when there is no network game, no local
	// player or it has no object (the answer of a view without a network game).
	virtual bool GetLocalNetPlayerPosition(Mth::Vector* out)
	{
		(void)out;
		return false;
	}
};

} // namespace Obj
