#include "game/rules/song_sync.h"

#include <algorithm>
#include <cmath>

#include "audio/sfx.h"
#include "core/log.h"
#include "gel/scripting/library/song_timer.h"

namespace Game
{

bool CSoundSystemSongStream::IsPlaying(uint32_t handle)
{
	return m_system != nullptr && handle != 0 && m_system->IsSoundPlaying(handle);
}

int32_t CSoundSystemSongStream::GetPositionMs(uint32_t handle)
{
	return m_system != nullptr ? static_cast<int32_t>(m_system->GetSoundPosition(handle)) : 0;
}

bool CSongSync::Configure(float skew, float interval)
{
	m_state.skew = skew;
	// The interval divides every corrected step: zero, negative or not a number cannot be used.
	if (!(interval > 0.0f) || std::isinf(interval))
	{
		Core::Log(Core::LogChannel::Game, Core::LogLevel::Warning,
		          "Sound.SongSyncInterval %g is not a positive number of seconds; the song sync uses %g",
		          static_cast<double>(interval), static_cast<double>(kMinSyncInterval));
		m_state.interval = kMinSyncInterval;
		return false;
	}
	m_state.interval = interval;
	return true;
}

void CSongSync::ArmForSong(uint32_t handle)
{
	m_state.accumulator = m_state.interval;
	m_state.syncEnabled = false;
	m_state.songStream = handle;
	m_state.correction = 0.0;
}

SClockStep CSongSync::UpdateSongTimer(float frameSeconds)
{
	SClockStep step;
	step.frameSeconds = frameSeconds;
	m_state.accumulator += frameSeconds;
	float corrected = frameSeconds;
	if (m_state.syncEnabled)
	{
		// A clock ahead of its music by more than an interval would step back: it stands still instead, and the
		// music catches up with it (a song clock never runs backwards: notes passed stay passed).
		const double dt = frameSeconds;
		corrected =
		    static_cast<float>(std::max(0.0, dt * m_state.correction / static_cast<double>(m_state.interval) + dt));
	}
	CFuncs::AdvanceSongTimer(corrected);
	const float timer = static_cast<float>(CFuncs::GetSongTimerSeconds());
	if (m_state.syncEnabled && m_state.accumulator >= m_state.interval)
	{
		step.syncPoint = true;
		m_state.accumulator = 0.0f;
		if (m_stream.IsPlaying(m_state.songStream))
		{
			// The error itself, in seconds: the steps divide it by the interval, so that the next interval of frames
			// makes up exactly this much whatever the interval (divided here as well, an interval of half a second
			// would make up twice the error and swing the clock from one side of the music to the other for good).
			const double positionMs = m_stream.GetPositionMs(m_state.songStream);
			m_state.correction = positionMs * 0.001 + static_cast<double>(m_state.skew) - static_cast<double>(timer);
		}
		else
		{
			m_state.correction = 0.0;
		}
	}
	step.correctedSeconds = corrected;
	step.timerSeconds = timer;
	return step;
}

} // namespace Game
