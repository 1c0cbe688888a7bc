// The mixer's calls on channels and on the group tree.
#include <algorithm>
#include <cstdio>
#include <iterator>
#include <mutex>
#include <span>
#include <string>

#include "mixer/audio_mixer.h"
#include "mixer_state.h"

namespace Mix
{

namespace
{

// A unit keeps the state of one signal (filter memory, delay lines): it runs in one place of the tree at a time, so
// an effect already on a channel or a group in use is refused elsewhere.
bool EffectInUse(const CAudioMixer::State& state, const IAudioEffect* effect)
{
	const auto holds = [effect](const EffectList* list)
	{
		return list != nullptr &&
		       std::any_of(list->begin(), list->end(),
		                   [effect](const std::shared_ptr<IAudioEffect>& e) { return e.get() == effect; });
	};
	for (const Channel& channel : state.channels)
		if (channel.inUse && holds(channel.effects.get()))
			return true;
	for (const Group& group : state.groups)
		if (group.inUse && holds(group.effects.get()))
			return true;
	return false;
}

// A copy of the list without the effect; null when the list does not hold it.
std::unique_ptr<EffectList> WithoutEffect(const EffectList* list, const IAudioEffect* effect)
{
	if (list == nullptr)
		return nullptr;
	const auto at = std::find_if(list->begin(), list->end(), [&](const auto& held) { return held.get() == effect; });
	if (at == list->end())
		return nullptr;
	auto without = std::make_unique<EffectList>(list->begin(), at);
	without->insert(without->end(), at + 1, list->end());
	return without;
}

} // namespace

AudioResult CAudioMixer::PlaySound(SoundHandle sound, GroupHandle group, bool paused, ChannelHandle& channel)
{
	const AudioResult result = [&]
	{
		channel = 0;
		const State::Call hold(*m_state);
		State& s = *m_state;
		const int soundSlot = FindSlot(s.sounds, sound);
		const int groupSlot = group == 0 ? 0 : FindSlot(s.groups, group);
		if (soundSlot < 0 || groupSlot < 0)
			return AudioResult::BadHandle;
		Sound& played = s.sounds[soundSlot];
		if (played.openState != OpenState::Ready)
			return played.lastResult != AudioResult::Ok ? played.lastResult : AudioResult::NotReady;
		if (played.decoder != nullptr && (played.GetConsumed() > 0 || played.decoderEnded))
			s.RestartStream(played);
		auto free = std::find_if(s.channels.begin(), s.channels.end(), [](const Channel& c) { return !c.inUse; });
		if (free == s.channels.end())
			return AudioResult::NoFreeChannel;
		// A stream has one read position: playing it again takes it from the channel that had it.
		if (played.decoder != nullptr && played.streamChannel >= 0)
			s.FreeChannel(s.channels[played.streamChannel]);
		Channel& made = TakeFresh(*free);
		made.sound = soundSlot;
		made.group = groupSlot;
		made.paused = paused;
		made.frequency = static_cast<float>(played.sampleRate);
		const auto index = static_cast<uint32_t>(free - s.channels.begin());
		if (played.decoder != nullptr)
			played.streamChannel = static_cast<int>(index);
		s.PushPlay(static_cast<int>(index), played, made);
		made.positionCommands = s.renderer.GetPushedCount();
		channel = MakeHandle(index, made.generation);
		return AudioResult::Ok;
	}();
	m_state->Note("PlaySound(%08X, %08X, %d) -> %d, %08X", sound, group, paused ? 1 : 0, Number(result), channel);
	return result;
}

AudioResult CAudioMixer::Stop(ChannelHandle channel)
{
	const AudioResult result = [&]
	{
		const State::Call hold(*m_state);
		Channel* stoppedPtr = m_state->FindChannel(channel);
		if (stoppedPtr == nullptr)
			return AudioResult::BadHandle;
		Channel& stopped = *stoppedPtr;
		m_state->FreeChannel(stopped);
		return AudioResult::Ok;
	}();
	m_state->Note("Stop(%08X) -> %d", channel, Number(result));
	return result;
}

AudioResult CAudioMixer::SetPaused(ChannelHandle channel, bool paused)
{
	const AudioResult result = [&]
	{
		const State::Call hold(*m_state);
		Channel* foundPtr = m_state->FindChannel(channel);
		if (foundPtr == nullptr)
			return AudioResult::BadHandle;
		Channel& found = *foundPtr;
		found.paused = paused;
		m_state->Push(Command::WithFlag(CommandKind::SetPaused, m_state->SlotOf(found), paused));
		return AudioResult::Ok;
	}();
	m_state->Note("SetPaused(%08X, %d) -> %d", channel, paused ? 1 : 0, Number(result));
	return result;
}

AudioResult CAudioMixer::IsPlaying(ChannelHandle channel, bool& playing)
{
	const AudioResult result = [&]
	{
		playing = false;
		const State::Call hold(*m_state);
		Channel* foundPtr = m_state->FindChannel(channel);
		if (foundPtr == nullptr)
			return AudioResult::BadHandle;
		playing = !m_state->IsEnded(m_state->SlotOf(*foundPtr));
		return AudioResult::Ok;
	}();
	m_state->Note("IsPlaying(%08X) -> %d, %d", channel, Number(result), playing ? 1 : 0);
	return result;
}

AudioResult CAudioMixer::SetVolume(ChannelHandle channel, float volume)
{
	const AudioResult result = [&]
	{
		if (!(volume >= 0.0f))
			return AudioResult::InvalidParam;
		const State::Call hold(*m_state);
		Channel* foundPtr = m_state->FindChannel(channel);
		if (foundPtr == nullptr)
			return AudioResult::BadHandle;
		Channel& found = *foundPtr;
		found.volume = volume;
		m_state->Push(Command::WithValue(CommandKind::SetVolume, m_state->SlotOf(found), volume));
		return AudioResult::Ok;
	}();
	m_state->Note("SetVolume(%08X, %g) -> %d", channel, static_cast<double>(volume), Number(result));
	return result;
}

AudioResult CAudioMixer::SetFrequency(ChannelHandle channel, float frequency)
{
	const AudioResult result = [&]
	{
		// A channel plays forward only; zero holds it where it is.
		if (!(frequency >= 0.0f) || frequency > 1.0e6f)
			return AudioResult::InvalidParam;
		const State::Call hold(*m_state);
		Channel* foundPtr = m_state->FindChannel(channel);
		if (foundPtr == nullptr)
			return AudioResult::BadHandle;
		Channel& found = *foundPtr;
		found.frequency = frequency;
		m_state->Push(Command::WithValue(CommandKind::SetFrequency, m_state->SlotOf(found), frequency));
		return AudioResult::Ok;
	}();
	m_state->Note("SetFrequency(%08X, %g) -> %d", channel, static_cast<double>(frequency), Number(result));
	return result;
}

AudioResult CAudioMixer::GetFrequency(ChannelHandle channel, float& frequency)
{
	const AudioResult result = [&]
	{
		const State::Call hold(*m_state);
		Channel* foundPtr = m_state->FindChannel(channel);
		if (foundPtr == nullptr)
			return AudioResult::BadHandle;
		Channel& found = *foundPtr;
		frequency = found.frequency;
		return AudioResult::Ok;
	}();
	m_state->Note("GetFrequency(%08X) -> %d, %g", channel, Number(result), static_cast<double>(frequency));
	return result;
}

AudioResult CAudioMixer::SetSpeakerLevels(ChannelHandle channel, int speaker, std::span<const float> levels)
{
	const AudioResult result = [&]
	{
		if (speaker < 0 || speaker >= kMaxSpeakers || levels.size() > kMaxSoundChannels)
			return AudioResult::InvalidParam;
		const State::Call hold(*m_state);
		Channel* foundPtr = m_state->FindChannel(channel);
		if (foundPtr == nullptr)
			return AudioResult::BadHandle;
		if (speaker >= m_state->outputChannels)
			return AudioResult::InvalidParam;
		Command command(CommandKind::SetSpeakerLevels, m_state->SlotOf(*foundPtr));
		command.levels.speaker = speaker;
		command.levels.count = static_cast<int32_t>(levels.size());
		std::copy(levels.begin(), levels.end(), command.levels.values);
		m_state->Push(command);
		return AudioResult::Ok;
	}();
	if (m_state->IsLogging())
	{
		std::string text;
		for (float level : levels)
		{
			char one[32];
			std::snprintf(one, sizeof(one), text.empty() ? "%g" : " %g", static_cast<double>(level));
			text += one;
		}
		m_state->Note("SetSpeakerLevels(%08X, %d, [%s]) -> %d", channel, speaker, text.c_str(), Number(result));
	}
	return result;
}

AudioResult CAudioMixer::SetLoopCount(ChannelHandle channel, int loopCount)
{
	const AudioResult result = [&]
	{
		if (loopCount < -1)
			return AudioResult::InvalidParam;
		const State::Call hold(*m_state);
		Channel* foundPtr = m_state->FindChannel(channel);
		if (foundPtr == nullptr)
			return AudioResult::BadHandle;
		Channel& found = *foundPtr;
		m_state->Push(Command::WithNumber(CommandKind::SetLoopCount, m_state->SlotOf(found), loopCount));
		Sound& sound = m_state->sounds[found.sound];
		if (sound.decoder != nullptr)
			sound.decodeLoopsLeft = loopCount;
		return AudioResult::Ok;
	}();
	m_state->Note("SetLoopCount(%08X, %d) -> %d", channel, loopCount, Number(result));
	return result;
}

AudioResult CAudioMixer::SetPosition(ChannelHandle channel, uint32_t milliseconds)
{
	const AudioResult result = [&]
	{
		const State::Call hold(*m_state);
		Channel* foundPtr = m_state->FindChannel(channel);
		if (foundPtr == nullptr)
			return AudioResult::BadHandle;
		Channel& found = *foundPtr;
		Sound& sound = m_state->sounds[found.sound];
		uint64_t frame = static_cast<uint64_t>(milliseconds) * static_cast<uint64_t>(sound.sampleRate) / 1000;
		if (sound.frames > 0)
			frame = std::min(frame, sound.frames - 1);
		if (sound.decoder == nullptr)
		{
			found.position = static_cast<double>(frame);
			Command command(CommandKind::SetPosition, m_state->SlotOf(found));
			command.position = found.position;
			m_state->Push(command);
			found.positionCommands = m_state->renderer.GetPushedCount();
			return AudioResult::Ok;
		}
		if (!sound.decoder->Seek(frame))
		{
			sound.lastResult = sound.decoder->GetLastResult();
			return sound.lastResult != AudioResult::Ok ? sound.lastResult : AudioResult::Format;
		}
		// The channel plays on from a fresh ring that starts at the frame.
		m_state->ReplaceRing(sound, frame);
		sound.decoderEnded = false;
		sound.loopStarts.clear();
		m_state->FillStream(sound);
		return AudioResult::Ok;
	}();
	m_state->Note("SetPosition(%08X, %u) -> %d", channel, milliseconds, Number(result));
	return result;
}

AudioResult CAudioMixer::GetPosition(ChannelHandle channel, uint32_t& milliseconds)
{
	const AudioResult result = [&]
	{
		const State::Call hold(*m_state);
		Channel* foundPtr = m_state->FindChannel(channel);
		if (foundPtr == nullptr)
			return AudioResult::BadHandle;
		Channel& found = *foundPtr;
		const Sound& sound = m_state->sounds[found.sound];
		// Whole sounds: where the render pass has got to, once it has the position this side last set.
		double position = found.position;
		if (m_state->renderer.GetAppliedCount() >= found.positionCommands)
			position = m_state->renderer.GetReport(m_state->SlotOf(found)).position.load(std::memory_order_relaxed);
		uint64_t frame = static_cast<uint64_t>(position);
		if (sound.decoder != nullptr)
		{
			// The frames played since the start of the pass of the loop now playing.
			const uint64_t consumed = sound.GetConsumed();
			frame = consumed;
			for (uint64_t start : sound.loopStarts)
			{
				if (start <= consumed)
					frame = consumed - start;
			}
		}
		milliseconds = static_cast<uint32_t>(frame * 1000 / static_cast<uint64_t>(sound.sampleRate));
		return AudioResult::Ok;
	}();
	m_state->Note("GetPosition(%08X) -> %d, %u", channel, Number(result), milliseconds);
	return result;
}

AudioResult CAudioMixer::SetEndCallback(ChannelHandle channel, ChannelEndCallback callback, void* user)
{
	const AudioResult result = [&]
	{
		const State::Call hold(*m_state);
		Channel* foundPtr = m_state->FindChannel(channel);
		if (foundPtr == nullptr)
			return AudioResult::BadHandle;
		Channel& found = *foundPtr;
		found.endCallback = callback;
		found.endUser = user;
		return AudioResult::Ok;
	}();
	m_state->Note("SetEndCallback(%08X, %s) -> %d", channel, callback != nullptr ? "set" : "none", Number(result));
	return result;
}

GroupHandle CAudioMixer::GetMasterGroup()
{
	GroupHandle group = 0;
	{
		const State::Call hold(*m_state);
		group = m_state->groups.empty() ? 0 : MakeHandle(0, m_state->groups[0].generation);
	}
	m_state->Note("GetMasterGroup() -> %08X", group);
	return group;
}

AudioResult CAudioMixer::CreateGroup(GroupHandle parent, GroupHandle& group)
{
	const AudioResult result = [&]
	{
		group = 0;
		const State::Call hold(*m_state);
		if (!m_state->initialised)
			return AudioResult::NotReady;
		const int parentSlot = FindSlot(m_state->groups, parent);
		if (parentSlot < 0)
			return AudioResult::BadHandle;
		if (m_state->groups.size() >= kIndexMask)
			return AudioResult::OutOfMemory;
		// Group slots are never reused, so a released group's handle never matches again.
		Group& made = m_state->groups.emplace_back();
		made.inUse = true;
		made.parent = parentSlot;
		group = MakeHandle(static_cast<uint32_t>(m_state->groups.size() - 1), made.generation);
		m_state->ReplaceGroupTable();
		return AudioResult::Ok;
	}();
	m_state->Note("CreateGroup(%08X) -> %d, %08X", parent, Number(result), group);
	return result;
}

AudioResult CAudioMixer::SetGroupParent(GroupHandle group, GroupHandle parent)
{
	const AudioResult result = [&]
	{
		const State::Call hold(*m_state);
		State& s = *m_state;
		const int slot = FindSlot(s.groups, group);
		const int parentSlot = FindSlot(s.groups, parent);
		if (slot < 0 || parentSlot < 0)
			return AudioResult::BadHandle;
		if (slot == 0 || s.IsInside(parentSlot, slot))
			return AudioResult::InvalidParam;
		s.groups[slot].parent = parentSlot;
		s.ReplaceGroupTable();
		return AudioResult::Ok;
	}();
	m_state->Note("SetGroupParent(%08X, %08X) -> %d", group, parent, Number(result));
	return result;
}

AudioResult CAudioMixer::ReleaseGroup(GroupHandle group)
{
	const AudioResult result = [&]
	{
		const State::Call hold(*m_state);
		State& s = *m_state;
		const int slot = FindSlot(s.groups, group);
		if (slot < 0)
			return AudioResult::BadHandle;
		if (slot == 0)
			return AudioResult::InvalidParam;
		const int parent = s.groups[slot].parent;
		for (Channel& channel : s.channels)
		{
			if (channel.inUse && channel.group == slot)
			{
				channel.group = parent;
				s.Push(Command::WithNumber(CommandKind::SetChannelGroup, s.SlotOf(channel), parent));
			}
		}
		for (Group& child : s.groups)
		{
			if (child.inUse && child.parent == slot)
				child.parent = parent;
		}
		Group& released = s.groups[slot];
		released.inUse = false;
		++released.generation;
		s.ReplaceGroupTable();
		s.Retire(std::move(released.effects));
		return AudioResult::Ok;
	}();
	m_state->Note("ReleaseGroup(%08X) -> %d", group, Number(result));
	return result;
}

AudioResult CAudioMixer::SetChannelGroup(ChannelHandle channel, GroupHandle group)
{
	const AudioResult result = [&]
	{
		const State::Call hold(*m_state);
		Channel* found = m_state->FindChannel(channel);
		const int slot = group == 0 ? 0 : FindSlot(m_state->groups, group);
		if (found == nullptr || slot < 0)
			return AudioResult::BadHandle;
		found->group = slot;
		m_state->Push(Command::WithNumber(CommandKind::SetChannelGroup, m_state->SlotOf(*found), slot));
		return AudioResult::Ok;
	}();
	m_state->Note("SetChannelGroup(%08X, %08X) -> %d", channel, group, Number(result));
	return result;
}

AudioResult CAudioMixer::AddChannelEffect(ChannelHandle channel, std::shared_ptr<IAudioEffect> effect)
{
	const AudioResult result = [&]
	{
		if (effect == nullptr)
			return AudioResult::InvalidParam;
		const State::Call hold(*m_state);
		Channel* found = m_state->FindChannel(channel);
		if (found == nullptr)
			return AudioResult::BadHandle;
		if (EffectInUse(*m_state, effect.get()))
			return AudioResult::InvalidParam;
		m_state->PrepareEffect(*effect);
		auto list =
		    found->effects != nullptr ? std::make_unique<EffectList>(*found->effects) : std::make_unique<EffectList>();
		list->push_back(std::move(effect));
		m_state->ReplaceChannelEffects(*found, std::move(list));
		return AudioResult::Ok;
	}();
	m_state->Note("AddChannelEffect(%08X) -> %d", channel, Number(result));
	return result;
}

AudioResult CAudioMixer::RemoveChannelEffect(ChannelHandle channel, IAudioEffect* effect)
{
	const AudioResult result = [&]
	{
		const State::Call hold(*m_state);
		Channel* found = m_state->FindChannel(channel);
		if (found == nullptr)
			return AudioResult::BadHandle;
		std::unique_ptr<EffectList> list = WithoutEffect(found->effects.get(), effect);
		if (list == nullptr)
			return AudioResult::InvalidParam;
		m_state->ReplaceChannelEffects(*found, std::move(list));
		return AudioResult::Ok;
	}();
	m_state->Note("RemoveChannelEffect(%08X) -> %d", channel, Number(result));
	return result;
}

AudioResult CAudioMixer::SetGroupVolume(GroupHandle group, float volume)
{
	const AudioResult result = [&]
	{
		if (!(volume >= 0.0f))
			return AudioResult::InvalidParam;
		const State::Call hold(*m_state);
		const int slot = FindSlot(m_state->groups, group);
		if (slot < 0)
			return AudioResult::BadHandle;
		m_state->groups[slot].volume = volume;
		m_state->Push(Command::WithValue(CommandKind::SetGroupVolume, slot, volume));
		return AudioResult::Ok;
	}();
	m_state->Note("SetGroupVolume(%08X, %g) -> %d", group, static_cast<double>(volume), Number(result));
	return result;
}

AudioResult CAudioMixer::SetGroupPaused(GroupHandle group, bool paused)
{
	const AudioResult result = [&]
	{
		const State::Call hold(*m_state);
		const int slot = FindSlot(m_state->groups, group);
		if (slot < 0)
			return AudioResult::BadHandle;
		m_state->groups[slot].paused = paused;
		m_state->Push(Command::WithFlag(CommandKind::SetGroupPaused, slot, paused));
		return AudioResult::Ok;
	}();
	m_state->Note("SetGroupPaused(%08X, %d) -> %d", group, paused ? 1 : 0, Number(result));
	return result;
}

AudioResult CAudioMixer::AddGroupEffect(GroupHandle group, std::shared_ptr<IAudioEffect> effect)
{
	const AudioResult result = [&]
	{
		if (effect == nullptr)
			return AudioResult::InvalidParam;
		const State::Call hold(*m_state);
		const int slot = FindSlot(m_state->groups, group);
		if (slot < 0)
			return AudioResult::BadHandle;
		if (EffectInUse(*m_state, effect.get()))
			return AudioResult::InvalidParam;
		m_state->PrepareEffect(*effect);
		const Group& found = m_state->groups[slot];
		auto list =
		    found.effects != nullptr ? std::make_unique<EffectList>(*found.effects) : std::make_unique<EffectList>();
		list->push_back(std::move(effect));
		m_state->ReplaceGroupEffects(slot, std::move(list));
		return AudioResult::Ok;
	}();
	m_state->Note("AddGroupEffect(%08X) -> %d", group, Number(result));
	return result;
}

AudioResult CAudioMixer::RemoveGroupEffect(GroupHandle group, IAudioEffect* effect)
{
	const AudioResult result = [&]
	{
		const State::Call hold(*m_state);
		const int slot = FindSlot(m_state->groups, group);
		if (slot < 0)
			return AudioResult::BadHandle;
		std::unique_ptr<EffectList> list = WithoutEffect(m_state->groups[slot].effects.get(), effect);
		if (list == nullptr)
			return AudioResult::InvalidParam;
		m_state->ReplaceGroupEffects(slot, std::move(list));
		return AudioResult::Ok;
	}();
	m_state->Note("RemoveGroupEffect(%08X) -> %d", group, Number(result));
	return result;
}

} // namespace Mix
