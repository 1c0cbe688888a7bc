#include "app/shell_sound.h"

#include "app/device_settings.h"
#include "audio/sfx.h"
#include "core/log_once.h"
#include "core/timer.h"
#include "mixer/audio_mixer.h"

namespace App
{

double CSoundConfig::GetNumber(const char* key, double fallback)
{
	return m_store != nullptr ? m_store->GetNumber(key, fallback) : fallback;
}

void CShellSound::Update()
{
	if (auto* clock = dynamic_cast<Host::CNullAudioDevice*>(&m_mixer.GetDevice()))
		clock->Advance(m_timer.GetFrameLength());
	m_sound.Update();
}

void CShellSound::PauseAllSounds() { m_sound.PauseAllSounds(true); }

void CShellSound::ResumeAllSounds() { m_sound.PauseAllSounds(false); }

void CShellSound::PauseGameSounds()
{
	Core::LogUnavailable(Core::LogChannel::Zub, Core::Unavailable::NotBuilt, "game sound pause", "sound voices");
}

} // namespace App
