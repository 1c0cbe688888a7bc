// Sound events: running occurrences of named sound cues, their throttling, instance limits and links.
//
// A request names an event; it is refused (id 0) while the latest start of an event of that name is less than
// the request's interval ago (ended events stay remembered until their interval has passed), and, when as many
// events of the name run as the request's limit, the mode decides: "stop_furthest" ends the running event
// furthest from the camera when it is strictly further than the requester (else refuses), "ignore" refuses,
// "stop_oldest" ends the earliest one. An admitted event gets an id that is never 0 and not in use.
//
// Voices, scripts and curves link to an event; ending an event stops its voices, clears its scripts (those still
// alive: a script link is a weak reference) and frees its curves, and an event ends by itself when its last link
// goes. Curves move the volume or a pan coordinate of the
// event's voices along piecewise segments (linear or Bezier) read from script structures.
//
// Records come from fixed pools (events, link nodes, curves, segments); an empty pool refuses what needs it with
// a message. Game thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "gel/scripting/values/script_fwd.h"
#include "gel/scripting/vm/script.h"

namespace Sfx
{

inline constexpr int kSoundEventPool = 128;
inline constexpr int kSoundEventLinkPool = 256;
inline constexpr int kSoundEventCurvePool = 32;
inline constexpr int kSoundEventSegmentPool = 256;

// What a curve drives.
enum class CurveKind : int32_t
{
	None = 0,
	Volume = 1,
	Pan1X = 2,
	Pan1Y = 3,
	Pan2X = 4,
	Pan2Y = 5,
};

// The shape of a segment: linear, or a cubic Bezier through its start and end values.
enum class CurveFunction : int32_t
{
	Linear = 1,
	LogFast = 2,
	LogSlow = 3,
	SCurve = 4, // slow at both ends
	Wave = 5,   // leaves towards the end value, turns back, then arrives
};

struct CSoundEventCurveSegment
{
	float startTime = 0.0f; // seconds along the curve
	float endTime = 0.0f;
	float startValue = 0.0f;
	float endValue = 0.0f;
	CurveFunction function = CurveFunction::Linear;
	CSoundEventCurveSegment* next = nullptr;
};

struct CSoundEventCurve
{
	bool finished = false; // past the end of its last segment; removed at the next step
	CurveKind kind = CurveKind::None;
	uint32_t eventId = 0;
	CSoundEventCurveSegment* first = nullptr;
	CSoundEventCurveSegment* last = nullptr;
	CSoundEventCurveSegment* cursor = nullptr; // the segment last used; only moves forward
	CSoundEventCurve* nextFree = nullptr;
	uint32_t lastTime = 0; // ms of the previous step
	float elapsed = 0.0f;  // seconds along the curve
};

enum class LinkType : int32_t
{
	Script = 0,
	Voice = 1,
	Curve = 2,
};

struct CSoundEventLink
{
	LinkType type = LinkType::Script;
	// Null once the script is freed: a script that goes without unlinking itself leaves nothing to clear.
	Script::CScriptRef script;
	uint32_t voice = 0;
	CSoundEventCurve* curve = nullptr;
	CSoundEventLink* next = nullptr;
};

struct CSoundEventRequest
{
	uint32_t key = 0;      // the event's name
	uint32_t interval = 0; // ms between the starts of two events of this name
	uint32_t mode = 0;     // "stop_furthest", "ignore", "stop_oldest"; anything else does not limit
	int32_t maxInstances = 0;
	float distance = 0.0f; // of the requesting object from the closest camera
	uint32_t objectId = 0;
};

// A started event: its request, with the id it was given and what it holds.
struct CSoundEvent : CSoundEventRequest
{
	uint32_t id = 0;
	uint32_t startTime = 0;
	CSoundEventLink* links = nullptr;
	CSoundEvent* next = nullptr; // free list or remembered list
};

// What the events do to voices: the sound system, or a test's recorder.
class ISoundEventVoices
{
public:
	virtual ~ISoundEventVoices() = default;
	virtual void StopEventVoice(uint32_t handle) = 0;
	// Volume on every channel (at most 4.0), as target and fade start too.
	virtual void SetEventVoiceVolume(uint32_t handle, float volume) = 0;
	// Pan coordinate 0 pan1 x, 1 pan1 y, 2 pan2 x, 3 pan2 y, clamped to [-1, 1]; the speaker levels follow.
	virtual void SetEventVoicePan(uint32_t handle, int coordinate, float value) = 0;
};

// The cubic Bezier (1 - t)^3 a + 3 (1 - t)^2 t b + 3 (1 - t) t^2 c + t^3 d.
float BezierValue(float a, float b, float c, float d, float t);

class CSoundEvents
{
public:
	using Clock = uint32_t (*)(void* user);

