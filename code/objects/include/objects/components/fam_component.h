// The facial-animation component (type "FAM"): the voice a character speaks with, whose loudness moves his face
// through the FAM nodes of his animation tree (the tree's owner hands this component to them as the object's
// Anm::IVoiceLoudness).
//
// It listens to one voice: the preloaded stream it last started through the object's stream component
// ("FAM_StartPreloadedStream": "uniqueid" of the preloaded stream and the stream component's play keys), which the
// stream component then places and holds as its other voices. Its loudness is the sound service's: the largest
// absolute sample among the last IObjectSounds::kLoudnessSamples samples the voice played, 0 once it no longer plays.
// Asked to start one on an object without a stream component, it says so once and starts nothing.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <span>

#include "anim/anim_tree.h"
#include "core/crc.h"
#include "objects/composite/composite_object.h"

namespace Obj
{

inline constexpr uint32_t kFAMComponentType = 0x0301D67C; // "FAM"

class CFAMComponent final : public TComponent<CFAMComponent, kFAMComponentType>, public Anm::IVoiceLoudness
{
public:
	static std::span<const Script::SMemberEntry> MemberTable();

	// The component takes no parameters.
	void InitFromStructure(Script::CStruct*) override {}
	// Forgets the voice once it no longer plays.
	void Update() override;

	// The voice it listens to (0: none).
	uint32_t GetVoice() const { return m_voice; }
	float GetLoudness() const override;

	// FAM_StartPreloadedStream: false when nothing started (no "uniqueid", no stream component, or the start refused).
	bool StartPreloadedStream(Script::CStruct* params);

private:
	uint32_t m_voice = 0;
};

} // namespace Obj
