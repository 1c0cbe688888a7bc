/*
 * Moves scene geoms in and out of a CBvs, passes geoms and instances to an ISceneDrawTarget, and
 * supplies the distance and rectangle tests for choosing what to draw. A scene's BVS state decides
 * when its geoms move, while the bvsId in each geom entry records whether that one is inserted.
 * Scenes flagged kSceneKeepInBvs are queued for the BVS by UpdateSceneBVS and passed over by
 * DrawScenesFiltered. Spheres are vectors with the centre in x, y, z and the radius in w.
 */
#include "render/platform/scene_draw.h"

#include <algorithm>
#include <cmath>

namespace VynXenon
{

namespace SceneDrawDetail
{
namespace
{

float DistanceXYZ(const Mth::Vector& a, const Mth::Vector& b)
{
	const float dx = a.x - b.x;
	const float dy = a.y - b.y;
	const float dz = a.z - b.z;
	return std::sqrt(dx * dx + dy * dy + dz * dz);
}

Mth::Vector PlacedCentre(const sPlacedSphere& object)
{
	// w is 1 so that the matrix's translation applies; the stored w is the radius and must not
	// enter the transform.
	const Mth::Vector centre(object.sphere.x, object.sphere.y, object.sphere.z, 1.0f);
	return object.matrix != nullptr ? object.matrix->Transform(centre) : centre;
}

} // namespace
} // namespace SceneDrawDetail

void AddSceneGeomsToBvs(Vyn::CBvs& bvs, sScenePlatformRecord& record)
{
	for (sSceneGeomEntry& entry : record.geoms)
	{
		// An id other than kBvsNoCell means the geom is already inserted, so calling this twice
		// adds nothing twice.
		if (entry.geom == nullptr || entry.geom->GetMeshCount() == 0 || entry.bvsId != Vyn::kBvsNoCell)
			continue;
		const uint8_t flags = (entry.companionFlags & kSceneRecordSkip) != 0 ? Vyn::kBvsFlagRootCell : 0;
		entry.bvsId = bvs.Insert(static_cast<Vyn::IBvsBox*>(entry.geom), Vyn::kBvsSceneGeom, flags, Vyn::kBvsNone);
	}
}

void RemoveSceneGeomsFromBvs(Vyn::CBvs& bvs, sScenePlatformRecord& record)
{
	for (sSceneGeomEntry& entry : record.geoms)
	{
		// The geom pointer must still be set here: an entry whose geom is null is skipped and
		// keeps its id.
		if (entry.geom == nullptr || entry.bvsId == Vyn::kBvsNoCell)
			continue;
		bvs.Remove(static_cast<Vyn::IBvsBox*>(entry.geom), entry.bvsId);
		// Resetting the id prevents a second removal and lets AddSceneGeomsToBvs insert the geom
		// again.
		entry.bvsId = Vyn::kBvsNoCell;
	}
}

bool sSceneDrawScene::AddGeomsToBvs()
{
	if (bvs == nullptr || platform == nullptr)
		return false;
	AddSceneGeomsToBvs(*bvs, *platform);
	return true;
}

bool sSceneDrawScene::RemoveGeomsFromBvs()
{
	if (bvs == nullptr || platform == nullptr)
		return false;
	RemoveSceneGeomsFromBvs(*bvs, *platform);
	return true;
}

void UpdateSceneBVS(std::span<ISceneDrawScene* const> scenes)
{
	for (ISceneDrawScene* scene : scenes)
	{
		if (scene == nullptr)
			continue;
		// This runs before the state is acted on, so the keep flag overrides a waiting removal:
		// such a scene goes to waiting-add and is handled as an add in this same call. Geoms that
		// still hold an id are then skipped by the insert.
		if ((scene->GetSceneFlags() & kSceneKeepInBvs) != 0 && scene->GetBvsState() != kSceneBvsIn)
			scene->SetBvsState(kSceneBvsWaitingAdd);
		if (scene->GetBvsState() == kSceneBvsWaitingAdd)
		{
			scene->AddGeomsToBvs();
			scene->SetBvsState(kSceneBvsIn);
		}
		else if (scene->GetBvsState() == kSceneBvsWaitingRemove)
		{
			scene->RemoveGeomsFromBvs();
			scene->SetBvsState(kSceneBvsRemoved);
		}
	}
}

// Removes at once instead of waiting for UpdateSceneBVS. A scene that is only waiting to be added
// returns false and stays queued, and one with kSceneKeepInBvs is added again by the next update.
bool RemoveSceneFromBvs(ISceneDrawScene& scene)
{
	if (scene.GetBvsState() != kSceneBvsWaitingRemove && scene.GetBvsState() != kSceneBvsIn)
		return false;
	scene.RemoveGeomsFromBvs();
	scene.SetBvsState(kSceneBvsRemoved);
	return true;
}

namespace SceneDrawDetail
{
namespace
{

void InstanceRenderListJob(Vyn::jqJob* job)
{
	const auto* request = static_cast<const sInstanceListJob*>(job->buffers[0].address);
	if (request == nullptr || request->target == nullptr)
		return;
	// Walks the linked list to its null end; an empty list draws nothing. Unlike
	// SubmitSceneInstances, no instance flag is tested.
	for (const Vyn::sBvsListEntry* entry = request->list; entry != nullptr; entry = entry->next)
	{
		if (entry->object != nullptr)
			request->target->DrawInstance(entry->object, request->passFlags);
	}
}

} // namespace
} // namespace SceneDrawDetail

const Vyn::jqJobDescriptor kInstanceRenderListJob = {&SceneDrawDetail::InstanceRenderListJob,
                                                     "InstanceRenderListJobHandler_module"};

// The two switches are independent: one sends the view's instance list through a job, the other
// submits the scenes' own instances directly. Both use pass flags of 0.
void DrawViewInstances(const sSceneDrawView& view, const sSceneDrawSwitches& switches, ISceneDrawTarget& target)
{
	if (switches.instanceList)
	{
		sInstanceListJob request{.list = view.instances, .target = &target, .passFlags = 0};
		Vyn::jqJob job{};
		Vyn::jqJob::Init(job);
		job.descriptor = &kInstanceRenderListJob;
		job.buffers[0].Set(1, sizeof(request), &request);
		Vyn::jqManager::SubmitJob(job);
	}
	if (switches.sceneInstances)
		SubmitSceneInstances(view.scenes, 0, target);
}

void SubmitSceneInstances(std::span<ISceneDrawScene* const> scenes, uint32_t passFlags, ISceneDrawTarget& target)
{
	for (const ISceneDrawScene* scene : scenes)
	{
		const sScenePlatformRecord* record = scene != nullptr ? scene->GetPlatformRecord() : nullptr;
		if (record == nullptr)
			continue;
		for (ISceneInstance* instance : record->instances)
		{
			if (instance != nullptr && (instance->GetFlags() & kSceneInstanceSubmit) != 0)
				target.SubmitInstance(*instance, passFlags);
		}
	}
}

// Takes the box centre and half its diagonal, so the sphere encloses the whole box. A box from (0,
// 0, 0) to (2, 4, 4) has half extents (1, 2, 2), giving centre (1, 2, 2) and radius 3.
Mth::Vector SceneGeomSphere(const ISceneGeom& geom)
{
	Mth::Vector minimum, maximum;
	geom.GetBox(minimum, maximum);
	const Mth::Vector half{(maximum.x - minimum.x) * 0.5f, (maximum.y - minimum.y) * 0.5f,
	                       (maximum.z - minimum.z) * 0.5f, 0.0f};
	return {minimum.x + half.x, minimum.y + half.y, minimum.z + half.z,
	        std::sqrt(half.x * half.x + half.y * half.y + half.z * half.z)};
}

void DrawSceneFiltered(const ISceneDrawScene* scene, uint32_t passFlags, const SceneGeomFilter& filter,
                       ISceneDrawTarget& target)
{
	const sScenePlatformRecord* platform = scene != nullptr ? scene->GetPlatformRecord() : nullptr;
	if (platform == nullptr)
		return;
	const sScenePlatformRecord& record = *platform;
	if ((record.flags & kSceneRecordSkip) != 0)
		return;
	for (const sSceneGeomEntry& entry : record.geoms)
	{
		ISceneGeom* geom = entry.geom;
		if (geom == nullptr || !geom->IsDrawnInPass(passFlags) || (geom->GetFlags() & kSceneGeomDrawn) == 0)
			continue;
		// An empty filter rejects every geom, so without kScenePassIgnoreFilter nothing is drawn.
		if ((passFlags & kScenePassIgnoreFilter) != 0 || (filter != nullptr && filter(*geom)))
			target.DrawGeom(*geom, passFlags);
	}
}

void DrawScenesFiltered(std::span<ISceneDrawScene* const> scenes, uint32_t passFlags, const SceneGeomFilter& filter,
                        ISceneDrawTarget& target)
{
	for (const ISceneDrawScene* scene : scenes)
	{
		if (scene != nullptr && (scene->GetSceneFlags() & kSceneKeepInBvs) == 0)
			DrawSceneFiltered(scene, passFlags, filter, target);
	}
}

sPixelRect AlignRectTo8(const sPixelRect& in, int32_t viewportWidth, int32_t viewportHeight)
{
	// Division toward zero, as C++ integer division does; a negative quotient becomes 0.
	const auto down = [](int32_t v) { return std::max(0, (v - 7) / 8) * 8; };
	// The right and bottom edges round up to a multiple of 8 and then stop at the viewport, which
	// need not be one: 20 becomes 24, but 1275 with a limit of 1276 becomes 1276.
	const auto up = [](int32_t v, int32_t limit) { return std::min(((v + 7) / 8) * 8, limit); };
	return {down(in.x0), down(in.y0), up(in.x1, viewportWidth), up(in.y1, viewportHeight)};
}

bool SphereNearFocus(const Mth::Vector& sphere, const Mth::Vector* focus)
{
	if (focus == nullptr)
		return true;
	// Spheres that just touch count as near.
	return SceneDrawDetail::DistanceXYZ(sphere, *focus) <= sphere.w + focus->w;
}

// Height is ignored, and the margin is a fixed 20 units rather than the focus point's w.
bool NearFocusXZ(const Mth::Vector& sphere, const Mth::Vector& focusPoint)
{
	const float dx = sphere.x - focusPoint.x;
	const float dz = sphere.z - focusPoint.z;
	return std::sqrt(dx * dx + dz * dz) <= sphere.w + 20.0f;
}

bool SpheresOverlap(const sPlacedSphere& object, const sPlacedSphere* reference)
{
	if (reference == nullptr)
		return true;
	const float distance =
	    SceneDrawDetail::DistanceXYZ(SceneDrawDetail::PlacedCentre(object), SceneDrawDetail::PlacedCentre(*reference));
	// The matrices move only the centres; both radii are used as stored.
	return distance <= object.sphere.w + reference->sphere.w;
}

// Positive when b is farther than a, so a sort by this result puts the farthest first. Equal
// distances give 0.
int CompareByCameraDistance(const Mth::Vector& a, const Mth::Vector& b, const Mth::Vector& camera)
{
	const float da = SceneDrawDetail::DistanceXYZ(a, camera);
	const float db = SceneDrawDetail::DistanceXYZ(b, camera);
	if (db > da)
		return 1;
	if (db < da)
		return -1;
	return 0;
}

sPixelRect GetSectorScreenRect(const Mth::Vector& boxMin, const Mth::Vector& boxMax, const Mth::Matrix& viewProj,
                               int32_t width, int32_t height)
{
	// The bounds start inverted so that the first corner in front of the camera can set them.
	float minX = 1.0f, minY = 1.0f, maxX = -1.0f, maxY = -1.0f;
	int behind = 0;
	for (int corner = 0; corner < 8; ++corner)
	{
		// Bits 0, 1 and 2 of the corner number pick the maximum in x, y and z: corner 5 is (max x,
		// min y, max z).
		const Mth::Vector point((corner & 1) != 0 ? boxMax.x : boxMin.x, (corner & 2) != 0 ? boxMax.y : boxMin.y,
		                        (corner & 4) != 0 ? boxMax.z : boxMin.z, 1.0f);
		const Mth::Vector clip = viewProj.Transform(point);
		if (clip.w <= 0.0f)
		{
			// Behind the camera: the box may reach any edge of the screen.
			++behind;
			minX = minY = -1.0f;
			maxX = maxY = 1.0f;
			continue;
		}
		const float x = clip.x / clip.w;
		const float y = clip.y / clip.w;
		minX = std::min(minX, x);
		maxX = std::max(maxX, x);
		minY = std::min(minY, y);
		maxY = std::max(maxY, y);
	}
	// With every corner behind the camera nothing can show, so the widened bounds are dropped.
	if (behind == 8)
		return {};
	const float w = static_cast<float>(width);
	const float h = static_cast<float>(height);
	const auto clampTo = [](float v, float limit) { return static_cast<int32_t>(std::clamp(v, 0.0f, limit)); };
	// Clip y points up and pixel y down, so the top comes from maxY. The half-pixel terms widen
	// the rectangle before truncation: at width 1280, x from -0.5 to 0.5 gives 319.5 and 960.5,
	// stored as 319 and 960. Clamping handles corners beyond the screen.
	return {clampTo((minX + 1.0f) * w * 0.5f - 0.5f, w), clampTo((1.0f - maxY) * h * 0.5f - 0.5f, h),
	        clampTo(((maxX + 1.0f) * w + 1.0f) * 0.5f, w), clampTo(((1.0f - minY) * h + 1.0f) * 0.5f, h)};
}

} // namespace VynXenon
