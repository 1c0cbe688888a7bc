// Recording stand-ins for the shell's services: every call is appended to one
// shared log as a short text, so a test can check the exact order of a frame.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "app/shell_services.h"

namespace AppTest
{

using Log = std::vector<std::string>;

// Eight upper-case digits with leading zeros, so 0x1A becomes 0000001A. The fixed width lets a
// test write the expected log line exactly.
inline std::string Hex(uint32_t value)
{
	char text[16];
	std::snprintf(text, sizeof text, "%08X", value);
	return text;
}

// The device does what its public fields say: a test sets them before running frames to lose the
// device, skip a draw or quit at a chosen point.
class RecordingDevice final : public App::IFrameDevice
{
public:
	explicit RecordingDevice(Log& log) : m_log(log) {}
	Status TestDevice() override
	{
		m_log.push_back("device.test");
		// Each test of the device uses up one lost pass. With lostPasses at 2 the answers are
		// Lost, Lost, Ok.
		if (lostPasses > 0)
		{
			--lostPasses;
			return Status::Lost;
		}
		return Status::Ok;
	}
	void RecoverLostDevice() override
	{
		m_log.push_back("device.recover");
		// Recovery asks for the next draw to be skipped, and TakeSkipDraw hands that on to the
		// frame that follows.
		skipDraw = true;
	}
	bool TakeSkipDraw() override
	{
		// The request is taken with the reading: the first call after a recovery returns true and
		// the next one false. It is a query, so it is not logged.
		const bool skip = skipDraw;
		skipDraw = false;
		return skip;
	}
	void BeginFrame() override { m_log.push_back("device.draw"); }
	void EndFrame() override { m_log.push_back("device.build"); }
	bool PresentRequested() override { return presentRequested; }
	Status Present() override
	{
		m_log.push_back("device.present");
		// The loss happens at one present and then switches itself off, so the present after it
		// succeeds unless a test sets the flag again.
		if (loseAtPresent)
		{
			loseAtPresent = false;
			return Status::Lost;
		}
		return Status::Ok;
	}
	bool PumpMessages() override
	{
		m_log.push_back("messages");
		// Counted before the comparison, so quitAtPump = 1 means the first pump. The quit is
		// reported at that pump alone; later pumps return false again.
		++pumps;
		return quitAtPump != 0 && pumps == quitAtPump;
	}

	int lostPasses = 0;
	bool skipDraw = false;
	bool presentRequested = true;
	bool loseAtPresent = false;
	int quitAtPump = 0; // the pump that sees a quit message (1 = the first); 0 never
	int pumps = 0;

private:
	// A reference to the log shared by the recorders, which is what keeps calls to different
	// services in their true order. The log has to outlive them.
	Log& m_log;
};

class RecordingRender final : public App::IRender
{
public:
	explicit RecordingRender(Log& log) : m_log(log) {}
	void UpdatePlatformRender() override { m_log.push_back("render.platform"); }
	void AdvanceFrameCounter() override { m_log.push_back("render.counter"); }
	void QueueDebugText(const char* text, float x, float y, float scale, const uint8_t color[4]) override
	{
		// %g drops trailing zeros, so position 48, 16 at scale 0.5 reads "@48,16 x0.5". A line
		// longer than 255 characters is cut to fit the buffer.
		char line[256];
		std::snprintf(line, sizeof line, "text %s @%g,%g x%g %u.%u.%u.%u", text, x, y, scale, color[0], color[1],
		              color[2], color[3]);
		m_log.push_back(line);
	}

private:
	Log& m_log;
};

class RecordingPhysics final : public App::IPhysics
{
public:
	explicit RecordingPhysics(Log& log) : m_log(log) {}
	void PreBuild() override { m_log.push_back("physics.prebuild"); }
	void Update() override { m_log.push_back("physics.step"); }

private:
	Log& m_log;
};

class RecordingSound final : public App::ISound
{
public:
	explicit RecordingSound(Log& log) : m_log(log) {}
	void Update() override { m_log.push_back("sound.update"); }
	void PauseAllSounds() override { m_log.push_back("sound.pause"); }
	void ResumeAllSounds() override { m_log.push_back("sound.resume"); }
	void PauseGameSounds() override { m_log.push_back("sound.pausegame"); }

private:
	Log& m_log;
};

class RecordingMovie final : public App::IMovie
{
public:
	explicit RecordingMovie(Log& log) : m_log(log) {}
	// One flag answers for all slots, and the question is not logged; the pause and resume lines
	// do carry the slot.
	bool IsMoviePlaying(int) override { return playing; }
	void PauseMovie(int slot) override { m_log.push_back("movie.pause " + std::to_string(slot)); }
	void ResumeMovie(int slot) override { m_log.push_back("movie.resume " + std::to_string(slot)); }

