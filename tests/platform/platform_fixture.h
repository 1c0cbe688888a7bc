// A private folder for one test, with the XDG variables pointing into it, and
// the helpers the platform tests share.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

#include "platform.h"

namespace WytTest
{

namespace fs = std::filesystem;

// A missing file reads as an empty string, so check that the file exists where the difference
// matters.
inline std::string ReadFile(const fs::path& path)
{
	std::ifstream stream(path, std::ios::binary);
	std::stringstream text;
	text << stream.rdbuf();
	return text.str();
}

// Replaces what the file held. The parent folder must exist already; a failed open is not reported
// and writes nothing.
inline void WriteFile(const fs::path& path, const std::string& text)
{
	std::ofstream stream(path, std::ios::binary);
	stream << text;
}

// Uses lstat, so a link reports its own mode and not its target's. The mask keeps the permission,
// set-id and sticky bits and drops the file type. A path that does not exist gives 0, as info
// starts zeroed.
inline mode_t ModeOf(const fs::path& path)
{
	struct stat info
	{
	};
	lstat(path.c_str(), &info);
	return info.st_mode & 07777;
}

struct EnvFixture : ::testing::Test
{
	// A variable that a test changes must be listed here, or its change leaks into later tests.
	// HOME and SDL_VIDEODRIVER are saved although SetUp leaves them alone, because some tests set
	// them.
	static constexpr const char* kVariables[] = {
	    "XDG_DATA_HOME",
	    "XDG_CONFIG_HOME",
	    "XDG_RUNTIME_DIR",
	    "TMPDIR",
	    "TALVO_INSTALL_PATH",
	    "DISPLAY",
	    "WAYLAND_DISPLAY",
	    "SDL_VIDEODRIVER",
	    "HOME",
	    "LC_ALL",
	    "LC_MESSAGES",
	    "LC_CTYPE",
	    "LANG",
	    "TALVO_LANGUAGE",
	};

	fs::path root;
	fs::path data;
	fs::path config;
	fs::path runtime;
	// An empty optional means the variable was not set, which TearDown keeps apart from a variable
	// set to an empty string.
	std::map<std::string, std::optional<std::string>> saved;

	void SetUp() override
	{
		for (const char* name : kVariables)
		{
			const char* value = std::getenv(name);
			// Copied into a string because a later setenv may invalidate the pointer from getenv.
			saved[name] = value ? std::optional<std::string>(value) : std::nullopt;
		}
		// This must come before TMPDIR is redirected below, since temp_directory_path reads it.
		// mkdtemp replaces the XXXXXX in place, so the pattern has to be a writable string, and
		// afterwards it holds the real path.
		std::string pattern = (fs::temp_directory_path() / "wyt_test_XXXXXX").string();
		ASSERT_NE(mkdtemp(pattern.data()), nullptr);
		root = pattern;
		data = root / "data";
		config = root / "config";
		runtime = root / "run";
		fs::create_directories(data);
		fs::create_directories(config);
		fs::create_directory(runtime);
		// The XDG rules require a runtime folder that only its owner can access, mode 0700.
		fs::permissions(runtime, fs::perms::owner_all);
		setenv("XDG_DATA_HOME", data.c_str(), 1);
		setenv("XDG_CONFIG_HOME", config.c_str(), 1);
		setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
		setenv("TMPDIR", runtime.c_str(), 1);
		// Clears what the developer's machine may define, so a test starts without an install
		// path, a display or a language choice.
		for (const char* name : {"TALVO_INSTALL_PATH", "DISPLAY", "WAYLAND_DISPLAY", "LC_ALL", "LC_MESSAGES",
		                         "LC_CTYPE", "LANG", "TALVO_LANGUAGE"})
			unsetenv(name);
	}

	void TearDown() override
	{
		for (const auto& [name, value] : saved)
		{
			if (value)
				setenv(name.c_str(), value->c_str(), 1);
			else
				unsetenv(name.c_str());
		}
		// The error code overload keeps a failed removal from throwing out of TearDown.
		std::error_code ignored;
		fs::remove_all(root, ignored);
	}

