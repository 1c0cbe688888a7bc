// The Wyt platform library: start-up, user and install folders, temporary
// files, localized error texts, the log and the crash report.
//
// Text conventions of every export: a narrow text is UTF-8, a wide text is a
// wchar_t string of UTF-32 code points. Text results are written into a
// caller-owned buffer of kTextBufferLength elements (terminator included)
// and the same pointer is returned; a longer text is cut at a character
// boundary so that it always ends with a terminator. A null buffer gives null.
#pragma once

#include <cstddef>

#define WYT_API __attribute__((visibility("default")))

namespace Talvo
{
namespace Win
{

inline constexpr std::size_t kTextBufferLength = 260;

enum Mode : int
{
	ModeGame = 0,
	ModeLauncher = 1,
	ModeInstaller = 2,
};

// Result of Init. Each value names the string-store text shown for it;
// 11 has no text.
enum Error : int
{
	ErrorOneInstance = 0,
	ErrorWinVersion = 1,
	ErrorFileSystem = 2,
	ErrorDriveFreeSpace = 3,
	ErrorRegistry = 4,
	ErrorVirtualMemory = 5,
	ErrorRemoteDesktop = 6,
	ErrorGameExplorerAccess = 7,
	ErrorInstall = 8,
	ErrorVideoHardware = 9,
	ErrorVideoResolution = 10,
	ErrorNone = 12,
};

// The two registry roots the game's keys live under. This platform has no
// registry: the values only name a root, no key is ever opened.
enum RegRootKey : unsigned long
{
	RegRootKeyCurrentUser = 0x80000001ul,
	RegRootKeyLocalMachine = 0x80000002ul,
};

// Runs the start-up sequence once; a second call while initialised returns
// ErrorNone at once.
WYT_API Error Init(Mode mode);
// Clean-up: removes the process's temporary folder and the game's user
// folders when they are empty. Does nothing when not initialised.
WYT_API void UnInit();
// Clean-up, then the process ends normally (static destructors and atexit
// handlers run). Linux keeps the low 8 bits of the code.
[[noreturn]] WYT_API void ExitProcess(unsigned exitCode);
// Clean-up, then the process ends at once without running exit handlers.
[[noreturn]] WYT_API void TerminateProcess(unsigned exitCode);

WYT_API char* GetErrorMessage(Error error, char* buffer);
WYT_API wchar_t* GetErrorMessage(Error error, wchar_t* buffer);
// Shows the localized error text with the display title as caption and
// returns when the user has closed it (stderr when there is no display).
WYT_API void ShowErrorMessage(Error error);

// User-visible folder: ${XDG_DATA_HOME:-~/.local/share}/Talvo/<title>.
WYT_API char* GetPathUserVisible(char* buffer);
WYT_API wchar_t* GetPathUserVisible(wchar_t* buffer);
// User non-visible folder: ${XDG_CONFIG_HOME:-~/.config}/Talvo/<title>.
WYT_API char* GetPathUserNonVisible(char* buffer);
WYT_API wchar_t* GetPathUserNonVisible(wchar_t* buffer);
// The process's own temporary folder under $XDG_RUNTIME_DIR (else $TMPDIR,
// else /tmp); empty when it cannot be made safely.
WYT_API char* GetPathTemp(char* buffer);
WYT_API wchar_t* GetPathTemp(wchar_t* buffer);
// Creates the next empty file "Temp<n>" in the temporary folder.
WYT_API char* CreateTempFile(char* buffer);
WYT_API wchar_t* CreateTempFile(wchar_t* buffer);
// The install folder found by Init: $TALVO_INSTALL_PATH, else (game mode)
// the folder holding this library.
WYT_API char* GetPathInstall(char* buffer);
WYT_API wchar_t* GetPathInstall(wchar_t* buffer);

WYT_API RegRootKey GetRegRootKeyUser();
WYT_API RegRootKey GetRegRootKeyAllUser();
// The game's registry key path "Software\Talvo\<title>" (text only).
WYT_API char* GetRegKeyUser(char* buffer);
WYT_API wchar_t* GetRegKeyUser(wchar_t* buffer);
WYT_API char* GetRegKeyAllUser(char* buffer);
WYT_API wchar_t* GetRegKeyAllUser(wchar_t* buffer);

// The display title (window and message-box caption).
WYT_API char* GetTitle(char* buffer);
WYT_API wchar_t* GetTitle(wchar_t* buffer);
// The library's version, and the same cut before its last ".".
WYT_API char* GetFullVersion(char* buffer);
WYT_API wchar_t* GetFullVersion(wchar_t* buffer);
WYT_API char* GetDisplayVersion(char* buffer);
WYT_API wchar_t* GetDisplayVersion(wchar_t* buffer);

} // namespace Win

// Appends the text to the user's log file "TalvoLog.txt" exactly as given.
WYT_API void Log(const char* text);
WYT_API void Log(const wchar_t* text);
// Appends the local date and time as "[MM/dd/yy hh:mm:ss]".
WYT_API void LogTime();
// When the condition is false, asks whether to break into the debugger.
WYT_API void UIAssert(bool condition, const char* text, unsigned long line);

} // namespace Talvo