	bool playing = false;

private:
	Log& m_log;
};

class RecordingInput final : public App::IInput
{
public:
	explicit RecordingInput(Log& log) : m_log(log) {}
	void EnableControllers(bool enable) override { m_log.push_back(enable ? "xinput.on" : "xinput.off"); }
	void UnacquireDevices() override { m_log.push_back("input.unacquire"); }
	void PauseActuators() override { m_log.push_back("input.pauseactuators"); }
	void ResumeActuators() override { m_log.push_back("input.resumeactuators"); }

private:
	Log& m_log;
};

class RecordingAdvertising final : public App::IAdvertising
{
public:
	explicit RecordingAdvertising(Log& log) : m_log(log) {}
	void Shutdown() override { m_log.push_back("ads.shutdown"); }

private:
	Log& m_log;
};

class RecordingPackages final : public App::IPackages
{
public:
	explicit RecordingPackages(Log& log) : m_log(log) {}
	void Update() override { m_log.push_back("packages"); }

private:
	Log& m_log;
};

class RecordingWorld final : public App::IWorld
{
public:
	explicit RecordingWorld(Log& log) : m_log(log) {}
	void PauseObjects(bool pause) override { m_log.push_back(pause ? "objects.pause" : "objects.resume"); }
	void UpdateScreenElements() override { m_log.push_back("screen.update"); }
	void PauseScreenElements(bool pause) override { m_log.push_back(pause ? "screen.pause" : "screen.resume"); }

private:
	Log& m_log;
};

class RecordingPlatform final : public App::IPlatform
{
public:
	explicit RecordingPlatform(Log& log) : m_log(log) {}
	bool IsActive() override { return active; }
	// Unlike a real exit this returns, so the caller's code after it still runs in a test and may
	// add lines after the exit entry.
	void ExitProcess(unsigned code) override { m_log.push_back("exit " + std::to_string(code)); }

	bool active = true;

private:
	Log& m_log;
};

// Logs sleeps and pause changes; the time itself is kept by a deterministic
// clock underneath.
class RecordingClock final : public App::IFrameClock
{
public:
	explicit RecordingClock(Log& log) : m_log(log) {}
	// The line is written first and the call then goes to the clock underneath, so the log and the
	// clock's time both follow the frame.
	void EndFrameTiming() override
	{
		m_log.push_back("timing");
		clock.EndFrameTiming();
	}
	void OnPresent() override
	{
		m_log.push_back("presenthook");
		clock.OnPresent();
	}
	// Three waits of 1 ms in a row leave the single line "sleep1 x3". The run ends as soon as
	// another entry is logged; the next short wait then starts a new line at x1, which also resets
	// the counter.
	void Sleep(uint32_t milliseconds) override
	{
		// Runs of 1 ms waits are logged as one line.
		if (milliseconds == 1 && !m_log.empty() && m_log.back().rfind("sleep1 x", 0) == 0)
			m_log.back() = "sleep1 x" + std::to_string(++m_shortSleeps);
		else if (milliseconds == 1)
			m_log.push_back("sleep1 x" + std::to_string(m_shortSleeps = 1));
		else
			m_log.push_back("sleep " + std::to_string(milliseconds));
		// Outside the branches, so that waits merged into an earlier line move the time forward as
		// well. A loop that waits for a point in time would not end otherwise.
		clock.Sleep(milliseconds);
	}
	void PauseGameClock(bool pause) override
	{
		m_log.push_back(pause ? "clock.pause" : "clock.resume");
		clock.PauseGameClock(pause);
	}

