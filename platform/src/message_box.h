// Message boxes: SDL2 when a display exists, the standard error stream
// otherwise, and a recording box for tests.
#pragma once

#include <string>
#include <vector>

namespace Wyt
{

enum class BoxButtons
{
	Ok,
	YesNo,
};

enum class BoxAnswer
{
	Ok,
	Yes,
	No,
};

class IMessageBox
{
public:
	virtual ~IMessageBox() = default;
	// Shows the text and returns when the user has answered.
	virtual BoxAnswer Show(const std::string& caption, const std::string& text, BoxButtons buttons) = 0;
};

// Writes "caption: text" to stderr. Nobody can answer there, so a Yes/No
// question is answered No (the cautious answer: an assertion does not break).
class CStderrMessageBox final : public IMessageBox
{
public:
	BoxAnswer Show(const std::string& caption, const std::string& text, BoxButtons buttons) override;
};

// Shows the box through SDL2; false when SDL could not show it.
bool ShowSdlMessageBox(const std::string& caption, const std::string& text, BoxButtons buttons, BoxAnswer& answer);

// True when a display is reachable: DISPLAY or WAYLAND_DISPLAY is set and
// SDL_VIDEODRIVER does not ask for an off-screen or dummy driver.
bool DisplayAvailable();

// SDL2 when a display is available and SDL can show the box, else stderr.
class CSystemMessageBox final : public IMessageBox
{
public:
	BoxAnswer Show(const std::string& caption, const std::string& text, BoxButtons buttons) override;

private:
	CStderrMessageBox m_fallback;
};

// Remembers every box and gives a preset answer.
class CRecordingMessageBox final : public IMessageBox
{
public:
	struct Shown
	{
		std::string caption;
		std::string text;
		BoxButtons buttons;
	};

	BoxAnswer Show(const std::string& caption, const std::string& text, BoxButtons buttons) override
	{
		shown.push_back({caption, text, buttons});
		return buttons == BoxButtons::Ok ? BoxAnswer::Ok : answer;
	}

	std::vector<Shown> shown;
	BoxAnswer answer = BoxAnswer::No;
};

} // namespace Wyt
