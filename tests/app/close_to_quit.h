// The platform library's default window procedure as the entry tests need it: a close becomes a quit event of the
// window of the video system the test names while its entry runs.
#pragma once

#include <cstdint>

#include "host/video_recording.h"
#include "wyt/wyt.h"

namespace AppTest
{

// The test's video system while its entry runs (null otherwise).
inline Host::RecordingVideoSystem* gQuitVideo = nullptr;

inline intptr_t CloseToQuit(void*, unsigned message, uintptr_t, intptr_t)
{
	if (message == Talvo::Win::WindowMessageClose && gQuitVideo != nullptr && gQuitVideo->window != nullptr)
	{
		Host::WindowEvent quit;
		quit.type = Host::WindowEventType::Quit;
		gQuitVideo->window->PostEvent(quit);
	}
	return 0;
}

} // namespace AppTest
