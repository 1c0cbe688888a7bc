// The Wyt platform library: start-up and system checks, the configuration
// store, user and install folders, temporary files, localized error texts,
// the window hook and input-object names, the log and the crash report.
//
// Text conventions of every export: a narrow text is UTF-8, a wide text is a
// wchar_t string of UTF-32 code points. Text results are written into a
// caller-owned buffer of kTextBufferLength elements (terminator included)
// and the same pointer is returned; a longer text is cut at a character
// boundary so that it always ends with a terminator. A null buffer gives null.
#pragma once

#include <cstddef>
#include <cstdint>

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

// Result of GetWinVersion. This platform is not Windows: always WindowsOther.
enum WindowsVersion : int
{
	Windows2000 = 0,
	WindowsXP = 1,
	WindowsServer2003 = 2,
	WindowsOther = 3,
};

// Runs the start-up sequence and system checks once; a second call while
// initialised returns ErrorNone at once. Checks that only Windows has (Game
// Explorer, Windows version, paging files, remote desktop, registry) pass.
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
// The language code Init selected: $TALVO_LANGUAGE, else the install's
// "Language" file, else the locale (LC_ALL, LC_MESSAGES, LANG), reduced to
// one of the languages the string store lists.
WYT_API char* GetLanguage(char* buffer);
WYT_API wchar_t* GetLanguage(wchar_t* buffer);
WYT_API WindowsVersion GetWinVersion();
// Always 0 here.
WYT_API unsigned long GetWinServicePack();

// The configuration store "TalvoConfig.xml" in the user non-visible folder,
// available after Init. Every call reads the file; every set saves it whole
// (through a temporary file and a rename, mode 0600). A file that does not
// read as a configuration is kept as "TalvoConfig.xml.bad" and started anew.
// When the file cannot be used, gets give their default and sets change
// nothing. A null default counts as "".
WYT_API char* GetConfigString(const char* key, char* buffer, const char* defaultText);
WYT_API wchar_t* GetConfigString(const wchar_t* key, wchar_t* buffer, const wchar_t* defaultText);
WYT_API void SetConfigString(const char* key, const char* value);
WYT_API void SetConfigString(const wchar_t* key, const wchar_t* value);
// The stored text read as a number (leading blanks skipped, reading stops
// at the first character that cannot continue it); the default when the key
// is absent or its text does not begin with a number.
WYT_API double GetConfigNumber(const char* key, double defaultValue);
WYT_API double GetConfigNumber(const wchar_t* key, double defaultValue);
// Stores the number with at most six significant digits (-0.1, 1280,
// 1.23457e+06).
WYT_API void SetConfigNumber(const char* key, double value);
WYT_API void SetConfigNumber(const wchar_t* key, double value);

// The window hook. The shell's event pump turns its window events into these
// messages (numbered as on Windows) and passes every one to DefWindowProcA or
// DefWindowProcW (the two are the same here):
//   window close request            -> WindowMessageClose
//   focus gained / lost             -> WindowMessageActivateApp, wParam 1 / 0
//   the desktop session ends        -> WindowMessageEndSession, wParam 1
// Close posts a quit event (SDL_QUIT) to the shell's event queue; activation
// sets the active flag and keeps the screen saver off while the game is in
// front; the end of the session runs the clean-up and ends the process.
// WindowMessageSysCommand with SystemCommandScreenSave or
// SystemCommandMonitorPower (low four bits ignored) is refused (result 0).
// There is no default window procedure on this platform: every other message
// gives 0. Call on the window's thread; no lock is taken.
using WindowHandle = void*;

enum WindowMessage : unsigned
{
	WindowMessageClose = 0x0010,
	WindowMessageEndSession = 0x0016,
	WindowMessageActivateApp = 0x001C,
	WindowMessageSysCommand = 0x0112,
};

enum SystemCommand : unsigned
{
	SystemCommandMinimize = 0xF020,
	SystemCommandScreenSave = 0xF140,
	SystemCommandMonitorPower = 0xF170,
};

WYT_API std::intptr_t DefWindowProcA(WindowHandle window, unsigned message, std::uintptr_t wParam,
                                     std::intptr_t lParam);
WYT_API std::intptr_t DefWindowProcW(WindowHandle window, unsigned message, std::uintptr_t wParam,
                                     std::intptr_t lParam);
// The active flag: the game's window has the focus.
WYT_API bool IsActive();

// Device types, numbered as DirectInput 8 numbers them; the low byte of a
// device's type names its class.
enum InputDeviceType : unsigned
{
	InputDeviceMouse = 0x12,
	InputDeviceKeyboard = 0x13,
	InputDeviceJoystick = 0x14,
	InputDeviceGamepad = 0x15,
	InputDeviceDriving = 0x16,
	InputDeviceFlight = 0x17,
};

