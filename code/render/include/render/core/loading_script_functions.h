// The file-cache, loading-screen and loading-bar script functions, `Vyn::CLoadingScriptFunctions`: one family
// object bound to the file system whose cache the scripts set up, fill and wait for, and to the loading screen the
// render core draws during blocking loads.
//
// Cache names are the script's text cut to 255 characters, flattened as package names are and lower-cased; the
// platform form keeps at most 252 characters and appends ".xen". A name that could leave the content folders (a
// device or drive prefix, a leading separator, a ".." component) is refused before the cache sees it, as are such
// image names for the loading screen.
//
// The loading-screen helpers keep the screen's own state: an active switch (set by ShowLoadingScreen, cleared by
// StopLoadingScreen), whether the screen is a proper one (not frozen, not black), the file a screen shown from
// memory was read into (its 32-bit words turned from big-endian), the progress and the overlay positions. The
// loading-bar setters store their settings and ask the render core to update the bar, which it does not draw on this
// platform. Main thread only.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "gel/scripting/loading/script_functions.h"

namespace File
{
class CAsyncFileSys;
}

namespace Vyn
{

// The loading screen's flags as DisplayLoadingScreen passes them.
inline constexpr uint32_t kLoadingShowFreeze = 0x01;
inline constexpr uint32_t kLoadingShowBlank = 0x02;
inline constexpr uint32_t kLoadingShowLocalized = 0x04;
inline constexpr uint32_t kLoadingShowMovie = 0x08;
inline constexpr uint32_t kLoadingShowMovieMemory = 0x10;
inline constexpr uint32_t kLoadingShowMovieOther = 0x20;

// What the loading-screen functions drive in the render core.
class ILoadingScreenControl
{
public:
	virtual ~ILoadingScreenControl() = default;
	// Shows the screen: black, a movie or the named image (under "LoadingScreens/"), by the flags above.
	virtual void Show(const char* name, uint32_t flags) = 0;
	// Takes the screen down and frees its images; nothing when it is not shown.
	virtual void Hide() = 0;
	// The spinning icon and the overlay image on top of the screen; false when the image did not load.
	virtual bool SetIcon(float x, float y, const char* name) = 0;
	virtual bool SetOverlay(float x, float y, const char* name) = 0;
	// A redraw, at most as often as the render core allows.
	virtual void Repaint() = 0;
	// Brings the drawn loading bar up to date with the settings and the progress.
	virtual void UpdateLoadingBar() = 0;
	// Whether the render core has the screen up.
	virtual bool IsShown() const = 0;
	// Lets the current frame's rendering finish before the screen takes over.
	virtual void FinishRendering() = 0;
};

// The loading bar's settings; colours packed r | g << 8 | b << 16 | a << 24.
struct SLoadingBar
{
	int32_t x = 258;
	int32_t y = 400;
	int32_t width = 140;
	int32_t height = 8;
	int32_t borderWidth = 5;
	int32_t borderHeight = 5;
	uint32_t startColour = 0x80814c00u;
	uint32_t endColour = 0x8073d3acu;
	uint32_t borderColour = 0x80282828u;
};

struct SLoadingScriptServices
{
	// The file system whose cache the cache functions drive and from which screens shown from memory are read.
	File::CAsyncFileSys& files;
	ILoadingScreenControl& screen;
};

class CLoadingScriptFunctions
{
public:
	explicit CLoadingScriptFunctions(const SLoadingScriptServices& services) : m_services(services) {}

	static std::span<const Script::SFunctionRow> Rows();

	// The name the cache functions use (see above); it is not checked here.
	static std::string CacheFileName(const char* name, bool platform);
	// Whether a file name from a script stays inside the content folders.
	static bool IsContentName(const char* name);

	// The file cache.
	bool InitFileCache(Script::CStruct* params, Script::CScript* script);
	bool CacheFile(Script::CStruct* params, Script::CScript* script);
	bool CachePlatFile(Script::CStruct* params, Script::CScript* script);
	bool IsFileCached(Script::CStruct* params, Script::CScript* script);
	bool WaitForFileCache(Script::CStruct* params, Script::CScript* script);
	bool IsFileCacheFinished(Script::CStruct* params, Script::CScript* script);
	bool ResizeFileCacheStreamBuff(Script::CStruct* params, Script::CScript* script);
	bool ToggleFileCaching(Script::CStruct* params, Script::CScript* script);

	// The loading screen.
	bool DisplayLoadingScreen(Script::CStruct* params, Script::CScript* script);
	bool HideLoadingScreen(Script::CStruct* params, Script::CScript* script);
	// No console system interface is ever shown on this platform: always false.
	bool IsConsoleUIDisplayed(Script::CStruct* params, Script::CScript* script);

	// The loading bar.
	bool SetLoadingBarPos(Script::CStruct* params, Script::CScript* script);
	bool SetLoadingBarSize(Script::CStruct* params, Script::CScript* script);
	bool SetLoadingBarBorder(Script::CStruct* params, Script::CScript* script);
	bool SetLoadingBarStartColor(Script::CStruct* params, Script::CScript* script);
	bool SetLoadingBarEndColor(Script::CStruct* params, Script::CScript* script);
	bool SetLoadingBarBorderColor(Script::CStruct* params, Script::CScript* script);

	// The loading-screen helpers. ShowLoadingScreen replaces any screen shown before; with kLoadingShowMovieMemory
	// the named file is read first, and a file that cannot be read shows nothing (false).
	bool ShowLoadingScreen(const char* name, uint32_t flags);
	void StopLoadingScreen();
	// Values of 0 or less are ignored; others update the bar.
	void SetLoadingScreenProgress(float progress);
	bool SetLoadingScreenOverlay1(float x, float y, const char* name);
	bool SetLoadingScreenOverlay2(float x, float y, const char* name);
	// A redraw while the screen is active.
	void RenderLoadingScreenIfActive();
	// Active, or (with `andVisible`) active and up in the render core.
	bool IsLoadingScreenActive(bool andVisible) const;

	bool IsProperScreen() const { return m_proper; }
	float GetProgress() const { return m_progress; }
	// The file of the screen shown from memory (empty otherwise), its whole words in native order.
	const std::vector<uint8_t>& GetScreenFile() const { return m_screenFile; }
	const SLoadingBar& GetLoadingBar() const { return m_bar; }
	float GetOverlay1X() const { return m_overlay1[0]; }
	float GetOverlay1Y() const { return m_overlay1[1]; }
	float GetOverlay2X() const { return m_overlay2[0]; }
	float GetOverlay2Y() const { return m_overlay2[1]; }

private:
	// CacheFile's and CachePlatFile's work: the file named by the call, as its cache name (with the platform word
	// when `platform`), goes to the file cache; a name that leaves the content folders is refused (said as
	// `function`).
	bool CacheNamedFile(Script::CStruct* params, bool platform, const char* function);

	SLoadingScriptServices m_services;
	bool m_active = false;
	bool m_proper = false;
	float m_progress = 0.0f;
	std::vector<uint8_t> m_screenFile;
	float m_overlay1[2] = {200.0f, 210.0f};
	float m_overlay2[2] = {300.0f, 310.0f};
	SLoadingBar m_bar;
};

} // namespace Vyn
