// The wait state of one script level: what the level waits for and how far the wait has come.
//
// A wait is one of: a number of frames, seconds of game time (follows slow motion) or of real frame time, a
// game-clock deadline, an event (with a list of awaited event types and optional details), a wait handler that
// decides when the wait ends, or the single slot of the current pass of the spawned-script update. The running
// level's wait lives in the script; a saved level's wait moves into its call frame and does not update there.
//
// Main thread only. The clock and the one-per-pass flag are the current script system's (script_system.h).
#pragma once

#include <cstdint>

#include "core/mem_pool.h"
#include "core/store.h"

namespace Script
{

class CBaseWaitHandler;
class CScript;
class CStruct;
struct SScriptEvent;

enum class EWaitKind : uint8_t
{
	None = 0,
	Frames = 1,
	GameSeconds = 2,
	RealSeconds = 3,
	Event = 4,
	Deadline = 5,
	Handler = 7,
	OnePerPass = 8,
};

enum class EEventMatchMode : uint8_t
{
	OneType = 0,
	AnyType = 1,
	AllTypes = 2,
};

// The clock the time waits read: the frame lengths of the current frame and the game time in milliseconds. The
// default reads the process-wide frame timer; tests give the script system their own.
class IWaitClock
{
public:
	virtual ~IWaitClock() = default;
	virtual float GetGameFrameLength() const = 0;
	virtual float GetFrameLength() const = 0;
	// Accumulated game milliseconds plus the game clock's current run.
	virtual uint32_t GetGameTimeMs() const = 0;
};

// The current script system's wait clock.
const IWaitClock& GetWaitClock();

// The current script system's one-per-pass flag: set when a one-per-pass wait ends, cleared at the start of every
// pass of the spawned-script update.
void ClearOnePerPassFlag();
bool GetOnePerPassFlag();

class CWait
{
public:
	// One awaited event type.
	class CEventMatch : public Mem::CPoolable<CEventMatch>
	{
	public:
		CEventMatch() = default;
		CEventMatch(const CEventMatch&) = delete;
		CEventMatch& operator=(const CEventMatch&) = delete;
		~CEventMatch();

		uint32_t type = 0;
		// Required components of the event's data; null matches any data. The match owns this copy: the
		// parameters it was read from may be freed while the wait lasts.
		CStruct* details = nullptr;
		bool matched = false;
	};
	using CEventMatchStore = Core::CStore<CEventMatch*>;

	CWait() = default;
	CWait(CWait&& other) noexcept { MoveFrom(other); }
	// Inline: every script call level moves its caller's wait aside and back, and that wait is nearly always none.
	CWait& operator=(CWait&& other) noexcept
	{
		if (this != &other)
		{
			// Only a match store or a handler has anything to free; the fields are all overwritten below.
			if (m_store != nullptr || m_kind == EWaitKind::Handler)
				Release();
			MoveFrom(other);
		}
		return *this;
	}
	CWait(const CWait&) = delete;
	CWait& operator=(const CWait&) = delete;
	// A wait is cleared by its script (Clear) before it goes; what is left is freed without telling the tracker.
	~CWait() { Release(); }

	EWaitKind GetKind() const { return m_kind; }
	EEventMatchMode GetMode() const { return m_mode; }
	bool IsStarted() const { return m_started; }
	bool InForce() const { return m_kind != EWaitKind::None; }
	// Frames or one-per-pass count.
	int32_t GetCount() const { return m_value.count; }
	// Remaining seconds, or the deadline in game milliseconds.
	float GetSeconds() const { return m_value.seconds; }
	// The wait handler (kind Handler) or the waiting script (kind Event); null otherwise.
	const void* GetHolder() const { return m_holder; }
	CBaseWaitHandler* GetHandler() const { return m_kind == EWaitKind::Handler ? m_handler : nullptr; }
	const CEventMatchStore* GetEventMatches() const { return m_store; }

	// Each setter clears the wait first (telling `owner`'s tracker registrations goodbye).
	void SetFrames(CScript* owner, int32_t count);
	void SetTime(CScript* owner, uint32_t milliseconds, bool realTime);
	void SetDeadline(CScript* owner, uint32_t milliseconds);
	void SetOnePerPass(CScript* owner, int32_t count);
	// Takes the handler over when the kind is Handler (deleted when the wait ends).
	void SetHandler(CScript* owner, EWaitKind kind, CBaseWaitHandler* handler, const CStruct* eventParams);
	// Registers `owner` with the tracker for every awaited type.
	void SetEvent(CScript* owner, const CStruct* eventParams);

	// Ends the wait: unregisters `owner` from the tracker for every awaited type not yet matched (event waits),
	// frees the match store and deletes the handler (handler waits).
	void Clear(CScript* owner);
	// Ends the wait without deleting the handler: its holder is going away and frees itself.
	void ForgetHolderAndClear(CScript* owner);

	// One update of the running level's wait; the handler and the time waits may end it through `owner`.
	void Update(CScript* owner, const IWaitClock& clock);

	// Whether the event ends this event wait (kind Event with a match store). In mode AllTypes the matching entry is
	// marked and `owner` unregistered from its type; the match succeeds once every entry has matched.
	bool MatchEvent(CScript* owner, const SScriptEvent& event);

private:
	union UWaitValue
	{
		int32_t count;
		float seconds;
	};

	void BuildStore(const CStruct* eventParams);
	void MoveFrom(CWait& other)
	{
		m_holder = other.m_holder;
		m_handler = other.m_handler;
		m_value = other.m_value;
		m_store = other.m_store;
		m_kind = other.m_kind;
		m_mode = other.m_mode;
		m_started = other.m_started;
		other.m_holder = nullptr;
		other.m_handler = nullptr;
		other.m_value = UWaitValue{};
		other.m_store = nullptr;
		other.m_kind = EWaitKind::None;
		other.m_mode = EEventMatchMode::OneType;
		other.m_started = false;
	}
	void Release();

	// The handler (kind Handler, owned) or the waiting script (kind Event).
	const void* m_holder = nullptr;
	CBaseWaitHandler* m_handler = nullptr;
	UWaitValue m_value{};
	CEventMatchStore* m_store = nullptr;
	EWaitKind m_kind = EWaitKind::None;
	EEventMatchMode m_mode = EEventMatchMode::OneType;
	bool m_started = false;
};

// Whether an event of that type and data meets one awaited entry: the types are equal and, when the entry has
// details, the data holds a same-named component with the same raw value word for every component of the details.
bool EventMatches(const CWait::CEventMatch& entry, uint32_t type, const CStruct* data);

} // namespace Script
