// Replay-buffer files made by our own recorder, for the replay fuzz target's seed corpus and the test that keeps
// the committed seeds equal to what the recorder writes.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace Game
{

// (file name, bytes): whole recordings of both players and one cut short in a frame.
std::vector<std::pair<std::string, std::vector<uint8_t>>> MakeReplaySeeds();

} // namespace Game
