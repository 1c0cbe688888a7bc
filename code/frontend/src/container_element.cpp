/*
 * Hands focus on to one child: a container is a plain screen element until a focus or unfocus
 * event reaches it, which it then launches again at the child whose id SetProps stored. PassEvent
 * first lets the pad refusal and the base class's handlers have the event. Without a child id or a
 * tracker, the event ends at the container.
 */
#include "core/crc.h"
#include "frontend/element_kinds.h"
#include "gel/scripting/values/struct.h"
#include "gel/scripting/vm/script_event.h"
#include "objects/model/base_manager.h"
#include "objects/model/event.h"
#include "objects/model/ref_counted.h"
#include "objects/model/tracker.h"

namespace Front
{
namespace ContainerElementDetail
{
namespace
{

constexpr uint32_t kControllerKey = Crc::NameChecksum("controller");

} // namespace
} // namespace ContainerElementDetail

CContainerElement::CContainerElement(IElementOwner& owner, IElementPriorities& priorities)
    : CScreenElement(owner), m_priorities(priorities)
{
	SetType(kContainerElementType);
}

bool CContainerElement::SetProps(Script::CStruct* props)
{
	uint32_t child = 0;
	if (props != nullptr && props->GetChecksum(kFocusableChildKey, &child))
		m_focusableChild = child;
	return CScreenElement::SetProps(props);
}

bool CContainerElement::PassEvent(const Script::SScriptEvent& event)
{
	using namespace ContainerElementDetail;
	// The result tells whether the container still exists, not whether the event was used, so a
	// refused event also gives true.
	if (RefusesPadEvent(*this, m_priorities, event.type))
		return true;
	if (!CScreenElement::PassEvent(event))
		return false;
	if (event.type != kFocusEvent && event.type != kUnfocusEvent)
		return true;
	if (m_focusableChild == 0)
		return true;
	Obj::ITracker* tracker = GetManager() != nullptr ? GetManager()->Tracker() : nullptr;
	if (tracker == nullptr)
		return true;
	int32_t controller = 0;
	auto* data = new Script::CStruct;
	if (event.data != nullptr)
	{
		data->AppendStructure(event.data);
		event.data->GetInteger(kControllerKey, &controller);
	}
	// Added even when the event had no controller; the child then reads 0.
	data->AddInteger(kControllerKey, controller);
	event.flags |= Script::kEventHandledFlag;
	// The child's handlers may destroy this container: the guard reads null afterwards then.
	const Obj::CObjectPtr guard(this);
	tracker->LaunchEvent(event.type, m_focusableChild, Obj::kSystemId, data, false, -1.0f, true);
	return guard.Get() != nullptr;
}

} // namespace Front
