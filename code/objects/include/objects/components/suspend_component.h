// The suspend component (type "Suspend") and the suspend manager that does its work once per frame.
//
// The manager walks every live suspend component of its composite-object manager: it suspends the owning object
// (its other components stop updating) when the nearest camera is farther than the object's suspend distance and
// wakes it when a camera comes back in range, and it switches the object's model off when the model is hidden, out of
// view, or beyond the second level-of-detail distance after it has not been drawn for a few frames. A new component
// waits out a skip countdown (10 frames) and a start delay (3 frames) first. The component also tells the animation
// whether to update this frame (objects beyond the animation distance animate every other time, counted across all
// objects of the manager) and answers the squared distance to the nearest camera.
//
// Cameras and visibility come from the object services' view services; with none, no object is suspended (and a
// suspended one is woken) and models stay as they are drawn. The component's own update only suspends it.
//
// Member functions: 0xa0b7e09b (restart the countdowns and wake), Obj_SuspendIsEnabled, Obj_SuspendEnable.
// Main thread only.
#pragma once

#include <cstdint>
#include <span>

#include "core/crc.h"
#include "core/task.h"
#include "objects/composite/composite_object.h"
#include "objects/composite/distance_cull.h"

namespace Obj
{

class CCompositeObjectManager;
class CModelComponent;
class CSuspendManager;

// Its type is kSuspendComponentType (distance_cull.h, whose processor reads the settings).
class CSuspendComponent final : public TComponent<CSuspendComponent, kSuspendComponentType>, public ISuspendSettings
{
public:
	static constexpr float kNoLodDistance = 300002.0f;

	CSuspendComponent();

	static std::span<const Script::SMemberEntry> MemberTable();

	void InitFromStructure(Script::CStruct* params) override;
	void Finalize() override;
	// Suspends the component itself: the manager does the work.
	void Update() override { CBaseComponent::Suspend(true); }
	// The object's suspension leaves the component alone.
	void Suspend(bool) override {}

	// Member functions.
	void Restart(Script::CStruct*);
	bool IsEnabled(Script::CStruct*) { return !m_neverSuspend; }
	void Enable(Script::CStruct* params);

	// For other components.
	bool ShouldAnimate(float* distanceSquared = nullptr);
	float GetCameraDistanceSquared() const;
	bool IsSuspendDecision() const { return m_decision; }
	void SetNeverSuspend(bool never) { m_neverSuspend = never; }
	bool GetNeverSuspend() const { return m_neverSuspend; }
	float GetSuspendDistance() const override { return m_distance; }
	float GetFirstLodDistance() const override { return m_lod[0]; }
	bool IsNeverSuspend() const override { return m_neverSuspend; }
	float GetLodDistance(int index) const { return m_lod[index]; }

	// One pass of the manager over this component.
	void ManagerStep(CSuspendManager& manager);

private:
	bool ModelActive(float distanceSquared) const;
	int64_t FramesSinceDrawn() const;

	bool m_neverSuspend = false;
	float m_distance = 0.0f;
	float m_distanceSquared = 0.0f;
	float m_cameraDistanceSquared = 0.0f;
	int32_t m_skipCountdown = 10;
	CModelComponent* m_model = nullptr;
	bool m_decision = false;
	float m_lod[3] = {15.0f, 37.5f, 300001.0f};
	float m_animationDistance = 0.0f;
	int32_t m_startDelay = 3;
	CSuspendManager* m_manager = nullptr;
};

// The per-frame walk over a composite-object manager's suspend components; its task is added by its owner.
class CSuspendManager
{
public:
	static constexpr int kTaskPriority = -1100;

	explicit CSuspendManager(CCompositeObjectManager& objects);
	~CSuspendManager();
	CSuspendManager(const CSuspendManager&) = delete;
	CSuspendManager& operator=(const CSuspendManager&) = delete;

	void Update();
	Tsk::Task<CSuspendManager>& GetTask() { return m_task; }
	// The count shared by the components' animation decisions.
	uint32_t NextAnimateCount() { return ++m_animateCount; }

private:
	CCompositeObjectManager& m_objects;
	Tsk::Task<CSuspendManager> m_task;
	uint32_t m_animateCount = 0;
};

} // namespace Obj
