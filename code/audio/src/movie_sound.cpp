// The movie sound over the mixer, on the movie buss.
#include "audio/movie_sound.h"

#include <cmath>
#include <span>

#include "audio/busses.h"
#include "audio/sfx.h"
#include "mixer/audio_mixer.h"

namespace Movie
{

CMixerMovieSound::CMixerMovieSound(Sfx::CSoundSystem& sound) : m_sound(sound) {}

// Each slot's sound is released through m_sound, so the sound system must outlive this object.
CMixerMovieSound::~CMixerMovieSound()
{
	for (int slot = 0; slot < kSlotCount; ++slot)
		Stop(slot);
}

float CMixerMovieSound::GetBussVolume()
{
	// Until the system has started and the movie buss exists, the answer is 1.0.
	if (!m_sound.IsStarted() || m_sound.GetBusses().FindBuss(kMovieBuss) == nullptr)
		return 1.0f;
	return m_sound.GetBusses().GetBussEffectiveVolume(kMovieBuss);
}

Mix::GroupHandle CMixerMovieSound::Group()
{
	Mix::CAudioMixer& mixer = m_sound.GetAudioSystem();
	// Init creates the busses only on a successful start, so before that the master group stands
	// in.
	if (!m_sound.IsStarted())
		return mixer.GetMasterGroup();
	return m_sound.GetBusses().GroupFor(m_sound.GetBusses().FindBuss(kMovieBuss));
}

void CMixerMovieSound::Play(int slot, const std::vector<float>& frames, int channels, int sampleRate, float volume,
                            double seconds, bool paused, bool loop)
{
	if (!Valid(slot))
		return;
	// Releases what the slot held and resets it, so replaying a slot leaves no sound behind.
	Stop(slot);
	SPlaying& playing = m_playing[static_cast<size_t>(slot)];
	Mix::CAudioMixer& mixer = m_sound.GetAudioSystem();
	if (mixer.CreateSound(std::span<const float>(frames), channels, sampleRate, loop ? -1 : 0, playing.sound) !=
	    Mix::AudioResult::Ok)
	{
		// A reset slot has a zero sound handle, which makes a later Seek on it return at once.
		playing = {};
		return;
	}
	playing.volume = volume;
	playing.paused = paused;
	StartChannel(playing, seconds);
}

void CMixerMovieSound::StartChannel(SPlaying& playing, double seconds)
{
	Mix::CAudioMixer& mixer = m_sound.GetAudioSystem();
	playing.channel = 0;
	// The channel starts paused so that volume and position are in place before anything is heard;
	// the last call then applies the slot's own pause state. A start at 1.5 seconds becomes
	// position 1500.
	if (mixer.PlaySound(playing.sound, Group(), true, playing.channel) != Mix::AudioResult::Ok)
		return;
	mixer.SetVolume(playing.channel, playing.volume);
	if (seconds > 0.0)
		mixer.SetPosition(playing.channel, static_cast<uint32_t>(std::lround(seconds * 1000.0)));
	mixer.SetPaused(playing.channel, playing.paused);
}

void CMixerMovieSound::Pause(int slot, bool pause)
{
	if (!Valid(slot))
		return;
	SPlaying& playing = m_playing[static_cast<size_t>(slot)];
	// Kept even when no channel exists, because a channel that Seek starts later takes its pause
	// state from here.
	playing.paused = pause;
	if (playing.channel != 0)
		m_sound.GetAudioSystem().SetPaused(playing.channel, pause);
}

void CMixerMovieSound::Seek(int slot, double seconds)
{
	if (!Valid(slot))
		return;
	SPlaying& playing = m_playing[static_cast<size_t>(slot)];
	if (playing.sound == 0)
		return;
	Mix::CAudioMixer& mixer = m_sound.GetAudioSystem();
	bool live = false;
	// A sound that has played to its end has no live channel to move, so it gets a new one at the
	// wanted time.
	if (playing.channel != 0 && mixer.IsPlaying(playing.channel, live) == Mix::AudioResult::Ok && live)
	{
		// A negative time is taken as the beginning.
		mixer.SetPosition(playing.channel, static_cast<uint32_t>(std::lround(std::max(seconds, 0.0) * 1000.0)));
		return;
	}
	StartChannel(playing, seconds);
}

void CMixerMovieSound::Stop(int slot)
{
	if (!Valid(slot))
		return;
	SPlaying& playing = m_playing[static_cast<size_t>(slot)];
	if (playing.sound != 0)
		m_sound.GetAudioSystem().ReleaseSound(playing.sound); // stops its channel too
	playing = {};
}

Mix::ChannelHandle CMixerMovieSound::GetChannel(int slot) const
{
	return Valid(slot) ? m_playing[static_cast<size_t>(slot)].channel : 0;
}

} // namespace Movie
