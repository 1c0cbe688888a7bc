// Output devices of the mixer: where the mixed frames go, and the speaker layouts they play.
//
// A device pulls frames from its renderer: SDL2's device from its own audio thread, the null device when its
// virtual clock is advanced (Advance, on the caller's thread), so that positions, fades and end callbacks move by
// exactly the time given. CreateSdlAudioDevice answers a device with no drivers when SDL has no audio device; the
// mixer then runs on its own null output.
//
// The mixer (code/mixer) drives these devices; the interface is shaped by what it needs, and its speaker modes and
// output kinds are the ones named here.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace Host
{

// The output a mixer plays through, numbered as callers store them.
enum class AudioOutput : int32_t
{
	AutoDetect = 0, // the device the mixer was made with
	NoSound = 2,    // mixing on a virtual clock, heard by nobody
	Sdl = 32,       // SDL2's audio device
};

// Speaker layouts, numbered as callers store them.
enum class SpeakerMode : int32_t
{
	Raw = 0,
	Mono = 1,
	Stereo = 2,
	Quad = 3,
	Surround = 4,
	FivePointOne = 5,
	SevenPointOne = 6,
};

// The number of output channels of a mode (0 for Raw, which has no layout).
int GetSpeakerCount(SpeakerMode mode);

// Speaker order of the output frames: front left, front right, centre, low-frequency, back left, back right, side
// left, side right (as many as the mode has).
inline constexpr int kMaxSpeakers = 8;

// Renders interleaved float frames of the format the device was opened with.
class IAudioRenderer
{
public:
	virtual ~IAudioRenderer() = default;
	virtual void Render(float* frames, int frameCount) = 0;
};

struct AudioDeviceFormat
{
	int sampleRate = 48000;
	int channels = 2;
	uint32_t blockFrames = 1024; // frames per pull
	int blockCount = 4;
};

enum class AudioOpenResult : uint8_t
{
	Ok,
	NotReady,        // no device to open, or this one is open already
	ChannelsRefused, // the device does not take the channel count
};

class IAudioDevice
{
public:
	virtual ~IAudioDevice() = default;
	virtual AudioOutput GetOutputType() const = 0;
	virtual int GetDriverCount() = 0;
	// The speaker layout the machine's settings choose for driver 0.
	virtual SpeakerMode GetDriverSpeakerMode() = 0;
	// Opens the output and starts pulling from `renderer`; `format` may come back changed (the rate the device runs
	// at).
	virtual AudioOpenResult Open(AudioDeviceFormat& format, IAudioRenderer& renderer) = 0;
	// Stops pulling; after it returns the renderer is never called again.
	virtual void Close() = 0;
};

// The no-sound output on a virtual clock. The settings make it stand in for any machine in tests: its driver
// count, the speaker mode its settings report, and the largest channel count it takes.
class CNullAudioDevice final : public IAudioDevice
{
public:
	struct Settings
	{
		int driverCount = 0;
		SpeakerMode driverMode = SpeakerMode::Stereo;
		int maxChannels = kMaxSpeakers;
		int sampleRate = 48000;
	};

	CNullAudioDevice() = default;
	explicit CNullAudioDevice(const Settings& settings) : m_settings(settings) {}

	AudioOutput GetOutputType() const override { return AudioOutput::NoSound; }
	int GetDriverCount() override { return m_settings.driverCount; }
	SpeakerMode GetDriverSpeakerMode() override { return m_settings.driverMode; }
	AudioOpenResult Open(AudioDeviceFormat& format, IAudioRenderer& renderer) override;
	void Close() override;

	// Renders the frames of `seconds` of output (the remainder carried to the next call, so many short steps add
	// up to exactly the same frames as one long one). Nothing happens while closed.
	void Advance(double seconds);
	void AdvanceFrames(uint64_t frames);
	uint64_t GetRenderedFrames() const { return m_rendered; }
	bool IsOpen() const { return m_renderer != nullptr; }
	const AudioDeviceFormat& GetFormat() const { return m_format; }

private:
	Settings m_settings;
	AudioDeviceFormat m_format;
	IAudioRenderer* m_renderer = nullptr;
	std::vector<float> m_block;
	double m_carry = 0.0;
	uint64_t m_rendered = 0;
};

// SDL2's audio output (its audio subsystem is started here when it is not yet). Stereo, or 5.1 / 7.1 when the
// device takes that many channels.
std::unique_ptr<IAudioDevice> CreateSdlAudioDevice();

} // namespace Host
