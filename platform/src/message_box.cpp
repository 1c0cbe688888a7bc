/*
 * Picks where a message box appears: CSystemMessageBox checks DisplayAvailable, then tries SDL,
 * and falls back to standard error when either one fails.
 */
#include "message_box.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace Wyt
{

BoxAnswer CStderrMessageBox::Show(const std::string& caption, const std::string& text, BoxButtons buttons)
{
	std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
	if (buttons == BoxButtons::Ok)
		return BoxAnswer::Ok;
	std::fputs("(no display to answer on: No)\n", stderr);
	return BoxAnswer::No;
}

bool DisplayAvailable()
{
	const char* driver = std::getenv("SDL_VIDEODRIVER");
	// These drivers show nothing on a screen, so they rule out a box even when DISPLAY is set.
	if (driver && (std::string_view(driver) == "offscreen" || std::string_view(driver) == "dummy"))
		return false;
	for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY"})
	{
		const char* value = std::getenv(variable);
		// A variable that is set but empty counts as no display.
		if (value && value[0])
			return true;
	}
	return false;
}

BoxAnswer CSystemMessageBox::Show(const std::string& caption, const std::string& text, BoxButtons buttons)
{
	BoxAnswer answer = BoxAnswer::No;
	if (DisplayAvailable() && ShowSdlMessageBox(caption, text, buttons, answer))
		return answer;
	return m_fallback.Show(caption, text, buttons);
}

} // namespace Wyt
