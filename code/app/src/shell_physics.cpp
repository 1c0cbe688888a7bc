#include "app/shell_physics.h"

#include "core/timer.h"

namespace App
{

float CPhysicsFrame::GetFrameTime() { return Sys::GetGameFrameLength(); }

uint64_t CPhysicsFrame::GetTimeUs() { return Sys::GetTimeUs(); }

int CPhysicsSettings::GetNumber(const char* key, int fallback)
{
	return m_store != nullptr ? static_cast<int>(m_store->GetNumber(key, fallback)) : fallback;
}

} // namespace App
