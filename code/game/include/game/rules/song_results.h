// A song's results as the program reports them, and the recordings a song is replayed from.
//
// The results come from player 1's status structure (`score`, `notes_hit`, `total_notes`, `best_run`,
// `star_power_amount`) and the crowd (`current_crowd`); the score, star power and crowd are floats there and are
// reported rounded to the nearest integer.
//
// A recording file is what the song frame replays from the data buffer "replay" (pad_record.h): frames of the
// frame-time word and player 1's ten pad words, 44 bytes each (a one-player song). The file comes from outside the
// program, so it is checked whole before anything of it is used: a whole number of frames, at least one, at most
// kMaxReplayBytes, and every frame time a finite number of seconds above 0 and at most kMaxReplayFrameSeconds.
// Main thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace Game
{

class CDataBufferTable;

inline constexpr uint32_t kReplayFrameBytes = 44;
inline constexpr uint32_t kMaxReplayBytes = 4u << 20;
inline constexpr float kMaxReplayFrameSeconds = 0.25f;

// False with the reason when `bytes` is no recording of a one-player song.
bool CheckReplayImage(std::span<const uint8_t> bytes, std::string& error);

// The song time a checked recording covers: the sum of its frame times.
double ReplayImageSeconds(std::span<const uint8_t> bytes);

// Puts a checked recording into the data buffer "replay" of `buffers` (the gameplay owner's table; made when
// missing, refilled and rewound when it exists) and sets the script global `song_replay` to 1, so the song session
// plays from it. False with the reason when the image fails the check or the buffer cannot be made.
bool InstallReplayImage(CDataBufferTable& buffers, std::span<const uint8_t> bytes, std::string& error);

struct SSongResult
{
	int64_t score = 0;
	int32_t notesHit = 0;
	int32_t notes = 0;
	int32_t bestStreak = 0;
	int64_t starPower = 0;
	// The crowd as a whole share of the meter's top (`health_scale`), 0 to 100, as the results screen shows it.
	int64_t crowd = 0;
};

// Player 1's results; nothing when there is no `player1_status`.
std::optional<SSongResult> ReadSongResult();
// "song result: score S, notes hit H of N, best streak B, star power P, crowd C"
std::string FormatSongResult(const SSongResult& result);

} // namespace Game
