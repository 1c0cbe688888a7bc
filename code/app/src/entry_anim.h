// The entry's animation part: the animation system over the entry's asset manager, files and frame count.
#pragma once

#include <cstdint>
#include <vector>

#include "anim/anim_inputs.h"
#include "anim/anim_system.h"
#include "anim/pose.h"
#include "app/shell_services.h"
#include "core/linear_buffer.h"
#include "core/timer.h"

namespace Ass
{
class CAssMan;
}

namespace Inp
{
class Manager;
}

namespace App
{

// A whole file's bytes from a loaded package or the game data (the animation system's compression tables); false
// when it is in neither (entry_steps_files.cpp).
bool LoadWholeFile(const char* name, std::vector<uint8_t>& out);

// Pad 0 of the input manager in the entry's slot, as the input-driven animation nodes read it: each listener is an
// input handler on the pad (priority -1) that hands it the pad's stick bytes and held buttons every frame
// (entry_anim_pads.cpp). Without a manager nothing listens (said once).
class CEntryAnimPads final : public Anm::IAnimPads
{
public:
	explicit CEntryAnimPads(Inp::Manager* const& input) : m_input(input) {}
	std::unique_ptr<CRegistration> Listen(Anm::IPadListener& listener) override;

private:
	Inp::Manager* const& m_input;
};

// The main loop's per-frame linear buffer: the animation cache's, flipped while the cache stands (nothing before
// the scripts start it or after they shut it down).
class CAnimFrameBuffer final : public IFrameBuffer
{
public:
	explicit CAnimFrameBuffer(const Anm::CAnimSystem& anim) : m_anim(anim) {}
	void Flip() override
	{
		if (Mem::CLinearBuffer* buffer = m_anim.GetScratchBuffer())
			buffer->Flip();
	}

private:
	const Anm::CAnimSystem& m_anim;
};

// Animation (code/anim): the entry's part of the context.
struct SAnimContext
{
	// The asset manager's slot (only its address is kept), the frame timer whose frame count limits pre-caches and
	// the input manager's slot, whose pad 0 the input-driven nodes read.
	SAnimContext(Ass::CAssMan* const& assets, const Sys::CFrameTimer& frameTimer, Inp::Manager* const& input)
	    : animPads(input), animSystem{Anm::SAnimServices{
	                           .assets = [&assets] { return assets; },
	                           .loadFile = &LoadWholeFile,
	                           .frameNumber = [&frameTimer] { return frameTimer.GetPresentCount(); },
	                       }}
	{
	}

	CEntryAnimPads animPads;
	// ".ska" frame data, the compression tables, the animation cache and the animation script functions.
	Anm::CAnimSystem animSystem;
	// The main loop flips the cache's linear buffer through this (installed in the shell's services with the
	// scripts).
	CAnimFrameBuffer frameBuffer{animSystem};
	// The pose pass the objects' animation trees build their poses in, one object at a time.
	Anm::CPosePass posePass;
};

} // namespace App
