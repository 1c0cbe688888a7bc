// The program run as a player runs it, in a window on a display: Zub without
// "--headless" on a virtual X server (Xvfb) through SDL's X11 driver. The
// screen is read back with xwd: the game's window must be there, of the size
// its settings ask for, and show what the game presented (each frame is
// cleared to black until the render core exists) over a white root window.
//
// Xvfb, xwd and xwininfo come from scripts/deps.sh. Where they are missing
// the test skips, except under CI=true, where a skip would hide that the
// windowed path went untested: there it fails.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "needs_machine.h"

extern char** environ;

namespace WindowedX11Tests
{

namespace fs = std::filesystem;

constexpr const char* kStoreFolder = "Talvo/Tonalux III";
// The class SDL gives the game's windows on X11.
constexpr const char* kWindowClass = "\"TalvoZub\"";
// data/config/headless.xml: an 800 x 600 window.
constexpr uint32_t kWindowWidth = 800;
constexpr uint32_t kWindowHeight = 600;
constexpr auto kDeadline = std::chrono::seconds(120);

std::string FindProgram(const char* name)
{
	const char* path = std::getenv("PATH");
	std::istringstream folders(path != nullptr ? path : "");
	for (std::string folder; std::getline(folders, folder, ':');)
	{
		const std::string candidate = folder + "/" + name;
		if (!folder.empty() && access(candidate.c_str(), X_OK) == 0)
			return candidate;
	}
	return {};
}

// Runs a command through the shell and gives its standard output; nullopt
// when it fails.
std::optional<std::string> Capture(const std::string& command)
{
	FILE* child = popen(command.c_str(), "r");
	if (child == nullptr)
		return std::nullopt;
	std::string output;
	char buffer[65536];
	for (size_t read; (read = std::fread(buffer, 1, sizeof buffer, child)) > 0;)
		output.append(buffer, read);
	const int status = pclose(child);
	if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
		return std::nullopt;
	return output;
}

// Starts a program with the environment given (every entry "NAME=value"),
// its output into `outputFile`; `keepFd` stays open in the child.
pid_t Start(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
            const std::string& outputFile, int keepFd = -1)
{
	std::vector<char*> args;
	for (const std::string& argument : argv)
		args.push_back(const_cast<char*>(argument.c_str()));
	args.push_back(nullptr);
	std::vector<char*> env;
	for (const std::string& entry : environment)
		env.push_back(const_cast<char*>(entry.c_str()));
	env.push_back(nullptr);
	const pid_t pid = fork();
	if (pid != 0)
		return pid;
	const int output = open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
	if (output >= 0)
	{
		dup2(output, STDOUT_FILENO);
		dup2(output, STDERR_FILENO);
	}
	for (int fd = 3; fd < 1024; ++fd)
	{
		if (fd != keepFd)
			close(fd);
	}
	execve(args[0], args.data(), env.data());
	_exit(127);
}

std::vector<std::string> ProcessEnvironment()
{
	std::vector<std::string> result;
	for (char** entry = environ; *entry != nullptr; ++entry)
		result.emplace_back(*entry);
	return result;
}

// An environment (this process's by default) without the named variables.
std::vector<std::string> EnvironmentWithout(const std::vector<std::string_view>& names,
                                            const std::vector<std::string>& from = ProcessEnvironment())
{
	std::vector<std::string> result;
	for (const std::string& entry : from)
	{
		const std::string_view text(entry);
		bool dropped = false;
		for (std::string_view name : names)
			dropped = dropped || (text.starts_with(name) && text.size() > name.size() && text[name.size()] == '=');
		if (!dropped)
			result.emplace_back(text);
	}
	return result;
}

// A screen image as xwd writes it (ZPixmap, true colour in 24 or 32 bits a
// pixel, rows padded).
struct ScreenImage
{
	uint32_t width = 0;
	uint32_t height = 0;
	uint32_t bytesPerLine = 0;
	uint32_t bytesPerPixel = 0;
	bool mostSignificantFirst = false;
	uint32_t colourMask = 0;
	std::string pixels;

