// What the frontend's owner, the screen-element manager (screen_element_manager.h), uses of subsystems outside the
// library, handed to it as references when the program puts itself together: the object tracker its elements are
// entered in and whose events it listens to; the script system's global scripts, arrays and spawned scripts; the
// clocks the morphs run on; the screen (its size and the 2D draw list) and viewport 0's projection.
//
// The entry hands the process-wide tracker, CProcessFrontendScripts and CProcessElementClock; tests hand their own
// tracker and doubles. What the program does not build is answered by null_services.h. Main thread only.
#pragma once

#include <cstdint>
#include <span>

#include "frontend/screen_element.h"
#include "gel/scripting/values/script_fwd.h"

namespace Obj
{
class CObject;
class CTracker;
} // namespace Obj

namespace VynXenon
{
class CDraw2DList;
}

namespace Front
{

// The script system as the manager reaches it.
class IFrontendScripts
{
public:
	virtual ~IFrontendScripts() = default;
	// `name` resolves to a global script.
	virtual bool ScriptExists(uint32_t name) = 0;
	// Runs the global script `name` to its end with no parameters; nothing when there is no such script.
	virtual void RunScript(uint32_t name) = 0;
	// Copies the checksums of the global array `name` (references followed) into `out`, as many as fit; the number
	// copied, 0 when there is no such array or it holds no checksums.
	virtual int GetGlobalChecksums(uint32_t name, std::span<uint32_t> out) = 0;
	// `name` leads, through names and global references, to a member function.
	virtual bool IsMemberFunction(uint32_t name) = 0;
	// Spawns the script `name` with `params`, its callback script and the callback's parameters, makes `object` its
	// object and runs it once at once. False when nothing was spawned.
	virtual bool SpawnOnObject(uint32_t name, const Script::CStruct* params, uint32_t callback,
	                           const Script::CStruct* callbackParams, Obj::CObject& object) = 0;
};

// The process's script system (the symbols and spawned-script list the interpreter runs on).
class CProcessFrontendScripts final : public IFrontendScripts
{
public:
	bool ScriptExists(uint32_t name) override;
	void RunScript(uint32_t name) override;
	int GetGlobalChecksums(uint32_t name, std::span<uint32_t> out) override;
	bool IsMemberFunction(uint32_t name) override;
	bool SpawnOnObject(uint32_t name, const Script::CStruct* params, uint32_t callback,
	                   const Script::CStruct* callbackParams, Obj::CObject& object) override;
};

// The process's frame timer: real time and the game clock (which stops while the game is paused).
class CProcessElementClock final : public IElementClock
{
public:
	uint32_t RealTimeMs() override;
	uint32_t GameTimeMs() override;
};

// The screen the elements are laid out on.
class IFrontendScreen
{
public:
	virtual ~IFrontendScreen() = default;
	virtual float ScreenWidth() = 0;
	virtual float ScreenHeight() = 0;
	// The list the element kinds hand their draw items to; null while the program draws nothing.
	virtual VynXenon::CDraw2DList* Draw2DList() = 0;
};

// Viewport 0's camera, for elements anchored to a world point.
class IElementProjection
{
public:
	virtual ~IElementProjection() = default;
	// Where `world` lands on the screen; false when there is nothing to project through.
	virtual bool ProjectPoint(const Mth::Vector& world, SProjectedPoint* out) = 0;
	// The depth of a point `distance` in front of the camera; false when there is nothing to project through.
	virtual bool DepthInFront(float distance, float* depth) = 0;
};

struct SFrontendServices
{
	Obj::CTracker& tracker;
	IFrontendScripts& scripts;
	IElementClock& clock;
	IFrontendScreen& screen;
	IElementProjection& projection;
};

} // namespace Front
