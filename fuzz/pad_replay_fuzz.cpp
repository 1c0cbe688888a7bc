// Pad-level replay entries from a recorded file: any bytes play as replay
// entries without reading past their end, and a run of whole valid entries
// comes back unchanged when the replayed pad records what it plays.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "fuzz_target.h"
#include "input/input_manager.h"

namespace FuzzTarget_pad_replay
{

ZUB_FUZZ_TARGET(pad_replay)
{
	// The bytes in a buffer of their own size, so a read past it is caught.
	std::vector<uint8_t> records(data, data + size);
	Inp::Manager manager({nullptr, nullptr, nullptr, nullptr});
	manager.SetReplayBuffer(0, records.data(), static_cast<int>(records.size()));
	const size_t entries = size / Inp::kReplayEntrySize;
	// A replay stops advancing at an invalid entry; the frames are bounded.
	for (size_t frame = 0; frame <= entries && manager.GetPad(0)->IsReplaying(); ++frame)
	{
		const std::span<const uint8_t> entry(records.data() + frame * Inp::kReplayEntrySize,
		                                     frame < entries ? Inp::kReplayEntrySize : 0);
		Inp::ReplayEntry expected;
		const bool whole = Inp::ReadReplayEntry(entry, expected);
		manager.Update();
		const Inp::PadState& state = manager.GetPad(0)->GetState();
		if (!whole || !expected.valid)
			break;
		if (state.current != expected.mask || state.analogue != expected.analogue)
			std::abort();
		std::array<uint8_t, Inp::kReplayEntrySize> written{};
		Inp::WriteReplayEntry(written, state);
		Inp::ReplayEntry again;
		if (!Inp::ReadReplayEntry(written, again) || !again.valid || again.mask != expected.mask ||
		    again.analogue != expected.analogue)
			std::abort();
	}
	return 0;
}

} // namespace FuzzTarget_pad_replay
