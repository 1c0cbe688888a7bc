// The frame's light-set batches: the objects listed in a frame whose light sets are stale are queued as they are
// listed (in the build half) and computed in batches of up to 50 by the light job (`LightJobCompute`,
// "lightjob_Compute"), so the draw half only uploads sets that are already up to date.
//
// Two batches: render instances and scene geometry (mode 0, gathered at the object's bounding sphere by its light
// group) and model instances (mode 1, gathered by the top of the model lights' group stack when the model has model
// lights, which weight and trim the lights found).
//
// Queueing: the light manager's last change is the light-change stamp. A set whose stamp differs from it is queued
// (after any light change every queued object is computed again); a set with the current stamp is queued only when
// the staleness test finds it out of date (never computed, computed at another point, or a light or group it holds
// or that now reaches it changed), or - for a model - when the object asks for it (flag 0x2000) or its model lights
// changed. A queued set is stamped at once; a full batch runs at once; `Flush` runs what is left (the world build
// calls it once every viewport of the frame is listed, before the lists are submitted).
//
// Main thread only; the job runs synchronously on the calling thread. The batch keeps pointers to the sets until the
// flush, so an object must not give its set back between listing and the end of the build.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "render/core/lights.h"
#include "render/core/viewport_lists.h"

namespace Vyn
{

class CModelLights;

inline constexpr size_t kLightBatchSize = 50;
// An object flag: the object's set is computed whenever it is queued.
inline constexpr uint32_t kLightObjectAlwaysUpdate = 0x2000;
// The light group an object without one of its own gathers by.
inline constexpr uint32_t kObjectDefaultLightGroup = kDefaultLightGroup;

enum class ELightJobMode : uint32_t
{
	Instances = 0,
	Models = 1,
};

// One object of a batch: the half of its set to compute, its world-space bounding sphere, the light group it
// gathers by and (models) its model lights.
struct SLightBatchEntry
{
	SLightSetHalf* half = nullptr;
	float sphere[4] = {};
	uint32_t group = kObjectDefaultLightGroup;
	CModelLights* modelLights = nullptr;
};

// The job record a flush hands the light job.
struct SLightJob
{
	static constexpr const char* kHandler = "lightjob_Compute";
	static constexpr const char* kModule = "lightjob_Compute_module";
	uint32_t count = 0;
	SLightBatchEntry* objects = nullptr;
	ELightJobMode mode = ELightJobMode::Instances;
	const CLightManager* table = nullptr;
};

// The light job: gathers and computes the set of every object of the batch. Mode 1 weights the lights by the
// object's model lights when it has them.
void LightJobCompute(const SLightJob& job);

// True when a set holding the current light-change stamp must still be computed at `sphere`: it was never computed
// (its SH bit is clear), it was computed at another point, or the manager's staleness test says so.
bool IsLightSetOutOfDate(const SLightSetHalf& half, const float sphere[4], const CLightManager& manager);

class CLightBatches final : public IFrameLighting
{
public:
	// With a snapshot, every flush of both batches (the end of the world build) also takes the light snapshot the
	// draw half uploads from.
	explicit CLightBatches(const CLightManager& manager, CLightSnapshot* snapshot = nullptr)
	    : m_manager(manager), m_snapshot(snapshot)
	{
	}
	CLightBatches(const CLightBatches&) = delete;
	CLightBatches& operator=(const CLightBatches&) = delete;

	// Queues a render instance's or a scene geometry's set (first half); false when it is up to date, or when the
	// manager holds no lights tables.
	bool QueueInstanceLighting(SLightSet& set, const float sphere[4], uint32_t group);
	// Queues a model instance's set; `modelLights` may be null (weights 1, the instance's group).
	bool QueueModelLighting(SLightSet& set, const float sphere[4], uint32_t group, CModelLights* modelLights,
	                        uint32_t objectFlags = 0);
	void FlushInstanceLighting();
	void FlushModelLighting();
	// IFrameLighting: both batches, then the snapshot.
	void FlushLighting() override;

	size_t GetQueuedInstances() const { return m_instances.count; }
	size_t GetQueuedModels() const { return m_models.count; }

private:
	struct SBatch
	{
		std::array<SLightBatchEntry, kLightBatchSize> entries;
		size_t count = 0;
	};

	void Append(SBatch& batch, ELightJobMode mode, const SLightBatchEntry& entry);
	void Flush(SBatch& batch, ELightJobMode mode);

	const CLightManager& m_manager;
	CLightSnapshot* m_snapshot;
	SBatch m_instances;
	SBatch m_models;
};

} // namespace Vyn
