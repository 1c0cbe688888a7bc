// The exported functions of libwyt.so over the process-wide platform state.
#include <cstdlib>
#include <unistd.h>

#include "platform.h"
#include "text.h"
#include "wyt/wyt.h"

namespace
{

// Built when the library loads; its destructor runs the clean-up when the
// library unloads or the process exits normally.
Wyt::CSystemMessageBox gMessageBox;
// Both hosts are defined above gPlatform because it keeps pointers to them. Objects in one source
// file are built in order and destroyed in reverse, so the hosts still exist while gPlatform's
// destructor cleans up.
Wyt::CSdlWindowHost gWindowHost;
Wyt::CPlatform gPlatform(Wyt::PlatformServices{
    .strings = Wyt::EmbeddedStrings(),
    .messageBox = &gMessageBox,
    .clock = &Wyt::SystemWallClock(),
    .version = WYT_VERSION,
    .modulePath = Wyt::ModulePath,
    .installCrashHandler = true,
    .windowHost = &gWindowHost,
    .availableBytes = Wyt::AvailableBytes,
    .keyboardLanguage = Wyt::InputLanguageId,
    .videoLimits = {}, // registered by the window layer
});

// Narrow arguments are UTF-8 as they stand; wide ones are converted.
std::string_view Utf8(const char* text) { return Wyt::ArgText(text); }
// Unlike the narrow overload, which gives a view of the caller's text, this returns a new string.
// As a temporary argument it lives until the end of the full expression, long enough for the
// gPlatform call that uses it.
std::string Utf8(const wchar_t* text) { return Wyt::WideToUtf8(Wyt::ArgText(text)); }

// Turns a UTF-8 result into the caller's character type, which is how each narrow and wide pair of
// exports shares one gPlatform call. The text argument is evaluated before the null test, so a
// null buffer drops the result but not the work behind it.
template <typename Char> Char* Out(const std::string& text, Char* buffer)
{
	if (!buffer)
		return nullptr;
	// The buffer's real size is not passed in, so the caller must provide all 260 elements: 260
	// bytes for char, 1040 for the four-byte wchar_t.
	Wyt::CopyText(text, buffer, Talvo::Win::kTextBufferLength);
	return buffer;
}

} // namespace

