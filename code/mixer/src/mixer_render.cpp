// The render pass: the commands the calls published, then the voices into their groups and the groups, deepest
// first, into the output. See mixer_render.h for what it shares with the calls and how.
#include "mixer_render.h"

#include <algorithm>
#include <iterator>
#include <span>

#include "core/assert.h"
#include "core/mem_no_alloc.h"

namespace Mix
{

void CRenderer::Prepare(int voiceCount, int outputChannels, int outputRate, uint32_t blockFrames, GroupTable* table,
                        IAudioMixTap* tap)
{
	m_voices.assign(static_cast<size_t>(voiceCount), Voice{});
	m_reports = std::make_unique<VoiceReport[]>(static_cast<size_t>(voiceCount));
	m_outputChannels = outputChannels;
	m_outputRate = outputRate;
	m_blockFrames = blockFrames;
	m_channelFrames.assign(static_cast<size_t>(blockFrames) * static_cast<size_t>(outputChannels), 0.0f);
	m_table = table;
	m_tap = tap;
}

void CRenderer::Reset()
{
	m_commands.Publish();
	Command dropped{};
	while (m_commands.Pop(dropped))
		++m_appliedLocal;
	m_applied.store(m_appliedLocal, std::memory_order_release);
	m_voices.clear();
	m_reports.reset();
	m_channelFrames.clear();
	m_table = nullptr;
	m_tap = nullptr;
	m_outputChannels = 0;
	m_outputRate = 0;
	m_blockFrames = 0;
}

void CRenderer::DefaultGains(Voice& voice) const
{
	for (auto& row : voice.gains)
		std::fill(std::begin(row), std::end(row), 0.0f);
	if (voice.soundChannels == 1 && m_outputChannels >= 2)
	{
		// A mono sound sits in the middle of the front pair at equal power.
		voice.gains[0][0] = voice.gains[1][0] = 0.70710678f;
		return;
	}
	for (int c = 0; c < voice.soundChannels && c < m_outputChannels; ++c)
		voice.gains[c][c] = 1.0f;
}

void CRenderer::Apply(const Command& command)
{
	const auto slot = static_cast<size_t>(command.slot);
	switch (command.kind)
	{
	case CommandKind::Play:
	{
		Voice& voice = m_voices[slot];
		voice = Voice{};
		voice.active = true;
		voice.generation = command.play.generation;
		voice.group = command.play.group;
		voice.soundChannels = command.play.soundChannels;
		voice.loopsLeft = command.play.loopsLeft;
		voice.frequency = command.play.frequency;
		voice.paused = command.play.paused;
		voice.pcm = command.play.pcm;
		voice.frames = command.play.frames;
		voice.ring = command.play.ring;
		DefaultGains(voice);
		m_reports[slot].position.store(0.0, std::memory_order_relaxed);
		return;
	}
	case CommandKind::Stop:
		m_voices[slot] = Voice{};
		return;
	case CommandKind::SetPaused:
		m_voices[slot].paused = command.flag;
		return;
	case CommandKind::SetVolume:
		m_voices[slot].volume = command.value;
		return;
	case CommandKind::SetFrequency:
		m_voices[slot].frequency = command.value;
		return;
	case CommandKind::SetSpeakerLevels:
	{
		float* row = m_voices[slot].gains[command.levels.speaker];
		std::fill(row, row + kMaxSoundChannels, 0.0f);
		std::copy_n(command.levels.values, command.levels.count, row);
		return;
	}
	case CommandKind::SetLoopCount:
		m_voices[slot].loopsLeft = command.number;
		return;
	case CommandKind::SetPosition:
		m_voices[slot].position = command.position;
		m_reports[slot].position.store(command.position, std::memory_order_relaxed);
		return;
	case CommandKind::SetStreamRing:
		m_voices[slot].ring = command.ring;
		m_voices[slot].position = 0.0;
		return;
	case CommandKind::SetChannelGroup:
		m_voices[slot].group = command.number;
		return;
	case CommandKind::SetChannelEffects:
		m_voices[slot].effects = command.effects;
		return;
	case CommandKind::SetGroupVolume:
		m_table->groups[slot].volume = command.value;
		return;
	case CommandKind::SetGroupPaused:
		m_table->groups[slot].paused = command.flag;
		return;
	case CommandKind::SetGroupEffects:
		m_table->groups[slot].effects = command.effects;
		return;
	case CommandKind::SetGroupTable:
		m_table = command.table;
		return;
	case CommandKind::SetMixTap:
		m_tap = command.tap;
		return;
	case CommandKind::SetOutputRate:
		m_outputRate = command.number;
		return;
	}
}

void CRenderer::Render(float* frames, int frameCount)
{
	{
		const Mem::CNoAllocScope noAllocation;
		Command command;
		while (m_commands.Pop(command))
		{
			Apply(command);
			++m_appliedLocal;
		}
	}
	// After the commands took effect: whatever they replaced is no longer used.
	m_applied.store(m_appliedLocal, std::memory_order_release);
	const auto samplesPerFrame = static_cast<size_t>(m_outputChannels);
	if (m_table == nullptr || m_blockFrames == 0)
	{
		std::fill(frames, frames + static_cast<size_t>(frameCount) * samplesPerFrame, 0.0f);
		return;
	}
	while (frameCount > 0)
	{
		const int block = std::min(frameCount, static_cast<int>(m_blockFrames));
		{
			// The device's thread must not wait: no lock is taken here, and nothing is allocated or freed (checked
			// where assertions are), effects included.
			const Mem::CNoAllocScope noAllocation;
			RenderBlock(frames, block);
		}
		// The tap is the caller's: it must not wait or allocate on a real device's thread, but it is not checked
		// (the tests' taps keep what they see).
		if (m_tap != nullptr)
			m_tap->OnMixed(std::span<const float>(frames, static_cast<size_t>(block) * samplesPerFrame),
			               m_outputChannels);
		frames += static_cast<size_t>(block) * samplesPerFrame;
		frameCount -= block;
	}
}

void CRenderer::RenderBlock(float* frames, int frameCount)
{
	const size_t samples = static_cast<size_t>(frameCount) * m_outputChannels;
	std::fill(frames, frames + samples, 0.0f);
	GroupTable& table = *m_table;
	// Parents come after their children in the order: walking it backwards sees a parent's hold before its
	// children's.
	for (auto at = table.order.rbegin(); at != table.order.rend(); ++at)
	{
		GroupTable::Group& group = table.groups[static_cast<size_t>(*at)];
		group.held = group.paused || (group.parent >= 0 && table.groups[static_cast<size_t>(group.parent)].held);
		std::fill(group.sum, group.sum + samples, 0.0f);
	}
	for (size_t slot = 0; slot < m_voices.size(); ++slot)
	{
		Voice& voice = m_voices[slot];
		if (!voice.active || voice.paused || voice.ended)
			continue;
		ZUB_ASSERT(static_cast<size_t>(voice.group) < table.groups.size() &&
		           table.groups[static_cast<size_t>(voice.group)].inUse);
		const GroupTable::Group& group = table.groups[static_cast<size_t>(voice.group)];
		if (group.held)
			continue;
		if (voice.effects == nullptr || voice.effects->empty())
			RenderVoice(voice, group.sum, frameCount);
		else
		{
			std::fill_n(m_channelFrames.begin(), samples, 0.0f);
			RenderVoice(voice, m_channelFrames.data(), frameCount);
			for (const auto& effect : *voice.effects)
				effect->Process(m_channelFrames.data(), frameCount, m_outputChannels, m_outputRate);
			for (size_t i = 0; i < samples; ++i)
				group.sum[i] += m_channelFrames[i];
		}
		if (voice.ended)
			m_reports[slot].endedGeneration.store(voice.generation, std::memory_order_release);
		else if (voice.ring == nullptr)
			m_reports[slot].position.store(voice.position, std::memory_order_relaxed);
	}
	for (int g : table.order)
	{
		GroupTable::Group& group = table.groups[static_cast<size_t>(g)];
		if (!group.held && group.effects != nullptr)
		{
			for (const auto& effect : *group.effects)
				effect->Process(group.sum, frameCount, m_outputChannels, m_outputRate);
		}
		float* target = group.parent >= 0 ? table.groups[static_cast<size_t>(group.parent)].sum : frames;
		for (size_t i = 0; i < samples; ++i)
			target[i] += group.sum[i] * group.volume;
	}
	m_renderedFrames.store(m_renderedFrames.load(std::memory_order_relaxed) + static_cast<uint64_t>(frameCount),
	                       std::memory_order_relaxed);
}

void CRenderer::RenderVoice(Voice& voice, float* out, int frameCount)
{
	const double step = static_cast<double>(voice.frequency) / m_outputRate;
	const int inChannels = voice.soundChannels;
	float frame[kMaxSoundChannels];
	// Streams: the frames the ring holds at the start of the block (more may arrive; the next block sees them),
	// and whether they are the last. The end is read first: once it is set, no frame is added.
	StreamRing* ring = voice.ring;
	bool streamEnded = false;
	size_t available = 0;
	if (ring != nullptr)
	{
		streamEnded = ring->ended.load(std::memory_order_acquire);
		available = ring->samples.GetReadable() / static_cast<size_t>(inChannels);
	}
	for (int i = 0; i < frameCount; ++i)
	{
		const auto whole = static_cast<uint64_t>(voice.position);
		const auto fraction = static_cast<float>(voice.position - static_cast<double>(whole));
		if (ring != nullptr)
		{
			// `position` counts from the ring's front; the next frame is read ahead for the interpolation.
			if (whole + 1 >= available && !(streamEnded && whole < available))
			{
				// Run dry before the stream's end: this voice is silent for the rest of the block.
				if (!streamEnded)
					m_underruns.fetch_add(1, std::memory_order_relaxed);
				return;
			}
			for (int c = 0; c < inChannels; ++c)
			{
				const float a = ring->samples.Peek(whole * inChannels + c);
				const float b = whole + 1 < available ? ring->samples.Peek((whole + 1) * inChannels + c) : 0.0f;
				frame[c] = a + (b - a) * fraction;
			}
		}
		else
		{
			uint64_t next = whole + 1;
			if (next >= voice.frames && voice.loopsLeft != 0)
				next = 0;
			for (int c = 0; c < inChannels; ++c)
			{
				const float a = whole < voice.frames ? voice.pcm[whole * inChannels + c] : 0.0f;
				const float b = next < voice.frames ? voice.pcm[next * inChannels + c] : 0.0f;
				frame[c] = a + (b - a) * fraction;
			}
		}
		float* target = out + static_cast<size_t>(i) * m_outputChannels;
		for (int s = 0; s < m_outputChannels; ++s)
		{
			float value = 0.0f;
			for (int c = 0; c < inChannels; ++c)
				value += voice.gains[s][c] * frame[c];
			target[s] += value * voice.volume;
		}
		voice.position += step;
		if (ring != nullptr)
		{
			const auto played = static_cast<uint64_t>(voice.position);
			if (played > 0)
			{
				const size_t drop = std::min<size_t>(played, available);
				ring->samples.Skip(drop * inChannels);
				available -= drop;
				voice.position -= static_cast<double>(drop);
			}
			if (streamEnded && available == 0)
			{
				voice.ended = true;
				return;
			}
			continue;
		}
		if (voice.position >= static_cast<double>(voice.frames))
		{
			if (voice.loopsLeft == 0 || voice.frames == 0)
			{
				voice.ended = true;
				return;
			}
			voice.position -= static_cast<double>(voice.frames);
			if (voice.loopsLeft > 0)
				--voice.loopsLeft;
		}
	}
}

} // namespace Mix
