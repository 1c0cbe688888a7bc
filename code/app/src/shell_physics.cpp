/*
 * Gives physics its frame length and microsecond time from the system timer.
 */
#include "app/shell_physics.h"

#include "core/timer.h"

namespace App
{

float CPhysicsFrame::GetFrameTime() { return Sys::GetGameFrameLength(); }

uint64_t CPhysicsFrame::GetTimeUs() { return Sys::GetTimeUs(); }

} // namespace App
