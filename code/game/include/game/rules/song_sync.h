// The song clock's music sync.
//
// During a song the scripts call script_callback_script_cfunc once a frame (song_script_functions.h). Its clock
// step adds the frame time to the program-wide song timer (gel/scripting/library/song_timer.h), bent so that the timer
// follows the play position of the song's music stream: once per sync interval of summed frame time (a sync point)
// the error between the stream's position plus the skew and the timer is measured, and over the next interval each
// frame adds frame time x (1 + error / interval), so the timer has absorbed the error by the next sync point. The
// stream is asked only at sync points.
//
// A song's music stream is registered by PreLoadStream with its song-stream key (the sound system tells the
// gameplay owner's sync through Sfx::ISongStreamWatcher): that arms the sync with sync off and the accumulator at
// one interval, so the first frame after WinPortSongHighwaySync {sync = 1} is a sync point. Skew and interval come
// from the configuration at start-up ("Sound.SongSkew", "Sound.SongSyncInterval"); an interval that is not a
// positive number would divide by zero and becomes kMinSyncInterval with a warning.
//
// The gameplay owner (gameplay.h) holds the song's sync; tests make their own over a fake stream. Main thread only.
#pragma once

#include <cstdint>

#include "audio/song_stream.h"

namespace Sfx
{
class CSoundSystem;
}

namespace Game
{

// The sync interval used in place of one that is not positive, in seconds.
inline constexpr float kMinSyncInterval = 0.01f;
inline constexpr float kDefaultSongSkew = -0.1f;
inline constexpr float kDefaultSyncInterval = 1.0f;
// Where the skew is kept between runs.
inline constexpr const char* kSongSkewKey = "Sound.SongSkew";

// The song's music stream as the sync reads it: a sound-system voice by its handle.
class ISongStream
{
public:
	virtual ~ISongStream() = default;
	virtual bool IsPlaying(uint32_t handle) = 0;
	// Milliseconds into the stream.
	virtual int32_t GetPositionMs(uint32_t handle) = 0;
};

// A sound system's voices; nothing plays without one.
class CSoundSystemSongStream final : public ISongStream
{
public:
	explicit CSoundSystemSongStream(Sfx::CSoundSystem* system = nullptr) : m_system(system) {}
	bool IsPlaying(uint32_t handle) override;
	int32_t GetPositionMs(uint32_t handle) override;

private:
	Sfx::CSoundSystem* m_system;
};

struct SSongSyncState
{
	bool syncEnabled = false;
	float accumulator = 0.0f; // frame time summed since the last sync point, s
	double correction = 0.0;  // the error measured at the last sync point, s
	float skew = kDefaultSongSkew;
	float interval = kDefaultSyncInterval;
	uint32_t songStream = 0; // the voice handle the timer follows
};

// What one clock step did.
struct SClockStep
{
	float frameSeconds = 0.0f;     // the frame time as given
	float correctedSeconds = 0.0f; // what was added to the timer
	float timerSeconds = 0.0f;     // the timer afterwards
	bool syncPoint = false;
};

class CSongSync
{
public:
	// The stream must outlive the sync.
	explicit CSongSync(ISongStream& stream) : m_stream(stream) {}

	// The two settings of the configuration; an interval that is not a positive, finite number becomes
	// kMinSyncInterval (logged). False when the interval was replaced.
	bool Configure(float skew, float interval);
	// A new song's music stream: sync off, accumulator = interval, correction 0.
	void ArmForSong(uint32_t handle);
	void SetSyncEnabled(bool enabled) { m_state.syncEnabled = enabled; }
	void SetSkew(float skew) { m_state.skew = skew; }

	const SSongSyncState& GetState() const { return m_state; }

	// The clock step: advances the song timer by `frameSeconds` (corrected while sync is on) and, at a sync point,
	// measures the next correction against the stream.
	SClockStep UpdateSongTimer(float frameSeconds);

private:
	ISongStream& m_stream;
	SSongSyncState m_state;
};

// Where WinPortSetSongSkew stores the skew: the configuration store, given by the program.
class ISongConfig
{
public:
	virtual ~ISongConfig() = default;
	virtual void SetNumber(const char* key, double value) = 0;
};

} // namespace Game
