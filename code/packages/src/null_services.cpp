// The package system's null services.
#include "packages/null_services.h"

#include "core/log_once.h"
#include "core/null_object.h"

namespace PakMan
{

namespace
{

// Shared by the scene methods below so that they all log the same text.
void SayNoScenes()
{
	Core::LogUnavailable(Core::LogChannel::Packages, Core::Unavailable::NotBuilt, "scenes",
	                     "zones are neither shown nor hidden");
}

void SayNoIdleWork()
{
	Core::LogUnavailable(Core::LogChannel::Packages, Core::Unavailable::NotBuilt, "idle work",
	                     "a wait for zone loads parses no node arrays");
}

} // namespace

void CNullZoneIdleWork::ProcessPendingNodeArrays() { SayNoIdleWork(); }

// False tells a caller polling for pending work that there is nothing to wait for.
bool CNullZoneIdleWork::IsIdleWorkPending()
{
	SayNoIdleWork();
	return false;
}

void CNullZoneIdleWork::FlushIdleWork() { SayNoIdleWork(); }

IZoneIdleWork& NullZoneIdleWork() { return Core::NullObject<CNullZoneIdleWork>(); }

// The answer is a plain no, so a caller that asks first can skip scene calls that would change
// nothing.
bool CNullZoneVisibility::CanShowScenes()
{
	SayNoScenes();
	return false;
}

// The scene pointer is not dereferenced, so any value, null included, leads to the same log call.
void CNullZoneVisibility::SetSceneActive(void*, bool) { SayNoScenes(); }

void CNullZoneVisibility::SetZoneObjectsHidden(uint32_t, bool) { SayNoScenes(); }

IZoneVisibility& NullZoneVisibility() { return Core::NullObject<CNullZoneVisibility>(); }

IZoneParseMarks& NullZoneParseMarks() { return Core::NullObject<CNullZoneParseMarks>(); }

} // namespace PakMan
