// The two progression difficulty values that scripts set (SetProgressionDifficulty, SetProgressionMaxDifficulty) and
// other subsystems read: the current difficulty (the render code reads it) and the maximum difficulty, kept by the
// current script system. Both start at 0. Main thread only.
#pragma once

#include <cstdint>

namespace CFuncs
{

int32_t GetCurrentDifficulty();
int32_t GetMaxDifficulty();

} // namespace CFuncs
