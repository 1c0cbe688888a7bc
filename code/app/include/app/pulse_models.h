// The pulse events' models: the Model component of the object a pulse is queued for. Taking the model switches the
// component's colour modulation on; the pulse colour is set at once (and remembered by the component), the way back
// is a colour blend that the component's update runs. An object without a Model component has no model to pulse.
//
// Main thread only.
#pragma once

#include "game/rules/pulse_events.h"

namespace App
{

class CPulseModels final : public Game::IPulseModels
{
public:
	bool TakeModel(Obj::CObject& object, Game::SColour4* colour) override;
	void SetColour(Obj::CObject& object, const Game::SColour4& colour) override;
	void BlendColour(Obj::CObject& object, const Game::SColour4& colour, float time) override;
};

} // namespace App
