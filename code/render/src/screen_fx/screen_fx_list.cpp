// The per-viewport screen-effect list (screen_fx_list.h).
#include "render/screen_fx/screen_fx_list.h"

#include <algorithm>
#include <new>

#include "core/crc.h"
#include "core/log.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"
#include "render/core/node_list.h"
#include "render/core/render_target.h"

namespace Vyn
{

namespace ScreenFxListDetail
{
namespace
{

// The name lookups of this list all go through here and so agree on one id. The 0 it starts from
// remains the id if the lookup writes nothing.
uint32_t ReadName(const Script::CStruct& params)
{
	uint32_t name = 0;
	params.GetChecksum(kScreenFxNameKey, &name);
	return name;
}

} // namespace
} // namespace ScreenFxListDetail

// Maps a type checksum to a newly made state, or to null for a type it does not list, which
// AddInstance takes as a refusal. Two of the checksums give the same bloom state, and the noise
// state also takes the list's random source.
std::unique_ptr<Gfx::CScreenFXPropsState> CScreenFXList::MakeState(uint32_t type, uint32_t now) const
{
	using namespace Gfx;
	switch (type)
	{
	case 0x008d9389u:
		return std::make_unique<CDofPoissonFXPropsState>(now);
	case 0x025669d6u:
		return std::make_unique<CNoiseFXPropsState>(now, m_random);
	case 0x09d4f614u:
		return std::make_unique<CDofFXPropsState>(now);
	case 0x393282e4u:
	case 0x8b2068aeu:
		return std::make_unique<CBloomFXPropsState>(now);
	case 0x56d3a917u:
		return std::make_unique<CVolumeFogFXPropsState>(now);
	case 0x68d71c9cu:
		return std::make_unique<CFishEyeFXPropsState>(now);
	case 0x7d5712ecu:
		return std::make_unique<CFogFXPropsState>(now);
	case 0x90258c6au:
		return std::make_unique<CBrightSatFXPropsState>(now);
	case 0xe21ab08cu:
		return std::make_unique<CBlurFXPropsState>(now);
	case 0xf4b4a9e1u:
		return std::make_unique<CVignetteFXPropsState>(now);
	case 0xfa290e62u:
		return std::make_unique<CNearBlurFXPropsState>(now);
	default:
		return nullptr;
	}
}

// Appends without looking for an instance of the same name: adding one name twice gives two
// instances, which later updates and removals treat together. The place in the vector is also the
// drawing order, since MakeRenderCopy copies from front to back.
bool CScreenFXList::AddInstance(const Script::CStruct& params, uint32_t now)
{
	uint32_t type = 0;
	params.GetChecksum(kScreenFxTypeKey, &type);
	SInstance instance;
	instance.type = type;
	instance.id = ScreenFxListDetail::ReadName(params);
	instance.current = MakeState(type, now);
	instance.target = MakeState(type, now);
	if (instance.current == nullptr || instance.target == nullptr)
	{
		Core::Log(Core::LogChannel::Script, Core::LogLevel::Warning,
		          "screen effect 0x%08x: the type 0x%08x is no effect; nothing added", instance.id, type);
		return false;
	}
	// Only the target takes the script's values. The current state keeps those it was constructed
	// with until BlendAll moves it toward the target.
	instance.current->RestartTiming(now);
	instance.target->ReadFromStruct(params);
	m_instances.push_back(std::move(instance));
	return true;
}

// Changes every instance of that name in place, so the drawing order stays. A type in the params
// is not compared with the instance's own, and false means that no instance matched.
bool CScreenFXList::UpdateInstanceParams(const Script::CStruct& params, uint32_t now)
{
	const uint32_t name = ScreenFxListDetail::ReadName(params);
	bool matched = false;
	for (SInstance& instance : m_instances)
	{
		if (instance.id != name)
			continue;
		instance.current->RestartTiming(now);
		instance.target->ReadFromStruct(params);
		matched = true;
	}
	return matched;
}

bool CScreenFXList::RemoveInstance(const Script::CStruct& params)
{
	const uint32_t name = ScreenFxListDetail::ReadName(params);
	const size_t before = m_instances.size();
	std::erase_if(m_instances, [name](const SInstance& instance) { return instance.id == name; });
	return m_instances.size() != before;
}

// Removes the instances whose names are not in the script's keep array; with null params or no
// such array that is the whole list. The result is true even when nothing was removed.
bool CScreenFXList::Clear(const Script::CStruct* params)
{
	Script::CArray* keep = nullptr;
	if (params != nullptr)
		params->GetArray(kScreenFxKeepKey, &keep);
	const auto kept = [keep](uint32_t id)
	{
		// An array of another element type counts as no keep list, so everything is removed.
		if (keep == nullptr || keep->GetType() != Script::ESymbolType::Name)
			return false;
		for (uint32_t i = 0; i < keep->GetSize(); ++i)
		{
			if (keep->GetChecksum(i).GetValue() == id)
				return true;
		}
		return false;
	};
	std::erase_if(m_instances, [&kept](const SInstance& instance) { return !kept(instance.id); });
	return true;
}

bool CScreenFXList::InstanceExists(const Script::CStruct& params) const
{
	const uint32_t name = ScreenFxListDetail::ReadName(params);
	return std::any_of(m_instances.begin(), m_instances.end(),
	                   [name](const SInstance& instance) { return instance.id == name; });
}

// Writes the values as blended so far, not the target's.
void CScreenFXList::WriteInstance(const SInstance& instance, Script::CStruct& out)
{
	out.AddChecksum(kScreenFxNameKey, instance.id);
	out.AddChecksum(kScreenFxTypeKey, instance.type);
	instance.current->WriteToStruct(out);
}

void CScreenFXList::BlendAll(CRenderTargetSet* set, uint32_t now)
{
	for (SInstance& instance : m_instances)
	{
		instance.current->SetRenderTargetSet(set);
		instance.current->BlendToward(now, *instance.target);
	}
}

// Copies the list into node memory, so that drawing does not read m_instances. Null means that not
// even the record fitted; a copy without entries means an empty list, or no room for the entry
// array or the first pair of clones.
SScreenFXRenderCopy* CScreenFXList::MakeRenderCopy(CNodeListManager& lists) const
{
	void* record = AllocNodeAligned(lists, sizeof(SScreenFXRenderCopy), alignof(SScreenFXRenderCopy));
	if (record == nullptr)
		return nullptr;
	auto* copy = new (record) SScreenFXRenderCopy;
	if (m_instances.empty())
		return copy;
	// Room for all instances is taken at once, but as raw memory: only the first copy->count
	// entries are ever constructed.
	const uint32_t bytes = static_cast<uint32_t>(m_instances.size() * sizeof(SScreenFXRenderEntry));
	void* entries = AllocNodeAligned(lists, bytes, alignof(SScreenFXRenderEntry));
	if (entries == nullptr)
		return copy;
	copy->entries = static_cast<SScreenFXRenderEntry*>(entries);
	for (const SInstance& instance : m_instances)
	{
		Gfx::CScreenFXPropsState* current = instance.current->Clone(lists);
		Gfx::CScreenFXPropsState* target = instance.target->Clone(lists);
		// A frame without room for a clone draws the instances before it.
		if (current == nullptr || target == nullptr)
			break;
		// The count grows only once both clones exist, so a reader that stops at it meets no
		// half-made entry.
		new (&copy->entries[copy->count++]) SScreenFXRenderEntry{current, target, instance.type, instance.id};
	}
	return copy;
}

// Asks for alignment - 1 spare bytes and steps forward to the next multiple. With alignment 16 and
// a block at 0x1005, 16 - 5 = 11 bytes are skipped, giving 0x1010; a block already aligned skips
// (16 - 0) % 16 = 0. The alignment must not be 0, and the result may lie inside the block rather
// than at its start.
void* AllocNodeAligned(CNodeListManager& lists, uint32_t bytes, uint32_t alignment)
{
	// The node memory hands out blocks at any byte: room for the padding is asked for too.
	auto* memory = static_cast<uint8_t*>(lists.AllocNode(bytes + alignment - 1));
	if (memory == nullptr)
		return nullptr;
	const uintptr_t address = reinterpret_cast<uintptr_t>(memory);
	return memory + ((alignment - address % alignment) % alignment);
}

bool SScreenFXRenderCopy::AnyNeedsDepth() const
{
	for (uint32_t i = 0; i < count; ++i)
	{
		if (entries[i].current->NeedsDepthResolve() && entries[i].current->IsActive())
			return true;
	}
	return false;
}

void SScreenFXRenderCopy::RenderAll(CRenderTargetSet& set, const Gfx::SScreenFxDraw& draw) const
{
	for (uint32_t i = 0; i < count; ++i)
	{
		const Gfx::CScreenFXPropsState& state = *entries[i].current;
		// The copy is renewed before each active effect that asks for it, so it holds what the
		// effects before it drew; a single copy for the whole list would lose their work.
		if (state.NeedsColourResolve() && state.IsActive())
			Gfx::ResolveSceneColour(set, draw);
		state.Render(set, draw);
	}
}

} // namespace Vyn
