// The mixer's state: the render pass the output device pulls, stream refills, and the channel and group helpers
// the calls share.
#include "mixer_state.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <mutex>
#include <span>

namespace Mix
{

namespace
{

// One frame of a sound at `frame` (0 past its end).
inline float PcmSample(const Sound& sound, uint64_t frame, int channel)
{
	return frame < sound.frames ? sound.pcm[frame * static_cast<uint64_t>(sound.channels) + channel] : 0.0f;
}

} // namespace

bool CAudioMixer::State::IsGroupPaused(int group) const
{
	for (int g = group; g >= 0; g = groups[g].parent)
	{
		if (groups[g].paused)
			return true;
	}
	return false;
}

void CAudioMixer::State::DefaultGains(Channel& channel, int soundChannels) const
{
	for (auto& row : channel.gains)
		std::fill(std::begin(row), std::end(row), 0.0f);
	if (soundChannels == 1 && outputChannels >= 2)
	{
		// A mono sound sits in the middle of the front pair at equal power.
		channel.gains[0][0] = channel.gains[1][0] = 0.70710678f;
		return;
	}
	for (int c = 0; c < soundChannels && c < outputChannels; ++c)
		channel.gains[c][c] = 1.0f;
}

void CAudioMixer::State::FreeChannel(Channel& channel)
{
	if (channel.sound >= 0 && sounds[channel.sound].streamChannel == static_cast<int>(&channel - channels.data()))
		sounds[channel.sound].streamChannel = -1;
	channel.effects.clear();
	channel.inUse = false;
	++channel.generation;
}

void CAudioMixer::State::RenderChannel(Channel& channel, Sound& sound, float* out, int frameCount)
{
	const double step = static_cast<double>(channel.frequency) / outputRate;
	const int inChannels = sound.channels;
	float frame[kMaxSoundChannels];
	for (int i = 0; i < frameCount; ++i)
	{
		const auto whole = static_cast<uint64_t>(channel.position);
		const auto fraction = static_cast<float>(channel.position - static_cast<double>(whole));
		if (sound.decoder != nullptr)
		{
			// Streams play from the decoded frames; `position` counts within them, from `fifoRead`.
			const size_t available = sound.FifoFrames();
			if (whole + 1 >= available && !(sound.decoderEnded && whole < available))
				return; // starving: silence until Update decodes more
			const float* base = sound.fifo.data() + sound.fifoRead;
			for (int c = 0; c < inChannels; ++c)
			{
				const float a = base[whole * inChannels + c];
				const float b = whole + 1 < available ? base[(whole + 1) * inChannels + c] : 0.0f;
				frame[c] = a + (b - a) * fraction;
			}
		}
		else
		{
			uint64_t next = whole + 1;
			if (next >= sound.frames && channel.loopsLeft != 0)
				next = 0;
			for (int c = 0; c < inChannels; ++c)
			{
				const float a = PcmSample(sound, whole, c);
				const float b = PcmSample(sound, next, c);
				frame[c] = a + (b - a) * fraction;
			}
		}
		float* target = out + static_cast<size_t>(i) * outputChannels;
		for (int s = 0; s < outputChannels; ++s)
		{
			float value = 0.0f;
			for (int c = 0; c < inChannels; ++c)
				value += channel.gains[s][c] * frame[c];
			target[s] += value * channel.volume;
		}
		channel.position += step;
		if (sound.decoder != nullptr)
		{
			const auto played = static_cast<uint64_t>(channel.position);
			if (played > 0)
			{
				const size_t drop = std::min<size_t>(played, sound.FifoFrames());
				sound.fifoRead += drop * inChannels;
				sound.consumed += drop;
				channel.position -= static_cast<double>(drop);
			}
			if (sound.decoderEnded && sound.FifoFrames() == 0)
			{
				channel.ended = true;
				return;
			}
			continue;
		}
		if (channel.position >= static_cast<double>(sound.frames))
		{
			if (channel.loopsLeft == 0 || sound.frames == 0)
			{
				channel.ended = true;
				return;
			}
			channel.position -= static_cast<double>(sound.frames);
			if (channel.loopsLeft > 0)
				--channel.loopsLeft;
		}
	}
}

void CAudioMixer::State::Render(float* frames, int frameCount)
{
	std::lock_guard<std::recursive_mutex> hold(lock);
	const size_t samples = static_cast<size_t>(frameCount) * outputChannels;
	std::fill(frames, frames + samples, 0.0f);
	for (Group& group : groups)
	{
		if (group.inUse)
			group.sum.assign(samples, 0.0f);
	}
	for (Channel& channel : channels)
	{
		if (!channel.inUse || channel.paused || channel.ended || IsGroupPaused(channel.group))
			continue;
		float* target = groups[channel.group].sum.data();
		if (channel.effects.empty())
		{
			RenderChannel(channel, sounds[channel.sound], target, frameCount);
			continue;
		}
		channelFrames.assign(samples, 0.0f);
		RenderChannel(channel, sounds[channel.sound], channelFrames.data(), frameCount);
		for (IAudioEffect* effect : channel.effects)
			effect->Process(channelFrames.data(), frameCount, outputChannels, outputRate);
		for (size_t i = 0; i < samples; ++i)
			target[i] += channelFrames[i];
	}
	// Groups may be hung under groups made after them: sum the deepest first, so every child reaches its parent
	// before the parent runs its effects.
	groupOrder.clear();
	for (size_t g = 0; g < groups.size(); ++g)
	{
		if (groups[g].inUse)
			groupOrder.push_back(static_cast<int>(g));
	}
	const auto depth = [this](int g)
	{
		int levels = 0;
		for (int p = groups[g].parent; p >= 0; p = groups[p].parent)
			++levels;
		return levels;
	};
	std::stable_sort(groupOrder.begin(), groupOrder.end(), [&](int a, int b) { return depth(a) > depth(b); });
	for (int g : groupOrder)
	{
		Group& group = groups[g];
		if (!IsGroupPaused(g))
		{
			for (IAudioEffect* effect : group.effects)
				effect->Process(group.sum.data(), frameCount, outputChannels, outputRate);
		}
		float* target = group.parent >= 0 ? groups[group.parent].sum.data() : frames;
		for (size_t i = 0; i < samples; ++i)
			target[i] += group.sum[i] * group.volume;
	}
	if (tap != nullptr)
		tap->OnMixed(std::span<const float>(frames, samples), outputChannels);
}

uint64_t CAudioMixer::State::StreamTargetFrames(const Sound& sound) const
{
	uint64_t frames = 0;
	switch (streamUnit)
	{
	case StreamBufferUnit::Milliseconds:
		frames = static_cast<uint64_t>(streamBuffer) * sound.sampleRate / 1000;
		break;
	case StreamBufferUnit::PcmFrames:
		frames = streamBuffer;
		break;
	case StreamBufferUnit::RawBytes:
		frames = streamBuffer / (2u * static_cast<uint32_t>(sound.channels));
		break;
	}
	// Enough for the device's queued blocks at the fastest rate a channel may play.
	const uint64_t queued = static_cast<uint64_t>(dspLength) * (dspCount + 1) * 4;
	return std::max(frames, queued);
}

void CAudioMixer::State::FillStream(Sound& sound)
{
	if (sound.decoder == nullptr || sound.openState != OpenState::Ready)
		return;
	if (sound.fifoRead > 0)
	{
		sound.fifo.erase(sound.fifo.begin(), sound.fifo.begin() + static_cast<ptrdiff_t>(sound.fifoRead));
		sound.fifoRead = 0;
	}
	const uint64_t target = StreamTargetFrames(sound);
	while (!sound.decoderEnded && sound.FifoFrames() < target)
	{
		const size_t want = static_cast<size_t>(target - sound.FifoFrames());
		const size_t before = sound.fifo.size();
		sound.fifo.resize(before + want * sound.channels);
		const int got = sound.decoder->Decode(sound.fifo.data() + before, static_cast<int>(want));
		sound.fifo.resize(before + static_cast<size_t>(std::max(got, 0)) * sound.channels);
		if (got < 0)
		{
			sound.openState = OpenState::Error;
			sound.lastResult = sound.decoder->GetLastResult();
			sound.decoderEnded = true;
			return;
		}
		if (got > 0)
			continue;
		if (sound.decodeLoopsLeft == 0 || !sound.decoder->Seek(0))
		{
			sound.decoderEnded = true;
			return;
		}
		if (sound.decodeLoopsLeft > 0)
			--sound.decodeLoopsLeft;
		sound.loopStarts.push_back(sound.consumed + sound.FifoFrames());
	}
}

void CAudioMixer::State::RestartStream(Sound& sound)
{
	sound.fifo.clear();
	sound.fifoRead = 0;
	sound.consumed = 0;
	sound.loopStarts.clear();
	sound.decodeLoopsLeft = sound.loopCount;
	sound.decoderEnded = !sound.decoder->Seek(0);
	if (sound.decoderEnded)
	{
		sound.openState = OpenState::Error;
		sound.lastResult = sound.decoder->GetLastResult();
		return;
	}
	FillStream(sound);
}

bool CAudioMixer::State::IsInside(int group, int ancestor) const
{
	for (int g = group; g >= 0; g = groups[g].parent)
	{
		if (g == ancestor)
			return true;
	}
	return false;
}

} // namespace Mix
