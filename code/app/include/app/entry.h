// The program entry: the start-up before the restart loop and the loop
// itself, whose every pass creates the engine's singletons and modules in a
// fixed order, runs the main loop and, when the loop returns (an engine reset
// asked for by a script of the focus handling), tears everything down in a
// fixed order before the next pass.
//
// The entry owns no logic beyond that order. Its steps are tables of
// {name, call} rows (entry_steps.cpp): a row whose subsystem this version
// does not build has no call, and running it only says so, once per pass, in
// the log.
// An observer sees every step with its outcome, so tests check the order;
// the window, the graphics device and the configuration store come from the
// environment, so tests run the real steps without a display.
//
// A step that fails (a creator that answers null, a file system that cannot
// start) stops the entry with a message naming the step; the program then
// ends with a non-zero status. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/device_settings.h"
#include "app/window.h"
#include "core/crc.h"

namespace Host
{
class IAudioDevice;
class IInputDevices;
class ISocketLayer;
class IVideoSystem;
} // namespace Host

namespace File
{
struct FileSystemSetup;
}

namespace Mem
{
class CFrameRingBuffer;
}

namespace Ass
{
class CAssMan;
} // namespace Ass

namespace Obj
{
class CObjectSystem;
class CProximManager;
} // namespace Obj

namespace PakMan
{
class CPackages;
}

namespace Vyn
{
class CTextureSystem;
}

namespace App
{

struct SViewerSwitch;

using Crc::literals::operator""_crc;

class CSongSession;
class CFrameCaptures;
class CHeadlessDrawing;
class IScripts;
struct Services;
struct EntryContext;

// The start-script flags of the raw command line: a minus sign followed by
// the letter n sets `first`; a c directly after that n sets `second` too.
struct StartScriptFlags
{
	bool first = false;
	bool second = false;
};

// Only the first "-n" is looked at, wherever it stands (the program's own
// path included); the test is case sensitive.
StartScriptFlags ScanStartScriptFlags(std::string_view commandLine);

// Global scripts the entry runs: the first and second start scripts.
inline constexpr uint32_t kFirstStartScript = 0x33522008;
inline constexpr uint32_t kSecondStartScript = 0x3A2866B7;
// The asset context pushed for the pass's assets.
inline constexpr uint32_t kPassAssetContext = 0x6F980DC3;
// Package flag: the package body is read from the ".pab" file beside the
// ".pak".
inline constexpr uint32_t kPakFlagSplitBody = "splitfile"_crc;

// The build text recorded at start-up.
inline constexpr const char* kBuildText = "143038: Date = Oct 12 2007 Time 15:37:09\n";
inline constexpr const char* kEngineParamsFile = "scripts\\engine\\engine_params.qb";
inline constexpr const char* kDebugPackage = "pak/dbgq.pak";
inline constexpr const char* kScriptPackage = "pak/qb.pak";
inline constexpr int kHashItemCount = 35000;
inline constexpr int32_t kRandomSeed = 0x06680BF3;
inline constexpr uint32_t kSkinningHeaderBytes = 10000;
inline constexpr uint32_t kSkinningMainTag = 16;

// The song clock's two settings, read from the configuration store at
// start-up ("Sound.SongSkew" in seconds, "Sound.SongSyncInterval").
struct SongSettings
{
	float skew = -0.1f;
	float syncInterval = 1.0f;
};

enum class EntryStepOutcome
{
	Done,
	Skipped, // its subsystem is not built in this version
	Failed,
};

using EntryStepCall = bool (*)(EntryContext& context);

struct EntryStep
{
	// The call the step makes, as the log names it.
	const char* name;
	// Null: the step's subsystem is not built in this version.
	EntryStepCall call;
	// For a step without a call: what is missing.
	const char* missing;
};

// The step tables, in the order they run.
std::span<const EntryStep> StartUpSteps();
std::span<const EntryStep> PassSteps();
std::span<const EntryStep> TeardownSteps();

class IEntryObserver
{
public:
	virtual ~IEntryObserver() = default;
	// `pass` is 0 for the start-up, then 1, 2, ...; `teardown` marks the
	// steps after the main loop.
	virtual void OnStep(int pass, bool teardown, const EntryStep& step, EntryStepOutcome outcome) = 0;
};

// What the entry works with besides the process-wide objects.
struct EntryEnvironment
{
	// The window and graphics device are made through it.
	Host::IVideoSystem* video = nullptr;
	// The configuration store (song settings, video settings).
	IConfigStore* config = nullptr;
	std::string title;
	DefaultWindowProc defaultWindowProc = nullptr;
	// The window closes itself after this many frames; 0 never.
	uint64_t frameLimit = 0;
	// The raw command line scanned for the start-script flags.
	std::string commandLine;
	// The services table the entry works on: the shell objects it makes read
	// it; the entry puts each subsystem's implementation in as the subsystem
	// starts and the previous one back at its end. Null: the table of the
	// entry's own shell (CShell).
	Services* services = nullptr;
	// How the entry's file system is made (the device, the file thread, the compressed-file table; its raw files are
	// always the entry's package loader); null: over the platform folders, with the thread and the table.
	const File::FileSystemSetup* fileSystem = nullptr;
	// The shell's scripts service; null: the script interpreter.
	IScripts* scripts = nullptr;
	IEntryObserver* observer = nullptr;
	// The controller ports, keyboard and mouse the pads read; null: a
	// scripted backend with no frames (nothing connected).
	Host::IInputDevices* inputDevices = nullptr;
	// Handed the game window's raw events (the SDL2 input backend); null:
	// none.
	Host::IRawEventSink* rawEventSink = nullptr;
	// The sound output: SDL2's device, or a no-sound one for a headless run.
	// Null: the sound system starts on a no-sound output of its own and the
	// shell's sound service is left as the services have it (tests record
	// it).
	Host::IAudioDevice* audioDevice = nullptr;
	// The datagram sockets the network transport opens its applications' sockets on; null: the POSIX sockets.
	Host::ISocketLayer* sockets = nullptr;
	// Skips and the boot report go to the platform library's log, with a
	// summary on stderr; tests turn it off.
	bool report = true;
	// The boot report also lists the missing pieces on stderr.
	bool listMissing = false;
	// The folder the ScreenShot script function writes to; empty: screenshots are refused.
	std::string screenShotFolder;
	// The user folder the run's text dumps go to ("dumps" in it), the one that holds the screenshot and memory dump
	// folders; empty: the platform's hidden user folder.
	std::string dumpUserFolder;
	// Watches the game's song session through every main loop (and hands it
	// the recording of "--replay"); null: none.
	CSongSession* songSession = nullptr;
	// "--host PORT" or "--join PORT": LAN play binds its server at that port of the loopback and searches there, and
	// a joining side starts its search at once; 0: the LAN's own port and broadcast.
	uint8_t netRole = 0;
	uint16_t netPort = 0;
	// "--online USER@ADDRESS:PORT": the online service and the account a replay's match goes through; empty: none.
	std::string online;
	// What "--viewer" asked the model viewer to show (checked before the start); null: the game as usual.
	const SViewerSwitch* viewer = nullptr;
	// Takes the pictures of chosen frames and ends the run after the last (ZUB_CAPTURE_FRAMES); null: none.
	CFrameCaptures* frameCaptures = nullptr;
	// The picture tests' hook ZUB_OUTDOOR_VENUE=1: the scripts' outdoor_venue global is 1 before the start scripts
	// run, so a replay plays in the venue's outdoor variant (rain, wind and mist). Not a player's switch.
	bool outdoorVenue = false;
	// The picture tests' and benchmarks' hook ZUB_PLAY_FROM_TITLE=N: the title chooses Play by itself once, on its
	// Nth frame (1: at once; 0: never), so a capture run without a recording reaches the intro cutscene and the song
	// after it. Not a player's switch.
	uint32_t playFromTitle = 0;
	// The build halves whose heap allocations are added up and logged (Sys::CPlatform::CountBuildAllocations,
	// ZUB_COUNT_BUILD_ALLOCATIONS); a count of 0: none.
	uint64_t countAllocationsFirst = 0;
	uint64_t countAllocationsCount = 0;
	// Which frames a headless run without pictures draws (ZUB_DRAW_FRAMES); null: every frame.
	CHeadlessDrawing* headlessDrawing = nullptr;
};

class CEntry
{
public:
	explicit CEntry(const EntryEnvironment& environment);
	// Releases what the passes keep between them (the window, the device,
	// the skinning buffers) and puts back the services the entry installed.
	// What a failed pass left for the process's exit (the game task, the
	// guitar module, ...) calls the entry's shell and game host: it must not
	// be used once the entry is gone.
	~CEntry();
	CEntry(const CEntry&) = delete;
	CEntry& operator=(const CEntry&) = delete;

