// Streams on the calls' side: their decoder fills their ring (the producer's end; the render pass plays from the
// other), and a start or a seek gives them a fresh ring. The file callbacks and the decoders run here only, on
// the calls' thread, never under anything the device's thread waits for: a slow read delays the call, while the
// device plays on from what the ring holds.
#include <algorithm>
#include <span>

#include "core/assert.h"
#include "mixer_state.h"

namespace Mix
{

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

void CAudioMixer::State::ReplaceRing(Sound& sound, uint64_t startFrame)
{
	auto made = std::make_unique<StreamRing>();
	// The ring holds the whole fill target: FillStream never finds it too small to take what it decoded.
	made->samples.Init(static_cast<size_t>(StreamTargetFrames(sound)) * static_cast<size_t>(sound.channels));
	made->channels = sound.channels;
	made->startFrame = startFrame;
	if (sound.streamChannel >= 0)
	{
		Command command(CommandKind::SetStreamRing, sound.streamChannel);
		command.ring = made.get();
		Push(command);
	}
	Retire(std::move(sound.ring));
	sound.ring = std::move(made);
	sound.produced = 0;
}

void CAudioMixer::State::FillStream(Sound& sound)
{
	if (sound.decoder == nullptr || sound.openState != OpenState::Ready || sound.ring == nullptr)
		return;
	StreamRing& ring = *sound.ring;
	const auto channels = static_cast<size_t>(sound.channels);
	// The buffer size may have grown since the ring was made: a ring is filled as far as it goes.
	const uint64_t target = std::min<uint64_t>(StreamTargetFrames(sound), ring.samples.GetCapacity() / channels);
	const auto buffered = [&] { return (ring.samples.GetCapacity() - ring.samples.GetFree()) / channels; };
	while (!sound.decoderEnded && buffered() < target)
	{
		const size_t want = static_cast<size_t>(target - buffered());
		sound.decoded.resize(want * channels);
		const int got = sound.decoder->Decode(sound.decoded.data(), static_cast<int>(want));
		if (got > 0)
		{
			const size_t samples = static_cast<size_t>(got) * channels;
			const size_t written = ring.samples.Write(std::span<const float>(sound.decoded.data(), samples));
			ZUB_ASSERT(written == samples);
			sound.produced += static_cast<uint64_t>(got);
			continue;
		}
		if (got < 0)
		{
			sound.openState = OpenState::Error;
			sound.lastResult = sound.decoder->GetLastResult();
			sound.decoderEnded = true;
			break;
		}
		if (sound.decodeLoopsLeft == 0 || !sound.decoder->Seek(0))
		{
			sound.decoderEnded = true;
			break;
		}
		if (sound.decodeLoopsLeft > 0)
			--sound.decodeLoopsLeft;
		sound.loopStarts.push_back(ring.startFrame + sound.produced);
	}
	// After the last frame is written: the render pass that sees the end sees every frame before it.
	if (sound.decoderEnded)
		ring.ended.store(true, std::memory_order_release);
}

void CAudioMixer::State::RestartStream(Sound& sound)
{
	ReplaceRing(sound, 0);
	sound.loopStarts.clear();
	sound.decodeLoopsLeft = sound.loopCount;
	sound.decoderEnded = !sound.decoder->Seek(0);
	if (sound.decoderEnded)
	{
		sound.openState = OpenState::Error;
		sound.lastResult = sound.decoder->GetLastResult();
		sound.ring->ended.store(true, std::memory_order_release);
		return;
	}
	FillStream(sound);
}

} // namespace Mix
