// wyt_probe COMMAND: calls libwyt.so's exports the way the game does, for
// the platform tests, which run it as a child process.
//   lifecycle CODE  Init, report paths and texts on stdout, write the log,
//                   then ExitProcess(CODE)
//   terminate CODE  Init, then TerminateProcess(CODE)
//   crash-read, crash-write, crash-divide, abort
//                   Init, then fail in that way
//   hold            Init, report, then wait until standard input closes
//   launcher        Init in launcher mode, report
//   config          Init, then use the configuration store and the window
//                   hook through the exports, report
//   installer       run the installer's custom actions, report
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <unistd.h>

#include "wyt/wyt.h"

namespace
{

// The faults are made on purpose; the sanitizers must not catch them first.
__attribute__((noinline, no_sanitize("address", "undefined"))) int ReadNull()
{
	// The pointer variable is itself volatile, so the compiler has to load it and cannot use the
	// known null to drop or replace the read.
	volatile int* volatile pointer = nullptr;
	return *pointer;
}

__attribute__((noinline, no_sanitize("address", "undefined"))) void WriteNull()
{
	volatile int* volatile pointer = nullptr;
	*pointer = 1;
}

__attribute__((noinline, no_sanitize("undefined"))) int DivideByZero()
{
	// Both operands are volatile, so the division is done at run time instead of being folded. On
	// x86 the divide instruction raises SIGFPE; a processor that gives a result instead lets the
	// function return it.
	volatile int numerator = 7;
	volatile int zero = 0;
	return numerator / zero;
}

void Print(const char* key, const char* value) { std::printf("%s=%s\n", key, value); }

// One narrow buffer serves the calls in turn, because each Print is done with the text before the
// next call overwrites it. No return statement follows ExitProcess: the function counts on that
// call not coming back.
int Lifecycle(unsigned code)
{
	char text[Talvo::Win::kTextBufferLength];
	wchar_t wide[Talvo::Win::kTextBufferLength];
	std::printf("init=%d\n", static_cast<int>(Talvo::Win::Init(Talvo::Win::ModeGame)));
	std::printf("again=%d\n", static_cast<int>(Talvo::Win::Init(Talvo::Win::ModeGame)));
	Print("visible", Talvo::Win::GetPathUserVisible(text));
	Print("nonvisible", Talvo::Win::GetPathUserNonVisible(text));
	Print("temp", Talvo::Win::GetPathTemp(text));
	// Two calls in a row let the output show whether the second name differs from the first.
	Print("file1", Talvo::Win::CreateTempFile(text));
	Print("file2", Talvo::Win::CreateTempFile(text));
	Print("install", Talvo::Win::GetPathInstall(text));
	Print("version", Talvo::Win::GetFullVersion(text));
	Print("display", Talvo::Win::GetDisplayVersion(text));
	Print("regkey", Talvo::Win::GetRegKeyUser(text));
	Print("error8", Talvo::Win::GetErrorMessage(Talvo::Win::ErrorInstall, text));
	Print("error11", Talvo::Win::GetErrorMessage(static_cast<Talvo::Win::Error>(11), text));
	Print("error13", Talvo::Win::GetErrorMessage(static_cast<Talvo::Win::Error>(13), text));
	Talvo::Win::GetTitle(wide);
	// printf converts the wide text by the current locale and fails at a character it cannot
	// encode; the length printed next does not depend on that conversion.
	std::printf("title=%ls\n", wide);
	std::printf("titlelength=%zu\n", std::wcslen(wide));
	Talvo::Log("a");
	Talvo::Log(L"b\n");
	Talvo::LogTime();
	// Standard output to a pipe is fully buffered, so the lines are handed over before a call that
	// may end the process without stdio's own flush.
	std::fflush(stdout);
	Talvo::Win::ExitProcess(code);
}

int Hold()
{
	std::printf("init=%d\n", static_cast<int>(Talvo::Win::Init(Talvo::Win::ModeGame)));
	// The parent must see this line while the process is still waiting; unflushed, it could sit in
	// the buffer for the whole wait.
	std::fflush(stdout);
	char byte;
	// Bytes that arrive are discarded. End of input gives 0 and an error gives -1, and both end
	// the wait.
	while (read(STDIN_FILENO, &byte, 1) > 0)
	{
	}
	Talvo::Win::ExitProcess(0);
}

int Config()
{
	char text[Talvo::Win::kTextBufferLength];
	wchar_t wide[Talvo::Win::kTextBufferLength];
	std::printf("init=%d\n", static_cast<int>(Talvo::Win::Init(Talvo::Win::ModeGame)));
	std::printf("skew=%g\n", Talvo::Win::GetConfigNumber("Sound.SongSkew", -0.1));
	Talvo::Win::SetConfigNumber(L"Sound.SongSkew", -0.25);
	// The fallback differs from the -0.25 just set, so the output tells a stored value from the
	// default.
	std::printf("skew2=%g\n", Talvo::Win::GetConfigNumber(L"Sound.SongSkew", -0.1));
	Print("skewtext", Talvo::Win::GetConfigString("Sound.SongSkew", text, "none"));
	// The name is three wide characters but four bytes in UTF-8, so reading it back through both
	// the narrow and the wide call exercises the conversion each way.
	Talvo::Win::SetConfigString(L"Username", L"Zo\u00eb");
	Print("user", Talvo::Win::GetConfigString("Username", text, nullptr));
	Talvo::Win::GetConfigString(L"Username", wide, L"");
	std::printf("userlength=%zu\n", std::wcslen(wide));
	Talvo::Win::SetConfigString("AutoLogin", "ON");
	Print("absent", Talvo::Win::GetConfigString("Absent", text, "default"));
	Print("language", Talvo::Win::GetLanguage(text));
	std::printf("winversion=%d\n", static_cast<int>(Talvo::Win::GetWinVersion()));
	std::printf("active=%d\n", Talvo::Win::IsActive() ? 1 : 0);
	// In Win32 a first parameter of 1 means that the application is being activated; the state is
	// printed before and after to show the effect.
	Talvo::Win::DefWindowProcA(nullptr, Talvo::Win::WindowMessageActivateApp, 1, 0);
	std::printf("active2=%d\n", Talvo::Win::IsActive() ? 1 : 0);
	std::printf("screensave=%ld\n",
	            static_cast<long>(Talvo::Win::DefWindowProcW(nullptr, Talvo::Win::WindowMessageSysCommand,
	                                                         Talvo::Win::SystemCommandScreenSave, 0)));
	std::fflush(stdout);
	Talvo::Win::ExitProcess(0);
}

// Runs without a call to Init and ends by returning through main, not through ExitProcess.
int Installer()
{
	std::printf("install=%u\n", WytMsiInstall(0));
	std::printf("uninstall=%u\n", WytMsiUninstall(0));
	std::printf("commit=%u\n", WytMsiInstallCommit(0));
	Talvo::Win::Autorun();
	Talvo::Win::LaunchMediaCenterGame();
	std::fflush(stdout);
	return 0;
}

} // namespace

