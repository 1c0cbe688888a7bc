// The shell's sound service over the sound system: the frame update (which first moves a no-sound output's
// virtual clock on by the frame's time, so that sound time follows game time exactly in headless runs), and the
// pause and resume of every sound on a loss and regain of focus. The game-sound pause of the guitar module needs
// the voices, which this version does not build: it says so. Main thread only.
#pragma once

#include "app/device_settings.h"
#include "app/shell_services.h"
#include "audio/sfx.h"

namespace Mix
{
class CAudioMixer;
}

namespace App
{

// The configuration store as the sound system reads it.
using CSoundConfig = CStoreSettings<Sfx::ISoundConfig, double>;

class CShellSound final : public ISound
{
public:
	// A no-sound output moves by the length of each frame of `timer`.
	CShellSound(Sfx::CSoundSystem& sound, Mix::CAudioMixer& mixer, const Sys::CFrameTimer& timer)
	    : m_sound(sound), m_mixer(mixer), m_timer(timer)
	{
	}

	void Update() override;
	void PauseAllSounds() override;
	void ResumeAllSounds() override;
	void PauseGameSounds() override;

private:
	Sfx::CSoundSystem& m_sound;
	Mix::CAudioMixer& m_mixer;
	const Sys::CFrameTimer& m_timer;
};

} // namespace App