	// Public so that a test can read or set the time directly without adding to the log.
	App::DeterministicClock clock;

private:
	Log& m_log;
	int m_shortSleeps = 0;
};

// The file thread's work in flight: busy for the given number of checks.
class RecordingFiles final : public App::IFileWork
{
public:
	explicit RecordingFiles(Log& log) : m_log(log) {}
	void StopNewRequests() override
	{
		m_log.push_back("files.stop");
		stopped = true;
	}
	bool IsWorkInFlight() override
	{
		// A count of 2 answers true, true and then false. A negative count is not used up and
		// stays busy for good, for tests of a wait that has to give up.
		if (busyChecks < 0)
			return true;
		if (busyChecks == 0)
			return false;
		--busyChecks;
		return true;
	}

	int busyChecks = 0; // -1: never finishes
	// Set by StopNewRequests and not read here: work already in flight goes on until busyChecks
	// runs out.
	bool stopped = false;

private:
	Log& m_log;
};

class RecordingScripts final : public App::IScripts
{
public:
	explicit RecordingScripts(Log& log) : m_log(log) {}
	bool RunScript(uint32_t name, Script::CStruct*) override
	{
		// Logged before the callback runs, so whatever onRun causes comes after the script's own
		// line. The result is true for any name; this recorder has no failing script.
		m_log.push_back("script " + Hex(name));
		if (onRun)
			onRun(name);
		return true;
	}
	void UpdateSpawnedScripts() override { m_log.push_back("spawned.update"); }
	void PauseSpawnedScripts(bool pause) override { m_log.push_back(pause ? "spawned.pause" : "spawned.resume"); }
	// Gives back the pointer a test has set, whichever script asks; null unless it was set.
	Script::CStruct* GetCallerParams(Script::CScript*) override { return callerParams; }

	std::function<void(uint32_t)> onRun;
	Script::CStruct* callerParams = nullptr;

private:
	Log& m_log;
};

// Every service recording into one log, over a state of its own.
struct Recorder
{
	// The log comes first because the recorders below bind to it as they are built. A copy of a
	// Recorder would still write to the log of the one it was copied from, so pass it by
	// reference.
	Log log;
	App::ShellState state;
	RecordingDevice device{log};
	RecordingRender render{log};
	RecordingPhysics physics{log};
	RecordingSound sound{log};
	RecordingMovie movie{log};
	RecordingInput input{log};
	RecordingAdvertising advertising{log};
	RecordingPackages packages{log};
	RecordingWorld world{log};
	RecordingPlatform platform{log};
	RecordingClock clock{log};
	RecordingFiles files{log};
	RecordingScripts scripts{log};
	// Last on purpose: Make takes the addresses of the recorders and passes on state and clock,
	// which have to exist by then.
	App::Services services = Make();

	App::Services Make()
	{
		// Starts from the null services, so a service without a recorder here still has something
		// to call. The clock goes in at this point and needs no assignment below.
		App::Services made = App::MakeNullServices(state, clock);
		made.device = &device;
		made.render = &render;
		made.physics = &physics;
		made.sound = &sound;
		made.movie = &movie;
		made.input = &input;
		made.advertising = &advertising;
		made.packages = &packages;
		made.world = &world;
		made.platform = &platform;
		made.files = &files;
		made.scripts = &scripts;
		return made;
	}
};

} // namespace AppTest