	uint32_t At(uint32_t x, uint32_t y) const
	{
		const size_t at = static_cast<size_t>(y) * bytesPerLine + static_cast<size_t>(x) * bytesPerPixel;
		uint32_t value = 0;
		for (uint32_t i = 0; i < bytesPerPixel; ++i)
		{
			const uint32_t byte = static_cast<uint8_t>(pixels[at + i]);
			value |= mostSignificantFirst ? byte << (8 * (bytesPerPixel - 1 - i)) : byte << (8 * i);
		}
		return value & colourMask;
	}
};

// Reads an XWD file: a header of big-endian 32-bit fields, the window name,
// the colour table, then the rows. Empty reason: read.
std::string ReadXwd(const std::string& data, ScreenImage& image)
{
	constexpr size_t kFields = 25;
	if (data.size() < kFields * 4)
		return "shorter than an XWD header";
	auto field = [&](size_t index)
	{
		uint32_t value = 0;
		for (size_t i = 0; i < 4; ++i)
			value = value << 8 | static_cast<uint8_t>(data[index * 4 + i]);
		return value;
	};
	const uint32_t headerSize = field(0);
	if (field(1) != 7 || field(2) != 2)
		return "not an XWD version 7 ZPixmap";
	image.width = field(4);
	image.height = field(5);
	image.mostSignificantFirst = field(7) != 0;
	image.bytesPerLine = field(12);
	image.colourMask = field(14) | field(15) | field(16);
	const uint32_t colours = field(19);
	image.bytesPerPixel = field(11) / 8;
	if (image.width == 0 || image.height == 0 || (field(11) != 24 && field(11) != 32) ||
	    image.bytesPerLine / image.bytesPerPixel < image.width)
		return "not a true-colour image of 24 or 32 bits a pixel";
	const size_t start = static_cast<size_t>(headerSize) + static_cast<size_t>(colours) * 12;
	const size_t size = static_cast<size_t>(image.bytesPerLine) * image.height;
	if (start > data.size() || data.size() - start < size)
		return "cut short";
	image.pixels = data.substr(start, size);
	return {};
}

struct WindowPlace
{
	uint32_t width = 0;
	uint32_t height = 0;
	uint32_t x = 0;
	uint32_t y = 0;
};

// The game's window in "xwininfo -root -tree" output, by its class and its
// size (the platform library's hidden window that reads the OpenGL limits has
// the class too): the line ends with the size and the place on the screen
// ("800x600+112+0  +112+0").
std::optional<WindowPlace> FindGameWindow(const std::string& tree)
{
	std::istringstream lines(tree);
	for (std::string line; std::getline(lines, line);)
	{
		if (line.find(kWindowClass) == std::string::npos)
			continue;
		const size_t geometry = line.rfind(')');
		if (geometry == std::string::npos)
			continue;
		WindowPlace place;
		int relativeX = 0;
		int relativeY = 0;
		int absoluteX = 0;
		int absoluteY = 0;
		if (std::sscanf(line.c_str() + geometry + 1, " %ux%u%d%d %d%d", &place.width, &place.height, &relativeX,
		                &relativeY, &absoluteX, &absoluteY) != 6 ||
		    absoluteX < 0 || absoluteY < 0 || place.width != kWindowWidth || place.height != kWindowHeight)
			continue;
		place.x = static_cast<uint32_t>(absoluteX);
		place.y = static_cast<uint32_t>(absoluteY);
		return place;
	}
	return std::nullopt;
}

class WindowedX11 : public ::testing::Test
{
protected:
	void SetUp() override
	{
		char folder[] = "/tmp/zub-x11-XXXXXX";
		ASSERT_NE(mkdtemp(folder), nullptr);
		m_home = folder;
	}

	void TearDown() override
	{
		for (pid_t* pid : {&m_zub, &m_server})
		{
			if (*pid > 0)
			{
				kill(*pid, SIGKILL);
				waitpid(*pid, nullptr, 0);
			}
		}
		std::error_code ignored;
		fs::remove_all(m_home, ignored);
	}

