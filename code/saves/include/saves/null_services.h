// The save system's stand-ins for services this version does not build. Each
// answers with its failure value and says once, through Core::LogUnavailable,
// what is missing. Main thread only.
#pragma once

#include "saves/save_file.h"

namespace Mc
{

// The game's global tags: this version keeps none, so a progression save
// gathers and applies nothing (its save or load fails).
class CNullProgressionData final : public IProgressionData
{
public:
	bool GatherGlobalTags(Script::CStruct& tags) override;
	void ApplyGlobalTags(const Script::CStruct& tags) override;
};

} // namespace Mc