// What the input layer tells the naming service about one of its devices.
// The library calls it only during GetDirectInputObjectName.
class IInputDevice
{
public:
	// The device's type (its low byte is an InputDeviceType); false when the
	// device cannot tell.
	virtual bool GetDeviceType(unsigned& type) const = 0;
	// The name of the device's object (key, button or axis) at the data
	// offset, as UTF-8 into a buffer of `length` bytes with its terminator;
	// false when there is no such object.
	virtual bool GetObjectName(std::uint32_t offset, char* buffer, std::size_t length) const = 0;

protected:
	~IInputDevice() = default;
};

// The display name of a key, button or axis for the controls screens: the
// string store's override for the object's offset ("DIK x002A") or name
// ("DIK SHIFT", a backslash written "^"), in the selected language when the
// keyboard's language matches it, else the object's own name, else "???".
// Names are cached per device class and offset until the next Init.
WYT_API char* GetDirectInputObjectName(const IInputDevice* device, std::uint32_t offset, char* buffer);
WYT_API wchar_t* GetDirectInputObjectName(const IInputDevice* device, std::uint32_t offset, wchar_t* buffer);

// What the OpenGL context reports, for the video requirement check of Init.
// The window layer fills it from a context of its own (OpenGL 3.3 core or
// the best it can get); the library maps it onto its requirement table.
struct VideoLimits
{
	int glMajor = 0; // context version
	int glMinor = 0;
	bool hardwareAccelerated = false;        // not a software renderer
	unsigned maxTextureSize = 0;             // GL_MAX_TEXTURE_SIZE
	unsigned max3DTextureSize = 0;           // GL_MAX_3D_TEXTURE_SIZE
	float maxAnisotropy = 1.0f;              // GL_MAX_TEXTURE_MAX_ANISOTROPY, 1 without it
	bool mirrorClampToEdge = false;          // GL_MIRROR_CLAMP_TO_EDGE is available
	unsigned maxTextureImageUnits = 0;       // GL_MAX_TEXTURE_IMAGE_UNITS
	unsigned maxVertexTextureImageUnits = 0; // GL_MAX_VERTEX_TEXTURE_IMAGE_UNITS
	unsigned maxVertexAttribs = 0;           // GL_MAX_VERTEX_ATTRIBS
	unsigned maxVertexUniformComponents = 0; // GL_MAX_VERTEX_UNIFORM_COMPONENTS
	unsigned maxDrawBuffers = 0;             // GL_MAX_DRAW_BUFFERS
	unsigned maxClipDistances = 0;           // GL_MAX_CLIP_DISTANCES
	float maxPointSize = 0.0f;               // upper end of GL_POINT_SIZE_RANGE
};

// Fills the limits from an OpenGL context; false when no context could be
// made (the video check then fails with ErrorVideoHardware).
using VideoLimitsReader = bool (*)(VideoLimits& limits);

// Registers the reader that Init's video requirement check uses (call it
// before Init). Until the window layer registers one, Init does not run the
// video check.
WYT_API void SetVideoLimitsReader(VideoLimitsReader reader);

// The disc autorun program and the media-centre launch have no counterpart
// on this platform: both do nothing.
WYT_API void Autorun();
WYT_API void LaunchMediaCenterGame();

} // namespace Win

// Appends the text to the user's log file "TalvoLog.txt" exactly as given.
WYT_API void Log(const char* text);
WYT_API void Log(const wchar_t* text);
// Appends the local date and time as "[MM/dd/yy hh:mm:ss]".
WYT_API void LogTime();
// When the condition is false, asks whether to break into the debugger.
WYT_API void UIAssert(bool condition, const char* text, unsigned long line);

} // namespace Talvo

// The installer's custom actions. The installer handle is not used. There is
// no Game Explorer to register the game with on this platform, so each runs
// Init in installer mode and the clean-up, and answers 0 (1603, the
// installer's fatal error, when Init fails); the commit actions answer 0.
extern "C"
{
	WYT_API unsigned WytMsiInstall(unsigned long installerHandle);
	WYT_API unsigned WytMsiInstallRollback(unsigned long installerHandle);
	WYT_API unsigned WytMsiInstallCommit(unsigned long installerHandle);
	WYT_API unsigned WytMsiUninstall(unsigned long installerHandle);
	WYT_API unsigned WytMsiUninstallRollback(unsigned long installerHandle);
	WYT_API unsigned WytMsiUninstallCommit(unsigned long installerHandle);
}