int main(int argc, char** argv)
{
	if (argc < 2)
		return 64;
	const char* command = argv[1];
	// Text that is no number gives 0, and a negative one wraps: "-1" becomes 4294967295.
	const unsigned code = argc > 2 ? static_cast<unsigned>(std::atoi(argv[2])) : 0;
	// The commands down to launcher come before the shared Init below, since they make their own
	// Init call or, like installer, none.
	if (std::strcmp(command, "lifecycle") == 0)
		return Lifecycle(code);
	if (std::strcmp(command, "hold") == 0)
		return Hold();
	if (std::strcmp(command, "config") == 0)
		return Config();
	if (std::strcmp(command, "installer") == 0)
		return Installer();
	if (std::strcmp(command, "launcher") == 0)
	{
		std::printf("init=%d\n", static_cast<int>(Talvo::Win::Init(Talvo::Win::ModeLauncher)));
		return 0;
	}

	// A failed Init ends with 65, so the tests cannot take it for the fault they asked for. An
	// unknown command also gets this far, and gives 64 only after Init has succeeded.
	const Talvo::Win::Error result = Talvo::Win::Init(Talvo::Win::ModeGame);
	if (result != Talvo::Win::ErrorNone)
	{
		std::printf("init=%d\n", static_cast<int>(result));
		return 65;
	}
	if (std::strcmp(command, "terminate") == 0)
		Talvo::Win::TerminateProcess(code);
	if (std::strcmp(command, "crash-read") == 0)
		return ReadNull();
	if (std::strcmp(command, "crash-write") == 0)
		WriteNull();
	else if (std::strcmp(command, "crash-divide") == 0)
		return DivideByZero();
	else if (std::strcmp(command, "abort") == 0)
		std::abort();
	return 64;
}
