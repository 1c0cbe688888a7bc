/*
 * Packs pad states into words, records them with each frame's time in a data buffer, and plays
 * them back into the same pads. The buffer has no markers: a frame is its time, then the words of
 * each player that has a pad, player 1 first. Replay must therefore read in the order of recording
 * and with the same players present. CPadRecorder drives this once a frame and keeps the replayed
 * time until TakeReplayedFrameSeconds collects it.
 */
#include "game/rules/pad_record.h"

#include <cmath>

#include "core/crc.h"
#include "game/rules/data_buffers.h"
#include "game/rules/frets.h"
#include "gel/scripting/loading/symbol_table.h"
#include "gel/scripting/values/struct.h"
#include "input/input_manager.h"

namespace Game
{

namespace
{

using namespace Crc::literals;

constexpr uint32_t kPadPlayerStatus[2] = {"player1_status"_crc, "player2_status"_crc};
constexpr uint32_t kController = "controller"_crc;

// A player without a pad adds nothing. A failed write stops at once, and the words already put
// stay in the buffer.
bool PutPadWords(CDataBuffer& buffer, IPlayerPads& pads)
{
	for (int player = 0; player < 2; ++player)
	{
		Inp::CPadData* pad = pads.PlayerPad(player);
		if (pad == nullptr)
			continue;
		for (uint32_t word : PadWords(pad->GetState()))
		{
			if (!buffer.PutWord(word))
				return false;
		}
	}
	return true;
}

} // namespace

std::array<uint32_t, kPadWordCount> PadWords(const Inp::PadState& state)
{
	std::array<uint32_t, kPadWordCount> words{};
	for (size_t w = 0; w < kPadWordBytes.size(); ++w)
	{
		// The first byte goes lowest: 1, 2, 3, 4 become 0x04030201.
		for (size_t b = 0; b < 4; ++b)
			words[w] |= static_cast<uint32_t>(state.analogue[kPadWordBytes[w][b]]) << (8 * b);
	}
	words[9] = state.pressed;
	return words;
}

// The reverse of PadWords; analogue bytes that kPadWordBytes does not name keep their values.
void SetPadWords(Inp::PadState& state, const std::array<uint32_t, kPadWordCount>& words)
{
	for (size_t w = 0; w < kPadWordBytes.size(); ++w)
	{
		for (size_t b = 0; b < 4; ++b)
			state.analogue[kPadWordBytes[w][b]] = static_cast<uint8_t>(words[w] >> (8 * b));
	}
	state.pressed = words[9];
}

// Overwrites the whole analogue state, with 255 for a fret in the pattern and 0 for the others;
// any strum other than 0 presses all of kStrumMask.
void SetPadPattern(Inp::PadState& state, int32_t pattern, int32_t strum)
{
	state.analogue.fill(0);
	for (size_t fret = 0; fret < kFretCount; ++fret)
		state.analogue[kGuitarFretBytes[fret]] = (pattern & kFretBits[fret]) != 0 ? 255 : 0;
	state.analogue[14] = 64;
	state.analogue[15] = 64;
	state.pressed = strum != 0 ? kStrumMask : 0;
}

void SetPadAtRest(Inp::PadState& state, int32_t pattern, int32_t strum)
{
	// Has to come first, since it clears every analogue byte and would wipe the centres set below.
	SetPadPattern(state, pattern, strum);
	// The sticks stand at their centres: a real guitar's stick at 0 reads as the guitar tilted up (star power) and
	// the whammy pressed.
	for (size_t stick = 0; stick < 4; ++stick)
	{
		state.analogue[stick] = Inp::kStickCentre;
		state.analogue[Inp::kRawSticks + stick] = Inp::kStickCentre;
	}
}

Inp::CPadData* CManagerPlayerPads::PlayerPad(int player)
{
	if (player < 0 || player > 1)
		return nullptr;
	// The controller is read from the status on each call, so a change of controller takes effect
	// at once.
	const Script::CStruct* status = Script::GetStructure(kPadPlayerStatus[player]);
	int32_t controller = -1;
	if (status == nullptr || !status->GetInteger(kController, &controller))
		return nullptr;
	// A bot controller's pad is the overrides' alone: it is neither recorded nor replayed.
	if (controller >= kFirstBotController && controller < kFirstBotController + kBotControllers)
		return nullptr;
	return ControllerPad(controller);
}

Inp::CPadData* CManagerPlayerPads::ControllerPad(int controller)
{
	if (controller >= kFirstBotController && controller < kFirstBotController + kBotControllers)
		return &m_botPads[static_cast<size_t>(controller - kFirstBotController)];
	return m_input != nullptr ? m_input->GetPad(controller) : nullptr;
}

bool RecordPadWords(CDataBuffer& buffer, IPlayerPads& pads) { return PutPadWords(buffer, pads); }

bool RecordPadFrame(CDataBuffer& buffer, IPlayerPads& pads, float frameSeconds)
{
	// The time goes first, and if it cannot be put no pad words follow.
	return buffer.PutFloat(frameSeconds) && PutPadWords(buffer, pads);
}

bool ReplayPadFrame(CDataBuffer& buffer, IPlayerPads& pads)
{
	for (int player = 0; player < 2; ++player)
	{
		Inp::CPadData* pad = pads.PlayerPad(player);
		if (pad == nullptr)
			continue;
		// A pad's words are all read before any is applied, so a buffer that ends halfway leaves
		// this pad as it was, though player 1's may already be set.
		std::array<uint32_t, kPadWordCount> words{};
		for (uint32_t& word : words)
		{
			if (!buffer.GetWord(word))
				return false;
		}
		SetPadWords(pad->GetState(), words);
	}
	return true;
}

void CPadRecorder::ReplayFrame()
{
	// Cleared first, so a frame that replays nothing hands over no time.
	m_replayedSeconds.reset();
	CDataBuffer* buffer = m_buffers.Find(kReplayBufferName);
	if (buffer == nullptr)
		return;
	float seconds = 0.0f;
	if (!buffer->GetFloat(seconds))
	{
		if (m_runOnAfterEnd && m_lastRecordedSeconds)
		{
			for (int player = 0; player < 2; ++player)
			{
				if (Inp::CPadData* pad = m_pads.PlayerPad(player))
					SetPadAtRest(pad->GetState());
			}
			// After frames of 0.016 and 0.017 s, each frame past the end lasts 0.017.
			m_replayedSeconds = m_lastRecordedSeconds;
		}
		return;
	}
	// A time that no recording writes (not finite or negative) is not handed to the clock.
	if (std::isfinite(seconds) && seconds >= 0.0f)
		m_replayedSeconds = seconds;
	// Only a time that moves the clock is run on with: a clock held at 0 would never reach the song's end.
	if (std::isfinite(seconds) && seconds > 0.0f)
		m_lastRecordedSeconds = seconds;
	// Runs even when the time was refused, because the words must be consumed for the next read to
	// start at a time.
	ReplayPadFrame(*buffer, m_pads);
}

void CPadRecorder::RecordFrame(float frameSeconds)
{
	if (CDataBuffer* buffer = m_buffers.Find(kReplayBufferName))
		RecordPadFrame(*buffer, m_pads, frameSeconds);
}

// Answers true even when the controller has no pad and nothing was set.
bool CPadRecorder::SetPadInput(int32_t controller, int32_t pattern, int32_t strum)
{
	if (Inp::CPadData* pad = m_pads.ControllerPad(controller))
		SetPadPattern(pad->GetState(), pattern, strum);
	return true;
}

std::optional<float> CPadRecorder::TakeReplayedFrameSeconds()
{
	const std::optional<float> seconds = m_replayedSeconds;
	// Taking the time empties it, so it drives one frame only.
	m_replayedSeconds.reset();
	return seconds;
}

} // namespace Game
