// Zub: the game program.
#include <cstdio>

#include "core/timer.h"
#include "wyt/wyt.h"

int main()
{
	const Talvo::Win::Error result = Talvo::Win::Init(Talvo::Win::ModeGame);
	if (result != Talvo::Win::ErrorNone)
	{
		Talvo::Win::ShowErrorMessage(result);
		Talvo::Win::TerminateProcess(0);
	}
	const double songSkew = Talvo::Win::GetConfigNumber("Sound.SongSkew", -0.1);
	const double songSyncInterval = Talvo::Win::GetConfigNumber("Sound.SongSyncInterval", 1);
	Sys::InitFrameTimer();
	std::fprintf(stderr,
	             "Zub: platform ready (song skew %g s, song sync interval %g). The rest of the program entry "
	             "(window, scripts, packages, main loop) is not available in this build yet; nothing to run.\n",
	             songSkew, songSyncInterval);
	Talvo::Win::ExitProcess(2);
}
