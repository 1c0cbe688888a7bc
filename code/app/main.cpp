// Zub: the game program.
#include <cstdio>

#include "core/timer.h"

int main()
{
	Sys::InitFrameTimer();
	std::fputs("Zub: the engine core is built, but the game's program entry (window, scripts, packages) "
	           "is not available in this build yet; nothing to run.\n",
	           stderr);
	return 2;
}
