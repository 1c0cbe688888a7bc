// The shadow script functions (members of the entry's shadow settings), UpdateRaduraFuncs (a member of the shadow
// focus) and UpdateAtmosphere, and the band's points the shadow focus takes.
#include <cstdint>

#include "app/task_manager.h"
#include "core/crc.h"
#include "core/timer.h"
#include "entry_internal.h"
#include "game/show/shadow_focus.h"
#include "gel/scripting/library/lib_helpers.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/symbol_lookup.h"
#include "objects/components/model_component.h"
#include "objects/components/skeleton_component.h"
#include "objects/composite/composite_object.h"
#include "objects/composite/composite_object_manager.h"
#include "objects/nodes/node_access.h"

namespace App
{

namespace EntryStepsShadowsDetail
{
namespace
{

// The global array of the objects the shadow focuses on.
constexpr uint32_t kFocusObjectsArray = 0xab02fc69u;

// Without that array: the band members' and the scene's people's points, in the object manager's order.
struct SBandPoints
{
	std::span<Mth::Vector, Game::kShadowFocusPoints> out;
	Mth::Vector light;
	// Both the number of points written and the index of the next free slot in out, so it must
	// never pass out.size().
	size_t count = 0;
};

// Runs as the ForEachObject callback of Gather: user must point to an SBandPoints that outlives
// the walk. An object that doesn't qualify is skipped without using up a slot.
void AddBandMemberPoint(Obj::CObject* object, void* user)
{
	auto& points = *static_cast<SBandPoints*>(user);
	// Nothing here ends the walk early, so once out is full this test turns away each further
	// object before it is written past the end.
	if (points.count >= points.out.size() || object == nullptr ||
	    (object->GetType() != Crc::NameChecksum("bandmember") && object->GetType() != Crc::NameChecksum("scene_ped")))
		return;
	auto* composite = dynamic_cast<Obj::CCompositeObject*>(object);
	const auto* skeleton =
	    composite != nullptr
	        ? dynamic_cast<const Obj::CSkeletonComponent*>(composite->GetComponent(Obj::kSkeletonComponentType))
	        : nullptr;
	Mth::Vector pelvis;
	// The null test on skeleton must come first: a skeleton is only found through a composite, so
	// passing it also proves composite is not null for the calls after it. pelvis is used only if
	// the bone lookup succeeds.
	if (skeleton == nullptr || composite->GetComponent(Obj::kModelComponentType) == nullptr ||
	    !skeleton->GetBoneWorldPositionByName(Crc::NameChecksum("bone_pelvis"), &pelvis))
		return;
	points.out[points.count++] = CFuncs::BandMemberFocusPoint(pelvis, composite->GetPos(), points.light);
}

} // namespace
} // namespace EntryStepsShadowsDetail

// Returns how many leading entries of out were written; the entries after them are left as they
// were. The script array is looked up anew on each call, so a change to it counts from the next
// call on.
size_t CShadowFocusPoints::Gather(std::span<Mth::Vector, Game::kShadowFocusPoints> out, const Mth::Vector& light)
{
	Obj::CCompositeObjectManager* objects = m_objects != nullptr ? m_objects->CompositeObjects() : nullptr;
	if (objects == nullptr)
		return 0;
	const Script::CSymbolTableEntry* listed = Script::Lib::LookUpSymbol(EntryStepsShadowsDetail::kFocusObjectsArray);
	// Only a missing or non-array symbol falls back to the band. An array that exists but is empty
	// goes on to the loop below and gives 0 points.
	if (listed == nullptr || listed->GetType() != Script::ESymbolType::Array || listed->value.array == nullptr)
	{
		EntryStepsShadowsDetail::SBandPoints points{.out = out, .light = light};
		objects->ForEachObject(EntryStepsShadowsDetail::AddBandMemberPoint, &points);
		return points.count;
	}
	const Script::CArray& array = *listed->value.array;
	size_t count = 0;
	for (uint32_t i = 0; i < array.GetSize() && count < out.size(); ++i)
	{
		if (array.GetType() != Script::ESymbolType::Name)
			break;
		// A name with no composite object behind it leaves no gap: of three names with the second
		// unknown, the first and third land in out[0] and out[1], and the count is 2.
		auto* object = dynamic_cast<Obj::CCompositeObject*>(objects->GetObjectByID(array.GetChecksum(i).GetValue()));
		if (object != nullptr)
			out[count++] = object->GetPos();
	}
	return count;
}

std::span<const uint32_t> CNodeIndexSectorNames::GetIndexedNodes(uint32_t prefix)
{
	return NodeAr::GetIndexedNodes(m_objects != nullptr ? m_objects->NodeArrays() : nullptr, prefix);
}

uint32_t CFrameTimerGameTime::GetGameTimeNowMs() const { return Sys::FrameTimer().GetGameTimeNow(); }

namespace EntryStepsShadowsDetail
{
namespace
{

// UpdateMaterialProperty with the pending changes' update once per frame on task stack 1.
bool AddMaterialPropertyUpdates(EntryContext& context)
{
	Tsk::BaseTask& task = context.shadows.materialPropertyUpdates.GetUpdateTask();
	// The InList test lets this step run again while the task is still listed, without adding it
	// twice. Without a task manager an unlisted task counts as refused.
	if (!task.InList() && (context.core.tasks == nullptr || !context.core.tasks->GetStack1().AddTask(task)))
		return FailStep(context, "the material property update task was refused");
	return AddUnboundRows(context, Vyn::CMaterialPropertyUpdates::Rows(), context.shadows.materialPropertyUpdates);
}

} // namespace
} // namespace EntryStepsShadowsDetail

bool AddShadowScriptFunctions(EntryContext& context)
{
	// The chain stops at the first step that fails, and nothing here takes back what the earlier
	// steps added.
	return AddUnboundRows(context, Vyn::CShadowSettings::Rows(), context.shadows.shadowSettings) &&
	       AddUnboundRows(context, Game::CShadowFocus::Rows(), context.shadows.shadowFocus) &&
	       AddUnboundRows(context, Game::CDebugTransform::Rows(), context.shadows.debugTransform) &&
	       AddUnboundRows(context, CAtmosphereFunctions::Rows(), context.shadows.atmosphereFunctions) &&
	       EntryStepsShadowsDetail::AddMaterialPropertyUpdates(context);
}

} // namespace App
