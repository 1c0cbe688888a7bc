// Null implementations of the shell's services: each call that would need a
// subsystem this version lacks says so once (Core::LogUnavailable) and does
// nothing.
#include "app/shell_services.h"
#include "core/log_once.h"

namespace App
{

namespace
{

// Logs a call whose subsystem is not built; without a reason, null is passed on to the log.
void NotBuilt(const char* what, const char* reason = nullptr)
{
	Core::LogUnavailable(Core::LogChannel::Zub, Core::Unavailable::NotBuilt, what, reason);
}

// Stands in for the graphics device so that a frame can pass through without drawing. The two
// yes-or-no queries about skipping and presenting answer false without logging.
class NullDevice final : public IFrameDevice
{
public:
	Status TestDevice() override
	{
		NotBuilt("graphics device");
		// Ok, although there is no device, keeps the caller off its path for a lost or failed one.
		return Status::Ok;
	}
	void RecoverLostDevice() override { NotBuilt("lost-device recovery"); }
	bool TakeSkipDraw() override { return false; }
	void BeginFrame() override { NotBuilt("draw half of the frame"); }
	void EndFrame() override { NotBuilt("build half of the frame"); }
	bool PresentRequested() override { return false; }
	Status Present() override
	{
		NotBuilt("present");
		return Status::Ok;
	}
	bool PumpMessages() override
	{
		NotBuilt("window message pump");
		return false;
	}
};

// The render service before the render core is made (and in the shell's tests, which run without one): the entry
// puts the render core's service (render_core_frames.h) in its place.
class NullRender final : public IRender
{
public:
	void UpdatePlatformRender() override { NotStarted("per-frame platform render update"); }
	void AdvanceFrameCounter() override { NotStarted("render frame counter"); }
	// The parameters are unnamed and never read, so null pointers are harmless here.
	void QueueDebugText(const char*, float, float, float, const uint8_t*) override { NotStarted("debug text"); }

private:
	// Uses NotStarted where the file's helper uses NotBuilt: the render core exists and has only
	// not been put in place yet.
	static void NotStarted(const char* what)
	{
		Core::LogUnavailable(Core::LogChannel::Zub, Core::Unavailable::NotStarted, what, "no render core");
	}
};

class NullPhysics final : public IPhysics
{
public:
	void PreBuild() override { NotBuilt("physics pre-build"); }
	void Update() override { NotBuilt("physics step"); }
};

// Keeps no paused flag or count, so pauses and resumes need not be paired.
class NullSound final : public ISound
{
public:
	void Update() override { NotBuilt("sound update"); }
	void PauseAllSounds() override { NotBuilt("sound pause"); }
	void ResumeAllSounds() override { NotBuilt("sound resume"); }
	void PauseGameSounds() override { NotBuilt("game sound pause"); }
};

class NullMovie final : public IMovie
{
public:
	// The argument is ignored: no movie is ever playing, so code that waits for one to end goes
	// straight on.
	bool IsMoviePlaying(int) override
	{
		NotBuilt("movie player");
		return false;
	}
	void PauseMovie(int) override { NotBuilt("movie player"); }
	void ResumeMovie(int) override { NotBuilt("movie player"); }
};

class NullInput final : public IInput
{
public:
	// Enabling and disabling give the same notice, since the flag is not looked at.
	void EnableControllers(bool) override { NotBuilt("controller enable"); }
	void UnacquireDevices() override { NotBuilt("input devices"); }
	void PauseActuators() override { NotBuilt("vibration"); }
	void ResumeActuators() override { NotBuilt("vibration"); }
};

class NullAdvertising final : public IAdvertising
{
public:
	void Shutdown() override { NotBuilt("advertising client"); }
};

class NullPackages final : public IPackages
{
public:
	void Update() override { NotBuilt("package manager update"); }
};

class NullWorld final : public IWorld
{
public:
	void PauseObjects(bool) override { NotBuilt("composite-object pause"); }
	void UpdateScreenElements() override { NotBuilt("screen-element update"); }
	void PauseScreenElements(bool) override { NotBuilt("screen-element pause"); }
};

// Unlike most of its neighbours it logs nothing, because having no work is an ordinary answer. A
// loop that runs while these calls return true ends at its first test.
class NullIdleWork final : public IIdleWork
{
public:
	bool IsParserBusy() override { return false; }
	bool ProcessParser() override { return false; }
	bool AreNodeCommandsPending() override { return false; }
	bool ProcessNextNodeCommand() override { return false; }
};

class NullScripts final : public IScripts
{
public:
	// False tells the caller that nothing ran. The parameter structure is neither read nor freed,
	// so it stays with whoever owns it.
	bool RunScript(uint32_t, Script::CStruct*) override
	{
		NotBuilt("script interpreter", "scripts are not run");
		return false;
	}
	void UpdateSpawnedScripts() override { NotBuilt("spawned-script update"); }
	void PauseSpawnedScripts(bool) override { NotBuilt("spawned-script pause"); }
	Script::CStruct* GetCallerParams(Script::CScript*) override
	{
		NotBuilt("script results", "no interpreter");
		// Callers have to accept null here as no parameters.
		return nullptr;
	}
};

// One object of each kind serves every Services made below. They hold no data of their own, so
// sharing them carries nothing from one user to the next, and their static lifetime keeps the
// pointers valid after MakeNullServices returns.
NullDevice sNullDevice;
NullRender sNullRender;
NullPhysics sNullPhysics;
NullSound sNullSound;
NullMovie sNullMovie;
NullInput sNullInput;
NullAdvertising sNullAdvertising;
NullPackages sNullPackages;
NullWorld sNullWorld;
NullIdleWork sNullIdleWork;
NullScripts sNullScripts;

// With nothing ever in flight, a shutdown that stops new requests and then waits for the rest has
// nothing to wait for.
class NullFileWork final : public IFileWork
{
public:
	void StopNewRequests() override {}
	bool IsWorkInFlight() override { return false; }
};

NullFileWork sNullFileWork;

class NullPlatform final : public IPlatform
{
public:
	bool IsActive() override { return true; }
	// This call returns, unlike a real process exit, so the code after it still runs; the exit
	// code is dropped.
	void ExitProcess(unsigned) override
	{
		Core::LogUnavailable(Core::LogChannel::Zub, Core::Unavailable::NotStarted, "process exit", "test services");
	}
};

NullPlatform sNullPlatform;

} // namespace

// Fills a Services with the shared null objects and the caller's own state and clock. Only the
// addresses of those two are kept, so both must outlive the result.
Services MakeNullServices(ShellState& state, IFrameClock& clock)
{
	// The empty braces start the pointers at null, so one not assigned below is not left
	// indeterminate.
	Services services{};
	services.device = &sNullDevice;
	services.render = &sNullRender;
	services.physics = &sNullPhysics;
	services.sound = &sNullSound;
	services.movie = &sNullMovie;
	services.input = &sNullInput;
	services.advertising = &sNullAdvertising;
	services.packages = &sNullPackages;
	services.world = &sNullWorld;
	services.idle = &sNullIdleWork;
	services.platform = &sNullPlatform;
	services.clock = &clock;
	services.files = &sNullFileWork;
	services.scripts = &sNullScripts;
	// These two have no null object behind them, so code that uses them must test for null first.
	services.keyboardHook = nullptr;
	services.frameBuffer = nullptr;
	services.state = &state;
	return services;
}

} // namespace App
