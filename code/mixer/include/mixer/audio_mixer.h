// Mix::CAudioMixer: the audio system over an output device (see mixer/audio.h for what it does).
//
// The mixer is made over the device the program chose; SetOutput(NoSound) swaps in its own null device before
// Init. Channels, sounds and groups live in tables sized at Init; a released handle never matches again (each slot
// carries a generation).
#pragma once

#include <memory>

#include "host/audio_device.h"
#include "mixer/audio.h"

namespace Mix
{

class CAudioMixer final : public IAudioSystem
{
public:
	// `device` must outlive the mixer.
	explicit CAudioMixer(Host::IAudioDevice& device);
	~CAudioMixer() override;
	CAudioMixer(const CAudioMixer&) = delete;
	CAudioMixer& operator=(const CAudioMixer&) = delete;

	// The device mixed to: the one given, or the mixer's own null device after SetOutput(NoSound).
	Host::IAudioDevice& GetDevice();

	int GetNumDrivers() override;
	AudioResult SetOutput(AudioOutput output) override;
	AudioOutput GetOutput() override;
	SpeakerMode GetDriverSpeakerMode(int driver) override;
	AudioResult SetSpeakerMode(SpeakerMode mode) override;
	SpeakerMode GetSpeakerMode() override;
	void GetDspBufferSize(uint32_t& length, int& count) override;
	AudioResult SetDspBufferSize(uint32_t length, int count) override;
	AudioResult SetAdvancedSettings(const AdvancedSettings& settings) override;
	AudioResult Init(int maxChannels) override;
	AudioResult Close() override;
	AudioResult SetFileSystem(const AudioFileCallbacks& callbacks, uint32_t blockAlign) override;
	void GetStreamBufferSize(uint32_t& size, StreamBufferUnit& unit) override;
	AudioResult SetStreamBufferSize(uint32_t size, StreamBufferUnit unit) override;
	AudioResult Update() override;
	void LockDsp() override;
	void UnlockDsp() override;

	AudioResult CreateSound(std::span<const float> samples, int channels, int sampleRate, int loopCount,
	                        SoundHandle& sound) override;
	AudioResult CreateStream(const char* name, const StreamSettings& settings, SoundHandle& sound) override;
	AudioResult ReleaseSound(SoundHandle sound) override;
	AudioResult GetOpenState(SoundHandle sound, OpenState& state, AudioResult& lastResult) override;
	AudioResult GetLength(SoundHandle sound, uint32_t& milliseconds) override;

	AudioResult PlaySound(SoundHandle sound, GroupHandle group, bool paused, ChannelHandle& channel) override;
	AudioResult Stop(ChannelHandle channel) override;
	AudioResult SetPaused(ChannelHandle channel, bool paused) override;
	AudioResult IsPlaying(ChannelHandle channel, bool& playing) override;
	AudioResult SetVolume(ChannelHandle channel, float volume) override;
	AudioResult SetFrequency(ChannelHandle channel, float frequency) override;
	AudioResult GetFrequency(ChannelHandle channel, float& frequency) override;
	AudioResult SetSpeakerLevels(ChannelHandle channel, int speaker, std::span<const float> levels) override;
	AudioResult SetLoopCount(ChannelHandle channel, int loopCount) override;
	AudioResult SetPosition(ChannelHandle channel, uint32_t milliseconds) override;
	AudioResult GetPosition(ChannelHandle channel, uint32_t& milliseconds) override;
	AudioResult SetEndCallback(ChannelHandle channel, ChannelEndCallback callback, void* user) override;
	AudioResult SetChannelGroup(ChannelHandle channel, GroupHandle group) override;
	AudioResult AddChannelEffect(ChannelHandle channel, IAudioEffect* effect) override;
	AudioResult RemoveChannelEffect(ChannelHandle channel, IAudioEffect* effect) override;

	GroupHandle GetMasterGroup() override;
	AudioResult CreateGroup(GroupHandle parent, GroupHandle& group) override;
	AudioResult SetGroupParent(GroupHandle group, GroupHandle parent) override;
	AudioResult ReleaseGroup(GroupHandle group) override;
	AudioResult SetGroupVolume(GroupHandle group, float volume) override;
	AudioResult SetGroupPaused(GroupHandle group, bool paused) override;
	AudioResult AddGroupEffect(GroupHandle group, IAudioEffect* effect) override;
	AudioResult RemoveGroupEffect(GroupHandle group, IAudioEffect* effect) override;

	void SetMixTap(IAudioMixTap* tap) override;
	int GetOutputRate() override;
	int GetOutputChannels() override;

	// What SetAdvancedSettings last took.
	AdvancedSettings GetAdvancedSettings();

	struct State;

private:
	std::unique_ptr<State> m_state;
};

} // namespace Mix
