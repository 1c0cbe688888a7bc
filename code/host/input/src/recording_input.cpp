/*
 * Forwards each read to the wrapped backend and copies the answer into m_current, which Advance
 * appends to the table and resets. Whatever is not read during a frame is recorded in its default
 * state.
 */
#include "host/input_devices.h"

namespace Host
{

bool CRecordingInput::ReadPort(int port, PadPort& out)
{
	const bool connected = m_inner.ReadPort(port, out);
	if (port >= 0 && port < kPortCount)
	{
		// A failed read is stored as a cleared port, whatever the backend left in `out`.
		m_current.ports[port] = connected ? out : PadPort{};
		m_current.ports[port].connected = connected;
	}
	return connected;
}

bool CRecordingInput::ReadKeyboard(KeyboardState& out)
{
	const bool read = m_inner.ReadKeyboard(out);
	m_current.keys = read ? out : KeyboardState{};
	return read;
}

bool CRecordingInput::ReadMouse(MouseState& out)
{
	const bool read = m_inner.ReadMouse(out);
	m_current.mouse = read ? out : MouseState{};
	return read;
}

void CRecordingInput::Advance()
{
	m_frames.push_back(m_current);
	m_current = InputFrame{};
	m_inner.Advance();
}

} // namespace Host
