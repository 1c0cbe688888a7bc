// Null implementations of the shell's services: each call that would need a
// subsystem not built yet says so once and does nothing.
#include <cstring>
#include <mutex>

#include "app/shell_services.h"
#include "core/log.h"

namespace App
{

namespace
{

constexpr int kReportSlots = 128;

class NullDevice final : public IFrameDevice
{
public:
	Status TestDevice() override
	{
		ReportNotAvailable("graphics device");
		return Status::Ok;
	}
	void RecoverLostDevice() override { ReportNotAvailable("lost-device recovery"); }
	bool TakeSkipDraw() override { return false; }
	void BeginFrame() override { ReportNotAvailable("draw half of the frame"); }
	void EndFrame() override { ReportNotAvailable("build half of the frame"); }
	bool PresentRequested() override { return false; }
	Status Present() override
	{
		ReportNotAvailable("present");
		return Status::Ok;
	}
	bool PumpMessages() override
	{
		ReportNotAvailable("window message pump");
		return false;
	}
};

class NullRender final : public IRender
{
public:
	void UpdatePlatformRender() override { ReportNotAvailable("shatter and sector update"); }
	void AdvanceFrameCounter() override { ReportNotAvailable("render frame counter"); }
	void QueueDebugText(const char*, float, float, float, const uint8_t*) override { ReportNotAvailable("debug text"); }
};

class NullPhysics final : public IPhysics
{
public:
	void PreBuild() override { ReportNotAvailable("physics pre-build"); }
	void Update() override { ReportNotAvailable("physics step"); }
};

class NullSound final : public ISound
{
public:
	void Update() override { ReportNotAvailable("sound update"); }
	void PauseAllSounds() override { ReportNotAvailable("sound pause"); }
	void ResumeAllSounds() override { ReportNotAvailable("sound resume"); }
	void PauseGameSounds() override { ReportNotAvailable("game sound pause"); }
};

class NullMovie final : public IMovie
{
public:
	bool IsMoviePlaying(int) override
	{
		ReportNotAvailable("movie player");
		return false;
	}
	void PauseMovie(int) override { ReportNotAvailable("movie player"); }
	void ResumeMovie(int) override { ReportNotAvailable("movie player"); }
};

class NullInput final : public IInput
{
public:
	void EnableControllers(bool) override { ReportNotAvailable("controller enable"); }
	void UnacquireDevices() override { ReportNotAvailable("input devices"); }
	void PauseActuators() override { ReportNotAvailable("vibration"); }
	void ResumeActuators() override { ReportNotAvailable("vibration"); }
};

class NullAdvertising final : public IAdvertising
{
public:
	void Shutdown() override { ReportNotAvailable("advertising client"); }
};

class NullPackages final : public IPackages
{
public:
	void Update() override { ReportNotAvailable("package manager update"); }
};

class NullWorld final : public IWorld
{
public:
	void PauseObjects(bool) override { ReportNotAvailable("composite-object pause"); }
	void UpdateScreenElements() override { ReportNotAvailable("screen-element update"); }
	void PauseScreenElements(bool) override { ReportNotAvailable("screen-element pause"); }
};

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
	bool RunScript(uint32_t, Script::CStruct*) override
	{
		ReportNotAvailable("script interpreter (scripts are not run)");
		return false;
	}
	void UpdateSpawnedScripts() override { ReportNotAvailable("spawned-script update"); }
	void PauseSpawnedScripts(bool) override { ReportNotAvailable("spawned-script pause"); }
	Script::CStruct* GetCallerParams(Script::CScript*) override
	{
		ReportNotAvailable("script results (no interpreter)");
		return nullptr;
	}
};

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

class NullFileWork final : public IFileWork
{
public:
	bool StopNewRequests() override { return true; }
	bool IsWorkInFlight() override { return false; }
};

NullFileWork sNullFileWork;

class NullPlatform final : public IPlatform
{
public:
	bool IsActive() override { return true; }
	void ExitProcess(unsigned) override { ReportNotAvailable("process exit (test services)"); }
};

NullPlatform sNullPlatform;

} // namespace

void ReportNotAvailable(const char* what)
{
	static std::mutex lock;
	static const char* reported[kReportSlots] = {};
	static int count = 0;
	std::lock_guard<std::mutex> hold(lock);
	for (int i = 0; i < count; ++i)
	{
		if (reported[i] == what || std::strcmp(reported[i], what) == 0)
			return;
	}
	if (count < kReportSlots)
		reported[count++] = what;
	Core::Log(Core::LogChannel::Zub, Core::LogLevel::Warning, "%s is not available in this build", what);
}

Services MakeNullServices(ShellState& state, IFrameClock& clock)
{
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
	services.frameBuffer = nullptr;
	services.state = &state;
	return services;
}

Services& GetServices()
{
	static ShellState state;
	static SystemFrameClock clock;
	static WytPlatform platform;
	static FileLayerWork files;
	static PackageManagerWork packages;
	static WorldWork world;
	static Services services = []
	{
		Services made = MakeNullServices(state, clock);
		made.platform = &platform;
		made.files = &files;
		made.packages = &packages;
		made.world = &world;
		return made;
	}();
	return services;
}

} // namespace App
