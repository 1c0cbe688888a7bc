/*
 * Carries an event's type, data and progress flags, and gives listeners their link to a tracker
 * and to one watched object. A listener joins the tracker in Register and leaves it in its
 * destructor.
 */
#include "objects/model/event.h"

#include "core/crc.h"
#include "gel/scripting/values/struct.h"
#include "objects/model/object.h"
#include "objects/model/object_tracker.h"

namespace Obj
{

using namespace Crc::literals;

static_assert(kSystemId == "system"_crc);
static_assert(kBroadcastId == "broadcast"_crc);

namespace
{
constexpr uint32_t kControllerName = "controller"_crc;
}

// With `ownsData` the event deletes the data in its destructor, so it must come from new;
// otherwise the data stays the caller's.
CEvent::CEvent(uint32_t eventType, uint32_t source, uint32_t target, Script::CStruct* eventData, bool ownsData)
    : m_source(source), m_target(target)
{
	type = eventType;
	data = eventData;
	flags = ownsData ? static_cast<uint32_t>(kFlagOwnsData) : 0u;
}

CEvent::~CEvent()
{
	if ((flags & kFlagOwnsData) != 0)
		delete data;
	data = nullptr;
}

// Hands its argument back, so a caller can mark the event and return a result in one statement.
bool CEvent::MarkReceived(bool value)
{
	flags |= kFlagReceived;
	return value;
}

CObject* CEvent::MarkHandled(CObject* object)
{
	flags |= kFlagHandled;
	return object;
}

int32_t CEvent::GetController() const
{
	int32_t controller = 0;
	// A missing key gives 0, the same as controller 0.
	if (data != nullptr && !data->GetInteger(kControllerName, &controller))
		controller = 0;
	return controller;
}

CEventListener::CEventListener(uint32_t kindFlags) : m_kindFlags(kindFlags) {}

CEventListener::~CEventListener()
{
	// Tells a call still running on this listener that it must not touch it again.
	if (m_destroyedDuringCall != nullptr)
		*m_destroyedDuringCall = true;
	if (m_tracker != nullptr)
		m_tracker->RemoveListener(*this);
	m_watched.Release();
}

void CEventListener::OnBroadcast(CEvent&, float) {}

bool CEventListener::Register(CTracker* tracker, CObject* object)
{
	// The object is watched even when there is no tracker and the result is false.
	m_watched.Assign(object);
	if (tracker == nullptr)
		return false;
	tracker->AddListener(*this);
	return true;
}

CObject* CEventListener::GetWatchedObject() const { return m_watched.GetAs<CObject>(); }

} // namespace Obj
