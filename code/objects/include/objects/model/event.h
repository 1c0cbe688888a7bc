// The event record that the tracker builds for each launch, and event listeners: receivers in the program's own code
// that the tracker calls for every targeted event or every broadcast, before any object or script sees it.
//
// A listener registers once (Register, from the derived class's constructor) and leaves the tracker's list when it is
// destroyed, also from inside its own OnEvent: the tracker never touches a listener after such a call.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "core/crc.h"
#include "gel/scripting/vm/script_event.h"
#include "objects/model/ref_counted.h"

namespace Script
{
class CStruct;
}

namespace Obj
{

using Crc::literals::operator""_crc;

class CObject;
class CTracker;

// Identifiers with a meaning of their own as event targets and sources.
inline constexpr uint32_t kSystemId = "system"_crc;       // No object
inline constexpr uint32_t kBroadcastId = "broadcast"_crc; // The target of broadcasts

class CEvent : public Script::SScriptEvent
{
public:
	enum : uint32_t
	{
		kFlagReceived = 1u << 0,
		kFlagHandled = Script::kEventHandledFlag,
		kFlagOwnsData = 1u << 2,
	};

	// With `ownsData` the record frees `data` when it goes.
	CEvent(uint32_t type, uint32_t source, uint32_t target, Script::CStruct* data, bool ownsData = false);
	~CEvent();
	CEvent(const CEvent&) = delete;
	CEvent& operator=(const CEvent&) = delete;

	uint32_t GetType() const { return type; }
	uint32_t GetSource() const { return m_source; }
	uint32_t GetTarget() const { return m_target; }
	Script::CStruct* GetData() const { return data; }
	bool WasReceived() const { return (flags & kFlagReceived) != 0; }
	bool WasHandled() const { return (flags & kFlagHandled) != 0; }

	// Sets the received bit and hands `value` back.
	bool MarkReceived(bool value);
	// Sets the handled bit and hands `object` back.
	CObject* MarkHandled(CObject* object);
	// The "controller" integer of the data; 0 without data or without that integer.
	int32_t GetController() const;

private:
	uint32_t m_source;
	uint32_t m_target;
};

class CEventListener
{
public:
	enum : uint32_t
	{
		kTargetedEvents = 1u << 0, // OnEvent for every targeted event
		kBroadcasts = 1u << 1,     // OnBroadcast for every broadcast
	};

	explicit CEventListener(uint32_t kindFlags);
	// Leaves the tracker's list (nothing when not in it) and lets go of the watched object.
	virtual ~CEventListener();
	CEventListener(const CEventListener&) = delete;
	CEventListener& operator=(const CEventListener&) = delete;

	virtual void OnEvent(CEvent& event) = 0;
	virtual void OnBroadcast(CEvent& event, float radius);

	// Watches `object` (null: none) and joins the tracker's list; false when there is no tracker.
	bool Register(CTracker* tracker, CObject* object);

	uint32_t GetKindFlags() const { return m_kindFlags; }
	CObject* GetWatchedObject() const;
	bool IsRegistered() const { return m_registered; }
	// Calls of the tracker into this listener that are under way.
	int GetBusy() const { return m_busy; }

private:
	friend class CTracker;

	uint32_t m_kindFlags;
	CObjectPtr m_watched;
	bool m_registered = false;
	int m_busy = 0;
	CTracker* m_tracker = nullptr;
	// Set by the destructor while the tracker is inside a call into the listener.
	bool* m_destroyedDuringCall = nullptr;
};

} // namespace Obj
