// SDL2's audio output. SDL pulls float frames from its own thread; the mixer's lock keeps that apart from the
// calls of the game.
#include <SDL.h>

#include "host/audio_device.h"

namespace Host
{

namespace
{

class CSdlAudioDevice final : public IAudioDevice
{
public:
	~CSdlAudioDevice() override
	{
		Close();
		if (m_started)
			SDL_QuitSubSystem(SDL_INIT_AUDIO);
	}

	AudioOutput GetOutputType() const override { return AudioOutput::Sdl; }

	int GetDriverCount() override
	{
		if (!Start())
			return 0;
		// -1: SDL cannot list the devices, but the default one may still open.
		const int count = SDL_GetNumAudioDevices(0);
		return count < 0 ? 1 : count;
	}

	SpeakerMode GetDriverSpeakerMode() override
	{
		SDL_AudioSpec format{};
		if (!Start() || SDL_GetAudioDeviceSpec(0, 0, &format) != 0)
			return SpeakerMode::Stereo;
		switch (format.channels)
		{
		case 1:
			return SpeakerMode::Mono;
		case 4:
			return SpeakerMode::Quad;
		case 6:
			return SpeakerMode::FivePointOne;
		case 8:
			return SpeakerMode::SevenPointOne;
		default:
			return SpeakerMode::Stereo;
		}
	}

	AudioOpenResult Open(AudioDeviceFormat& format, IAudioRenderer& renderer) override
	{
		if (!Start() || m_device != 0)
			return AudioOpenResult::NotReady;
		SDL_AudioSpec want{};
		want.freq = format.sampleRate;
		want.format = AUDIO_F32SYS;
		want.channels = static_cast<Uint8>(format.channels);
		want.samples = static_cast<Uint16>(format.blockFrames > 8192 ? 8192 : format.blockFrames);
		want.callback = &Pull;
		want.userdata = this;
		SDL_AudioSpec have{};
		m_renderer = &renderer;
		// The channel count must be the one asked for: a device that cannot take it refuses the speaker mode.
		m_device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
		if (m_device == 0)
		{
			m_renderer = nullptr;
			return format.channels > 2 ? AudioOpenResult::ChannelsRefused : AudioOpenResult::NotReady;
		}
		format.sampleRate = have.freq;
		m_channels = have.channels;
		SDL_PauseAudioDevice(m_device, 0);
		return AudioOpenResult::Ok;
	}

	void Close() override
	{
		if (m_device != 0)
		{
			SDL_CloseAudioDevice(m_device);
			m_device = 0;
		}
		m_renderer = nullptr;
	}

private:
	bool Start()
	{
		if (!m_started)
			m_started = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
		return m_started;
	}

	static void SDLCALL Pull(void* user, Uint8* stream, int length)
	{
		auto* self = static_cast<CSdlAudioDevice*>(user);
		const int frames = length / static_cast<int>(sizeof(float) * self->m_channels);
		self->m_renderer->Render(reinterpret_cast<float*>(stream), frames);
	}

	bool m_started = false;
	SDL_AudioDeviceID m_device = 0;
	IAudioRenderer* m_renderer = nullptr;
	int m_channels = 2;
};

} // namespace

std::unique_ptr<IAudioDevice> CreateSdlAudioDevice() { return std::make_unique<CSdlAudioDevice>(); }

} // namespace Host
