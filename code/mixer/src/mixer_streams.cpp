// Streams on the calls' side: their decoder fills their ring (the producer's end; the render pass plays from the
// other), and a start or a seek gives them a fresh ring. The file callbacks and the decoders run here only, on
// the calls' thread, never under anything the device's thread waits for: a slow read delays the call, while the
// device plays on from what the ring holds.
#include <algorithm>
#include <span>

#include "core/assert.h"
#include "mixer_state.h"
#include "stream_opener.h"

namespace Mix
{

uint64_t StreamTargetFrames(const StreamBufferConfig& buffer, int sampleRate, int channels, uint32_t decodeBufferFrames)
{
	uint64_t frames = 0;
	if (decodeBufferFrames != 0)
		frames = std::min(decodeBufferFrames, kMaxDecodeBufferFrames);
	else
		switch (buffer.unit)
		{
		case StreamBufferUnit::Milliseconds:
			frames = static_cast<uint64_t>(buffer.streamBuffer) * static_cast<uint64_t>(sampleRate) / 1000;
			break;
		case StreamBufferUnit::PcmFrames:
			frames = buffer.streamBuffer;
			break;
		case StreamBufferUnit::RawBytes:
			frames = buffer.streamBuffer / (2u * static_cast<uint32_t>(channels));
			break;
		}
	// Enough for the device's queued blocks at the fastest rate a channel may play.
	const uint64_t queued = static_cast<uint64_t>(buffer.dspLength) * (buffer.dspCount + 1) * 4;
	return std::max(frames, queued);
}

uint64_t CAudioMixer::State::StreamTargetFrames(const Sound& sound) const
{
	return Mix::StreamTargetFrames(buffer, sound.sampleRate, sound.channels, sound.decodeBufferFrames);
}

std::unique_ptr<StreamRing> MakeStreamRing(Sound& sound, uint64_t frames, uint64_t startFrame)
{
	auto made = std::make_unique<StreamRing>();
	made->samples.Init(static_cast<size_t>(frames) * static_cast<size_t>(sound.channels));
	made->channels = sound.channels;
	made->startFrame = startFrame;
	// A fill decodes what the device took since the last one, at most the whole ring: after a frame that held the
	// calls' thread longer than any before, the device has taken more than ever, and that fill must not be the one
	// that finds the buffers too small. They are sized for the whole ring here, where a start, a seek or an open
	// makes the ring.
	sound.decoded.reserve(static_cast<size_t>(frames) * static_cast<size_t>(sound.channels));
	if (sound.decoder != nullptr)
		sound.decoder->Reserve(frames);
	return made;
}

void CAudioMixer::State::ReplaceRing(Sound& sound, uint64_t startFrame)
{
	// The ring holds the whole fill target: FillStream never finds it too small to take what it decoded.
	std::unique_ptr<StreamRing> made = MakeStreamRing(sound, StreamTargetFrames(sound), startFrame);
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

void CAudioMixer::State::FillStream(Sound& sound) { FillStreamTo(sound, StreamTargetFrames(sound)); }

void FillStreamTo(Sound& sound, uint64_t fillTarget)
{
	if (sound.decoder == nullptr || sound.openState != OpenState::Ready || sound.ring == nullptr)
		return;
	StreamRing& ring = *sound.ring;
	const auto channels = static_cast<size_t>(sound.channels);
	// The buffer size may have grown since the ring was made: a ring is filled as far as it goes.
	const uint64_t target = std::min<uint64_t>(fillTarget, ring.samples.GetCapacity() / channels);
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

void CAudioMixer::State::StartOpen(Sound& sound, std::shared_ptr<StreamOpenJob> job)
{
	if (opener == nullptr)
		opener = std::make_unique<CStreamOpener>();
	sound.openState = OpenState::Loading;
	sound.opening = job;
	opener->Start(std::move(job));
}

bool CAudioMixer::State::FinishOpen(Sound& sound)
{
	if (sound.opening == nullptr)
		return false;
	// On the virtual clock the open is taken over at the first Update after it began, however long it takes, so
	// that the stream starts at the same point of every run.
	if (Device().GetOutputType() == Host::AudioOutput::NoSound)
		opener->Wait(*sound.opening);
	else if (!opener->IsDone(*sound.opening))
		return false;
	const std::shared_ptr<StreamOpenJob> job = std::move(sound.opening);
	if (job->result != AudioResult::Ok)
	{
		sound.openState = OpenState::Error;
		sound.lastResult = job->result;
		sound.decoderEnded = true;
		return true;
	}
	Sound& staged = job->staged;
	sound.channels = staged.channels;
	sound.sampleRate = staged.sampleRate;
	sound.frames = staged.frames;
	sound.decoder = std::move(staged.decoder);
	sound.ring = std::move(staged.ring);
	sound.decoded = std::move(staged.decoded);
	sound.produced = staged.produced;
	sound.decoderEnded = staged.decoderEnded;
	sound.decodeLoopsLeft = staged.decodeLoopsLeft;
	sound.loopStarts = std::move(staged.loopStarts);
	sound.openState = staged.openState;
	sound.lastResult = staged.lastResult;
	// The buffer size may have grown while it opened.
	FillStream(sound);
	return true;
}

void CAudioMixer::State::CancelOpen(Sound& sound)
{
	if (sound.opening == nullptr)
		return;
	opener->Cancel(sound.opening);
	sound.opening.reset();
}

} // namespace Mix
