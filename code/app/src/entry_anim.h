// The entry's animation part: the animation system over the entry's asset manager, files and frame count.
#pragma once

#include <cstdint>
#include <vector>

#include "anim/anim_system.h"
#include "anim/pose.h"
#include "core/timer.h"

namespace Ass
{
class CAssMan;
}

namespace App
{

// A whole file's bytes from a loaded package or the game data (the animation system's compression tables); false
// when it is in neither (entry_steps_files.cpp).
bool LoadWholeFile(const char* name, std::vector<uint8_t>& out);

// Animation (code/anim): the entry's part of the context.
struct SAnimContext
{
	// The asset manager's slot (only its address is kept) and the frame timer whose frame count limits pre-caches.
	SAnimContext(Ass::CAssMan* const& assets, const Sys::CFrameTimer& frameTimer)
	    : animSystem{Anm::SAnimServices{
	          .assets = [&assets] { return assets; },
	          .loadFile = &LoadWholeFile,
	          .frameNumber = [&frameTimer] { return frameTimer.GetPresentCount(); },
	      }}
	{
	}

	// ".ska" frame data, the compression tables, the animation cache and the animation script functions.
	Anm::CAnimSystem animSystem;
	// The pose pass the objects' animation trees build their poses in, one object at a time.
	Anm::CPosePass posePass;
};

} // namespace App
