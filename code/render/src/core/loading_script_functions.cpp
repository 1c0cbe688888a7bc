// The file-cache, loading-screen and loading-bar script functions and the loading-screen helpers.

#include "render/core/loading_script_functions.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <iterator>
#include <optional>
#include <string_view>
#include <utility>

#include "assets/ass_man.h"
#include "core/crc.h"
#include "core/log.h"
#include "files/async_file_sys.h"
#include "files/file_api.h"
#include "files/file_cache.h"
#include "gel/scripting/library/lib_helpers.h"
#include "gel/scripting/values/struct.h"
#include "gel/scripting/vm/script_system.h"
#include "packages/pak_format.h"

namespace Vyn
{
namespace LoadingScriptDetail
{
namespace
{

using namespace Crc::literals;

// The script's text goes through a 256-byte buffer; the platform suffix follows at most this many characters.
constexpr size_t kNameBuffer = 256;
constexpr size_t kPlatformNameLength = 252;

// Used when a script gives no image string. DisplayLoadingScreen passes it through the same
// IsContentName test as a script's own name.
constexpr const char* kDefaultImage = "images\\xxxxx";

// The flags DisplayLoadingScreen turns into show-flag bits, in bit order.
constexpr uint32_t kFlagKeys[] = {"freeze"_crc, "blank"_crc,     "localized"_crc,
                                  "movie"_crc,  "movie_mem"_crc, 0x32c96390u};

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Returns null when there are no parameters, no "file" entry or a null string, so callers need a
// single test. The text stays in the getter's storage, and callers turn it into their own
// std::string through CacheFileName.
const char* FileOf(const Script::CStruct* params)
{
	const char* name = nullptr;
	if (params == nullptr || !params->GetString("file"_crc, &name) || name == nullptr)
		return nullptr;
	return name;
}

// A colour setter's r, g, b with alpha 128.
uint32_t ReadColour(const Script::CStruct* params)
{
	// Red goes in the lowest byte and alpha in the highest, so r 255, g 128, b 0 gives 0x800080FF.
	// A channel that is left out counts as 0, and each must lie in 0 to 255 to stay within its own
	// byte.
	const auto r = static_cast<uint32_t>(Script::Lib::ReadInteger(params, "r"_crc, 0));
	const auto g = static_cast<uint32_t>(Script::Lib::ReadInteger(params, "g"_crc, 0));
	const auto b = static_cast<uint32_t>(Script::Lib::ReadInteger(params, "b"_crc, 0));
	return r | g << 8 | b << 16 | 128u << 24;
}

void ReadPair(const Script::CStruct* params, uint32_t first, uint32_t second, int32_t& a, int32_t& b)
{
	// Both values are written on each call. A script that names only one of the pair sets the
	// other to 0 rather than keeping its old value.
	a = Script::Lib::ReadInteger(params, first, 0);
	b = Script::Lib::ReadInteger(params, second, 0);
}

void LogRefusedName(const char* function, const char* name)
{
	Core::Log(Core::LogChannel::File, Core::LogLevel::Error, "%s: the name \"%s\" leaves the content folders", function,
	          name);
}

} // namespace
} // namespace LoadingScriptDetail

using namespace Crc::literals;
using namespace LoadingScriptDetail;

std::span<const Script::SFunctionRow> CLoadingScriptFunctions::Rows()
{
	using F = CLoadingScriptFunctions;
	// The table is static because the returned span only points at it and has to stay valid after
	// the call.
	static constexpr Script::SFunctionRow kRows[] = {
	    {"InitFileCache", Script::Member<&F::InitFileCache>()},
	    {"CacheFile", Script::Member<&F::CacheFile>()},
	    {"CachePlatFile", Script::Member<&F::CachePlatFile>()},
	    {"IsFileCached", Script::Member<&F::IsFileCached>()},
	    {"WaitForFileCache", Script::Member<&F::WaitForFileCache>()},
	    {"IsFileCacheFinished", Script::Member<&F::IsFileCacheFinished>()},
	    {"ResizeFileCacheStreamBuff", Script::Member<&F::ResizeFileCacheStreamBuff>()},
	    {"ToggleFileCaching", Script::Member<&F::ToggleFileCaching>()},
	    {"DisplayLoadingScreen", Script::Member<&F::DisplayLoadingScreen>()},
	    {"HideLoadingScreen", Script::Member<&F::HideLoadingScreen>()},
	    {"IsConsoleUIDisplayed", Script::Member<&F::IsConsoleUIDisplayed>()},
	    {"SetLoadingBarPos", Script::Member<&F::SetLoadingBarPos>()},
	    {"SetLoadingBarSize", Script::Member<&F::SetLoadingBarSize>()},
	    {"SetLoadingBarBorder", Script::Member<&F::SetLoadingBarBorder>()},
	    {"SetLoadingBarStartColor", Script::Member<&F::SetLoadingBarStartColor>()},
	    {"SetLoadingBarEndColor", Script::Member<&F::SetLoadingBarEndColor>()},
	    {"SetLoadingBarBorderColor", Script::Member<&F::SetLoadingBarBorderColor>()},
	};
	return kRows;
}

std::string CLoadingScriptFunctions::CacheFileName(const char* name, bool platform)
{
	// Storing and lookup both build their key here, so the two spell a name alike. The text is cut
	// before the suffix is added, which keeps the suffix on long names: with platform set, 300
	// characters become 255, then 252, then the dot and platform word follow.
	std::string text = std::string(name).substr(0, kNameBuffer - 1);
	if (platform)
		text = text.substr(0, kPlatformNameLength) + "." + Ass::kPlatformWord;
	text = PakMan::FlattenPakPath(text);
	// The character is taken as unsigned because std::tolower is undefined for negative values,
	// which bytes above 127 would be where char is signed.
	std::transform(text.begin(), text.end(), text.begin(),
	               [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
	return text;
}

bool CLoadingScriptFunctions::IsContentName(const char* name)
{
	// A name must be relative: no leading separator and no colon, which rules out drive prefixes.
	// Null and empty names are refused here too, before the string_view is built from the pointer.
	if (name == nullptr || *name == '\0' || IsSeparator(*name) || std::strchr(name, ':') != nullptr)
		return false;
	std::string_view rest(name);
	while (true)
	{
		const size_t end = rest.find_first_of("\\/");
		const std::string_view component = rest.substr(0, end);
		// Only a whole component of two dots is refused: "a\..\b" fails at its second component,
		// while "a..b" passes. The test comes before the end-of-name test so that a final
		// component, as in "images/..", is also checked.
		if (component == "..")
			return false;
		if (end == std::string_view::npos)
			return true;
		// After a trailing separator the rest is empty; the next pass then sees one empty
		// component and accepts the name.
		rest.remove_prefix(end + 1);
	}
}

// ---- The file cache

bool CLoadingScriptFunctions::InitFileCache(Script::CStruct* params, Script::CScript*)
{
	const int32_t files = Script::Lib::ReadInteger(params, "max_files"_crc, 1024);
	const int32_t stream = Script::Lib::ReadInteger(params, "streambuff"_crc, 0);
	const int32_t size = Script::Lib::ReadInteger(params, "size"_crc, 2048);
	// A negative stream size is raised to 0 before the cast, since -1 would otherwise turn into
	// 4294967295.
	m_services.files.GetFileCache().Init(m_services.files, files, size, static_cast<uint32_t>(std::max(0, stream)),
	                                     Script::Lib::HasFlag(params, "format"_crc),
	                                     Script::CScriptSystem::Current().BuildVersion());
	return true;
}

bool CLoadingScriptFunctions::CacheNamedFile(Script::CStruct* params, bool platform, const char* function)
{
	const char* name = FileOf(params);
	if (name == nullptr)
		return false;
	const std::string cached = CacheFileName(name, platform);
	// The check runs on the finished name, the one the cache will receive, while the log shows the
	// name as the script wrote it.
	if (!IsContentName(cached.c_str()))
	{
		LogRefusedName(function, name);
		return false;
	}
	m_services.files.GetFileCache().CacheFile(cached.c_str(), 0);
	return true;
}

bool CLoadingScriptFunctions::CacheFile(Script::CStruct* params, Script::CScript*)
{
	return CacheNamedFile(params, false, "CacheFile");
}

bool CLoadingScriptFunctions::CachePlatFile(Script::CStruct* params, Script::CScript*)
{
	return CacheNamedFile(params, true, "CachePlatFile");
}

bool CLoadingScriptFunctions::IsFileCached(Script::CStruct* params, Script::CScript* script)
{
	const char* name = FileOf(params);
	if (name == nullptr)
		return false;
	// The name is built without the platform suffix, so a file stored by CachePlatFile is found
	// only if the script includes the suffix in "file". The script gets the cache's integer as
	// "cached" and the yes or no as the return value.
	const int cached = m_services.files.GetFileCache().IsFileCached(CacheFileName(name, false).c_str());
	Script::Lib::CResults(script).AddInteger("cached"_crc, cached);
	return cached != 0;
}

bool CLoadingScriptFunctions::WaitForFileCache(Script::CStruct*, Script::CScript*)
{
	// Blocks the calling script until the cache is idle. Completions are polled on each pass so
	// that finished reads are handled during the wait.
	while (m_services.files.GetFileCache().IsBusy())
		m_services.files.PollCompletions();
	return true;
}

bool CLoadingScriptFunctions::IsFileCacheFinished(Script::CStruct*, Script::CScript*)
{
	return m_services.files.GetFileCache().IsFinished();
}

bool CLoadingScriptFunctions::ResizeFileCacheStreamBuff(Script::CStruct* params, Script::CScript*)
{
	const std::optional<int32_t> size = Script::Lib::UnnamedInteger(params);
	// A missing or negative size leaves the buffer as it is and tells the script false; 0 is
	// passed on.
	if (!size || *size < 0)
		return false;
	m_services.files.GetFileCache().ResizeStreamBuffer(static_cast<uint32_t>(*size));
	return true;
}

bool CLoadingScriptFunctions::ToggleFileCaching(Script::CStruct*, Script::CScript*)
{
	File::CFileCache& cache = m_services.files.GetFileCache();
	// The state is read once, before any change, because all three switches derive from it. If the
	// cache was enabled, it ends up disabled, not tracking and paused; if not, the reverse.
	const bool enabled = cache.IsEnabled();
	cache.SetEnabled(!enabled);
	cache.SetTracking(!enabled);
	cache.SetPaused(enabled);
	return true;
}

// ---- The loading screen

bool CLoadingScriptFunctions::DisplayLoadingScreen(Script::CStruct* params, Script::CScript*)
{
	if (Script::Lib::HasFlag(params, "if_not_visible"_crc) && IsLoadingScreenActive(true))
		return false;
	// Scripts give the names as strings or as local strings; both are copied out of the getter's buffers.
	const char* text = nullptr;
	const std::string image = params != nullptr && params->GetString(0, &text) ? text : kDefaultImage;
	std::optional<std::string> spin;
	std::optional<std::string> caption;
	if (params != nullptr && params->GetString("spin_texture"_crc, &text))
		spin = text;
	if (params != nullptr && params->GetString("text_texture"_crc, &text))
		caption = text;
	// All names are checked before the screen is touched, so one bad name leaves the current
	// display as it was. Textures the script did not give are skipped.
	for (const std::optional<std::string>& name : {std::optional<std::string>(image), spin, caption})
	{
		if (name && !IsContentName(name->c_str()))
		{
			LogRefusedName("DisplayLoadingScreen", name->c_str());
			return false;
		}
	}

	m_services.screen.FinishRendering();
	uint32_t flags = 0;
	// The bit number is the key's place in kFlagKeys, so "freeze" with "movie" gives 1 | 8 = 9.
	// The order of that table must therefore agree with the kLoadingShow constants tested in
	// ShowLoadingScreen.
	for (size_t bit = 0; bit < std::size(kFlagKeys); ++bit)
	{
		if (Script::Lib::HasFlag(params, kFlagKeys[bit]))
			flags |= 1u << bit;
	}
	// With "no_back" the background is left alone, and only the progress and overlays below are
	// applied. Otherwise the new screen goes up first, since showing it begins by hiding the old
	// one.
	if (!Script::Lib::HasFlag(params, "no_back"_crc))
		ShowLoadingScreen(image.c_str(), flags);
	if (const std::optional<float> progress = Script::Lib::UnnamedFloat(params))
		SetLoadingScreenProgress(*progress);
	if (spin)
	{
		// The position is read only when a spin texture was given, and is then marked as required.
		const float x = Script::Lib::ReadFloat(params, "spin_x"_crc, 0.0f, Script::Lib::ENeed::Required);
		const float y = Script::Lib::ReadFloat(params, "spin_y"_crc, 0.0f, Script::Lib::ENeed::Required);
		SetLoadingScreenOverlay1(x, y, spin->c_str());
	}
	if (caption)
	{
		const float x = Script::Lib::ReadFloat(params, "text_x"_crc, 0.0f, Script::Lib::ENeed::Required);
		const float y = Script::Lib::ReadFloat(params, "text_y"_crc, 0.0f, Script::Lib::ENeed::Required);
		SetLoadingScreenOverlay2(x, y, caption->c_str());
	}
	return true;
}

bool CLoadingScriptFunctions::HideLoadingScreen(Script::CStruct*, Script::CScript*)
{
	StopLoadingScreen();
	return true;
}

bool CLoadingScriptFunctions::IsConsoleUIDisplayed(Script::CStruct*, Script::CScript*) { return false; }

// ---- The loading bar

bool CLoadingScriptFunctions::SetLoadingBarPos(Script::CStruct* params, Script::CScript*)
{
	// The values are stored before the update call, which takes no arguments of its own.
	ReadPair(params, "x"_crc, "y"_crc, m_bar.x, m_bar.y);
	m_services.screen.UpdateLoadingBar();
	return true;
}

bool CLoadingScriptFunctions::SetLoadingBarSize(Script::CStruct* params, Script::CScript*)
{
	ReadPair(params, "width"_crc, "height"_crc, m_bar.width, m_bar.height);
	m_services.screen.UpdateLoadingBar();
	return true;
}

bool CLoadingScriptFunctions::SetLoadingBarBorder(Script::CStruct* params, Script::CScript*)
{
	// The parameter names are the same as for the bar's size, but they land in separate border
	// fields.
	ReadPair(params, "width"_crc, "height"_crc, m_bar.borderWidth, m_bar.borderHeight);
	m_services.screen.UpdateLoadingBar();
	return true;
}

bool CLoadingScriptFunctions::SetLoadingBarStartColor(Script::CStruct* params, Script::CScript*)
{
	m_bar.startColour = ReadColour(params);
	m_services.screen.UpdateLoadingBar();
	return true;
}

bool CLoadingScriptFunctions::SetLoadingBarEndColor(Script::CStruct* params, Script::CScript*)
{
	m_bar.endColour = ReadColour(params);
	m_services.screen.UpdateLoadingBar();
	return true;
}

bool CLoadingScriptFunctions::SetLoadingBarBorderColor(Script::CStruct* params, Script::CScript*)
{
	m_bar.borderColour = ReadColour(params);
	m_services.screen.UpdateLoadingBar();
	return true;
}

// ---- The helpers

bool CLoadingScriptFunctions::ShowLoadingScreen(const char* name, uint32_t flags)
{
	// The old screen is taken down before its file bytes are cleared, the same order as in
	// StopLoadingScreen.
	m_services.screen.Hide();
	m_screenFile.clear();
	if ((flags & kLoadingShowMovieMemory) != 0)
	{
		// The file is stored big-endian: every whole 32-bit word is turned; a tail of fewer bytes stays.
		if (!m_services.files.ReadWhole(name, File::LocationArg::kGameData, m_screenFile))
		{
			Core::Log(Core::LogChannel::File, Core::LogLevel::Error, "ShowLoadingScreen: cannot read \"%s\"", name);
			// The old screen is already hidden at this point, so the state is set to inactive and
			// RenderLoadingScreenIfActive will not repaint. Clearing drops whatever a failed read
			// may have left.
			m_screenFile.clear();
			m_active = false;
			return false;
		}
		// Bytes 11 22 33 44 become 44 33 22 11. With 10 bytes, the words at 0 and 4 are turned and
		// bytes 8 and 9 stay. Adding 4 to the index, rather than subtracting it from the size,
		// keeps files under 4 bytes from wrapping around.
		for (size_t at = 0; at + 4 <= m_screenFile.size(); at += 4)
		{
			std::swap(m_screenFile[at], m_screenFile[at + 3]);
			std::swap(m_screenFile[at + 1], m_screenFile[at + 2]);
		}
	}
	m_services.screen.Show(name, flags);
	// True only if neither freeze nor blank was asked for; the other flags have no effect on it.
	m_proper = (flags & (kLoadingShowFreeze | kLoadingShowBlank)) == 0;
	m_active = true;
	return true;
}

void CLoadingScriptFunctions::StopLoadingScreen()
{
	m_services.screen.Hide();
	m_screenFile.clear();
	// Clearing alone keeps the capacity, so this asks for the memory back. ShowLoadingScreen skips
	// it because it may refill the buffer at once.
	m_screenFile.shrink_to_fit();
	m_active = false;
}

void CLoadingScriptFunctions::SetLoadingScreenProgress(float progress)
{
	// Zero and negative values are ignored and the earlier progress stays, so this call cannot set
	// the bar back to empty. No upper limit is applied here.
	if (progress <= 0.0f)
		return;
	m_progress = progress;
	m_services.screen.UpdateLoadingBar();
}

bool CLoadingScriptFunctions::SetLoadingScreenOverlay1(float x, float y, const char* name)
{
	// The position is kept whether or not the screen accepts the texture; the result reports only
	// the latter.
	m_overlay1[0] = x;
	m_overlay1[1] = y;
	return m_services.screen.SetIcon(x, y, name);
}

bool CLoadingScriptFunctions::SetLoadingScreenOverlay2(float x, float y, const char* name)
{
	m_overlay2[0] = x;
	m_overlay2[1] = y;
	return m_services.screen.SetOverlay(x, y, name);
}

void CLoadingScriptFunctions::RenderLoadingScreenIfActive()
{
	if (m_active)
		m_services.screen.Repaint();
}

bool CLoadingScriptFunctions::IsLoadingScreenActive(bool andVisible) const
{
	// Active means a screen was started and not stopped; with andVisible the screen must also
	// report itself as shown. DisplayLoadingScreen uses the stricter form for "if_not_visible".
	return m_active && (!andVisible || m_services.screen.IsShown());
}

} // namespace Vyn
