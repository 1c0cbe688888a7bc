// wyt_probe COMMAND: calls libwyt.so's exports the way the game does, for
// the platform tests, which run it as a child process.
//   lifecycle CODE  Init, report paths and texts on stdout, write the log,
//                   then ExitProcess(CODE)
//   terminate CODE  Init, then TerminateProcess(CODE)
//   crash-read, crash-write, crash-divide, abort
//                   Init, then fail in that way
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "wyt/wyt.h"

namespace
{

// The faults are made on purpose; the sanitizers must not catch them first.
__attribute__((noinline, no_sanitize("address", "undefined"))) int ReadNull()
{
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
	volatile int numerator = 7;
	volatile int zero = 0;
	return numerator / zero;
}

void Print(const char* key, const char* value) { std::printf("%s=%s\n", key, value); }

int Lifecycle(unsigned code)
{
	char text[Talvo::Win::kTextBufferLength];
	wchar_t wide[Talvo::Win::kTextBufferLength];
	std::printf("init=%d\n", static_cast<int>(Talvo::Win::Init(Talvo::Win::ModeGame)));
	std::printf("again=%d\n", static_cast<int>(Talvo::Win::Init(Talvo::Win::ModeGame)));
	Print("visible", Talvo::Win::GetPathUserVisible(text));
	Print("nonvisible", Talvo::Win::GetPathUserNonVisible(text));
	Print("temp", Talvo::Win::GetPathTemp(text));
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
	std::printf("title=%ls\n", wide);
	std::printf("titlelength=%zu\n", std::wcslen(wide));
	Talvo::Log("a");
	Talvo::Log(L"b\n");
	Talvo::LogTime();
	std::fflush(stdout);
	Talvo::Win::ExitProcess(code);
}

} // namespace

int main(int argc, char** argv)
{
	if (argc < 2)
		return 64;
	const char* command = argv[1];
	const unsigned code = argc > 2 ? static_cast<unsigned>(std::atoi(argv[2])) : 0;
	if (std::strcmp(command, "lifecycle") == 0)
		return Lifecycle(code);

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
