#include "app/shell_sound.h"

#include "app/device_settings.h"
#include "audio/sfx.h"
#include "core/timer.h"
#include "mixer/audio_mixer.h"

namespace App
{

void CShellSound::Update()
{
	if (auto* clock = dynamic_cast<Host::CNullAudioDevice*>(&m_mixer.GetDevice()))
		clock->Advance(m_timer.GetFrameLength());
	m_sound.Update();
}

void CShellSound::PauseAllSounds() { m_sound.PauseAllSounds(true); }

void CShellSound::ResumeAllSounds() { m_sound.PauseAllSounds(false); }

// The game's sounds are its positional voices (the world's); the front end's and the music play on.
void CShellSound::PauseGameSounds() { m_sound.SetAllSoundsPaused(true, true, false); }

} // namespace App
