#include <cmath>
#include <limits>

#include "../our_scripts.h"
#include "../song_fixture.h"
#include "audio/sfx.h"
#include "audio/song_stream.h"
#include "audio/sound_script_functions.h"
#include "core/crc.h"
#include "game/rules/song_sync.h"
#include "gel/scripting/library/song_timer.h"
#include "gel/scripting/vm/script.h"
#include "gel/scripting/vm/script_system.h"
#include "host/audio_device.h"
#include "log_capture.h"
#include "mixer/audio_mixer.h"

namespace SongSyncTests
{

using GameTest::CFakeStream;

constexpr float kFrame = 1.0f / 60.0f;

class SongSyncTest : public ::testing::Test
{
protected:
	// The song timer is this system's, from 0.
	Script::CScriptSystem scripts;
	CFakeStream stream;
	Game::CSongSync sync{stream};
};

TEST_F(SongSyncTest, WithoutSyncTheTimerSumsTheFrameTimes)
{
	sync.Configure(0.0f, 1.0f);
	sync.ArmForSong(stream.handle);
	double expected = 0.0;
	for (int frame = 0; frame < 120; ++frame)
	{
		const Game::SClockStep step = sync.UpdateSongTimer(kFrame);
		expected += kFrame;
		EXPECT_EQ(step.correctedSeconds, kFrame);
		EXPECT_FALSE(step.syncPoint);
	}
	EXPECT_EQ(CFuncs::GetSongTimerSeconds(), expected);
}

// The stream runs 50 ms ahead of the timer: the first frame after sync is switched on measures it, the following
// interval of frames absorbs it, and the next sync point finds the two together, whatever the interval (an error
// divided by the interval twice made a half-second interval make up twice the error, swinging the clock from one
// side of the music to the other).
TEST_F(SongSyncTest, AStreamAheadIsCaughtUpOverOneInterval)
{
	for (const float interval : {1.0f, 0.5f, 2.0f})
	{
		SCOPED_TRACE(interval);
		CFuncs::ResetSongTimer(0.0);
		sync.Configure(0.0f, interval);
		sync.ArmForSong(stream.handle);
		sync.SetSyncEnabled(true);
		double musicSeconds = 0.050;
		const auto frame = [&]
		{
			musicSeconds += kFrame;
			stream.positionMs = musicSeconds * 1000.0;
			return sync.UpdateSongTimer(kFrame);
		};
		const Game::SClockStep first = frame();
		ASSERT_TRUE(first.syncPoint);
		// Positions are whole milliseconds.
		EXPECT_NEAR(sync.GetState().correction, 0.050, 1e-3);
		const double afterFirst = CFuncs::GetSongTimerSeconds();
		int frames = 0;
		while (!frame().syncPoint)
			++frames;
		++frames;
		// One interval of summed frame time (a float sum of frames may fall just short of it), each frame adding the
		// frame time plus its share of the error: the error once, give or take one frame's share.
		EXPECT_GE(frames * kFrame, interval * 0.9999f);
		EXPECT_LE(frames * kFrame, interval + kFrame * 1.01f);
		const double share = 0.050 * kFrame / interval;
		EXPECT_NEAR(CFuncs::GetSongTimerSeconds() - afterFirst - frames * static_cast<double>(kFrame), 0.050,
		            1e-3 + share);
		EXPECT_NEAR(CFuncs::GetSongTimerSeconds(), musicSeconds, 1e-3 + share);
		EXPECT_NEAR(sync.GetState().correction, 0.0, 1e-3 + share);
	}
}

// The clock ahead of the music by more than an interval (the stream stalled for two seconds): an interval's steps
// would have to be negative to make it up, and a song clock never runs backwards. It stands still until the music
// catches up with it, then follows it again.
TEST_F(SongSyncTest, AClockFarAheadOfItsMusicWaitsForItInsteadOfRunningBack)
{
	CFuncs::ResetSongTimer(2.0);
	sync.Configure(0.0f, 1.0f);
	sync.ArmForSong(stream.handle);
	sync.SetSyncEnabled(true);
	double musicSeconds = 0.0;
	double last = CFuncs::GetSongTimerSeconds();
	for (int frame = 0; frame < static_cast<int>(3.0f / kFrame); ++frame)
	{
		musicSeconds += kFrame;
		stream.positionMs = musicSeconds * 1000.0;
		const Game::SClockStep step = sync.UpdateSongTimer(kFrame);
		ASSERT_GE(step.correctedSeconds, 0.0f) << "frame " << frame;
		ASSERT_GE(CFuncs::GetSongTimerSeconds(), last) << "frame " << frame;
		last = CFuncs::GetSongTimerSeconds();
	}
	EXPECT_NEAR(CFuncs::GetSongTimerSeconds(), musicSeconds, 0.05);
}

TEST_F(SongSyncTest, TheSkewShiftsWhereTheTimerAims)
{
	sync.Configure(-0.1f, 1.0f);
	sync.ArmForSong(stream.handle);
	sync.SetSyncEnabled(true);
	stream.positionMs = 1000.0;
	sync.UpdateSongTimer(kFrame);
	EXPECT_NEAR(sync.GetState().correction, 1.0 - 0.1 - kFrame, 1e-6);
}

TEST_F(SongSyncTest, AStreamThatIsNotPlayingGivesNoCorrection)
{
	struct SCase
	{
		const char* what;
		bool playing;
		uint32_t followed;
	};
	const SCase cases[] = {
	    {"stream stopped", false, 7},
	    {"another voice followed", true, 8},
	    {"no stream registered", true, 0},
	};
	for (const SCase& c : cases)
	{
		SCOPED_TRACE(c.what);
		CFuncs::ResetSongTimer(0.0);
		sync.Configure(0.0f, 1.0f);
		sync.ArmForSong(7);
		sync.SetSyncEnabled(true);
		stream.positionMs = 500.0;
		sync.UpdateSongTimer(kFrame); // a correction towards the stream
		ASSERT_GT(sync.GetState().correction, 0.4);
		stream.playing = c.playing;
		sync.ArmForSong(c.followed);
		sync.SetSyncEnabled(true);
		EXPECT_TRUE(sync.UpdateSongTimer(kFrame).syncPoint);
		EXPECT_EQ(sync.GetState().correction, 0.0);
		stream.playing = true;
	}
}

TEST_F(SongSyncTest, ArmingForASongResetsTheSync)
{
	sync.Configure(0.0f, 2.0f);
	sync.ArmForSong(7);
	sync.SetSyncEnabled(true);
	stream.positionMs = 900.0;
	sync.UpdateSongTimer(kFrame);
	ASSERT_NE(sync.GetState().correction, 0.0);
	sync.ArmForSong(9);
	const Game::SSongSyncState& state = sync.GetState();
	EXPECT_FALSE(state.syncEnabled);
	EXPECT_EQ(state.accumulator, 2.0f);
	EXPECT_EQ(state.correction, 0.0);
	EXPECT_EQ(state.songStream, 9u);
	// Sync off: the step is the frame time whatever the stream says.
	EXPECT_EQ(sync.UpdateSongTimer(kFrame).correctedSeconds, kFrame);
}

TEST_F(SongSyncTest, AnIntervalThatIsNotPositiveIsReplaced)
{
	struct SCase
	{
		float given;
		float used;
		bool accepted;
	};
	const SCase cases[] = {
	    {1.0f, 1.0f, true},
	    {0.25f, 0.25f, true},
	    {0.0f, Game::kMinSyncInterval, false},
	    {-3.0f, Game::kMinSyncInterval, false},
	    {std::numeric_limits<float>::quiet_NaN(), Game::kMinSyncInterval, false},
	    {std::numeric_limits<float>::infinity(), Game::kMinSyncInterval, false},
	};
	for (const SCase& c : cases)
	{
		SCOPED_TRACE(c.given);
		LogTest::CLogCapture log;
		EXPECT_EQ(sync.Configure(0.0f, c.given), c.accepted);
		EXPECT_EQ(sync.GetState().interval, c.used);
		EXPECT_EQ(log.Contains("Sound.SongSyncInterval"), !c.accepted);
		// The corrected steps stay finite.
		CFuncs::ResetSongTimer(0.0);
		sync.ArmForSong(stream.handle);
		sync.SetSyncEnabled(true);
		stream.positionMs = 30.0;
		for (int frame = 0; frame < 3; ++frame)
			EXPECT_TRUE(std::isfinite(sync.UpdateSongTimer(kFrame).correctedSeconds));
		EXPECT_TRUE(std::isfinite(CFuncs::GetSongTimerSeconds()));
	}
}

// A sound system made but not started, as before the entry starts it.
struct NoSoundConfig final : Sfx::ISoundConfig
{
	double GetNumber(const char*, double fallback) override { return fallback; }
};

struct NoSoundScripts final : Sfx::ISoundScripts
{
	bool ScriptExists(uint32_t) override { return false; }
	void SpawnAndRun(uint32_t) override {}
};

// PreLoadStream with its song-stream key arms the owner's sync, through the watcher the sound system was given, for
// the new voice (none here: the sound system is not started, so the voice is 0); without the key the sync is left
// alone.
TEST(SongStreamRegistration, PreLoadStreamWithTheSongKeyArmsTheSync)
{
	struct SCase
	{
		const char* args;
		bool armed;
	};
	const SCase cases[] = {
	    {"song_stream_one #0x1852D2AD = 1", true},
	    {"song_stream_one #0x1852D2AD = 0", false},
	    {"song_stream_one", false},
	};
	Host::CNullAudioDevice device(Host::CNullAudioDevice::Settings{.driverCount = 1});
	Mix::CAudioMixer mixer(device);
	NoSoundConfig config;
	NoSoundScripts scripts;
	GameTest::CSongWorld world;
	// The sound system tells the watcher it is given, as the program gives it the owner's.
	Sfx::CSoundSystem sound(
	    {.mixer = mixer, .config = config, .scripts = scripts, .songStream = world.game.SongStreamWatcher()});
	world.AddRows(Sfx::StreamScriptFunctionRows(), sound);
	for (const SCase& c : cases)
	{
		SCOPED_TRACE(c.args);
		Game::CSongSync& sync = world.game.SongSync();
		sync.ArmForSong(55);
		sync.SetSyncEnabled(true);
		world.Call("PreLoadStream", c.args);
		EXPECT_EQ(sync.GetState().syncEnabled, !c.armed);
		EXPECT_EQ(sync.GetState().songStream, c.armed ? 0u : 55u);
	}
}

// Our song's clock as its session starts it (zub_song_clock_start in song.q), just after the music has started: played
// live, the clock follows the music stream and the player's skew, also after a stretch the stream ran dry through (its
// position stands still while the frames go on); a recording's clock is the sum of its frames whatever the music does.
TEST(SongClockStart, ALiveSongFollowsItsMusicAndAReplayItsFrames)
{
	struct SCase
	{
		const char* what;
		const char* replay;
		bool follows;
	};
	const SCase cases[] = {{"played live", "0", true}, {"a recording", "1", false}};
	for (const SCase& c : cases)
	{
		SCOPED_TRACE(c.what);
		GameTest::CSongWorld world;
		GameTest::COurScripts content{world.table};
		content.Add("song");
		world.SetGlobal("song_replay", c.replay);
		world.clock.gameFrameLength = kFrame;
		world.game.SongSync().Configure(-0.04f, 0.5f);
		// The music was preloaded as the song's stream and has just started.
		world.SetGlobal("current_time", "0.0");
		world.game.SongStreamWatcher().OnSongStreamPreloaded(world.stream.handle);
		world.stream.positionMs = 0.0;
		Script::RunScript(Crc::GenerateChecksumValue("zub_song_clock_start"), nullptr);
		EXPECT_EQ(CFuncs::GetSongTimerSeconds(), 0.0);
		double frames = 0.0;
		double music = 0.0;
		for (int frame = 1; frame <= 240; ++frame)
		{
			// 0.3 s of the music's frames go by with the stream dry: its position holds while the frames go on.
			if (frame <= 60 || frame > 78)
				music += kFrame;
			world.stream.positionMs = std::floor(music * 1000.0);
			ASSERT_TRUE(world.Frame());
			frames += kFrame;
		}
		EXPECT_EQ(world.game.SongSync().GetState().syncEnabled, c.follows);
		if (c.follows)
			EXPECT_NEAR(CFuncs::GetSongTimerSeconds(), music - 0.04, 0.005);
		else
			EXPECT_EQ(CFuncs::GetSongTimerSeconds(), frames);
	}
}

} // namespace SongSyncTests
