// What the custom keys of the animations movies play do (anim/custom_keys.h): a field-of-view key sets the camera's
// horizontal angle (the key holds radians), a camera cut puts the camera at the key's position and rotation, an empty
// key does nothing, a script key runs its global script at once, and the object keys make or kill the object that a
// global structure describes (the script CreateFromStructure makes it; the structure's "name" names the one to kill).
//
// The argument the keys are fired with is the movie's camera (Gfx::Camera*, may be null: camera keys then do
// nothing). Keys whose structure does not exist, or whose object is gone, do nothing and still count as done. Event
// keys belong to the objects' animation trees, not here: false.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "anim/custom_keys.h"
#include "core/crc.h"

namespace Obj
{

class ITracker;

using Crc::literals::operator""_crc;

inline constexpr uint32_t kCreateFromStructureScript = "CreateFromStructure"_crc;

class CMovieKeys final : public Gfx::ICustomKeyTarget
{
public:
	// Objects to kill are found through `tracker`, which outlives this.
	explicit CMovieKeys(ITracker& tracker) : m_tracker(tracker) {}

	bool ExecuteKey(const Gfx::CCustomAnimKey& key, void* argument) override;

private:
	ITracker& m_tracker;
};

} // namespace Obj