	// These helpers only compute the expected paths from the members; they create nothing and do
	// not read the environment. A test that points the XDG variables elsewhere has to spell out
	// its own expected path.
	fs::path VisibleFolder() const { return data / "Talvo" / "Tonalux III"; }
	fs::path NonVisibleFolder() const { return config / "Talvo" / "Tonalux III"; }
	// The process number is part of the name, so platforms made in one process share one folder;
	// pass another pid to find a child's.
	fs::path TempFolder(pid_t pid = getpid()) const
	{
		return runtime / ("Talvo" + std::to_string(pid) + " Tonalux III");
	}
	fs::path LockFile() const { return runtime / ("Talvo-" + std::to_string(geteuid()) + " Tonalux III.lock"); }
	fs::path ConfigFile() const { return NonVisibleFolder() / "TalvoConfig.xml"; }
};

// What a reasonable OpenGL 3.3 context reports.
inline Talvo::Win::VideoLimits Gl33Limits()
{
	Talvo::Win::VideoLimits limits;
	limits.glMajor = 3;
	limits.glMinor = 3;
	limits.hardwareAccelerated = true;
	limits.maxTextureSize = 16384;
	limits.max3DTextureSize = 2048;
	limits.maxAnisotropy = 16.0f;
	limits.maxTextureImageUnits = 32;
	limits.maxVertexTextureImageUnits = 32;
	limits.maxVertexAttribs = 16;
	limits.maxVertexUniformComponents = 4096;
	limits.maxDrawBuffers = 8;
	limits.maxClipDistances = 8;
	limits.maxPointSize = 2047.0f;
	return limits;
}

// A platform state of its own for each test, over the fixture's folders, with
// recording message box and window host and a video context that passes.
struct PlatformFixture : EnvFixture
{
	// The services hold pointers to these members and lambdas that capture the fixture, so the
	// platform is declared last and destroyed first.
	Wyt::CRecordingMessageBox box;
	Wyt::CRecordingWindowHost windowHost;
	Wyt::ManualWallClock clock;
	std::string modulePath = "/opt/zub/lib/libwyt.so";
	std::string errorText; // what the library wrote to its error output
	std::unique_ptr<Wyt::CPlatform> platform;

	void SetUp() override
	{
		EnvFixture::SetUp();
		platform = Make(Wyt::EmbeddedStrings());
	}

	void TearDown() override
	{
		// The platform goes first: its destructor runs the clean-up, which needs the folders that
		// the base class then deletes.
		platform.reset();
		EnvFixture::TearDown();
	}

	Wyt::PlatformServices Services(std::span<const unsigned char> strings)
	{
		Wyt::PlatformServices services;
		services.strings = strings;
		services.messageBox = &box;
		services.clock = &clock;
		services.version = "1.2.3.4";
		services.modulePath = [this] { return modulePath; };
		services.windowHost = &windowHost;
		services.errorOutput = [this](std::string_view text) { errorText += text; };
		services.videoLimits = [](Talvo::Win::VideoLimits& limits)
		{
			limits = Gl33Limits();
			return true;
		};
		return services;
	}

	// Makes a further platform, not yet initialised, that shares the box, window host, clock and
	// error text with the others of this test.
	std::unique_ptr<Wyt::CPlatform> Make(std::span<const unsigned char> strings)
	{
		return std::make_unique<Wyt::CPlatform>(Services(strings));
	}
};

// Only a view: the string must outlive the span, so do not keep the result of passing a temporary.
inline std::span<const unsigned char> Bytes(const std::string& text)
{
	return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

} // namespace WytTest

namespace WytTest
{

// The defaults describe a child that neither exited nor was ended by a signal; -1 lies outside the
// 0 to 255 of a real exit status.
struct ChildResult
{
	bool exited = false;
	int exitCode = -1;
	int signal = 0;
	std::string out;
	std::string err;
};

// Runs the wyt_probe program (which links libwyt.so) with the fixture's
// environment, without core dumps, and waits for it.
ChildResult RunProbe(const EnvFixture& fixture, const std::vector<std::string>& arguments);

} // namespace WytTest