	// The steps before the restart loop. False, with GetError(), when one
	// failed.
	bool RunStartUp();
	// The restart loop. It returns when a step fails (false), when the main
	// loop's exit came back (true; only a test's exit does) or after
	// `passLimit` passes (true; 0 for no limit).
	bool RunPasses(int passLimit = 0);

	const std::string& GetError() const;
	int GetPassCount() const;
	StartScriptFlags GetStartScriptFlags() const;
	// The song clock's settings the gameplay owner is made with: the start-up's, else the defaults.
	const SongSettings& GetSongSettings() const;
	// The names of the steps skipped so far (each once) and of the script
	// functions that do not work: unbound, or waiting for a missing service.
	std::vector<std::string> GetSkippedSteps() const;
	static std::vector<std::string> GetMissingScriptFunctions();
	// The CPU-skinning ring buffers of the current pass; null before the first
	// pass has made them and once the entry has released them.
	Mem::CFrameRingBuffer* GetSkinningMainBuffer() const;
	Mem::CFrameRingBuffer* GetSkinningHeaderBuffer() const;
	// The packages owner: the package loader and the zone maps, which go with the entry.
	PakMan::CPackages& GetPackages();
	// The pass's object system, the asset manager, the proximity manager and the texture owner the entry holds; null
	// while it holds none.
	Obj::CObjectSystem* GetObjects() const;
	Ass::CAssMan* GetAssets() const;
	Obj::CProximManager* GetProximity() const;
	Vyn::CTextureSystem* GetTextures() const;

private:
	bool RunSteps(std::span<const EntryStep> steps, int pass, bool teardown, bool stopOnFailure);
	void ReportBoot();

	std::unique_ptr<EntryContext> m_context;
};

} // namespace App
