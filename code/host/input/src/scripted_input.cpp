/*
 * Answers reads from the table frame at m_frame, or with cleared state once the table has run out.
 */
#include <utility>

#include "host/input_devices.h"

namespace Host
{

// Rewinds to the first frame but keeps the controller switch and the Unacquire count.
void CScriptedInput::Load(std::vector<InputFrame> frames)
{
	m_frames = std::move(frames);
	m_frame = 0;
}

bool CScriptedInput::ReadPort(int port, PadPort& out)
{
	out = PadPort{};
	const InputFrame* frame = Current();
	if (!m_enabled || frame == nullptr || port < 0 || port >= kPortCount || !frame->ports[port].connected)
		return false;
	out = frame->ports[port];
	return true;
}

// True even past the last frame: the keyboard is there with no key down.
bool CScriptedInput::ReadKeyboard(KeyboardState& out)
{
	const InputFrame* frame = Current();
	out = frame != nullptr ? frame->keys : KeyboardState{};
	return true;
}

bool CScriptedInput::ReadMouse(MouseState& out)
{
	const InputFrame* frame = Current();
	out = frame != nullptr ? frame->mouse : MouseState{};
	return true;
}

} // namespace Host
