// What the application shell calls of the subsystems around it, as narrow
// interfaces: the graphics device and window, the render core, physics,
// sound, movies, input, the advertising client, packages, objects, screen
// elements, the idle work of the node arrays, the platform library, the clock,
// the file layer at exit and the script interpreter.
//
// A subsystem this version lacks is stood in for by a null implementation
// that does nothing, answers "nothing there" and says once that it is not
// built (Core::LogUnavailable). The shell's owner (CShell, made by the entry)
// holds the services table the shell objects read; the entry replaces its
// members with each subsystem's implementation as the subsystem starts.
// Tests pass recording implementations instead.
#pragma once

#include <cstdint>
#include <memory>

#include "core/timer.h"
#include "gel/scripting/values/script_fwd.h"
#include "host/sys.h"

namespace File
{
class CAsyncFileSys;
struct SFileSystemShutdown;
} // namespace File

namespace Mem
{
class CLinearBuffer;
}

namespace Obj
{
class CObjectSystem;
}

namespace PakMan
{
class CPackages;
}

namespace App
{

class IKeyboardHook;

// The per-frame linear buffer the main loop flips once a pass between its two
// task stacks (what was allocated from it stays valid for the rest of the
// pass); a source without a buffer at the moment flips nothing.
class IFrameBuffer
{
public:
	virtual ~IFrameBuffer() = default;
	virtual void Flip() = 0;
};

// The graphics device, its two frame halves and the window's message queue.
class IFrameDevice
{
public:
	enum class Status
	{
		Ok,
		Lost,
	};

