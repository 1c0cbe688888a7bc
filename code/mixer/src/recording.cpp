// The recording decorator: one line per call, and the hash of the mixed output.
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "mixer/audio_recording.h"

namespace Mix
{

namespace
{

constexpr uint64_t kFnvOffset = 0xCBF29CE484222325ull;
constexpr uint64_t kFnvPrime = 0x100000001B3ull;

int ResultNumber(AudioResult result) { return static_cast<int>(result); }

} // namespace

CRecordingAudioSystem::CRecordingAudioSystem(IAudioSystem& inner) : m_inner(inner), m_hash(kFnvOffset)
{
	m_inner.SetMixTap(this);
}

CRecordingAudioSystem::~CRecordingAudioSystem() { m_inner.SetMixTap(nullptr); }

void CRecordingAudioSystem::Record(const char* format, ...)
{
	char line[256];
	va_list arguments;
	va_start(arguments, format);
	std::vsnprintf(line, sizeof(line), format, arguments);
	va_end(arguments);
	std::lock_guard<std::mutex> hold(m_lock);
	m_calls.emplace_back(line);
}

std::vector<std::string> CRecordingAudioSystem::GetCalls() const
{
	std::lock_guard<std::mutex> hold(m_lock);
	return m_calls;
}

void CRecordingAudioSystem::ClearCalls()
{
	std::lock_guard<std::mutex> hold(m_lock);
	m_calls.clear();
}

uint64_t CRecordingAudioSystem::GetOutputHash() const
{
	std::lock_guard<std::mutex> hold(m_lock);
	return m_hash;
}

uint64_t CRecordingAudioSystem::GetMixedFrames() const
{
	std::lock_guard<std::mutex> hold(m_lock);
	return m_frames;
}

void CRecordingAudioSystem::OnMixed(std::span<const float> frames, int channels)
{
	{
		std::lock_guard<std::mutex> hold(m_lock);
		for (float sample : frames)
		{
			const auto value = static_cast<int16_t>(std::lround(std::clamp(sample, -1.0f, 1.0f) * 32767.0f));
			const auto bits = static_cast<uint16_t>(value);
			m_hash = (m_hash ^ (bits & 0xFF)) * kFnvPrime;
			m_hash = (m_hash ^ (bits >> 8)) * kFnvPrime;
		}
		if (channels > 0)
			m_frames += frames.size() / static_cast<size_t>(channels);
	}
	if (m_next != nullptr)
		m_next->OnMixed(frames, channels);
}

int CRecordingAudioSystem::GetNumDrivers()
{
	const int count = m_inner.GetNumDrivers();
	Record("GetNumDrivers() -> %d", count);
	return count;
}

AudioResult CRecordingAudioSystem::SetOutput(AudioOutput output)
{
	const AudioResult result = m_inner.SetOutput(output);
	Record("SetOutput(%d) -> %d", static_cast<int>(output), ResultNumber(result));
	return result;
}

AudioOutput CRecordingAudioSystem::GetOutput()
{
	const AudioOutput output = m_inner.GetOutput();
	Record("GetOutput() -> %d", static_cast<int>(output));
	return output;
}

SpeakerMode CRecordingAudioSystem::GetDriverSpeakerMode(int driver)
{
	const SpeakerMode mode = m_inner.GetDriverSpeakerMode(driver);
	Record("GetDriverSpeakerMode(%d) -> %d", driver, static_cast<int>(mode));
	return mode;
}

AudioResult CRecordingAudioSystem::SetSpeakerMode(SpeakerMode mode)
{
	const AudioResult result = m_inner.SetSpeakerMode(mode);
	Record("SetSpeakerMode(%d) -> %d", static_cast<int>(mode), ResultNumber(result));
	return result;
}

SpeakerMode CRecordingAudioSystem::GetSpeakerMode()
{
	const SpeakerMode mode = m_inner.GetSpeakerMode();
	Record("GetSpeakerMode() -> %d", static_cast<int>(mode));
	return mode;
}

void CRecordingAudioSystem::GetDspBufferSize(uint32_t& length, int& count)
{
	m_inner.GetDspBufferSize(length, count);
	Record("GetDspBufferSize() -> %u, %d", length, count);
}

AudioResult CRecordingAudioSystem::SetDspBufferSize(uint32_t length, int count)
{
	const AudioResult result = m_inner.SetDspBufferSize(length, count);
	Record("SetDspBufferSize(%u, %d) -> %d", length, count, ResultNumber(result));
	return result;
}

AudioResult CRecordingAudioSystem::SetAdvancedSettings(const AdvancedSettings& settings)
{
	const AudioResult result = m_inner.SetAdvancedSettings(settings);
	Record("SetAdvancedSettings(maxMpegCodecs %d) -> %d", settings.maxMpegCodecs, ResultNumber(result));
	return result;
}

AudioResult CRecordingAudioSystem::Init(int maxChannels)
{
	const AudioResult result = m_inner.Init(maxChannels);
	Record("Init(%d) -> %d", maxChannels, ResultNumber(result));
	return result;
}

AudioResult CRecordingAudioSystem::Close()
{
	const AudioResult result = m_inner.Close();
	Record("Close() -> %d", ResultNumber(result));
	return result;
}

AudioResult CRecordingAudioSystem::SetFileSystem(const AudioFileCallbacks& callbacks, uint32_t blockAlign)
{
	const AudioResult result = m_inner.SetFileSystem(callbacks, blockAlign);
	Record("SetFileSystem(%u) -> %d", blockAlign, ResultNumber(result));
	return result;
}

void CRecordingAudioSystem::GetStreamBufferSize(uint32_t& size, StreamBufferUnit& unit)
{
	m_inner.GetStreamBufferSize(size, unit);
	Record("GetStreamBufferSize() -> %u, %d", size, static_cast<int>(unit));
}

AudioResult CRecordingAudioSystem::SetStreamBufferSize(uint32_t size, StreamBufferUnit unit)
{
	const AudioResult result = m_inner.SetStreamBufferSize(size, unit);
	Record("SetStreamBufferSize(%u, %d) -> %d", size, static_cast<int>(unit), ResultNumber(result));
	return result;
}

AudioResult CRecordingAudioSystem::Update()
{
	const AudioResult result = m_inner.Update();
	Record("Update() -> %d", ResultNumber(result));
	return result;
}

void CRecordingAudioSystem::LockDsp()
{
	m_inner.LockDsp();
	Record("LockDsp()");
}

void CRecordingAudioSystem::UnlockDsp()
{
	Record("UnlockDsp()");
	m_inner.UnlockDsp();
}

AudioResult CRecordingAudioSystem::CreateSound(std::span<const float> samples, int channels, int sampleRate,
                                               int loopCount, SoundHandle& sound)
{
	const AudioResult result = m_inner.CreateSound(samples, channels, sampleRate, loopCount, sound);
	Record("CreateSound(%zu samples, %d, %d, %d) -> %d, %08X", samples.size(), channels, sampleRate, loopCount,
	       ResultNumber(result), sound);
	return result;
}

AudioResult CRecordingAudioSystem::CreateStream(const char* name, const StreamSettings& settings, SoundHandle& sound)
{
	const AudioResult result = m_inner.CreateStream(name, settings, sound);
	Record("CreateStream(%s, format %d, loops %d) -> %d, %08X", name != nullptr ? name : "(null)",
	       static_cast<int>(settings.format), settings.loopCount, ResultNumber(result), sound);
	return result;
}

AudioResult CRecordingAudioSystem::ReleaseSound(SoundHandle sound)
{
	const AudioResult result = m_inner.ReleaseSound(sound);
	Record("ReleaseSound(%08X) -> %d", sound, ResultNumber(result));
	return result;
}

AudioResult CRecordingAudioSystem::GetOpenState(SoundHandle sound, OpenState& state, AudioResult& lastResult)
{
	const AudioResult result = m_inner.GetOpenState(sound, state, lastResult);
	Record("GetOpenState(%08X) -> %d, %d, %d", sound, ResultNumber(result), static_cast<int>(state),
	       ResultNumber(lastResult));
	return result;
}

AudioResult CRecordingAudioSystem::GetLength(SoundHandle sound, uint32_t& milliseconds)
{
	const AudioResult result = m_inner.GetLength(sound, milliseconds);
	Record("GetLength(%08X) -> %d, %u", sound, ResultNumber(result), milliseconds);
	return result;
}

AudioResult CRecordingAudioSystem::PlaySound(SoundHandle sound, GroupHandle group, bool paused, ChannelHandle& channel)
{
	const AudioResult result = m_inner.PlaySound(sound, group, paused, channel);
	Record("PlaySound(%08X, %08X, %d) -> %d, %08X", sound, group, paused ? 1 : 0, ResultNumber(result), channel);
	return result;
}

AudioResult CRecordingAudioSystem::Stop(ChannelHandle channel)
{
	const AudioResult result = m_inner.Stop(channel);
	Record("Stop(%08X) -> %d", channel, ResultNumber(result));
	return result;
}

AudioResult CRecordingAudioSystem::SetPaused(ChannelHandle channel, bool paused)
{
	const AudioResult result = m_inner.SetPaused(channel, paused);
	Record("SetPaused(%08X, %d) -> %d", channel, paused ? 1 : 0, ResultNumber(result));
	return result;
}

AudioResult CRecordingAudioSystem::IsPlaying(ChannelHandle channel, bool& playing)
{
	const AudioResult result = m_inner.IsPlaying(channel, playing);
	Record("IsPlaying(%08X) -> %d, %d", channel, ResultNumber(result), playing ? 1 : 0);
	return result;
}

AudioResult CRecordingAudioSystem::SetVolume(ChannelHandle channel, float volume)
{
	const AudioResult result = m_inner.SetVolume(channel, volume);
	Record("SetVolume(%08X, %g) -> %d", channel, static_cast<double>(volume), ResultNumber(result));
	return result;
}

AudioResult CRecordingAudioSystem::SetFrequency(ChannelHandle channel, float frequency)
{
	const AudioResult result = m_inner.SetFrequency(channel, frequency);
	Record("SetFrequency(%08X, %g) -> %d", channel, static_cast<double>(frequency), ResultNumber(result));
	return result;
}

AudioResult CRecordingAudioSystem::GetFrequency(ChannelHandle channel, float& frequency)
{
	const AudioResult result = m_inner.GetFrequency(channel, frequency);
	Record("GetFrequency(%08X) -> %d, %g", channel, ResultNumber(result), static_cast<double>(frequency));
	return result;
}

AudioResult CRecordingAudioSystem::SetSpeakerLevels(ChannelHandle channel, int speaker, std::span<const float> levels)
{
	const AudioResult result = m_inner.SetSpeakerLevels(channel, speaker, levels);
	std::string text;
	for (float level : levels)
	{
		char one[32];
		std::snprintf(one, sizeof(one), text.empty() ? "%g" : " %g", static_cast<double>(level));
		text += one;
	}
	Record("SetSpeakerLevels(%08X, %d, [%s]) -> %d", channel, speaker, text.c_str(), ResultNumber(result));
	return result;
}

AudioResult CRecordingAudioSystem::SetLoopCount(ChannelHandle channel, int loopCount)
{
	const AudioResult result = m_inner.SetLoopCount(channel, loopCount);
	Record("SetLoopCount(%08X, %d) -> %d", channel, loopCount, ResultNumber(result));
	return result;
}

AudioResult CRecordingAudioSystem::SetPosition(ChannelHandle channel, uint32_t milliseconds)
{
	const AudioResult result = m_inner.SetPosition(channel, milliseconds);
	Record("SetPosition(%08X, %u) -> %d", channel, milliseconds, ResultNumber(result));
	return result;
}

AudioResult CRecordingAudioSystem::GetPosition(ChannelHandle channel, uint32_t& milliseconds)
{
	const AudioResult result = m_inner.GetPosition(channel, milliseconds);
	Record("GetPosition(%08X) -> %d, %u", channel, ResultNumber(result), milliseconds);
	return result;
}

AudioResult CRecordingAudioSystem::SetEndCallback(ChannelHandle channel, ChannelEndCallback callback, void* user)
{
	const AudioResult result = m_inner.SetEndCallback(channel, callback, user);
	Record("SetEndCallback(%08X, %s) -> %d", channel, callback != nullptr ? "set" : "none", ResultNumber(result));
	return result;
}

GroupHandle CRecordingAudioSystem::GetMasterGroup()
{
	const GroupHandle group = m_inner.GetMasterGroup();
	Record("GetMasterGroup() -> %08X", group);
	return group;
}

AudioResult CRecordingAudioSystem::CreateGroup(GroupHandle parent, GroupHandle& group)
{
	const AudioResult result = m_inner.CreateGroup(parent, group);
	Record("CreateGroup(%08X) -> %d, %08X", parent, ResultNumber(result), group);
	return result;
}

AudioResult CRecordingAudioSystem::SetGroupParent(GroupHandle group, GroupHandle parent)
{
	const AudioResult result = m_inner.SetGroupParent(group, parent);
	Record("SetGroupParent(%08X, %08X) -> %d", group, parent, ResultNumber(result));
	return result;
}

AudioResult CRecordingAudioSystem::ReleaseGroup(GroupHandle group)
{
	const AudioResult result = m_inner.ReleaseGroup(group);
	Record("ReleaseGroup(%08X) -> %d", group, ResultNumber(result));
	return result;
}

AudioResult CRecordingAudioSystem::SetChannelGroup(ChannelHandle channel, GroupHandle group)
{
	const AudioResult result = m_inner.SetChannelGroup(channel, group);
	Record("SetChannelGroup(%08X, %08X) -> %d", channel, group, ResultNumber(result));
	return result;
}

AudioResult CRecordingAudioSystem::AddChannelEffect(ChannelHandle channel, IAudioEffect* effect)
{
	const AudioResult result = m_inner.AddChannelEffect(channel, effect);
	Record("AddChannelEffect(%08X) -> %d", channel, ResultNumber(result));
	return result;
}

AudioResult CRecordingAudioSystem::RemoveChannelEffect(ChannelHandle channel, IAudioEffect* effect)
{
	const AudioResult result = m_inner.RemoveChannelEffect(channel, effect);
	Record("RemoveChannelEffect(%08X) -> %d", channel, ResultNumber(result));
	return result;
}

AudioResult CRecordingAudioSystem::SetGroupVolume(GroupHandle group, float volume)
{
	const AudioResult result = m_inner.SetGroupVolume(group, volume);
	Record("SetGroupVolume(%08X, %g) -> %d", group, static_cast<double>(volume), ResultNumber(result));
	return result;
}

AudioResult CRecordingAudioSystem::SetGroupPaused(GroupHandle group, bool paused)
{
	const AudioResult result = m_inner.SetGroupPaused(group, paused);
	Record("SetGroupPaused(%08X, %d) -> %d", group, paused ? 1 : 0, ResultNumber(result));
	return result;
}

AudioResult CRecordingAudioSystem::AddGroupEffect(GroupHandle group, IAudioEffect* effect)
{
	const AudioResult result = m_inner.AddGroupEffect(group, effect);
	Record("AddGroupEffect(%08X) -> %d", group, ResultNumber(result));
	return result;
}

AudioResult CRecordingAudioSystem::RemoveGroupEffect(GroupHandle group, IAudioEffect* effect)
{
	const AudioResult result = m_inner.RemoveGroupEffect(group, effect);
	Record("RemoveGroupEffect(%08X) -> %d", group, ResultNumber(result));
	return result;
}

void CRecordingAudioSystem::SetMixTap(IAudioMixTap* tap)
{
	Record("SetMixTap(%s)", tap != nullptr ? "set" : "none");
	std::lock_guard<std::mutex> hold(m_lock);
	m_next = tap;
}

int CRecordingAudioSystem::GetOutputRate()
{
	const int rate = m_inner.GetOutputRate();
	Record("GetOutputRate() -> %d", rate);
	return rate;
}

int CRecordingAudioSystem::GetOutputChannels()
{
	const int channels = m_inner.GetOutputChannels();
	Record("GetOutputChannels() -> %d", channels);
	return channels;
}

} // namespace Mix
