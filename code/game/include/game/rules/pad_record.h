// Input record and replay through a data buffer, and the pad override of bots, the boss and SetInput.
//
// A recorded frame is one float word (the frame time in seconds, before the music-sync correction) and then, for
// player 0 and player 1 when the player has a pad, ten words of its pad state (kPadWordBytes: the analogue bytes
// in a fixed order, then the pressed mask). Replay reads the same frame back: it takes the frame-time word first,
// so every frame starts where it was written, and hands that time to the song clock, so a replay advances the song
// exactly as the recording did. A frame that is cut short (the buffer filled while recording) replays as far as
// its whole words go; a player whose ten words are not all there keeps its pad state for the frame. The last word
// of a loaded buffer is never read (data_buffers.h), so in a recording's last frame the last player with a pad
// keeps the pad state of the frame before.
//
// A recorder may be told to run on once its recording is used up (the program's "--replay"): each later frame
// then sets the players' pads to no input at rest (SetPadAtRest) and hands the clock the last
// recorded frame time again, so the song goes on to its end on the same fixed clock, the same way every run.
// Otherwise the pads keep their last state and the clock goes back to the measured frame time.
//
// The pad override writes a fret pattern (green 0x10000, red 0x1000, yellow 0x100, blue 0x10, orange 0x1) and a
// strum straight into a pad state. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "game/rules/song_frame.h"
#include "input/input_manager.h"

namespace Game
{

class CDataBuffer;
class CDataBufferTable;

inline constexpr int kPadWordCount = 10;
// The analogue bytes of words 0-8, byte 0 to byte 3 of each word; word 9 is the pressed mask.
inline constexpr std::array<std::array<uint8_t, 4>, 9> kPadWordBytes = {{
    {10, 9, 8, 11},
    {12, 14, 13, 15},
    {6, 7, 5, 4},
    {0, 1, 2, 3},
    {16, 17, 18, 19},
    {20, 21, 22, 23},
    {24, 25, 26, 27},
    {28, 29, 30, 31},
    {32, 33, 34, 35},
}};
inline constexpr uint32_t kStrumMask = 0x1000;

std::array<uint32_t, kPadWordCount> PadWords(const Inp::PadState& state);
void SetPadWords(Inp::PadState& state, const std::array<uint32_t, kPadWordCount>& words);
// Fret pressures 0 or 255 by the pattern's digits, bytes 14 and 15 at 64, every other analogue byte 0, and the
// pressed mask kStrumMask when `strum` is not 0, else 0. The overrides of bots and the boss write it into pads
// with no device behind them, whose tilt the star-power check reads as 0 anyway.
void SetPadPattern(Inp::PadState& state, int32_t pattern, int32_t strum);
// The pattern and strum as SetPadPattern writes them, but with the sticks (bytes 0-3 and their raw copies) at their
// centres: the pad of a player's real controller (the replay's no-input pad, our made recordings), whose stick at 0
// would read as a tilted guitar.
void SetPadAtRest(Inp::PadState& state, int32_t pattern = 0, int32_t strum = 0);

// Which pad each player and each controller has.
class IPlayerPads
{
public:
	virtual ~IPlayerPads() = default;
	// Player 0 or 1; null when the player has no pad.
	virtual Inp::CPadData* PlayerPad(int player) = 0;
	virtual Inp::CPadData* ControllerPad(int controller) = 0;
};

// The input manager's pads: a controller is a pad index, and player n plays on the `controller` of
// player<n+1>_status. Controllers 4 and 5 are the bot controllers of players 1 and 2 (the boss plays on one): no
// device stands behind them, so their pads are kept here and only the pad overrides (bots, the boss, SetInput)
// write them. Such a pad reads its frets as a guitar does, the layout the overrides write. A player on a bot
// controller has no player pad: the overrides set its pad every frame, so it is neither recorded nor replayed, and a
// recording of player 1 alone replays the same with a bot or the boss beside it.
inline constexpr int kFirstBotController = 4;
inline constexpr int kBotControllers = 2;

class CManagerPlayerPads final : public IPlayerPads
{
public:
	// `input` is the slot its owner keeps the input manager in (null while there is none: then only the bot
	// controllers have pads); the slot outlives these pads.
	explicit CManagerPlayerPads(Inp::Manager* const& input) : m_input(input) {}

	Inp::CPadData* PlayerPad(int player) override;
	Inp::CPadData* ControllerPad(int controller) override;

private:
	Inp::Manager* const& m_input;
	std::array<Inp::CPadData, kBotControllers> m_botPads;
};

// Appends one frame: the frame-time word, then the pad words of both players. False at the first word that does
// not fit (the rest of the frame is dropped).
bool RecordPadFrame(CDataBuffer& buffer, IPlayerPads& pads, float frameSeconds);
// Reads one frame's pad words (no frame-time word) into the players' pads; false at the first missing word.
bool ReplayPadFrame(CDataBuffer& buffer, IPlayerPads& pads);
// The pad words alone, as RecordInput writes them.
bool RecordPadWords(CDataBuffer& buffer, IPlayerPads& pads);

// The song frame's pad input over the data buffer "replay" of a table.
class CPadRecorder final : public IPadInput
{
public:
	CPadRecorder(CDataBufferTable& buffers, IPlayerPads& pads) : m_buffers(buffers), m_pads(pads) {}

	// Takes the frame-time word and the pad words of the next frame.
	void ReplayFrame() override;
	void RecordFrame(float frameSeconds) override;
	// Delivered (its strum consumed) even when the controller has no pad, as a pad that is not there plays nothing.
	bool SetPadInput(int32_t controller, int32_t pattern, int32_t strum) override;
	std::optional<float> TakeReplayedFrameSeconds() override;

	// Whether a used-up recording goes on with no input on its last frame time (see above); off at first.
	void SetRunOnAfterEnd(bool on) { m_runOnAfterEnd = on; }

private:
	CDataBufferTable& m_buffers;
	IPlayerPads& m_pads;
	std::optional<float> m_replayedSeconds;
	// The frame time of the last frame read from the recording.
	std::optional<float> m_lastRecordedSeconds;
	bool m_runOnAfterEnd = false;
};

} // namespace Game
