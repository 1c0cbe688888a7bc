// The no-sound output: mixes only when its virtual clock is advanced.
#include <cmath>

#include "host/audio_device.h"

namespace Host
{

AudioResult CNullAudioDevice::Open(AudioDeviceFormat& format, IAudioRenderer& renderer)
{
	if (format.channels < 1 || format.channels > m_settings.maxChannels)
		return AudioResult::OutputCreateBuffer;
	format.sampleRate = m_settings.sampleRate;
	m_format = format;
	m_renderer = &renderer;
	m_block.assign(static_cast<size_t>(format.blockFrames) * format.channels, 0.0f);
	m_carry = 0.0;
	return AudioResult::Ok;
}

void CNullAudioDevice::Close() { m_renderer = nullptr; }

void CNullAudioDevice::Advance(double seconds)
{
	if (m_renderer == nullptr || !(seconds > 0.0))
		return;
	const double exact = seconds * m_format.sampleRate + m_carry;
	const double whole = std::floor(exact);
	m_carry = exact - whole;
	AdvanceFrames(static_cast<uint64_t>(whole));
}

void CNullAudioDevice::AdvanceFrames(uint64_t frames)
{
	if (m_renderer == nullptr)
		return;
	while (frames > 0)
	{
		const uint64_t block = frames < m_format.blockFrames ? frames : m_format.blockFrames;
		m_renderer->Render(m_block.data(), static_cast<int>(block));
		frames -= block;
		m_rendered += block;
	}
}

} // namespace Host
