// The movie sound over the mixer (Movie::CMixerMovieSound): each slot's sound, decoded with its movie, becomes a
// sound of the mixer played on the group of the movie buss (the group of its nearest owning buss, else the
// master group), at the level the player took when the movie opened. Pause, seek and stop follow the movie; a
// seek of a sound that has ended (a movie longer than its sound, then looping) plays it again from there.
//
// Made by the program over the sound system (the busses are read at each call, so a start after the sound system's
// start-up sees them); tests make one over a mixer on the null device. Main thread only.
#pragma once

#include <array>

#include "audio/movie_player.h"
#include "mixer/audio.h"

namespace Mix
{
class CAudioMixer;
}

namespace Sfx
{
class CSoundSystem;
}

namespace Movie
{

class CMixerMovieSound final : public IMovieSound
{
public:
	explicit CMixerMovieSound(Sfx::CSoundSystem& sound);
	~CMixerMovieSound() override;
	CMixerMovieSound(const CMixerMovieSound&) = delete;
	CMixerMovieSound& operator=(const CMixerMovieSound&) = delete;

	float GetBussVolume() override;
	void Play(int slot, const std::vector<float>& frames, int channels, int sampleRate, float volume, double seconds,
	          bool paused, bool loop) override;
	void Pause(int slot, bool pause) override;
	void Seek(int slot, double seconds) override;
	void Stop(int slot) override;

	// The slot's channel (0 when none), for tests.
	Mix::ChannelHandle GetChannel(int slot) const;

private:
	struct SPlaying
	{
		Mix::SoundHandle sound = 0;
		Mix::ChannelHandle channel = 0;
		float volume = 1.0f;
		bool paused = false;
	};
	bool Valid(int slot) const { return slot >= 0 && slot < kSlotCount; }
	Mix::GroupHandle Group();
	void StartChannel(SPlaying& playing, double seconds);

	Sfx::CSoundSystem& m_sound;
	std::array<SPlaying, kSlotCount> m_playing;
};

} // namespace Movie
