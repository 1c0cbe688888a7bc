// Mix::CRecordingAudioSystem: a decorator that passes every call to another audio system and keeps a line per
// call (its name, arguments and result), and a hash of every mixed frame that system hands its output, so a test
// or a replay can compare whole runs. The hash is FNV-1a over the samples as 16-bit integers (clamped), so it
// does not depend on how a compiler rounds the last bit of a float.
//
// The log and the hash are kept under their own lock: the mixed frames arrive on the device's thread.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "mixer/audio.h"

namespace Mix
{

class CRecordingAudioSystem final : public IAudioSystem, private IAudioMixTap
{
public:
	// Installs itself as `inner`'s mix tap; a tap set through SetMixTap is called after it.
	explicit CRecordingAudioSystem(IAudioSystem& inner);
	~CRecordingAudioSystem() override;

	std::vector<std::string> GetCalls() const;
	void ClearCalls();
	uint64_t GetOutputHash() const;
	uint64_t GetMixedFrames() const;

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

private:
	void OnMixed(std::span<const float> frames, int channels) override;
	void Record(const char* format, ...) __attribute__((format(printf, 2, 3)));

	IAudioSystem& m_inner;
	mutable std::mutex m_lock;
	std::vector<std::string> m_calls;
	uint64_t m_hash;
	uint64_t m_frames = 0;
	IAudioMixTap* m_next = nullptr;
};

} // namespace Mix
