/*
 * Makes sample pad recordings by passing generated pad states through RecordPadFrame, and returns
 * them as pairs of file name and bytes.
 */
#include "game/rules/replay_seeds.h"

#include <array>

#include "game/rules/data_buffers.h"
#include "game/rules/frets.h"
#include "game/rules/pad_record.h"
#include "input/input_manager.h"

namespace Game
{

namespace
{

class CSeedPads final : public IPlayerPads
{
public:
	explicit CSeedPads(int players) : m_players(players) {}
	Inp::CPadData* PlayerPad(int player) override
	{
		// Only m_players is checked, so the count given must not exceed 2, the size of m_pads.
		return player >= 0 && player < m_players ? &m_pads[static_cast<size_t>(player)] : nullptr;
	}
	Inp::CPadData* ControllerPad(int controller) override { return PlayerPad(controller); }

private:
	std::array<Inp::CPadData, 2> m_pads;
	int m_players;
};

std::vector<uint8_t> Record(int players, int frames, uint32_t kilobytes)
{
	CDataBufferTable table;
	CDataBuffer* buffer = table.Allocate(kReplayBufferName, kilobytes);
	CSeedPads pads(players);
	for (int frame = 0; frame < frames; ++frame)
	{
		for (int player = 0; player < players; ++player)
		{
			// Player 1's pattern runs one fret ahead of player 0's, wrapping at kFretCount.
			const int32_t pattern = kFretBits[static_cast<size_t>(frame + player) % kFretCount];
			SetPadAtRest(pads.PlayerPad(player)->GetState(), pattern, frame % 3 == 0 ? 1 : 0);
		}
		// Each frame is 1 ms longer than the one before, so the recorded lengths differ.
		if (!RecordPadFrame(*buffer, pads, 1.0f / 60.0f + static_cast<float>(frame) * 0.001f))
			break;
	}
	// Copied out because the table that allocated the buffer ends with this function.
	return {buffer->Written().begin(), buffer->Written().end()};
}

} // namespace

std::vector<std::pair<std::string, std::vector<uint8_t>>> MakeReplaySeeds()
{
	return {
	    {"two_players.rep", Record(2, 8, 1)},
	    {"one_player.rep", Record(1, 5, 1)},
	    {"cut_short.rep", Record(2, 20, 1)}, // a 1 KB buffer ends inside the 13th frame
	};
}

} // namespace Game