namespace Talvo
{
namespace Win
{

Error Init(Mode mode) { return gPlatform.Init(mode); }

void UnInit() { gPlatform.UnInit(); }

void ExitProcess(unsigned exitCode)
{
	// std::exit also destroys gPlatform, whose clean-up then finds the platform no longer
	// initialised and has nothing left to do.
	gPlatform.UnInit();
	std::exit(static_cast<int>(exitCode));
}

void TerminateProcess(unsigned exitCode)
{
	// _exit runs no static destructors, so this call is the only clean-up on this path. An exit
	// code of 256 reaches the parent as 0, because the low 8 bits are kept.
	gPlatform.UnInit();
	_exit(static_cast<int>(exitCode));
}

char* GetErrorMessage(Error error, char* buffer) { return Out(gPlatform.GetErrorMessage(error), buffer); }
wchar_t* GetErrorMessage(Error error, wchar_t* buffer) { return Out(gPlatform.GetErrorMessage(error), buffer); }
void ShowErrorMessage(Error error) { gPlatform.ShowErrorMessage(error); }

char* GetPathUserVisible(char* buffer) { return Out(gPlatform.GetPathUserVisible(), buffer); }
wchar_t* GetPathUserVisible(wchar_t* buffer) { return Out(gPlatform.GetPathUserVisible(), buffer); }
char* GetPathUserNonVisible(char* buffer) { return Out(gPlatform.GetPathUserNonVisible(), buffer); }
wchar_t* GetPathUserNonVisible(wchar_t* buffer) { return Out(gPlatform.GetPathUserNonVisible(), buffer); }
char* GetPathTemp(char* buffer) { return Out(gPlatform.GetPathTemp(), buffer); }
wchar_t* GetPathTemp(wchar_t* buffer) { return Out(gPlatform.GetPathTemp(), buffer); }
// Each call makes another file, even with a null buffer; the caller then gets no name for it.
char* CreateTempFile(char* buffer) { return Out(gPlatform.CreateTempFile(), buffer); }
wchar_t* CreateTempFile(wchar_t* buffer) { return Out(gPlatform.CreateTempFile(), buffer); }
char* GetPathInstall(char* buffer) { return Out(gPlatform.GetPathInstall(), buffer); }
wchar_t* GetPathInstall(wchar_t* buffer) { return Out(gPlatform.GetPathInstall(), buffer); }

// The root getters return constants and do not touch gPlatform, so they work before Init as well.
RegRootKey GetRegRootKeyUser() { return RegRootKeyCurrentUser; }
RegRootKey GetRegRootKeyAllUser() { return RegRootKeyLocalMachine; }
char* GetRegKeyUser(char* buffer) { return Out(gPlatform.GetRegKeyUser(), buffer); }
wchar_t* GetRegKeyUser(wchar_t* buffer) { return Out(gPlatform.GetRegKeyUser(), buffer); }
char* GetRegKeyAllUser(char* buffer) { return Out(gPlatform.GetRegKeyAllUser(), buffer); }
wchar_t* GetRegKeyAllUser(wchar_t* buffer) { return Out(gPlatform.GetRegKeyAllUser(), buffer); }

char* GetTitle(char* buffer) { return Out(gPlatform.GetLocalTitle(), buffer); }
wchar_t* GetTitle(wchar_t* buffer) { return Out(gPlatform.GetLocalTitle(), buffer); }
char* GetFullVersion(char* buffer) { return Out(gPlatform.GetFullVersion(), buffer); }
wchar_t* GetFullVersion(wchar_t* buffer) { return Out(gPlatform.GetFullVersion(), buffer); }
char* GetDisplayVersion(char* buffer) { return Out(gPlatform.GetDisplayVersion(), buffer); }
wchar_t* GetDisplayVersion(wchar_t* buffer) { return Out(gPlatform.GetDisplayVersion(), buffer); }
char* GetLanguage(char* buffer) { return Out(gPlatform.GetLanguage(), buffer); }
wchar_t* GetLanguage(wchar_t* buffer) { return Out(gPlatform.GetLanguage(), buffer); }
WindowsVersion GetWinVersion() { return WindowsOther; }
unsigned long GetWinServicePack() { return 0; }

char* GetConfigString(const char* key, char* buffer, const char* defaultText)
{
	// The result is already held in a std::string when Out writes, so buffer may be the same
	// memory as key or defaultText.
	return Out(gPlatform.GetConfigString(Utf8(key), Utf8(defaultText)), buffer);
}
wchar_t* GetConfigString(const wchar_t* key, wchar_t* buffer, const wchar_t* defaultText)
{
	// Key and default become UTF-8 first, so a value stored under a narrow key is found through
	// the equal wide key.
	return Out(gPlatform.GetConfigString(Utf8(key), Utf8(defaultText)), buffer);
}
void SetConfigString(const char* key, const char* value) { gPlatform.SetConfigString(Utf8(key), Utf8(value)); }
void SetConfigString(const wchar_t* key, const wchar_t* value) { gPlatform.SetConfigString(Utf8(key), Utf8(value)); }
double GetConfigNumber(const char* key, double defaultValue)
{
	// Only the key needs converting; the number is passed through, so both overloads behave alike.
	return gPlatform.GetConfigNumber(Utf8(key), defaultValue);
}
double GetConfigNumber(const wchar_t* key, double defaultValue)
{
	return gPlatform.GetConfigNumber(Utf8(key), defaultValue);
}
void SetConfigNumber(const char* key, double value) { gPlatform.SetConfigNumber(Utf8(key), value); }
void SetConfigNumber(const wchar_t* key, double value) { gPlatform.SetConfigNumber(Utf8(key), value); }

// The window handle is ignored: a message acts on the one process-wide platform, whichever window
// it came from.
std::intptr_t DefWindowProcA(WindowHandle, unsigned message, std::uintptr_t wParam, std::intptr_t lParam)
{
	return gPlatform.WindowProcedure(message, wParam, lParam);
}
std::intptr_t DefWindowProcW(WindowHandle, unsigned message, std::uintptr_t wParam, std::intptr_t lParam)
{
	return gPlatform.WindowProcedure(message, wParam, lParam);
}
bool IsActive() { return gPlatform.IsActive(); }

char* GetDirectInputObjectName(const IInputDevice* device, std::uint32_t offset, char* buffer)
{
	return Out(gPlatform.GetInputObjectName(device, offset), buffer);
}
wchar_t* GetDirectInputObjectName(const IInputDevice* device, std::uint32_t offset, wchar_t* buffer)
{
	return Out(gPlatform.GetInputObjectName(device, offset), buffer);
}

void SetVideoLimitsReader(VideoLimitsReader reader)
{
	// Null is accepted and handed on as a plain nullptr. Init is what runs the check, so a reader
	// registered after it comes too late for that start-up.
	if (reader)
		gPlatform.SetVideoLimitsReader(reader);
	else
		gPlatform.SetVideoLimitsReader(nullptr);
}

// Empty bodies keep both names exported, so programs that call them still link.
void Autorun() {}
void LaunchMediaCenterGame() {}

} // namespace Win

// No line end is added here, so callers put their own into the text.
void Log(const char* text) { gPlatform.Log().Write(Wyt::ArgText(text)); }

void Log(const wchar_t* text) { gPlatform.Log().Write(Wyt::WideToUtf8(Wyt::ArgText(text))); }

void LogTime() { gPlatform.Log().WriteTime(); }

void UIAssert(bool condition, const char* text, unsigned long line)
{
	// The call is made for a true condition too; the decision to ask the user is left to
	// gPlatform.
	gPlatform.Assert(condition, Wyt::ArgText(text), line);
}

} // namespace Talvo

// The actions mirror each other: rolling back an install does what an uninstall does, and rolling
// back an uninstall registers again.
unsigned WytMsiInstall(unsigned long) { return gPlatform.InstallerRegister(); }
unsigned WytMsiInstallRollback(unsigned long) { return gPlatform.InstallerUnregister(); }
// Nothing is held back for the commit step, so it only reports success with 0.
unsigned WytMsiInstallCommit(unsigned long) { return 0; }
unsigned WytMsiUninstall(unsigned long) { return gPlatform.InstallerUnregister(); }
unsigned WytMsiUninstallRollback(unsigned long) { return gPlatform.InstallerRegister(); }
unsigned WytMsiUninstallCommit(unsigned long) { return 0; }
