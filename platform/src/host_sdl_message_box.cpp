// Message boxes through SDL2. SDL shows a message box without SDL_Init and
// without a window of ours.
#include <SDL.h>

#include "message_box.h"

namespace Wyt
{

// answer is written only after SDL has shown the box, so the caller's value is untouched when this
// returns false.
bool ShowSdlMessageBox(const std::string& caption, const std::string& text, BoxButtons buttons, BoxAnswer& answer)
{
	static constexpr int kYes = 1;
	static constexpr int kNo = 2;
	const SDL_MessageBoxButtonData okButtons[] = {
	    {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, kYes, "OK"},
	};
	// Enter picks Yes and Escape picks No, while the single OK button above takes both keys.
	const SDL_MessageBoxButtonData yesNoButtons[] = {
	    {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, kYes, "Yes"},
	    {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, kNo, "No"},
	};
	SDL_MessageBoxData data{};
	data.flags = SDL_MESSAGEBOX_INFORMATION;
	data.window = nullptr;
	data.title = caption.c_str();
	data.message = text.c_str();
	if (buttons == BoxButtons::Ok)
	{
		data.numbuttons = 1;
		data.buttons = okButtons;
	}
	else
	{
		data.numbuttons = 2;
		data.buttons = yesNoButtons;
	}
	// Starts as neither button id: if SDL reports no button, the test against kYes fails and a
	// Yes/No box answers No.
	int pressed = -1;
	if (SDL_ShowMessageBox(&data, &pressed) != 0)
		return false;
	if (buttons == BoxButtons::Ok)
		answer = BoxAnswer::Ok;
	else
		answer = pressed == kYes ? BoxAnswer::Yes : BoxAnswer::No;
	return true;
}

} // namespace Wyt