	// `now` reads the ms clock; `voices` may be null (voice links then only count).
	CSoundEvents(Clock now, void* clockUser, ISoundEventVoices* voices);
	~CSoundEvents();
	CSoundEvents(const CSoundEvents&) = delete;
	CSoundEvents& operator=(const CSoundEvents&) = delete;

	// Empties everything and makes the pools.
	void Init(int events = kSoundEventPool, int links = kSoundEventLinkPool, int curves = kSoundEventCurvePool,
	          int segments = kSoundEventSegmentPool);

	// The new event's id; 0 when refused.
	uint32_t Request(const CSoundEventRequest& request);
	// The first running event of that name, or null.
	CSoundEvent* Find(uint32_t key);
	CSoundEvent* Get(uint32_t id);
	int Count(uint32_t key) const;
	// The latest start among the running events of the name and its remembered record; 0 when none.
	uint32_t GetLatestStart(uint32_t key) const;
	void End(CSoundEvent& event);
	void EndAllOf(uint32_t key);
	void EndEventsOfObject(uint32_t objectId);
	bool StopFurthest(uint32_t key, float distance);
	bool StopOldest(uint32_t key);

	void LinkVoice(uint32_t id, uint32_t handle);
	void LinkScript(uint32_t id, Script::CScript* script);
	// Builds a curve from every "SequenceN" structure (N = 1, 2, ...) of `sequences` onto the event.
	void AddCurves(uint32_t id, const Script::CStruct& sequences);
	bool UnlinkVoice(uint32_t id, uint32_t handle);
	bool UnlinkScript(uint32_t id, Script::CScript* script);
	void UnlinkCurve(uint32_t id, CSoundEventCurve* curve);

	// The frame step: forgets remembered events whose interval has passed and steps every running event.
	void Update();
	void Step(CSoundEvent& event, uint32_t now);
	void StepNow(CSoundEvent& event) { Step(event, Now()); }

	// Value of the curve at `x` seconds; moves the curve's cursor forward.
	static float Evaluate(CSoundEventCurve& curve, float x);
	// A curve from one "SequenceN" structure, for `eventId`; null when the pools are empty.
	CSoundEventCurve* ParseCurve(const Script::CStruct& sequence, uint32_t eventId);
	void ReleaseCurve(CSoundEventCurve* curve);

	int GetRunningCount() const { return static_cast<int>(m_table.size()); }
	int GetLinksInUse() const { return m_linksInUse; }
	int GetFreeCurves() const;
	int GetFreeSegments() const;
	int GetFreeEvents() const;

private:
	uint32_t Now() const { return m_now(m_clockUser); }
	CSoundEventLink* TakeLink();
	void FreeLink(CSoundEventLink* link);
	void PushLink(CSoundEvent& event, CSoundEventLink* link);
	void FreeEvent(CSoundEvent* event);
	// Removes the link from the event's list and ends the event when the list is then empty.
	void DropLink(CSoundEvent& event, CSoundEventLink* link);

	Clock m_now;
	void* m_clockUser;
	ISoundEventVoices* m_voices;
	std::unique_ptr<CSoundEvent[]> m_events;
	std::unique_ptr<CSoundEventLink[]> m_links;
	std::unique_ptr<CSoundEventCurve[]> m_curves;
	std::unique_ptr<CSoundEventCurveSegment[]> m_segments;
	CSoundEvent* m_freeEvents = nullptr;
	CSoundEventLink* m_freeLinks = nullptr;
	CSoundEventCurve* m_freeCurves = nullptr;
	CSoundEventCurveSegment* m_freeSegments = nullptr;
	std::vector<CSoundEvent*> m_table; // running events in the order they were admitted
	CSoundEvent* m_remembered = nullptr;
	uint32_t m_idCounter = 0;
	int m_linksInUse = 0;
};

} // namespace Sfx