	virtual ~IFrameDevice() = default;
	// The device's cooperative-level test at the top of a frame.
	virtual Status TestDevice() = 0;
	// Lost-device recovery; it sets the skip-draw flag once the device is
	// reset.
	virtual void RecoverLostDevice() = 0;
	// The skip-draw flag, cleared by the reading.
	virtual bool TakeSkipDraw() = 0;
	// Draw half: draws the frame the previous pass built.
	virtual void BeginFrame() = 0;
	// Build half: builds the next frame.
	virtual void EndFrame() = 0;
	// Whether the render frame controller asked for a present this frame.
	virtual bool PresentRequested() = 0;
	// Ok, or Lost when the device was lost at the present.
	virtual Status Present() = 0;
	// Takes every pending window message: a quit message answers true, the
	// others are dispatched to the window.
	virtual bool PumpMessages() = 0;
};

// The render core's per-frame steps and its debug text.
class IRender
{
public:
	virtual ~IRender() = default;
	// The platform render classes' per-frame updates (the shattered sectors' pieces, the texture splats).
	virtual void UpdatePlatformRender() = 0;
	virtual void AdvanceFrameCounter() = 0;
	// Queues a line of debug text with the default font; colour bytes r, g,
	// b, a.
	virtual void QueueDebugText(const char* text, float x, float y, float scale, const uint8_t color[4]) = 0;
};

class IPhysics
{
public:
	virtual ~IPhysics() = default;
	virtual void PreBuild() = 0;
	virtual void Update() = 0;
};

class ISound
{
public:
	virtual ~ISound() = default;
	// The sound system's per-frame update.
	virtual void Update() = 0;
	virtual void PauseAllSounds() = 0;
	virtual void ResumeAllSounds() = 0;
	// The guitar module's pause of the game's sounds.
	virtual void PauseGameSounds() = 0;
};

class IMovie
{
public:
	virtual ~IMovie() = default;
	virtual bool IsMoviePlaying(int slot) = 0;
	virtual void PauseMovie(int slot) = 0;
	virtual void ResumeMovie(int slot) = 0;
};

// Controllers (XInput) and the PC input devices.
class IInput
{
public:
	virtual ~IInput() = default;
	virtual void EnableControllers(bool enable) = 0;
	virtual void UnacquireDevices() = 0;
	virtual void PauseActuators() = 0;
	virtual void ResumeActuators() = 0;
};

class IAdvertising
{
public:
	virtual ~IAdvertising() = default;
	virtual void Shutdown() = 0;
};

class IPackages
{
public:
	virtual ~IPackages() = default;
	// The package manager's per-frame service.
	virtual void Update() = 0;
};

// Composite objects and screen elements, as the pause switch needs them.
class IWorld
{
public:
	virtual ~IWorld() = default;
	virtual void PauseObjects(bool pause) = 0;
	virtual void UpdateScreenElements() = 0;
	virtual void PauseScreenElements(bool pause) = 0;
};

// The engine's idle work: the node-array parser and node commands.
class IIdleWork
{
public:
	virtual ~IIdleWork() = default;
	virtual bool IsParserBusy() = 0;
	// Processes the parser's pending work; true when no more is left.
	virtual bool ProcessParser() = 0;
	virtual bool AreNodeCommandsPending() = 0;
	// Processes the next node command; its result.
	virtual bool ProcessNextNodeCommand() = 0;
};

// The platform library's process calls.
class IPlatform
{
public:
	virtual ~IPlatform() = default;
	virtual bool IsActive() = 0;
	// Cleans up and exits the process. The platform library's form does not
	// return; a test double does, and the caller then leaves its loop.
	virtual void ExitProcess(unsigned exitCode) = 0;
};

// Frame timing as the main loop drives it.
class IFrameClock
{
public:
	virtual ~IFrameClock() = default;
	// The frame length for the coming pass.
	virtual void EndFrameTiming() = 0;
	// The present hook: counts a presented frame.
	virtual void OnPresent() = 0;
	virtual void Sleep(uint32_t milliseconds) = 0;
	virtual void PauseGameClock(bool pause) = 0;
};

// The file layer as the exit path needs it.
class IFileWork
{
public:
	virtual ~IFileWork() = default;
	// Stops the file layer from taking new requests, from any thread.
	virtual void StopNewRequests() = 0;
	// Whether a request the file thread started is still running.
	virtual bool IsWorkInFlight() = 0;
};

// The script interpreter.
class IScripts
{
public:
	virtual ~IScripts() = default;
	// Runs the global script to its end, with the parameters given (may be
	// null) and no object. False when nothing ran.
	virtual bool RunScript(uint32_t name, Script::CStruct* params) = 0;
	virtual void UpdateSpawnedScripts() = 0;
	virtual void PauseSpawnedScripts(bool pause) = 0;
	// The parameters of a calling script, to which a script function adds
	// its results; null when there are none.
	virtual Script::CStruct* GetCallerParams(Script::CScript* script) = 0;
};

// Shell state that several shell objects and other subsystems read.
struct ShellState
{
	bool gamePaused = false; // the front end's pause switch
	bool focusPause = false; // the script's focus-pause setting, read each pass
	bool focusLost = false;  // a loss of focus has been handled
	int metricsMode = 0;
};

struct Services
{
	IFrameDevice* device;
	IRender* render;
	IPhysics* physics;
	ISound* sound;
	IMovie* movie;
	IInput* input;
	IAdvertising* advertising;
	IPackages* packages;
	IWorld* world;
	IIdleWork* idle;
	IPlatform* platform;
	IFrameClock* clock;
	IFileWork* files;
	IScripts* scripts;
	// The keyboard text entry's hook, which sees the window's key messages
	// first; null: none.
	IKeyboardHook* keyboardHook;
	// The per-frame linear buffer flipped between the two task stacks; null:
	// there is none to flip.
	IFrameBuffer* frameBuffer;
	ShellState* state;
};

// Null implementations over the given state and clock; the platform answers
// "active" and its exit only reports, the file layer has no work. For tests
// that replace a few members.
Services MakeNullServices(ShellState& state, IFrameClock& clock);

// The process frame clock: the process-wide frame timer and the platform's
// present callback; sleeps are real.
class SystemFrameClock final : public IFrameClock
{
public:
	void EndFrameTiming() override;
	void OnPresent() override;
	void Sleep(uint32_t milliseconds) override;
	void PauseGameClock(bool pause) override;
};

// A clock for reproducible runs: a frame timer on a counter that only moves
// by exactly 1/60 s per present and by the length of each sleep, so N frames
// always measure the same.
class DeterministicClock final : public IFrameClock
{
public:
	static constexpr uint64_t kFrequency = 6'000'000; // counts per second; 1/60 s is a whole 100,000

