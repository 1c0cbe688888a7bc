// The two progression difficulty values that scripts set and other subsystems read: the current difficulty (the
// render code reads it) and the maximum difficulty. Both start at 0. Main thread only.
#pragma once

#include <cstdint>

namespace CFuncs
{

int32_t GetCurrentDifficulty();
void SetCurrentDifficulty(int32_t difficulty);
int32_t GetMaxDifficulty();
void SetMaxDifficulty(int32_t difficulty);

} // namespace CFuncs
