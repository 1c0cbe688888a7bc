// A library the start-up and song benchmarks preload into the program they run (LD_PRELOAD): it notes the clocks
// when `main` is entered and at every presented frame (each SDL_GL_SwapWindow), and writes them at the exit to the
// file named by ZUB_FRAME_CLOCK, so the benchmark can tell the start-up before `main`, the start-up to the first
// frame and each frame's own cost apart without the program knowing it is timed.
//
// Each line of the file is "<what> <thread CPU ns> <process CPU ns> <monotonic ns>": first "main", then one "frame"
// per presentation, taken on the presenting (main) thread just before the frame is handed to SDL. Nothing is
// allocated after `main` starts; frames past kMaxFrames are not noted.
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace
{

struct Stamp
{
	int64_t thread;
	int64_t process;
	int64_t wall;
};

constexpr int kMaxFrames = 1 << 16;
Stamp gMain{};
bool gMainSeen = false;
Stamp gFrames[kMaxFrames];
int gFrameCount = 0;

int64_t Now(clockid_t clock)
{
	timespec now{};
	clock_gettime(clock, &now);
	return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

Stamp Take() { return {Now(CLOCK_THREAD_CPUTIME_ID), Now(CLOCK_PROCESS_CPUTIME_ID), Now(CLOCK_MONOTONIC)}; }

using MainFunction = int (*)(int, char**, char**);
MainFunction gRealMain = nullptr;

int TimedMain(int argc, char** argv, char** environment)
{
	gMain = Take();
	gMainSeen = true;
	return gRealMain(argc, argv, environment);
}

__attribute__((destructor)) void WriteStamps()
{
	const char* path = std::getenv("ZUB_FRAME_CLOCK");
	if (path == nullptr || !gMainSeen)
		return;
	std::FILE* out = std::fopen(path, "w");
	if (out == nullptr)
		return;
	const auto put = [out](const char* what, const Stamp& stamp)
	{
		std::fprintf(out, "%s %lld %lld %lld\n", what, static_cast<long long>(stamp.thread),
		             static_cast<long long>(stamp.process), static_cast<long long>(stamp.wall));
	};
	put("main", gMain);
	for (int i = 0; i < gFrameCount; ++i)
		put("frame", gFrames[i]);
	std::fclose(out);
}

} // namespace

extern "C"
{

	using StartMain = int (*)(MainFunction, int, char**, void (*)(), void (*)(), void (*)(), void*);

	int __libc_start_main(MainFunction main, int argc, char** argv, void (*init)(), void (*fini)(), void (*rtldFini)(),
	                      void* stackEnd)
	{
		gRealMain = main;
		auto real = reinterpret_cast<StartMain>(dlsym(RTLD_NEXT, "__libc_start_main"));
		return real(&TimedMain, argc, argv, init, fini, rtldFini, stackEnd);
	}

	struct SDL_Window;
	void SDL_GL_SwapWindow(SDL_Window* window)
	{
		using Swap = void (*)(SDL_Window*);
		static Swap real = reinterpret_cast<Swap>(dlsym(RTLD_NEXT, "SDL_GL_SwapWindow"));
		if (gFrameCount < kMaxFrames)
			gFrames[gFrameCount++] = Take();
		real(window);
	}
}