	// Starts Xvfb on a display number it picks itself (-displayfd), with a
	// white root window; false with the reason when it does not come up.
	// Without -noreset the server resets whenever its last client leaves,
	// which each xwininfo and xwd poll does, and a reset drops every
	// connection it has accepted but not yet set up: the game's, when it
	// connects in that moment, and SDL then falls back on its offscreen
	// driver.
	bool StartServer(const std::string& xvfb, std::string& reason)
	{
		int pipeFds[2];
		if (pipe(pipeFds) != 0)
		{
			reason = "no pipe";
			return false;
		}
		m_server = Start({xvfb, "-displayfd", std::to_string(pipeFds[1]), "-nolisten", "tcp", "-noreset", "-wr",
		                  "-screen", "0", "1024x768x24"},
		                 EnvironmentWithout({}), m_home + "/xvfb.log", pipeFds[1]);
		close(pipeFds[1]);
		std::string number;
		pollfd wait{pipeFds[0], POLLIN, 0};
		char c = 0;
		while (poll(&wait, 1, 10000) == 1 && read(pipeFds[0], &c, 1) == 1 && c != '\n')
			number += c;
		close(pipeFds[0]);
		if (number.empty() || c != '\n')
		{
			std::ifstream log(m_home + "/xvfb.log");
			reason = "Xvfb did not start: " +
			         std::string(std::istreambuf_iterator<char>(log), std::istreambuf_iterator<char>());
			return false;
		}
		m_display = ":" + number;
		return true;
	}

	// The environment of a player's run on the server's display: a home of its own whose settings ask for an
	// 800 x 600 window.
	std::vector<std::string> PlayerEnvironment()
	{
		const fs::path store = fs::path(m_home) / "config" / kStoreFolder;
		fs::create_directories(store);
		EXPECT_TRUE(fs::copy_file(fs::path(ZUB_SOURCE_DATA_DIR) / "config/headless.xml", store / "TalvoConfig.xml"));
		fs::create_directories(fs::path(m_home) / "run");
		fs::permissions(fs::path(m_home) / "run", fs::perms::owner_all);
		std::vector<std::string> environment =
		    EnvironmentWithout({"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "HOME", "XDG_CONFIG_HOME",
		                        "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR", "SDL_AUDIODRIVER"});
		for (const std::string& entry :
		     {"DISPLAY=" + m_display, "HOME=" + m_home, "XDG_CONFIG_HOME=" + m_home + "/config",
		      "XDG_DATA_HOME=" + m_home + "/data", "XDG_CACHE_HOME=" + m_home + "/cache",
		      "XDG_RUNTIME_DIR=" + m_home + "/run", std::string("SDL_AUDIODRIVER=dummy")})
			environment.push_back(entry);
#ifdef ZUB_SANITIZE
		// SDL's X11 driver starts D-Bus, whose library keeps a buffer it never
		// frees: the leak checker is told so, and only so.
		const std::string suppressions = m_home + "/lsan.supp";
		std::ofstream(suppressions) << "leak:libdbus-1.so\n";
		const char* lsan = std::getenv("LSAN_OPTIONS");
		environment = EnvironmentWithout({"LSAN_OPTIONS"}, environment);
		environment.push_back("LSAN_OPTIONS=" + std::string(lsan != nullptr && lsan[0] != '\0' ? lsan : "") +
		                      (lsan != nullptr && lsan[0] != '\0' ? ":" : "") + "suppressions=" + suppressions);
#endif
		return environment;
	}

