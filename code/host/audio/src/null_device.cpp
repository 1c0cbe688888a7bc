// The no-sound output, which mixes only when its virtual clock is advanced, and the speaker counts of the modes.
#include <cmath>

#include "host/audio_device.h"

namespace Host
{

int GetSpeakerCount(SpeakerMode mode)
{
	switch (mode)
	{
	case SpeakerMode::Raw:
		return 0;
	case SpeakerMode::Mono:
		return 1;
	case SpeakerMode::Stereo:
		return 2;
	case SpeakerMode::Quad:
		return 4;
	case SpeakerMode::Surround:
		return 5;
	case SpeakerMode::FivePointOne:
		return 6;
	case SpeakerMode::SevenPointOne:
		return 8;
	}
	// Reached by a stored number that matches no enumerator.
	return 0;
}

AudioOpenResult CNullAudioDevice::Open(AudioDeviceFormat& format, IAudioRenderer& renderer)
{
	// Refusing comes before any member changes, so a device already open keeps its renderer and
	// format.
	if (format.channels < 1 || format.channels > m_settings.maxChannels)
		return AudioOpenResult::ChannelsRefused;
	format.sampleRate = m_settings.sampleRate;
	m_format = format;
	m_renderer = &renderer;
	m_block.assign(static_cast<size_t>(format.blockFrames) * format.channels, 0.0f);
	// The carry starts afresh with each open, while m_rendered keeps counting across opens.
	m_carry = 0.0;
	return AudioOpenResult::Ok;
}

void CNullAudioDevice::Close() { m_renderer = nullptr; }

void CNullAudioDevice::Advance(double seconds)
{
	// Written as a negated comparison so that NaN is turned away too.
	if (m_renderer == nullptr || !(seconds > 0.0))
		return;
	// At 48000 Hz, steps of 0.00003 s are 1.44 frames: the first two calls render 1 each and the
	// third, with 0.88 carried, renders 2.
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
		// The last pull may be short: 2500 frames in blocks of 1024 go out as 1024, 1024 and 452.
		const uint64_t block = frames < m_format.blockFrames ? frames : m_format.blockFrames;
		m_renderer->Render(m_block.data(), static_cast<int>(block));
		frames -= block;
		m_rendered += block;
	}
}

} // namespace Host
