/*
 * Decides on each manager step whether a composite object is suspended and whether its model is
 * active, mainly from the distance to the closest camera. The manager's task walks the suspend
 * components and calls ManagerStep, which stores the squared distance and passes its decisions on
 * to the object and the model. ShouldAnimate answers from that stored distance, so it reflects the
 * last step and not the current camera. Finalize has to run first for the model part to work,
 * since it fetches the model component.
 */
#include "objects/components/suspend_component.h"

#include <new>

#include "gel/scripting/loading/function_registry.h"
#include "gel/scripting/loading/member_functions.h"
#include "gel/scripting/loading/symbol_table.h"
#include "gel/scripting/values/struct.h"
#include "objects/components/model_component.h"
#include "objects/composite/component_members.h"
#include "objects/composite/composite_object_manager.h"
#include "render/scene/model.h"

namespace Obj
{

namespace SuspendComponentDetail
{
namespace
{

constexpr uint32_t kDefaultDistanceGlobal = 0xAD501995;
constexpr uint32_t kAnimationDistance = 0x7BD2C36E;
constexpr uint32_t kRestart = 0xA0B7E09B;

template <bool (CSuspendComponent::*Test)(Script::CStruct*)>
bool AnswerMember(void* target, Script::CStruct* params, Script::CScript*)
{
	CSuspendComponent* self = MemberTarget<CSuspendComponent>(target);
	return self != nullptr && (self->*Test)(params);
}

constexpr Script::SMemberEntry kSuspendMembers[] = {
    {kRestart, kSuspendComponentType, RunMember<&CSuspendComponent::Restart>},
    {"Obj_SuspendIsEnabled"_crc, kSuspendComponentType, AnswerMember<&CSuspendComponent::IsEnabled>},
    {"Obj_SuspendEnable"_crc, kSuspendComponentType, RunMember<&CSuspendComponent::Enable>},
    {0, 0, nullptr},
};

// Null when the object is null or belongs to no manager, so a caller that gets services back also
// knows its object is not null.
const SObjectServices* ServicesOf(const CCompositeObject* object)
{
	const CCompositeObjectManager* manager = object != nullptr ? object->GetComponentManager() : nullptr;
	return manager != nullptr ? &manager->Services() : nullptr;
}

} // namespace
} // namespace SuspendComponentDetail

CSuspendComponent::CSuspendComponent()
{
	m_distance = Script::GetFloat(SuspendComponentDetail::kDefaultDistanceGlobal);
	m_distanceSquared = m_distance * m_distance;
}

std::span<const Script::SMemberEntry> CSuspendComponent::MemberTable()
{
	return SuspendComponentDetail::kSuspendMembers;
}

void CSuspendComponent::InitFromStructure(Script::CStruct* params)
{
	using namespace SuspendComponentDetail;
	if (params == nullptr || !params->GetFloat(kAnimationDistance, &m_animationDistance))
		m_animationDistance = Script::GetFloat(kAnimationDistance);
	if (params == nullptr)
		return;
	float distance = 0.0f;
	if (params->GetFloat("SuspendDistance"_crc, &distance))
	{
		// A distance of 0 means take lod_dist1, and failing that the global default.
		if (distance == 0.0f && !params->GetFloat("lod_dist1"_crc, &distance))
			distance = Script::GetFloat(kDefaultDistanceGlobal);
		m_distance = distance;
		m_distanceSquared = distance * distance;
		// Giving a distance turns suspension back on, but the NeverSuspend flag is read afterwards
		// and wins when both are present.
		m_neverSuspend = false;
	}
	if (params->ContainsFlag("NeverSuspend"_crc))
		m_neverSuspend = true;
	if (Script::GetInteger("NoLOD"_crc) != 0)
	{
		m_lod[0] = 300000.0f;
		m_lod[1] = 300001.0f;
		// ModelActive looks for exactly this value and then keeps a model active at any distance
		// unless its object is hidden.
		m_lod[2] = kNoLodDistance;
		return;
	}
	m_lod[0] = 15.0f;
	params->GetFloat("lod_dist1"_crc, &m_lod[0]);
	// The second default follows the first: lod_dist1 = 20 gives 42.5 here unless lod_dist2 is
	// present.
	m_lod[1] = m_lod[0] + 22.5f;
	params->GetFloat("lod_dist2"_crc, &m_lod[1]);
	m_lod[2] = 300001.0f;
	params->GetFloat("lod_dist3"_crc, &m_lod[2]);
}

void CSuspendComponent::Finalize()
{
	CCompositeObject* object = GetObject();
	m_model = object != nullptr ? dynamic_cast<CModelComponent*>(object->GetComponent(kModelComponentType)) : nullptr;
}

void CSuspendComponent::Restart(Script::CStruct*)
{
	// ManagerStep first sits out 10 steps, then spends 10 more counting down the start delay, so
	// distance is tested again on the 21st step at the earliest.
	m_skipCountdown = 10;
	m_startDelay = 10;
	if (CCompositeObject* object = GetObject())
		object->Suspend(false);
}

void CSuspendComponent::Enable(Script::CStruct* params)
{
	int32_t on = 1;
	if (params != nullptr)
		params->GetInteger("on"_crc, &on);
	// Only 1 allows suspension; another value, such as 0 or 2, sets never suspend, and a call
	// without parameters counts as 1.
	m_neverSuspend = on != 1;
}

float CSuspendComponent::GetCameraDistanceSquared() const
{
	CCompositeObject* object = GetObject();
	const SObjectServices* services = SuspendComponentDetail::ServicesOf(object);
	Mth::Vector camera;
	if (services == nullptr || !services->view.GetClosestCameraPosition(object->GetPos(), &camera))
		return 0.0f;
	return (camera - object->GetPos()).LengthSqr();
}

int64_t CSuspendComponent::FramesSinceDrawn() const
{
	// Needs m_model to be set, which ManagerStep and ShouldAnimate check before they get here.
	const SObjectServices* services = SuspendComponentDetail::ServicesOf(GetObject());
	const int64_t present = services != nullptr ? static_cast<int64_t>(services->frameTimer.GetPresentCount()) : 0;
	// A model never drawn counts as drawn at frame 0xffffffff: it is not switched off for that.
	const uint32_t drawn = static_cast<uint32_t>(m_model->GetMaxGeomLevel());
	// The subtraction is signed and 64-bit, so a drawn frame of 0xffffffff with a present count of
	// 100 gives a result far below 0, which passes as recently drawn.
	return present - static_cast<int64_t>(drawn);
}

bool CSuspendComponent::ModelActive(float distanceSquared) const
{
	CCompositeObject* object = GetObject();
	if (object->IsHidden())
		return false;
	if (m_neverSuspend || m_lod[2] == kNoLodDistance)
		return true;
	if (FramesSinceDrawn() <= 5)
		return true;
	// With the default 37.5 the limit is 1406.25, so a model 30 away (900) is active if visible,
	// and one 40 away (1600) is not.
	if (distanceSquared < m_lod[1] * m_lod[1])
	{
		const SObjectServices* services = SuspendComponentDetail::ServicesOf(object);
		return services != nullptr && services->view.IsModelVisible(*object);
	}
	return false;
}

void CSuspendComponent::ManagerStep(CSuspendManager& manager)
{
	m_manager = &manager;
	CCompositeObject* object = GetObject();
	m_cameraDistanceSquared = 0.0f;
	m_decision = false;
	if (object == nullptr)
		return;
	if (m_skipCountdown != 0)
	{
		--m_skipCountdown;
		return;
	}
	// With suspension off the decision stays false, so an object suspended earlier is woken below.
	if (!m_neverSuspend)
	{
		if (m_startDelay != 0)
			--m_startDelay;
		else
		{
			const SObjectServices* services = SuspendComponentDetail::ServicesOf(object);
			Mth::Vector camera;
			if (services != nullptr && services->view.GetClosestCameraPosition(object->GetPos(), &camera))
			{
				m_cameraDistanceSquared = (camera - object->GetPos()).LengthSqr();
				// At m_distance 20 a camera 25 away gives 625 > 400 and suspends; exactly 20 does
				// not.
				m_decision = m_cameraDistanceSquared > m_distanceSquared;
			}
		}
	}
	if (m_decision != object->IsSuspended())
		object->Suspend(m_decision);
	Vyn::CModel* model = m_model != nullptr ? m_model->GetModel() : nullptr;
	if (model == nullptr)
		return;
	// A running start delay keeps the model active even when the object is hidden.
	const bool active = m_startDelay != 0 || ModelActive(m_cameraDistanceSquared);
	if (active != model->IsActive())
	{
		model->SetActive(active);
		if (active)
			m_model->Update();
	}
}

bool CSuspendComponent::ShouldAnimate(float* distanceSquared)
{
	if (m_neverSuspend)
		return true;
	if (distanceSquared != nullptr)
		*distanceSquared = m_cameraDistanceSquared;
	CCompositeObject* object = GetObject();
	if (m_model != nullptr && m_model->GetModel() != nullptr && FramesSinceDrawn() > 5)
	{
		const SObjectServices* services = SuspendComponentDetail::ServicesOf(object);
		if (services == nullptr || !services->view.IsModelVisible(*object))
			return m_startDelay != 0;
	}
	if (m_cameraDistanceSquared > m_animationDistance * m_animationDistance)
	{
		// Beyond the animation distance only an even count from the manager animates; before the
		// first ManagerStep sets a manager the count is 0, which animates.
		const uint32_t count = m_manager != nullptr ? m_manager->NextAnimateCount() : 0;
		return count % 2 == 0 || m_startDelay != 0;
	}
	return true;
}

// ---- The manager

CSuspendManager::CSuspendManager(CCompositeObjectManager& objects)
    : m_objects(objects), m_task(&CSuspendManager::Update, *this, kTaskPriority)
{
}

CSuspendManager::~CSuspendManager() { m_task.Remove(); }

void CSuspendManager::Update()
{
	// The next link is read after ManagerStep returns, so a component must outlive its own step.
	for (CBaseComponent* c = m_objects.GetFirstComponentOfType(kSuspendComponentType); c != nullptr;
	     c = c->GetNextOfSameType())
		if (auto* suspend = dynamic_cast<CSuspendComponent*>(c))
			suspend->ManagerStep(*this);
}

} // namespace Obj
