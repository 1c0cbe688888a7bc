// The mixer's state on the calls' side: ending a call (publishing its commands), freeing what the render pass let
// go of, and the channel and group helpers the calls share.
#include "mixer_state.h"

#include <algorithm>
#include <utility>

namespace Mix
{

// Runs from the destructor of Call, whose lock is released only after this returns. A nested call
// just lowers the depth, so its commands go out with the outermost one.
void CAudioMixer::State::EndCall()
{
	if (--callDepth > 0)
		return;
	// Whatever this call replaced was last used by a command pushed before now.
	if (!retiring.empty())
	{
		// If the count is 12 here, the objects retired by this call may go once the applied count
		// reaches 12.
		const uint64_t pushed = renderer.GetPushedCount();
		for (std::shared_ptr<void>& object : retiring)
			retired.push_back({pushed, std::move(object)});
		retiring.clear();
	}
	if (batchDepth == 0)
		renderer.Publish();
	Reclaim();
}

void CAudioMixer::State::Reclaim()
{
	const uint64_t applied = renderer.GetAppliedCount();
	// Counts never fall from front to back, so the first entry still in use ends the search.
	while (!retired.empty() && retired.front().commands <= applied)
		retired.pop_front();
}

void CAudioMixer::State::DropRenderState()
{
	// Reset comes first because voices and unapplied commands hold raw pointers into the objects
	// freed below.
	renderer.Reset();
	retiring.clear();
	retired.clear();
	batchDepth = 0;
}

bool CAudioMixer::State::IsInside(int group, int ancestor) const
{
	// A group counts as inside itself, and a negative `group` is inside nothing. The walk ends
	// only if parent links form no cycle.
	for (int g = group; g >= 0; g = groups[g].parent)
	{
		if (g == ancestor)
			return true;
	}
	return false;
}

std::unique_ptr<GroupTable> CAudioMixer::State::MakeGroupTable() const
{
	auto table = std::make_unique<GroupTable>();
	table->groups.resize(groups.size());
	for (size_t g = 0; g < groups.size(); ++g)
	{
		const Group& from = groups[g];
		if (!from.inUse)
			continue;
		// The effect list is borrowed: the model's group keeps owning it. Unused slots stay
		// default, so indices match the model's.
		table->groups[g] = {true, from.parent, from.volume, from.paused, from.effects.get()};
		table->order.push_back(static_cast<int>(g));
	}
	// Groups may be hung under groups made after them: the deepest first, so every child reaches its parent before
	// the parent runs its effects.
	const auto depth = [this](int g)
	{
		int levels = 0;
		for (int p = groups[g].parent; p >= 0; p = groups[p].parent)
			++levels;
		return levels;
	};
	// With 1 under 2 and 2 under 0, the depths of 0, 1, 2 are 0, 2, 1, giving the order 1, 2, 0.
	std::stable_sort(table->order.begin(), table->order.end(), [&](int a, int b) { return depth(a) > depth(b); });
	const size_t blockSamples = static_cast<size_t>(buffer.dspLength) * static_cast<size_t>(outputChannels);
	// One buffer is cut into a slice per group, so it must not be resized afterwards. Three groups
	// at 1024 stereo frames take 6144 samples, starting at 0, 2048 and 4096.
	table->sums.assign(table->order.size() * blockSamples, 0.0f);
	float* sum = table->sums.data();
	for (int g : table->order)
	{
		table->groups[static_cast<size_t>(g)].sum = sum;
		sum += blockSamples;
	}
	return table;
}

void CAudioMixer::State::ReplaceGroupTable()
{
	std::unique_ptr<GroupTable> made = MakeGroupTable();
	Command command(CommandKind::SetGroupTable);
	command.table = made.get();
	Push(command);
	Retire(std::move(table));
	table = std::move(made);
}

void CAudioMixer::State::FreeChannel(Channel& channel)
{
	const int slot = SlotOf(channel);
	// Cleared only if the stream still names this slot; another channel may have it.
	if (channel.sound >= 0 && sounds[channel.sound].streamChannel == slot)
		sounds[channel.sound].streamChannel = -1;
	Push(Command(CommandKind::Stop, slot));
	Retire(std::move(channel.effects));
	channel.inUse = false;
	// Makes old handles stale and keeps an earlier end report from matching the slot's next play.
	++channel.generation;
}

void CAudioMixer::State::ReplaceChannelEffects(Channel& channel, std::unique_ptr<EffectList> list)
{
	// A null list removes the chain.
	Command command(CommandKind::SetChannelEffects, SlotOf(channel));
	command.effects = list.get();
	Push(command);
	Retire(std::move(channel.effects));
	channel.effects = std::move(list);
}

void CAudioMixer::State::ReplaceGroupEffects(int slot, std::unique_ptr<EffectList> list)
{
	Command command(CommandKind::SetGroupEffects, slot);
	command.effects = list.get();
	Push(command);
	Group& group = groups[static_cast<size_t>(slot)];
	Retire(std::move(group.effects));
	group.effects = std::move(list);
}

// Play resets the voice, so volume, position and effects other than the defaults need their own
// commands after it.
void CAudioMixer::State::PushPlay(int slot, const Sound& sound, const Channel& channel)
{
	Command command(CommandKind::Play, slot);
	command.play = {channel.generation,
	                channel.group,
	                sound.channels,
	                sound.loopCount,
	                channel.frequency,
	                channel.paused,
	                sound.pcm != nullptr ? sound.pcm->data() : nullptr,
	                sound.frames,
	                sound.decoder != nullptr ? sound.ring.get() : nullptr};
	Push(command);
}

void CAudioMixer::State::PrepareEffect(IAudioEffect& effect) const
{
	if (outputChannels > 0 && outputRate > 0)
		effect.SetFormat(outputChannels, outputRate);
}

} // namespace Mix
