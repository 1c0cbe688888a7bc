// `Vyn::CScreenFXList`: the screen-effect instances one viewport carries, in the order they were added, and the
// per-frame copy that the draw half draws.
//
// An instance is a named pair of states of one effect class (screen_fx_state.h): the current state, which is drawn,
// and the target, which holds the parameters a script last gave. Ids need not be unique: every operation that takes a
// name acts on every instance with it. The build half calls BlendAll (each current state moves toward its target)
// and then MakeRenderCopy, which clones every state into the frame's node memory; the draw half touches only that
// copy, so a script that removes an instance while a frame is in flight never frees what is being drawn.
//
// An effect type that names no state class adds nothing (false, said). The copy leaves out an instance whose clone
// the frame's memory cannot hold. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "gel/scripting/values/script_fwd.h"
#include "render/screen_fx/screen_fx_state.h"

namespace Vyn
{

class CNodeListManager;
class CRenderTargetSet;

// The script keys of the effect list.
inline constexpr uint32_t kScreenFxNameKey = 0xa1dc81f9u;      // "name"
inline constexpr uint32_t kScreenFxTypeKey = 0x7321a8d6u;      // "type"
inline constexpr uint32_t kScreenFxKeepKey = 0xbcefcdfeu;      // the ids Clear keeps
inline constexpr uint32_t kScreenFxViewportKey = 0x9fd29151u;  // "viewport"
inline constexpr uint32_t kScreenFxInstancesKey = 0x3f0a5b6du; // the reported instances

// One instance as the frame draws it: clones in the frame's node memory, never destroyed.
struct SScreenFXRenderEntry
{
	Gfx::CScreenFXPropsState* current = nullptr;
	Gfx::CScreenFXPropsState* target = nullptr;
	uint32_t type = 0;
	uint32_t id = 0;
};

struct SScreenFXRenderCopy
{
	SScreenFXRenderEntry* entries = nullptr;
	uint32_t count = 0;

	// True when some entry is active and reads the depth.
	bool AnyNeedsDepth() const;
	// Each entry in order: an active one that reads the colour first has the set's colour resolved into its texture
	// (what was drawn so far, the effects before it included); then it draws.
	void RenderAll(CRenderTargetSet& set, const Gfx::SScreenFxDraw& draw) const;
};

// The count of a copy; 0 for none.
inline uint32_t GetRenderCount(const SScreenFXRenderCopy* copy) { return copy != nullptr ? copy->count : 0; }

class CScreenFXList
{
public:
	struct SInstance
	{
		std::unique_ptr<Gfx::CScreenFXPropsState> current;
		std::unique_ptr<Gfx::CScreenFXPropsState> target;
		uint32_t type = 0;
		uint32_t id = 0;
	};

	// `random` (may be null) is what a noise instance's jitter wanders with.
	explicit CScreenFXList(Gfx::CScreenFxRandom* random = nullptr) : m_random(random) {}

	// The state class of an effect type at its defaults, started at `now`; null for a type with none.
	std::unique_ptr<Gfx::CScreenFXPropsState> MakeState(uint32_t type, uint32_t now) const;

	// Appends an instance of "type" named "name" whose current state starts from the class defaults at `now` and
	// blends toward the parameters given. False (nothing added, said) for an unknown type.
	bool AddInstance(const Script::CStruct& params, uint32_t now);
	// Every instance named "name": the current state restarts its blend at `now` from where it stands, the target
	// reads the parameters. True when one matched.
	bool UpdateInstanceParams(const Script::CStruct& params, uint32_t now);
	// Every instance named "name" goes. True when one went.
	bool RemoveInstance(const Script::CStruct& params);
	// Every instance goes but those whose id is in the keep array (params may be null: all go). Always true.
	bool Clear(const Script::CStruct* params);
	bool InstanceExists(const Script::CStruct& params) const;

	uint32_t GetCount() const { return static_cast<uint32_t>(m_instances.size()); }
	// Null when out of range.
	const SInstance* GetInstance(uint32_t n) const { return n < m_instances.size() ? &m_instances[n] : nullptr; }
	uint32_t GetInstanceType(uint32_t n) const { return n < m_instances.size() ? m_instances[n].type : 0; }
	uint32_t GetInstanceId(uint32_t n) const { return n < m_instances.size() ? m_instances[n].id : 0; }
	// "name" and "type", then the current state's parameters.
	static void WriteInstance(const SInstance& instance, Script::CStruct& out);

	// The build half's step: every current state, given the viewport's targets, moves toward its target.
	void BlendAll(CRenderTargetSet* set, uint32_t now);
	// The frame's copy in the frame's node memory; null when the frame has no room for the record. An empty list
	// gives a copy of count 0.
	SScreenFXRenderCopy* MakeRenderCopy(CNodeListManager& lists) const;

private:
	Gfx::CScreenFxRandom* m_random;
	std::vector<SInstance> m_instances;
};

} // namespace Vyn