	std::string m_home;
	std::string m_display;
	pid_t m_server = -1;
	pid_t m_zub = -1;
};

TEST_F(WindowedX11, AWindowOpensOnTheDisplayAndShowsThePresentedFrame)
{
	const std::string xvfb = FindProgram("Xvfb");
	const std::string xwd = FindProgram("xwd");
	const std::string xwininfo = FindProgram("xwininfo");
	if (xvfb.empty() || xwd.empty() || xwininfo.empty())
		ZUB_SKIP_OR_FAIL_UNDER_CI("Xvfb, xwd or xwininfo is not installed (scripts/deps.sh installs them)");
	std::string reason;
	ASSERT_TRUE(StartServer(xvfb, reason)) << reason;

	std::vector<std::string> environment = PlayerEnvironment();
	// The frame count only bounds a run that goes wrong: the test closes
	// the game once it has seen the frame.
	const std::string output = m_home + "/zub.out";
	m_zub = Start({ZUB_PROGRAM, "--frames", "1000000000"}, environment, output);
	auto zubOutput = [&]
	{
		std::ifstream in(output);
		return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
	};

	// The window is mapped before the first frame is presented: the screen is
	// read again until the window shows a frame or the game ends.
	const std::string display = "DISPLAY='" + m_display + "' ";
	const auto deadline = std::chrono::steady_clock::now() + kDeadline;
	std::optional<WindowPlace> window;
	bool presented = false;
	std::string seen = "no window";
	while (!presented && std::chrono::steady_clock::now() < deadline)
	{
		if (waitpid(m_zub, nullptr, WNOHANG) == m_zub)
		{
			m_zub = -1;
			FAIL() << "Zub ended before its window showed a frame (" << seen << "):\n" << zubOutput();
		}
		const std::optional<std::string> tree = Capture(display + "'" + xwininfo + "' -root -tree");
		window = tree ? FindGameWindow(*tree) : std::nullopt;
		if (!window)
		{
			seen = "no 800 x 600 window: " + tree.value_or("xwininfo failed");
			continue;
		}
		const std::optional<std::string> shot = Capture(display + "'" + xwd + "' -root -silent");
		ScreenImage image;
		if (!shot)
			continue;
		const std::string unreadable = ReadXwd(*shot, image);
		ASSERT_EQ(unreadable, "");
		ASSERT_LE(window->x + window->width, image.width);
		ASSERT_LE(window->y + window->height, image.height);
		uint32_t black = 0;
		uint32_t blank = 0;
		for (uint32_t y = window->y; y < window->y + window->height; ++y)
		{
			for (uint32_t x = window->x; x < window->x + window->width; ++x)
			{
				black += image.At(x, y) == 0 ? 1 : 0;
				blank += image.At(x, y) == image.colourMask ? 1 : 0;
			}
		}
		// The root window is white, and so is the inside of the game's
		// window until the game presents a frame (it has no background of
		// its own): the black is the game's, and a misread image would not
		// have the white either. The boot screen draws its text over the
		// black, so a presented frame is mostly black and no longer blank.
		bool white = false;
		for (uint32_t x = 0; x < image.width && !white; ++x)
			white = image.At(x, image.height - 1) == image.colourMask || image.At(x, 0) == image.colourMask;
		ASSERT_TRUE(white) << "no white on the screen's top or bottom row";
		const uint32_t area = window->width * window->height;
		presented = black * 2 > area && blank * 10 < area;
		seen = std::to_string(area - black) + " of the window's pixels not black, " + std::to_string(blank) + " white";
	}
	EXPECT_TRUE(presented) << "after " << kDeadline.count() << " s: " << seen;

	// Then the title shows over our venue through the game's camera: the stage's backdrop cloth (0.12, 0.10, 0.30), lit
	// by the club's lamps once they have faded up to about (21, 14, 46), a colour nothing else on the screen has, shows
	// around the menu (as it does around the highway and the HUD of a song).
	bool venue = false;
	while (presented && !venue && std::chrono::steady_clock::now() < deadline)
	{
		if (waitpid(m_zub, nullptr, WNOHANG) == m_zub)
		{
			m_zub = -1;
			FAIL() << "Zub ended before its window showed the venue:\n" << zubOutput();
		}
		const std::optional<std::string> shot = Capture(display + "'" + xwd + "' -root -silent");
		ScreenImage image;
		if (!shot || !ReadXwd(*shot, image).empty() || image.colourMask != 0xFFFFFFu)
			continue;
		uint32_t backdrop = 0;
		for (uint32_t y = window->y; y < window->y + window->height; ++y)
		{
			for (uint32_t x = window->x; x < window->x + window->width; ++x)
			{
				const uint32_t pixel = image.At(x, y);
				const int red = static_cast<int>(pixel >> 16 & 0xFF);
				const int green = static_cast<int>(pixel >> 8 & 0xFF);
				const int blue = static_cast<int>(pixel & 0xFF);
				backdrop += std::abs(red - 21) <= 8 && std::abs(green - 14) <= 8 && std::abs(blue - 46) <= 8 ? 1 : 0;
			}
		}
		venue = backdrop * 100 > window->width * window->height;
		seen = std::to_string(backdrop) + " of the window's pixels the backdrop's colour";
	}
	EXPECT_TRUE(venue) << "after " << kDeadline.count() << " s: " << seen;

	// Closing it as a terminal's interrupt would: SDL turns the signal into a
	// quit, and the game leaves through its normal exit.
	kill(m_zub, SIGTERM);
	int status = 0;
	ASSERT_EQ(waitpid(m_zub, &status, 0), m_zub);
	m_zub = -1;
	const std::string text = zubOutput();
	ASSERT_TRUE(WIFEXITED(status)) << text;
	EXPECT_EQ(WEXITSTATUS(status), 0) << text;
	EXPECT_NE(text.find("Zub: exit 0 after "), std::string::npos) << text;
	EXPECT_EQ(text.find("Zub: no display"), std::string::npos) << text;
}

// The model viewer in a window: the window shows what the viewer draws, our guitarist in the lit club, over most of
// its area (the club's backdrop and floor; its own capture of the same frames has them too), not black frames.
TEST_F(WindowedX11, TheModelViewersWindowShowsTheModel)
{
	const std::string xvfb = FindProgram("Xvfb");
	const std::string xwd = FindProgram("xwd");
	const std::string xwininfo = FindProgram("xwininfo");
	if (xvfb.empty() || xwd.empty() || xwininfo.empty())
		ZUB_SKIP_OR_FAIL_UNDER_CI("Xvfb, xwd or xwininfo is not installed (scripts/deps.sh installs them)");
	std::string reason;
	ASSERT_TRUE(StartServer(xvfb, reason)) << reason;
	const std::string output = m_home + "/zub.out";
	m_zub = Start({ZUB_PROGRAM, "--frames", "1000000000", "--viewer", "models/z_club/guitarist.mdl"},
	              PlayerEnvironment(), output);

	const std::string display = "DISPLAY='" + m_display + "' ";
	const auto deadline = std::chrono::steady_clock::now() + kDeadline;
	bool shown = false;
	std::string seen = "no window";
	while (!shown && std::chrono::steady_clock::now() < deadline)
	{
		if (waitpid(m_zub, nullptr, WNOHANG) == m_zub)
		{
			m_zub = -1;
			std::ifstream in(output);
			FAIL() << "Zub ended before its window showed the model (" << seen << "):\n"
			       << std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
		}
		const std::optional<std::string> tree = Capture(display + "'" + xwininfo + "' -root -tree");
		const std::optional<WindowPlace> window = tree ? FindGameWindow(*tree) : std::nullopt;
		const std::optional<std::string> shot =
		    window ? Capture(display + "'" + xwd + "' -root -silent") : std::nullopt;
		ScreenImage image;
		if (!shot || !ReadXwd(*shot, image).empty() || window->x + window->width > image.width ||
		    window->y + window->height > image.height)
			continue;
		uint32_t lit = 0;
		for (uint32_t y = window->y; y < window->y + window->height; ++y)
		{
			for (uint32_t x = window->x; x < window->x + window->width; ++x)
				lit += image.At(x, y) != 0 && image.At(x, y) != image.colourMask ? 1 : 0;
		}
		shown = lit * 2 > window->width * window->height;
		seen = std::to_string(lit) + " of the window's pixels neither black nor white";
	}
	EXPECT_TRUE(shown) << "after " << kDeadline.count() << " s: " << seen;

	kill(m_zub, SIGTERM);
	int status = 0;
	ASSERT_EQ(waitpid(m_zub, &status, 0), m_zub);
	m_zub = -1;
	EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

} // namespace WindowedX11Tests
