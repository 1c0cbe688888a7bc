/*
 * Gives objects small behaviours: dying after a delay or with another object, bobbing, setting a
 * display matrix, being moved from a pad, and dropping a contact. Script calls and setup only
 * store state; the update methods act on it through the owning object and do nothing to it when
 * there is none. Timed behaviour reads ComponentGameTime, so a stamp and the later reading it is
 * compared with come from the same function. Matrix manipulation needs Finalize before its first
 * update, because the pad is looked up there.
 */
#include "objects/components/small_components.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "core/log.h"
#include "core/log_once.h"
#include "core/random.h"
#include "core/timer.h"
#include "gel/scripting/loading/function_registry.h"
#include "gel/scripting/loading/member_functions.h"
#include "gel/scripting/values/struct.h"
#include "objects/composite/component_members.h"
#include "objects/composite/composite_object_manager.h"
#include "objects/model/base_manager.h"

namespace Obj
{

namespace SmallComponentsDetail
{
namespace
{

constexpr Script::SMemberEntry kHoverMembers[] = {
    {"Obj_Hover"_crc, kHoverComponentType, RunMember<&CHoverComponent::Hover>},
    {0, 0, nullptr},
};

} // namespace
} // namespace SmallComponentsDetail

// Prefers the clock of the object's manager, and falls back to the library clock while the
// component has no object or the object has no manager.
uint32_t ComponentGameTime(const CBaseComponent& component)
{
	const CCompositeObject* object = component.GetObject();
	const CCompositeObjectManager* manager = object != nullptr ? object->GetComponentManager() : nullptr;
	return (manager != nullptr ? manager->Services().clock : LibraryObjectClock()).GameTimeMs();
}

// ---- Wait and die

void CWaitAndDieComponent::InitFromStructure(Script::CStruct* params)
{
	if (params == nullptr)
		return;
	const uint32_t now = ComponentGameTime(*this);
	uint32_t enabled = 0;
	if (params->GetChecksum("enabled"_crc, &enabled))
	{
		if (enabled == "true"_crc)
		{
			m_enabled = true;
			m_stamp = now;
		}
		else if (enabled == "false"_crc)
			m_enabled = false;
	}
	// Waiting for another object takes precedence: the lifetime keys are not read, and Update
	// never reaches the countdown while m_waitObject is set.
	if (params->GetChecksum("wait_obj"_crc, &m_waitObject))
	{
		m_lifetime = 0;
		return;
	}
	float seconds = 0.0f;
	if (!params->GetFloat("lifetime"_crc, &seconds))
	{
		float low = 0.0f;
		float high = 0.0f;
		if (!params->GetFloat("min_lifetime"_crc, &low, true) || !params->GetFloat("max_lifetime"_crc, &high, true))
			Core::Log(Core::LogChannel::Object, Core::LogLevel::Error,
			          "WaitAndDie: neither \"lifetime\" nor \"min_lifetime\" and \"max_lifetime\": the object dies at "
			          "its first update");
		// The draw becomes a fraction of the range: low 2, high 4 and a draw of 5000 give 2 + 2 *
		// 0.5 = 3 seconds.
		seconds = low + (high - low) * static_cast<float>(Mth::Rnd(10000)) * 0.0001f;
	}
	// A negative or non-finite lifetime is none; a huge one is about seven weeks.
	const float ms = seconds * 1000.0f;
	// The cap of 4.0e9 lies below the uint32_t limit of 4294967295, so the conversion stays
	// defined. A NaN fails the comparison and gives 0.
	m_lifetime = ms > 0.0f ? static_cast<uint32_t>(std::min(ms, 4.0e9f)) : 0u;
	m_remaining = m_lifetime;
	m_stamp = now;
}

void CWaitAndDieComponent::Update()
{
	CCompositeObject* object = GetObject();
	if (!m_enabled || object == nullptr)
		return;
	if (m_waitObject != 0)
	{
		CBaseManager* objects = object->GetManager();
		CObject* waited = objects != nullptr ? objects->GetObjectByID(m_waitObject) : nullptr;
		// An id that no longer resolves counts the same as a dead object, and so does an object
		// without a manager.
		if (waited == nullptr || waited->IsDead())
			object->Kill();
		return;
	}
	const uint32_t now = ComponentGameTime(*this);
	// Unsigned subtraction stays right when the clock wraps: a stamp of 0xFFFFFFF0 and a time of
	// 0x10 give 32 ms.
	const uint32_t elapsed = now - m_stamp;
	m_stamp = now;
	// Comparing before subtracting keeps m_remaining from wrapping below zero. A remaining time of
	// 0 kills at the first enabled update.
	if (elapsed >= m_remaining)
	{
		m_remaining = 0;
		object->Kill();
	}
	else
		m_remaining -= elapsed;
}

int CWaitAndDieComponent::CallMemberFunction(uint32_t name, Script::CStruct* params, Script::CScript* script)
{
	switch (name)
	{
	case "WaitAndDie_Disable"_crc:
		m_enabled = false;
		return 1;
	case "WaitAndDie_Enable"_crc:
		m_enabled = true;
		// A fresh stamp keeps the disabled time out of the countdown; without it the next update
		// would subtract the whole pause at once.
		m_stamp = ComponentGameTime(*this);
		return 1;
	default:
		return CBaseComponent::CallMemberFunction(name, params, script);
	}
}

// ---- Hover

std::span<const Script::SMemberEntry> CHoverComponent::MemberTable() { return SmallComponentsDetail::kHoverMembers; }

void CHoverComponent::Hover(Script::CStruct* params)
{
	CCompositeObject* object = GetObject();
	if (params != nullptr && params->ContainsFlag("off"_crc))
	{
		if (object != nullptr)
		{
			// Taking off the current offset puts the object back at the height it would have
			// without the hover.
			Mth::Vector pos = object->GetPos();
			pos.y -= m_displacement;
			object->SetPos(pos);
		}
		m_displacement = 0.0f;
		m_active = false;
		return;
	}
	m_active = true;
	m_amplitude = 0.0f;
	float frequency = 1.0f;
	if (params != nullptr)
	{
		params->GetFloat("amp"_crc, &m_amplitude);
		params->GetFloat("freq"_crc, &frequency);
	}
	// A period beyond a day (or a frequency of 0 or less) is a day: the arithmetic below stays in range.
	const float base = frequency > 0.0f ? 1000.0f / frequency : 86400000.0f;
	// The cap also keeps p * 20 within int32_t: 86400000 * 20 is 1728000000. At a frequency of 2,
	// p is 500, and a draw of 100 gives 500 - 50 + 100 = 550 ms.
	const int32_t p = static_cast<int32_t>(std::min(base, 86400000.0f));
	const int32_t period = p - p / 10 + Mth::Rnd(p * 20 / 10);
	// A frequency above 1000 gives a period of 0, which the update would divide by.
	m_period = static_cast<uint32_t>(period > 0 ? period : 1);
	m_displacement = 0.0f;
}

void CHoverComponent::Update()
{
	CCompositeObject* object = GetObject();
	if (!m_active || object == nullptr)
		return;
	Mth::Vector pos = object->GetPos();
	// The last offset comes off before the new one goes on, so offsets do not add up and movement
	// by other code is kept. A base of 100 with offset 3 stands at 103; a new offset of 5 gives
	// 105, not 108.
	pos.y -= m_displacement;
	// Needs m_period to be at least 1, which Hover ensures. A time of 250 in a period of 1000 is a
	// quarter turn, where the sine is 1 and the offset is the full amplitude.
	const uint32_t t = ComponentGameTime(*this) % m_period;
	m_displacement = m_amplitude * std::sin(static_cast<float>(t) * 6.2831855f / static_cast<float>(m_period));
	pos.y += m_displacement;
	object->SetPos(pos);
}

// ---- Display matrices

void CSetDisplayMatrixComponent::Update()
{
	if (CCompositeObject* object = GetObject())
		object->SetDisplayMatrix(object->GetMatrix());
}

void CCutsceneUpdateComponent::Update()
{
	if (CCompositeObject* object = GetObject())
		object->SetDisplayMatrix(m_matrix);
}

// ---- Matrix manipulation

void CMatrixManipulationComponent::InitFromStructure(Script::CStruct* params)
{
	m_pad = 0;
	if (params != nullptr)
		params->GetInteger("pad"_crc, &m_pad);
}

void CMatrixManipulationComponent::Finalize()
{
	CCompositeObject* object = GetObject();
	// The result is null both when there is no input component and when it does not implement the
	// pad interface. The pointer is kept without ownership, so the input component has to outlive
	// its use here.
	m_input = object != nullptr ? dynamic_cast<IManipulationPad*>(object->GetComponent(kInputComponentType)) : nullptr;
	m_mode = kMove;
}

void CMatrixManipulationComponent::Update()
{
	const CCompositeObject* object = GetObject();
	if (m_input == nullptr)
	{
		Core::LogOnce(Core::LogChannel::Object, "matrix manipulation", Core::LogLevel::Warning,
		              "matrix manipulation: object %08X has no input component to read a pad from",
		              object != nullptr ? object->GetId() : 0u);
		return;
	}
	const CCompositeObjectManager* manager = object != nullptr ? object->GetComponentManager() : nullptr;
	Manipulate(*m_input, (manager != nullptr ? manager->Services().frameTimer : Sys::FrameTimer()).GetFrameDelta());
}

void CMatrixManipulationComponent::Manipulate(IManipulationPad& pad, float dt)
{
	CCompositeObject* object = GetObject();
	if (object == nullptr)
		return;
	const SManipulationPad in = pad.ReadManipulationPad();
	if (in.togglePressed)
	{
		// The press is cleared as it is handled, so that one press flips the mode once.
		pad.ClearTogglePress();
		m_mode = m_mode == kMove ? kTurn : kMove;
		Script::CStruct message;
		message.AddString("text"_crc, m_mode == kMove ? "Position" : "Orientation");
		message.AddPair("pos"_crc, 320.0f, 84.0f);
		object->RunScript("create_panel_message"_crc, 0, &message);
	}
	Mth::Matrix m = object->GetMatrix();
	if (m_mode == kTurn)
	{
		// 0.003921569 is 1/255. The speed is 1.5 with both values at 0, 4.5 with q1 at 255, and
		// 0.25 with q2 at 255.
		const float s = in.q1 * 0.003921569f * 3.0f + 1.5f - in.q2 * 0.003921569f * 1.25f;
		Mth::Matrix turn;
		// The products below also transform the position row, so it is saved here and put back,
		// which makes the object turn in place.
		const Mth::Vector translation = m[Mth::POS];
		if (in.a6 != 0.0f)
			m = Mth::CreateRotateXMatrix(turn, -(s * dt * in.a6)) * m;
		if (in.a0 != 0.0f)
			m = Mth::CreateRotateZMatrix(turn, s * dt * in.a0) * m;
		if (in.a5 != 0.0f)
			m = Mth::CreateRotateYMatrix(turn, -(s * dt * in.a5)) * m;
		m[Mth::POS] = translation;
		object->SetMatrix(m);
		return;
	}
	const float s = in.q1 * 0.003921569f * 10.0f + 2.0f - in.q2 * 0.003921569f * 1.75f;
	Mth::Vector pos = object->GetPos();
	// The step follows the object's own axes, taken from its matrix, and is scaled by dt so that
	// speed does not depend on frame rate.
	if (in.a4 != 0.0f || in.a5 != 0.0f || in.a6 != 0.0f)
		pos += m[Mth::AT] * (s * dt * -in.a4) + m[Mth::RIGHT] * (s * dt * -in.a5) + m[Mth::UP] * (s * dt * -in.a6);
	object->SetPos(pos);
}

// ---- Movable contact

void CMovableContactComponent::SetContact(CCompositeObject* contact)
{
	// Holds the contact's alive reference instead of a plain object pointer; GetContact gets back
	// to the object through its owner.
	m_contact.Assign(contact != nullptr ? &contact->GetAliveRef() : nullptr);
}

CCompositeObject* CMovableContactComponent::GetContact() const
{
	// The static_cast relies on m_contact being given nothing but the alive reference that
	// SetContact assigns.
	auto* alive = static_cast<CObject::CAliveRefCounted*>(m_contact.Get());
	return alive != nullptr ? dynamic_cast<CCompositeObject*>(alive->GetOwner()) : nullptr;
}

// Ends the contact and records what it was and when it ended. Without a contact, the earlier
// record stays as it is.
void CMovableContactComponent::Teleport()
{
	CCompositeObject* contact = GetContact();
	if (contact == nullptr)
		return;
	m_lastContact = contact;
	m_contact.Release();
	m_dropStamp = ComponentGameTime(*this);
}

} // namespace Obj
