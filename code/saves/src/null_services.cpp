// The save system's null services.
#include "saves/null_services.h"

#include "core/log_once.h"

namespace Mc
{

namespace
{

// Answers for progression data when the game's global tags are not built: gathering reports
// failure and leaves the structure untouched, applying changes nothing, and both log the reason.
void SayNoGlobalTags()
{
	Core::LogUnavailable(Core::LogChannel::File, Core::Unavailable::NotBuilt, "the game's global tags",
	                     "a progression save gathers and applies nothing");
}

} // namespace

bool CNullProgressionData::GatherGlobalTags(Script::CStruct&)
{
	SayNoGlobalTags();
	return false;
}

void CNullProgressionData::ApplyGlobalTags(const Script::CStruct&) { SayNoGlobalTags(); }

} // namespace Mc
