// The frame's light-set batches and the light job.
#include "render/platform/light_batches.h"

#include <algorithm>

#include "render/core/model_lights.h"
#include "render/platform/light_sets.h"

namespace Vyn
{
namespace LightBatchesDetail
{
namespace
{

// The stamp keeps 24 bits of the frame count.
uint32_t CurrentStamp(const CLightManager& manager) { return manager.GetLastChange() & 0xffffffu; }

// Gathers the lights around the entry's sphere and computes its half from them. In Models mode the
// gathered lights first pass through the entry's model lights, which choose the final list and its
// weights.
void ComputeEntry(const SLightBatchEntry& entry, ELightJobMode mode, const CLightManager& table)
{
	const CLight* found[kMaxSetLights];
	const size_t count = table.GatherLights(entry.sphere, kMaxSetLights, entry.group, found);
	if (mode == ELightJobMode::Models && entry.modelLights != nullptr)
	{
		// The model lights fade lights in and out and may shorten the list; a light they still hold that the
		// manager no longer keeps is left out.
		const IModelLight* foundRefs[kMaxSetLights];
		for (size_t i = 0; i < count; ++i)
			foundRefs[i] = table.FindModelLight(found[i]->id);
		const IModelLight* used[kMaxSetLights];
		float usedWeights[kMaxSetLights];
		const size_t usedCount = entry.modelLights->UpdateLights(std::span<const IModelLight* const>(foundRefs, count),
		                                                         kMaxSetLights, used, usedWeights);
		const CLight* lights[kMaxSetLights];
		float weights[kMaxSetLights];
		size_t kept = 0;
		// Lights and weights are compacted together so that they stay paired: if the second of
		// three is gone, the third moves to index 1 along with its weight.
		for (size_t i = 0; i < usedCount; ++i)
		{
			const CLight* light = used[i] != nullptr ? table.FindLight(used[i]->GetModelLightId()) : nullptr;
			if (light == nullptr)
				continue;
			lights[kept] = light;
			weights[kept] = usedWeights[i];
			++kept;
		}
		ComputeLightSet(*entry.half, entry.sphere, 0, std::span<const CLight* const>(lights, kept),
		                std::span<const float>(weights, kept), table);
		return;
	}
	// With an empty weight list, ComputeLightSet gives each light a weight of 1.
	ComputeLightSet(*entry.half, entry.sphere, 0, std::span<const CLight* const>(found, count), {}, table);
}

} // namespace
} // namespace LightBatchesDetail

// Runs on the calling thread and is finished on return. A job without a table or objects, or with
// another mode, does nothing.
void LightJobCompute(const SLightJob& job)
{
	if (job.table == nullptr || job.objects == nullptr)
		return;
	if (job.mode != ELightJobMode::Instances && job.mode != ELightJobMode::Models)
		return;
	for (uint32_t i = 0; i < job.count; ++i)
		LightBatchesDetail::ComputeEntry(job.objects[i], job.mode, *job.table);
}

bool IsLightSetOutOfDate(const SLightSetHalf& half, const float sphere[4], const CLightManager& manager)
{
	// Every computation turns the SH bit on, so a set without it was never computed.
	if (!half.IsSHOn())
		return true;
	// The staleness test looks at the lights only: an object that moved would keep the lights of where it was.
	if (!std::equal(sphere, sphere + 3, half.position))
		return true;
	// Only x, y and z were compared above, so a changed radius does not by itself make the set out
	// of date there.
	return manager.IsLightSetStale(half, sphere);
}

bool CLightBatches::QueueInstanceLighting(SLightSet& set, const float sphere[4], uint32_t group)
{
	if (!m_manager.IsInitialised())
		return false;
	SLightSetHalf& half = set.halves[0];
	const uint32_t stamp = LightBatchesDetail::CurrentStamp(m_manager);
	// A matching stamp is not enough to skip the work; the half must also be computed, at this
	// position and not stale.
	if (half.GetStamp() == stamp && !IsLightSetOutOfDate(half, sphere, m_manager))
		return false;
	half.SetStamp(stamp);
	SLightBatchEntry entry;
	// The entry keeps a pointer to the half but copies the sphere, so the set must live until the
	// batch is flushed while the caller's sphere may change at once.
	entry.half = &half;
	std::copy(sphere, sphere + 4, entry.sphere);
	entry.group = group;
	Append(m_instances, ELightJobMode::Instances, entry);
	return true;
}

bool CLightBatches::QueueModelLighting(SLightSet& set, const float sphere[4], uint32_t group, CModelLights* modelLights,
                                       uint32_t objectFlags)
{
	if (!m_manager.IsInitialised())
		return false;
	SLightSetHalf& half = set.halves[0];
	const uint32_t stamp = LightBatchesDetail::CurrentStamp(m_manager);
	// Beyond the instance rules, the always-update flag or dirty model lights force a new
	// computation even within the same stamp.
	if (half.GetStamp() == stamp && (objectFlags & kLightObjectAlwaysUpdate) == 0 &&
	    (modelLights == nullptr || modelLights->GetDirty() == 0) && !IsLightSetOutOfDate(half, sphere, m_manager))
		return false;
	half.SetStamp(stamp);
	SLightBatchEntry entry;
	entry.half = &half;
	std::copy(sphere, sphere + 4, entry.sphere);
	// The model lights' own current group overrides the one passed in.
	entry.group = modelLights != nullptr ? modelLights->GetCurrentLightGroup() : group;
	entry.modelLights = modelLights;
	Append(m_models, ELightJobMode::Models, entry);
	return true;
}

void CLightBatches::Append(SBatch& batch, ELightJobMode mode, const SLightBatchEntry& entry)
{
	// A batch is flushed as soon as it fills, so the count is below kLightBatchSize on entry and
	// the write stays within that size.
	batch.entries[batch.count++] = entry;
	if (batch.count == kLightBatchSize)
		Flush(batch, mode);
}

void CLightBatches::Flush(SBatch& batch, ELightJobMode mode)
{
	if (batch.count == 0)
		return;
	SLightJob job;
	job.count = static_cast<uint32_t>(batch.count);
	job.objects = batch.entries.data();
	job.mode = mode;
	job.table = &m_manager;
	LightJobCompute(job);
	// Reset after the job has run, because the job reads the entries in place.
	batch.count = 0;
}

void CLightBatches::FlushInstanceLighting() { Flush(m_instances, ELightJobMode::Instances); }

void CLightBatches::FlushModelLighting() { Flush(m_models, ELightJobMode::Models); }

void CLightBatches::FlushLighting()
{
	FlushModelLighting();
	FlushInstanceLighting();
	// Built once both batches are computed. The halves store positions in the manager's light
	// table, and LightForDraw later resolves them in this snapshot.
	if (m_snapshot != nullptr)
		m_snapshot->Build(m_manager);
}

} // namespace Vyn
