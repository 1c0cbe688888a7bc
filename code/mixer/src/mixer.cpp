// The mixer's calls: set-up, sounds, the output and the call log (the channels and groups: mixer_channels.cpp).
#include "mixer/audio_mixer.h"

#include <cstdarg>
#include <cstdio>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "mixer_state.h"
#include "stream_decoder.h"
#include "stream_opener.h"

namespace Mix
{

CAudioMixer::CAudioMixer(Host::IAudioDevice& device) : m_state(std::make_unique<State>(device)) {}

CAudioMixer::~CAudioMixer() { Close(); }

CAudioMixer::State::State(Host::IAudioDevice& device) : userDevice(device) {}

CAudioMixer::State::~State() = default;

Host::IAudioDevice& CAudioMixer::GetDevice() { return m_state->Device(); }

void CAudioMixer::State::Note(const char* format, ...)
{
	if (!IsLogging())
		return;
	char line[256];
	va_list arguments;
	va_start(arguments, format);
	std::vsnprintf(line, sizeof(line), format, arguments);
	va_end(arguments);
	std::lock_guard<std::mutex> hold(logLock);
	calls.emplace_back(line);
}

void CAudioMixer::SetCallLog(bool on) { m_state->logCalls.store(on, std::memory_order_relaxed); }

std::vector<std::string> CAudioMixer::GetCalls() const
{
	std::lock_guard<std::mutex> hold(m_state->logLock);
	return m_state->calls;
}

void CAudioMixer::ClearCalls()
{
	std::lock_guard<std::mutex> hold(m_state->logLock);
	m_state->calls.clear();
}

int CAudioMixer::GetNumDrivers()
{
	const int count = m_state->Device().GetDriverCount();
	m_state->Note("GetNumDrivers() -> %d", count);
	return count;
}

AudioResult CAudioMixer::SetOutput(AudioOutput output)
{
	const AudioResult result = [&]
	{
		const State::Call hold(*m_state);
		if (m_state->initialised)
			return AudioResult::NotReady;
		if (output == AudioOutput::NoSound)
			m_state->useNull = true;
		else if (output == AudioOutput::AutoDetect || output == m_state->userDevice.GetOutputType())
			m_state->useNull = false;
		else
			return AudioResult::InvalidParam;
		return AudioResult::Ok;
	}();
	m_state->Note("SetOutput(%d) -> %d", static_cast<int>(output), Number(result));
	return result;
}

AudioOutput CAudioMixer::GetOutput()
{
	const AudioOutput output = m_state->Device().GetOutputType();
	m_state->Note("GetOutput() -> %d", static_cast<int>(output));
	return output;
}

SpeakerMode CAudioMixer::GetDriverSpeakerMode(int driver)
{
	const SpeakerMode mode = driver == 0 ? m_state->Device().GetDriverSpeakerMode() : SpeakerMode::Stereo;
	m_state->Note("GetDriverSpeakerMode(%d) -> %d", driver, static_cast<int>(mode));
	return mode;
}

AudioResult CAudioMixer::SetSpeakerMode(SpeakerMode mode)
{
	const AudioResult result = [&]
	{
		const State::Call hold(*m_state);
		if (m_state->initialised)
			return AudioResult::NotReady;
		if (GetSpeakerCount(mode) == 0)
			return AudioResult::InvalidParam;
		m_state->speakerMode = mode;
		return AudioResult::Ok;
	}();
	m_state->Note("SetSpeakerMode(%d) -> %d", static_cast<int>(mode), Number(result));
	return result;
}

SpeakerMode CAudioMixer::GetSpeakerMode()
{
	const SpeakerMode mode = m_state->speakerMode;
	m_state->Note("GetSpeakerMode() -> %d", static_cast<int>(mode));
	return mode;
}

void CAudioMixer::GetDspBufferSize(uint32_t& length, int& count)
{
	length = m_state->buffer.dspLength;
	count = m_state->buffer.dspCount;
	m_state->Note("GetDspBufferSize() -> %u, %d", length, count);
}

AudioResult CAudioMixer::SetDspBufferSize(uint32_t length, int count)
{
	const AudioResult result = [&]
	{
		const State::Call hold(*m_state);
		if (m_state->initialised)
			return AudioResult::NotReady;
		if (length == 0 || length > 65536 || count < 1 || count > 64)
			return AudioResult::InvalidParam;
		m_state->buffer.dspLength = length;
		m_state->buffer.dspCount = count;
		return AudioResult::Ok;
	}();
	m_state->Note("SetDspBufferSize(%u, %d) -> %d", length, count, Number(result));
	return result;
}

AudioResult CAudioMixer::SetAdvancedSettings(const AdvancedSettings& settings)
{
	const AudioResult result = [&]
	{
		const State::Call hold(*m_state);
		m_state->advanced = settings;
		return AudioResult::Ok;
	}();
	m_state->Note("SetAdvancedSettings(maxMpegCodecs %d) -> %d", settings.maxMpegCodecs, Number(result));
	return result;
}

AdvancedSettings CAudioMixer::GetAdvancedSettings()
{
	const State::Call hold(*m_state);
	return m_state->advanced;
}

namespace
{

AudioResult ResultOfOpen(Host::AudioOpenResult opened)
{
	switch (opened)
	{
	case Host::AudioOpenResult::Ok:
		return AudioResult::Ok;
	case Host::AudioOpenResult::NotReady:
		return AudioResult::NotReady;
	case Host::AudioOpenResult::ChannelsRefused:
		return AudioResult::OutputCreateBuffer;
	}
	return AudioResult::NotReady;
}

} // namespace

AudioResult CAudioMixer::Init(int maxChannels)
{
	const AudioResult result = [&]
	{
		State& s = *m_state;
		{
			const State::Call hold(s);
			if (s.initialised)
				return AudioResult::NotReady;
			if (maxChannels < 0 || maxChannels > kMaxChannelsLimit)
				return AudioResult::InvalidParam;
		}
		Host::AudioDeviceFormat format;
		format.channels = GetSpeakerCount(s.speakerMode);
		format.blockFrames = s.buffer.dspLength;
		format.blockCount = s.buffer.dspCount;
		{
			const State::Call hold(s);
			s.outputChannels = format.channels;
			s.outputRate = format.sampleRate;
			s.channels.clear();
			s.channels.resize(static_cast<size_t>(maxChannels));
			s.groups.clear();
			s.groups.emplace_back();
			s.groups[0].inUse = true;
			s.table = s.MakeGroupTable();
			// The device is closed: the render pass is set up directly, before the device's thread exists.
			s.renderer.Prepare(maxChannels, s.outputChannels, s.outputRate, s.buffer.dspLength, s.table.get(),
			                   s.tap.get());
			s.initialised = true;
		}
		// The device may start pulling before Open returns: the render pass is ready by then.
		const AudioResult opened = ResultOfOpen(s.Device().Open(format, s));
		const State::Call hold(s);
		if (opened != AudioResult::Ok)
		{
			s.DropRenderState();
			s.initialised = false;
			s.channels.clear();
			s.groups.clear();
			s.table.reset();
			s.outputChannels = 0;
			s.outputRate = 0;
			return opened;
		}
		if (format.sampleRate != s.outputRate)
		{
			s.outputRate = format.sampleRate;
			s.Push(Command::WithNumber(CommandKind::SetOutputRate, 0, format.sampleRate));
		}
		return AudioResult::Ok;
	}();
	m_state->Note("Init(%d) -> %d", maxChannels, Number(result));
	return result;
}

AudioResult CAudioMixer::Close()
{
	const AudioResult result = [&]
	{
		State& s = *m_state;
		{
			const State::Call hold(s);
			if (!s.initialised)
				return AudioResult::NotReady;
		}
		s.Device().Close();
		// The device's thread has stopped for good: everything the render pass used may go.
		const State::Call hold(s);
		s.DropRenderState();
		for (Sound& sound : s.sounds)
			s.CancelOpen(sound);
		s.channels.clear();
		s.groups.clear();
		s.sounds.clear();
		s.table.reset();
		s.initialised = false;
		s.outputChannels = 0;
		s.outputRate = 0;
		return AudioResult::Ok;
	}();
	m_state->Note("Close() -> %d", Number(result));
	return result;
}

AudioResult CAudioMixer::SetFileSystem(const AudioFileCallbacks& callbacks, uint32_t blockAlign)
{
	const AudioResult result = [&]
	{
		const State::Call hold(*m_state);
		m_state->files = callbacks;
		m_state->blockAlign = blockAlign == 0 ? 1 : blockAlign;
		return AudioResult::Ok;
	}();
	m_state->Note("SetFileSystem(%u) -> %d", blockAlign, Number(result));
	return result;
}

void CAudioMixer::GetStreamBufferSize(uint32_t& size, StreamBufferUnit& unit)
{
	size = m_state->buffer.streamBuffer;
	unit = m_state->buffer.unit;
	m_state->Note("GetStreamBufferSize() -> %u, %d", size, static_cast<int>(unit));
}

AudioResult CAudioMixer::SetStreamBufferSize(uint32_t size, StreamBufferUnit unit)
{
	const AudioResult result = [&]
	{
		const State::Call hold(*m_state);
		if (size == 0)
			return AudioResult::InvalidParam;
		m_state->buffer.streamBuffer = size;
		m_state->buffer.unit = unit;
		return AudioResult::Ok;
	}();
	m_state->Note("SetStreamBufferSize(%u, %d) -> %d", size, static_cast<int>(unit), Number(result));
	return result;
}

AudioResult CAudioMixer::Update()
{
	const AudioResult result = [&]
	{
		struct Ended
		{
			ChannelEndCallback callback;
			void* user;
			ChannelHandle handle;
		};
		std::vector<Ended> ended;
		{
			const State::Call hold(*m_state);
			if (!m_state->initialised)
				return AudioResult::NotReady;
			for (Sound& sound : m_state->sounds)
			{
				if (sound.inUse && sound.opening != nullptr)
					m_state->FinishOpen(sound);
				else if (sound.inUse && sound.decoder != nullptr)
					m_state->FillStream(sound);
			}
			for (size_t i = 0; i < m_state->channels.size(); ++i)
			{
				Channel& channel = m_state->channels[i];
				if (!channel.inUse || !m_state->IsEnded(static_cast<int>(i)))
					continue;
				if (channel.endCallback != nullptr)
					ended.push_back({channel.endCallback, channel.endUser,
					                 MakeHandle(static_cast<uint32_t>(i), channel.generation)});
				m_state->FreeChannel(channel);
			}
		}
		for (const Ended& end : ended)
			end.callback(end.handle, end.user);
		return AudioResult::Ok;
	}();
	m_state->Note("Update() -> %d", Number(result));
	return result;
}

void CAudioMixer::LockDsp()
{
	{
		const State::Call hold(*m_state);
		++m_state->batchDepth;
	}
	m_state->Note("LockDsp()");
}

void CAudioMixer::UnlockDsp()
{
	m_state->Note("UnlockDsp()");
	const State::Call hold(*m_state);
	// An unlock without a lock changes nothing; the last one publishes the batch as this call ends.
	if (m_state->batchDepth > 0)
		--m_state->batchDepth;
}

MixerStatistics CAudioMixer::GetStatistics()
{
	const State::Call hold(*m_state);
	MixerStatistics statistics;
	if (m_state->initialised)
	{
		statistics.underruns = m_state->renderer.GetUnderruns();
		statistics.renderedFrames = m_state->renderer.GetRenderedFrames();
	}
	statistics.batchesOpen = m_state->batchDepth;
	return statistics;
}

namespace
{

int TakeSoundSlot(std::vector<Sound>& sounds)
{
	for (size_t i = 0; i < sounds.size(); ++i)
	{
		if (!sounds[i].inUse)
			return static_cast<int>(i);
	}
	if (sounds.size() >= kIndexMask)
		return -1;
	sounds.emplace_back();
	return static_cast<int>(sounds.size() - 1);
}

} // namespace

AudioResult CAudioMixer::CreateSound(std::span<const float> samples, int channels, int sampleRate, int loopCount,
                                     SoundHandle& sound)
{
	const AudioResult result = [&]
	{
		sound = 0;
		if (channels < 1 || channels > kMaxSoundChannels || sampleRate < 1 || loopCount < -1 ||
		    samples.size() % static_cast<size_t>(channels) != 0)
			return AudioResult::InvalidParam;
		const State::Call hold(*m_state);
		if (!m_state->initialised)
			return AudioResult::NotReady;
		const int slot = TakeSoundSlot(m_state->sounds);
		if (slot < 0)
			return AudioResult::OutOfMemory;
		Sound& made = TakeFresh(m_state->sounds[slot]);
		made.channels = channels;
		made.sampleRate = sampleRate;
		made.loopCount = loopCount;
		made.pcm = std::make_unique<std::vector<float>>(samples.begin(), samples.end());
		made.frames = samples.size() / static_cast<size_t>(channels);
		sound = MakeHandle(static_cast<uint32_t>(slot), made.generation);
		return AudioResult::Ok;
	}();
	m_state->Note("CreateSound(%zu samples, %d, %d, %d) -> %d, %08X", samples.size(), channels, sampleRate, loopCount,
	              Number(result), sound);
	return result;
}

AudioResult CAudioMixer::CreateStream(const char* name, const StreamSettings& settings, SoundHandle& sound)
{
	const AudioResult result = [&]
	{
		sound = 0;
		if (name == nullptr || settings.loopCount < -1)
			return AudioResult::InvalidParam;
		const State::Call hold(*m_state);
		State& s = *m_state;
		if (!s.initialised)
			return AudioResult::NotReady;
		auto reader = std::make_unique<CAlignedFileReader>(s.files, s.blockAlign);
		AudioResult result = reader->Open(name);
		if (result != AudioResult::Ok)
			return result;
		std::unique_ptr<IStreamDecoder> decoder;
		if (!settings.openInBackground)
		{
			decoder = settings.format == StreamFormat::Pcm16
			              ? OpenPcm16Decoder(std::move(reader), settings.channels, settings.sampleRate, result)
			              : OpenContainerDecoder(std::move(reader), result);
			if (decoder == nullptr)
				return result;
		}
		const int slot = TakeSoundSlot(s.sounds);
		if (slot < 0)
			return AudioResult::OutOfMemory;
		Sound& made = TakeFresh(s.sounds[slot]);
		made.loopCount = settings.loopCount;
		made.decodeBufferFrames = settings.decodeBufferFrames;
		made.decodeLoopsLeft = settings.loopCount;
		if (settings.openInBackground)
		{
			auto job = std::make_shared<StreamOpenJob>();
			job->reader = std::move(reader);
			job->settings = settings;
			job->buffer = s.buffer;
			s.StartOpen(made, std::move(job));
		}
		else
		{
			made.channels = decoder->GetChannels();
			made.sampleRate = decoder->GetSampleRate();
			made.frames = decoder->GetTotalFrames();
			made.decoder = std::move(decoder);
			s.ReplaceRing(made, 0);
			s.FillStream(made);
		}
		sound = MakeHandle(static_cast<uint32_t>(slot), made.generation);
		return AudioResult::Ok;
	}();
	m_state->Note("CreateStream(%s, format %d, loops %d, decode buffer %u%s) -> %d, %08X",
	              name != nullptr ? name : "(null)", static_cast<int>(settings.format), settings.loopCount,
	              settings.decodeBufferFrames, settings.openInBackground ? ", in the background" : "", Number(result),
	              sound);
	return result;
}

AudioResult CAudioMixer::ReleaseSound(SoundHandle sound)
{
	const AudioResult result = [&]
	{
		const State::Call hold(*m_state);
		const int slot = FindSlot(m_state->sounds, sound);
		if (slot < 0)
			return AudioResult::BadHandle;
		for (Channel& channel : m_state->channels)
		{
			if (channel.inUse && channel.sound == slot)
				m_state->FreeChannel(channel);
		}
		Sound& released = m_state->sounds[slot];
		m_state->CancelOpen(released);
		// The render pass may read the frames until it has applied the stops above.
		m_state->Retire(std::move(released.pcm));
		m_state->Retire(std::move(released.ring));
		const uint32_t generation = released.generation + 1;
		released = Sound{};
		released.generation = generation;
		return AudioResult::Ok;
	}();
	m_state->Note("ReleaseSound(%08X) -> %d", sound, Number(result));
	return result;
}

AudioResult CAudioMixer::GetOpenState(SoundHandle sound, OpenState& state, AudioResult& lastResult)
{
	const AudioResult result = [&]
	{
		const State::Call hold(*m_state);
		const int slot = FindSlot(m_state->sounds, sound);
		if (slot < 0)
			return AudioResult::BadHandle;
		state = m_state->sounds[slot].openState;
		lastResult = m_state->sounds[slot].lastResult;
		return AudioResult::Ok;
	}();
	m_state->Note("GetOpenState(%08X) -> %d, %d, %d", sound, Number(result), static_cast<int>(state),
	              Number(lastResult));
	return result;
}

AudioResult CAudioMixer::GetLength(SoundHandle sound, uint32_t& milliseconds)
{
	const AudioResult result = [&]
	{
		const State::Call hold(*m_state);
		const int slot = FindSlot(m_state->sounds, sound);
		if (slot < 0)
			return AudioResult::BadHandle;
		const Sound& found = m_state->sounds[slot];
		if (found.openState == OpenState::Loading)
			return AudioResult::NotReady;
		milliseconds = static_cast<uint32_t>(found.frames * 1000 / static_cast<uint64_t>(found.sampleRate));
		return AudioResult::Ok;
	}();
	m_state->Note("GetLength(%08X) -> %d, %u", sound, Number(result), milliseconds);
	return result;
}

void CAudioMixer::SetMixTap(std::shared_ptr<IAudioMixTap> tap)
{
	m_state->Note("SetMixTap(%s)", tap != nullptr ? "set" : "none");
	const State::Call hold(*m_state);
	if (m_state->initialised)
	{
		Command command(CommandKind::SetMixTap);
		command.tap = tap.get();
		m_state->Push(command);
	}
	// The tap replaced is held until the render pass has stopped calling it.
	m_state->retiring.push_back(std::move(m_state->tap));
	m_state->tap = std::move(tap);
}

int CAudioMixer::GetOutputRate()
{
	int rate = 0;
	{
		const State::Call hold(*m_state);
		rate = m_state->outputRate;
	}
	m_state->Note("GetOutputRate() -> %d", rate);
	return rate;
}

int CAudioMixer::GetOutputChannels()
{
	int channels = 0;
	{
		const State::Call hold(*m_state);
		channels = m_state->outputChannels;
	}
	m_state->Note("GetOutputChannels() -> %d", channels);
	return channels;
}

const char* GetAudioResultName(AudioResult result)
{
	switch (result)
	{
	case AudioResult::Ok:
		return "ok";
	case AudioResult::BadHandle:
		return "bad handle";
	case AudioResult::InvalidParam:
		return "invalid parameter";
	case AudioResult::NotReady:
		return "not ready";
	case AudioResult::Format:
		return "unsupported format";
	case AudioResult::NoFreeChannel:
		return "no free channel";
	case AudioResult::OutOfMemory:
		return "out of memory";
	case AudioResult::FileNotFound:
		return "file not found";
	case AudioResult::FileBad:
		return "bad file";
	case AudioResult::FileDiskEjected:
		return "disk ejected";
	case AudioResult::FileEof:
		return "end of file";
	case AudioResult::OutputCreateBuffer:
		return "output refused the speaker mode";
	}
	return "unknown result";
}

} // namespace Mix
