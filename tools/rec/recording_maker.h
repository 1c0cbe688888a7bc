// Makes the recordings a song is replayed from (the song frame's data buffer "replay", game/rules/pad_record.h): one
// frame a 60th of a second, each the frame-time word and player 1's ten pad words, played on the keyboard-and-mouse
// guitar (fret pressures on the guitar's bytes, the strum bar's bit in the newly-pressed mask on the frame of a strum).
//
// Frame k of a recording is the song at time (k + 1) / 60 s: the song session starts the recording and the song
// clock together, and the first frame's step moves the clock before the notes are judged.
//
// Two ways of playing a chart:
//   perfect  every note strummed on the first frame at or after its time, its frets pressed 50 ms before it and
//            let go 100 ms after the strum or 50 ms after the note's end, whichever is later, so every note is hit
//            and every hold kept to its end;
//   sloppy   every sixth note (index % 6 == 5) not played at all, the others strummed 60 ms late and held as
//            above, and after each tenth note (index % 10 == 3) shorter than 250 ms and followed by 500 ms or more
//            without a note, a strum with no fret held 250 ms after the note: an over-strum.
// The recording runs until `endMs`. Either may press Select once, at `selectMs`: the press that deploys star power
// once the bar holds half of it or more.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Tools
{

struct ChartNote
{
	int32_t timeMs = 0;
	int32_t lengthMs = 0;
	uint32_t frets = 0; // bit 0 green .. bit 4 orange
};

// A star phrase of the chart: its notes are those at or after `timeMs` and before `timeMs + lengthMs`.
struct StarPhrase
{
	int32_t timeMs = 0;
	int32_t lengthMs = 0;
};

enum class PlayStyle
{
	Perfect,
	Sloppy,
};

// The notes of the gem array `arrayName` in the chart's script text (three integers per note). False with the
// reason when the text does not compile or load, or the array is missing, not integers or not a whole number of
// notes.
bool ReadChart(std::string_view source, std::string_view arrayName, std::vector<ChartNote>& notes, std::string& error);

// The star phrases of the array `arrayName` (one array of three integers a phrase: start, length, note count). False
// with the reason when the text does not load or the array is missing or not of that shape.
bool ReadStarPhrases(std::string_view source, std::string_view arrayName, std::vector<StarPhrase>& phrases,
                     std::string& error);

// When a perfect player presses Select to deploy star power as soon as it may: two phrases played whole fill half
// the bar (a phrase earns a quarter), the least that deploys, so the press comes after the last note of the second
// phrase, half-way to the note after it (250 ms after it when none follows), away from any strum. Nothing when the
// chart has fewer than two phrases or the second holds no note.
std::optional<int32_t> HalfBarDeployMs(const std::vector<ChartNote>& notes, const std::vector<StarPhrase>& phrases);

std::vector<uint8_t> MakeRecording(const std::vector<ChartNote>& notes, PlayStyle style, int32_t endMs,
                                   std::optional<int32_t> selectMs = std::nullopt);

} // namespace Tools