	DeterministicClock();
	void EndFrameTiming() override;
	void OnPresent() override;
	void Sleep(uint32_t milliseconds) override;
	void PauseGameClock(bool pause) override { m_timer.PauseGameClock(pause); }

	Sys::CFrameTimer& GetTimer() { return m_timer; }
	const Host::ManualCounter& GetCounter() const { return m_counter; }
	uint64_t GetSleptMs() const { return m_sleptMs; }

private:
	Host::ManualCounter m_counter;
	Sys::CFrameTimer m_timer;
	uint64_t m_sleptMs = 0;
};

// The platform library's process calls.
class WytPlatform final : public IPlatform
{
public:
	bool IsActive() override;
	void ExitProcess(unsigned exitCode) override;
};

// The request records of the file system `files` holds while it exists (the holder outlives this).
class FileLayerWork final : public IFileWork
{
public:
	explicit FileLayerWork(const std::unique_ptr<File::CAsyncFileSys, File::SFileSystemShutdown>& files)
	    : m_files(files)
	{
	}
	void StopNewRequests() override;
	bool IsWorkInFlight() override;

private:
	const std::unique_ptr<File::CAsyncFileSys, File::SFileSystemShutdown>& m_files;
};

// The package manager's per-frame service: the zone maps' loads and unloads,
// over the packages owner it is made with (which outlives it). (Pending
// package unloads are finished by the guitar module's task.)
class PackageManagerWork final : public IPackages
{
public:
	explicit PackageManagerWork(PakMan::CPackages& packages) : m_packageOwner(packages) {}
	void Update() override;

private:
	PakMan::CPackages& m_packageOwner;
};

// The world: composite objects pause through the manager of the object
// system `objects` holds while it exists (the system outlives this); screen
// elements are the front end's, whose world takes this one's place once it
// is made, so until then their calls say so once.
class WorldWork final : public IWorld
{
public:
	explicit WorldWork(const std::unique_ptr<Obj::CObjectSystem>& objects) : m_objects(objects) {}
	void PauseObjects(bool pause) override;
	void UpdateScreenElements() override;
	void PauseScreenElements(bool pause) override;

private:
	const std::unique_ptr<Obj::CObjectSystem>& m_objects;
};

// The shell's owner, made by the entry: the shell state, the implementations
// the program always has (the platform library, the system frame clock, the
// file layer, the package manager over the entry's packages owner and the
// world) and the services table over
// them, whose other members are null implementations until the entry puts
// each subsystem's own in. It outlives every shell object made over its
// table. Main thread only.
class CShell
{
public:
	CShell(PakMan::CPackages& packages, const std::unique_ptr<File::CAsyncFileSys, File::SFileSystemShutdown>& files,
	       const std::unique_ptr<Obj::CObjectSystem>& objects);
	CShell(const CShell&) = delete;
	CShell& operator=(const CShell&) = delete;

	Services& GetServices() { return m_services; }
	ShellState& GetState() { return m_state; }

private:
	ShellState m_state;
	SystemFrameClock m_clock;
	WytPlatform m_platform;
	FileLayerWork m_files;
	PackageManagerWork m_packages;
	WorldWork m_world;
	Services m_services;
};

// The value of a script integer global (following names that stand for
// other globals); `fallback` when there is no such global or it holds no
// integer.
int32_t GetScriptInteger(uint32_t name, int32_t fallback = 0);

} // namespace App
