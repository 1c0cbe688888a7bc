// Sound events (see sound_events.h).
#include "audio/sound_events.h"

#include <algorithm>
#include <string>

#include "core/crc.h"
#include "core/log.h"
#include "gel/scripting/values/struct.h"
#include "gel/scripting/vm/script.h"

namespace Sfx
{

namespace
{

using Crc::NameChecksum;
using namespace Crc::literals;

// Curve kinds and segment functions known by checksum only.
constexpr uint32_t kPanKindKeys[4] = {0x90AA220E, 0xE7AD1298, 0xBB8771CD, 0xCC80415B};
constexpr uint32_t kSCurveFunction = 0x14C55E63;
constexpr uint32_t kWaveFunction = 0x7E1FDE29;

uint32_t Numbered(const char* prefix, int n) { return NameChecksum(prefix + std::to_string(n)); }

// Allocates a pool and threads its records into a free list through the given member pointer.
// Walking from the last index down leaves the head at record 0: with count 3 the chain is 0, 1, 2,
// null. The old array is destroyed, so pointers into it must be dropped by the caller.
template <typename T> void ChainPool(std::unique_ptr<T[]>& pool, int count, T*& head, T* T::*next)
{
	pool = std::make_unique<T[]>(static_cast<size_t>(std::max(count, 0)));
	head = nullptr;
	for (int i = count - 1; i >= 0; --i)
	{
		pool[i].*next = head;
		head = &pool[i];
	}
}

template <typename T> int CountChain(const T* head, T* T::*next)
{
	int count = 0;
	for (const T* item = head; item != nullptr; item = item->*next)
		++count;
	return count;
}

void Warn(const char* what, uint32_t key)
{
	Core::Log(Core::LogChannel::Sound, Core::LogLevel::Warning, "sound event %08X: %s", key, what);
}

} // namespace

// Cubic Bezier that starts at a for t = 0 and ends at d for t = 1; b and c bend it.
float BezierValue(float a, float b, float c, float d, float t)
{
	const float u = 1.0f - t;
	return u * u * u * a + 3.0f * u * u * t * b + 3.0f * u * t * t * c + t * t * t * d;
}

CSoundEvents::CSoundEvents(Clock now, void* clockUser, ISoundEventVoices* voices)
    : m_now(now), m_clockUser(clockUser), m_voices(voices)
{
	Init();
}

CSoundEvents::~CSoundEvents() = default;

// Rebuilds the four pools, so events, links and curves handed out before become invalid; the table
// and the remembered list are emptied because they point into the old arrays. Linked voices are
// not stopped here, and the id counter runs on.
void CSoundEvents::Init(int events, int links, int curves, int segments)
{
	ChainPool(m_events, events, m_freeEvents, &CSoundEvent::next);
	ChainPool(m_links, links, m_freeLinks, &CSoundEventLink::next);
	ChainPool(m_curves, curves, m_freeCurves, &CSoundEventCurve::nextFree);
	ChainPool(m_segments, segments, m_freeSegments, &CSoundEventCurveSegment::next);
	m_table.clear();
	m_remembered = nullptr;
	m_linksInUse = 0;
}

int CSoundEvents::GetFreeCurves() const { return CountChain(m_freeCurves, &CSoundEventCurve::nextFree); }
int CSoundEvents::GetFreeSegments() const { return CountChain(m_freeSegments, &CSoundEventCurveSegment::next); }
int CSoundEvents::GetFreeEvents() const { return CountChain(m_freeEvents, &CSoundEvent::next); }

CSoundEvent* CSoundEvents::Find(uint32_t key)
{
	for (CSoundEvent* event : m_table)
		if (event->key == key)
			return event;
	return nullptr;
}

CSoundEvent* CSoundEvents::Get(uint32_t id)
{
	for (CSoundEvent* event : m_table)
		if (event->id == id)
			return event;
	return nullptr;
}

int CSoundEvents::Count(uint32_t key) const
{
	return static_cast<int>(
	    std::count_if(m_table.begin(), m_table.end(), [key](const CSoundEvent* event) { return event->key == key; }));
}

// Counts ended events still on the remembered list as well as live ones, so an interval stays in
// force after its sound has stopped. Gives 0 for a key found in neither.
uint32_t CSoundEvents::GetLatestStart(uint32_t key) const
{
	uint32_t latest = 0;
	for (const CSoundEvent* event : m_table)
		if (event->key == key)
			latest = std::max(latest, event->startTime);
	for (const CSoundEvent* event = m_remembered; event != nullptr; event = event->next)
		if (event->key == key)
			latest = std::max(latest, event->startTime);
	return latest;
}

uint32_t CSoundEvents::Request(const CSoundEventRequest& request)
{
	const uint32_t now = Now();
	// The interval comes from the new request, not from the earlier event. With a last start at
	// 1000 and an interval of 200, a request at 1199 is refused and one at 1200 passes.
	if (GetLatestStart(request.key) + request.interval > now)
		return 0;
	if (Count(request.key) == request.maxInstances)
	{
		if (request.mode == "stop_furthest"_crc)
		{
			// The newcomer loses when no instance is strictly farther away than it: with instances
			// at 10 and 20, a request at 20 is refused, while one at 15 ends the instance at 20.
			if (!StopFurthest(request.key, request.distance))
				return 0;
		}
		else if (request.mode == "ignore"_crc)
			return 0;
		else if (request.mode == "stop_oldest"_crc)
			StopOldest(request.key);
	}
	// Ending an instance above does not promise a free record, as End may have moved it to the
	// remembered list.
	if (m_freeEvents == nullptr)
	{
		Warn("refused: every sound event record is in use", request.key);
		return 0;
	}
	CSoundEvent* event = m_freeEvents;
	m_freeEvents = event->next;
	// 0 means refused, so it is skipped as an id, and so are ids of live events once the counter
	// has wrapped.
	uint32_t id = m_idCounter;
	do
		++id;
	while (id == 0 || Get(id) != nullptr);
	m_idCounter = id;
	*event = CSoundEvent{};
	static_cast<CSoundEventRequest&>(*event) = request;
	event->id = id;
	event->startTime = now;
	m_table.push_back(event);
	return id;
}

bool CSoundEvents::StopFurthest(uint32_t key, float distance)
{
	CSoundEvent* furthest = nullptr;
	for (CSoundEvent* event : m_table)
		if (event->key == key && event->distance > distance &&
		    (furthest == nullptr || event->distance > furthest->distance))
			furthest = event;
	if (furthest == nullptr)
		return false;
	End(*furthest);
	return true;
}

bool CSoundEvents::StopOldest(uint32_t key)
{
	CSoundEvent* oldest = nullptr;
	for (CSoundEvent* event : m_table)
		if (event->key == key && (oldest == nullptr || event->startTime < oldest->startTime))
			oldest = event;
	if (oldest == nullptr)
		return false;
	End(*oldest);
	return true;
}

void CSoundEvents::FreeEvent(CSoundEvent* event)
{
	event->next = m_freeEvents;
	m_freeEvents = event;
}

// Takes the event off the table, releases its links and then frees or remembers the record, so
// callers must not use the event afterwards. A call for an event no longer in the table does
// nothing, which covers a nested End of the same event.
void CSoundEvents::End(CSoundEvent& event)
{
	auto at = std::find(m_table.begin(), m_table.end(), &event);
	if (at == m_table.end())
		return;
	m_table.erase(at);
	// The list is detached first: stopping a voice or clearing a script may come back to unlink from this event.
	CSoundEventLink* link = event.links;
	event.links = nullptr;
	while (link != nullptr)
	{
		CSoundEventLink* next = link->next;
		switch (link->type)
		{
		case LinkType::Script:
			if (Script::CScript* script = link->script.Get())
				script->ClearScript();
			break;
		case LinkType::Voice:
			if (m_voices != nullptr)
				m_voices->StopEventVoice(link->voice);
			break;
		case LinkType::Curve:
			ReleaseCurve(link->curve);
			break;
		}
		FreeLink(link);
		link = next;
	}
	// One remembered record per key is enough, as GetLatestStart needs the newest start: the later
	// start is merged in and this record goes back to the pool.
	for (CSoundEvent* remembered = m_remembered; remembered != nullptr; remembered = remembered->next)
		if (remembered->key == event.key)
		{
			remembered->startTime = std::max(remembered->startTime, event.startTime);
			FreeEvent(&event);
			return;
		}
	if (event.startTime + event.interval <= Now())
		FreeEvent(&event);
	else
	{
		event.next = m_remembered;
		m_remembered = &event;
	}
}

void CSoundEvents::EndAllOf(uint32_t key)
{
	while (CSoundEvent* event = Find(key))
		End(*event);
}

void CSoundEvents::EndEventsOfObject(uint32_t objectId)
{
	bool ended = true;
	while (ended)
	{
		ended = false;
		for (CSoundEvent* event : m_table)
			if (event->objectId == objectId)
			{
				End(*event);
				ended = true;
				break;
			}
	}
}

CSoundEventLink* CSoundEvents::TakeLink()
{
	CSoundEventLink* link = m_freeLinks;
	if (link == nullptr)
		return nullptr;
	m_freeLinks = link->next;
	*link = CSoundEventLink{};
	++m_linksInUse;
	return link;
}

void CSoundEvents::FreeLink(CSoundEventLink* link)
{
	link->script.Set(nullptr);
	link->next = m_freeLinks;
	m_freeLinks = link;
	--m_linksInUse;
}

void CSoundEvents::PushLink(CSoundEvent& event, CSoundEventLink* link)
{
	link->next = event.links;
	event.links = link;
}

// An id whose event has ended is ignored. Without a free node the voice stays unlinked, so End
// will not stop it.
void CSoundEvents::LinkVoice(uint32_t id, uint32_t handle)
{
	CSoundEvent* event = Get(id);
	if (event == nullptr)
		return;
	CSoundEventLink* link = TakeLink();
	if (link == nullptr)
	{
		Warn("voice not linked: every link node is in use", event->key);
		return;
	}
	link->type = LinkType::Voice;
	link->voice = handle;
	PushLink(*event, link);
}

void CSoundEvents::LinkScript(uint32_t id, Script::CScript* script)
{
	CSoundEvent* event = Get(id);
	if (event == nullptr)
		return;
	CSoundEventLink* link = TakeLink();
	if (link == nullptr)
	{
		Warn("script not linked: every link node is in use", event->key);
		return;
	}
	link->type = LinkType::Script;
	link->script.Set(script);
	PushLink(*event, link);
}

void CSoundEvents::AddCurves(uint32_t id, const Script::CStruct& sequences)
{
	CSoundEvent* event = Get(id);
	if (event == nullptr)
		return;
	Script::CStruct* sequence = nullptr;
	// Names run Sequence1, Sequence2 and so on, and the first gap ends the list: with 1, 2 and 4
	// present, 4 is not read.
	for (int n = 1; sequences.GetStructure(Numbered("Sequence", n), &sequence) && sequence != nullptr; ++n)
	{
		CSoundEventCurve* curve = ParseCurve(*sequence, id);
		if (curve == nullptr)
			return;
		CSoundEventLink* link = TakeLink();
		if (link == nullptr)
		{
			Warn("curve not linked: every link node is in use", event->key);
			ReleaseCurve(curve);
			return;
		}
		link->type = LinkType::Curve;
		link->curve = curve;
		PushLink(*event, link);
		sequence = nullptr;
	}
}

// Unhooks the link, which must belong to this event, and ends the event when it was the last one.
// The event may therefore be gone on return.
void CSoundEvents::DropLink(CSoundEvent& event, CSoundEventLink* link)
{
	for (CSoundEventLink** at = &event.links; *at != nullptr; at = &(*at)->next)
		if (*at == link)
		{
			*at = link->next;
			break;
		}
	FreeLink(link);
	if (event.links == nullptr)
		End(event);
}

// Returns at once after DropLink, which has freed the node being looked at and perhaps ended the
// event. During End the id is already off the table, so a callback for the same event gets false.
bool CSoundEvents::UnlinkVoice(uint32_t id, uint32_t handle)
{
	CSoundEvent* event = Get(id);
	if (event == nullptr)
		return false;
	for (CSoundEventLink* link = event->links; link != nullptr; link = link->next)
		if (link->type == LinkType::Voice && link->voice == handle)
		{
			DropLink(*event, link);
			return true;
		}
	return false;
}

bool CSoundEvents::UnlinkScript(uint32_t id, Script::CScript* script)
{
	CSoundEvent* event = Get(id);
	if (event == nullptr)
		return false;
	for (CSoundEventLink* link = event->links; link != nullptr; link = link->next)
		if (link->type == LinkType::Script && link->script.Get() == script)
		{
			DropLink(*event, link);
			return true;
		}
	return false;
}

void CSoundEvents::UnlinkCurve(uint32_t id, CSoundEventCurve* curve)
{
	CSoundEvent* event = Get(id);
	if (event == nullptr)
		return;
	for (CSoundEventLink* link = event->links; link != nullptr; link = link->next)
		if (link->type == LinkType::Curve && link->curve == curve)
		{
			// DropLink frees only the node, so the curve is returned here; with the node then
			// unhooked, End cannot release it twice.
			ReleaseCurve(curve);
			DropLink(*event, link);
			return;
		}
}

void CSoundEvents::Update()
{
	const uint32_t now = Now();
	for (CSoundEvent** at = &m_remembered; *at != nullptr;)
	{
		CSoundEvent* event = *at;
		if (event->startTime + event->interval < now)
		{
			*at = event->next;
			FreeEvent(event);
		}
		else
			at = &event->next;
	}
	// A step may end its event (and, through its voices, others): walk a copy of the ids.
	std::vector<uint32_t> ids;
	ids.reserve(m_table.size());
	for (const CSoundEvent* event : m_table)
		ids.push_back(event->id);
	for (uint32_t id : ids)
		if (CSoundEvent* event = Get(id))
			Step(*event, now);
}

// Moves the event's curves on to now and sends their values to its voices. The id is kept apart
// because the event may end on the way, and Get then tells whether it is still there.
void CSoundEvents::Step(CSoundEvent& event, uint32_t now)
{
	const uint32_t id = event.id;
	CSoundEventLink* link = event.links;
	while (link != nullptr)
	{
		CSoundEventLink* next = link->next;
		if (link->type != LinkType::Curve)
		{
			link = next;
			continue;
		}
		CSoundEventCurve* curve = link->curve;
		// A curve is unlinked one update after it finished, so its end value has been sent to the
		// voices first.
		if (curve->finished)
		{
			UnlinkCurve(id, curve);
			if (Get(id) == nullptr)
				return; // that was the event's last link
			link = next;
			continue;
		}
		// The factor turns clock ticks into the unit of the segment times: 50 ticks add 0.05. The
		// unsigned difference stays right when the clock wraps.
		curve->elapsed += static_cast<float>(now - curve->lastTime) * 0.001f;
		curve->lastTime = now;
		if (curve->last == nullptr || curve->elapsed > curve->last->endTime)
			curve->finished = true;
		const float value = Evaluate(*curve, curve->elapsed);
		if (m_voices != nullptr && curve->kind != CurveKind::None)
			for (CSoundEventLink* target = event.links; target != nullptr; target = target->next)
			{
				if (target->type != LinkType::Voice)
					continue;
				if (curve->kind == CurveKind::Volume)
					m_voices->SetEventVoiceVolume(target->voice, value);
				else
					m_voices->SetEventVoicePan(target->voice, static_cast<int>(curve->kind) - 2, value);
			}
		link = next;
	}
}

// Gives the curve's value at x. The cursor moves forward only, so x must not decrease between
// calls; Step's elapsed time meets that. Past the last segment its end value holds, and a curve
// without segments gives 0.
float CSoundEvents::Evaluate(CSoundEventCurve& curve, float x)
{
	CSoundEventCurveSegment* segment = curve.cursor != nullptr ? curve.cursor : curve.first;
	if (segment == nullptr)
		return 0.0f;
	while (x >= segment->endTime)
	{
		if (segment->next == nullptr)
		{
			curve.cursor = segment;
			return segment->endValue;
		}
		segment = segment->next;
	}
	curve.cursor = segment;
	const float span = segment->endTime - segment->startTime;
	const float t = span != 0.0f ? (x - segment->startTime) / span : 1.0f;
	const float y0 = segment->startValue;
	const float y1 = segment->endValue;
	// From 0 to 1 at t = 0.25 the shapes give: LogFast 0.578, LogSlow 0.016, SCurve 0.156, Wave
	// 0.4375, and the linear default 0.25.
	switch (segment->function)
	{
	case CurveFunction::LogFast:
		return BezierValue(y0, y1, y1, y1, t);
	case CurveFunction::LogSlow:
		return BezierValue(y0, y0, y0, y1, t);
	case CurveFunction::SCurve:
		return BezierValue(y0, y0, y1, y1, t);
	case CurveFunction::Wave:
		return BezierValue(y0, y1, y0, y1, t);
	default:
		return (1.0f - t) * y0 + t * y1;
	}
}

// Builds a curve from pooled records, or returns null when no curve is free. The caller owns the
// result until it is linked to an event. Running out of segments shortens the curve rather than
// failing.
CSoundEventCurve* CSoundEvents::ParseCurve(const Script::CStruct& sequence, uint32_t eventId)
{
	if (m_freeCurves == nullptr)
	{
		Warn("curve not made: every curve is in use", eventId);
		return nullptr;
	}
	CSoundEventCurve* curve = m_freeCurves;
	m_freeCurves = curve->nextFree;
	*curve = CSoundEventCurve{};
	curve->eventId = eventId;
	curve->lastTime = Now();
	uint32_t type = 0;
	if (sequence.GetChecksum("type"_crc, &type))
	{
		if (type == "volume"_crc)
			curve->kind = CurveKind::Volume;
		// The row in kPanKindKeys fixes the kind, and Step subtracts the same 2 to hand the voices
		// a pan index of 0 to 3, so the order must stay.
		for (int i = 0; i < 4; ++i)
			if (type == kPanKindKeys[i])
				curve->kind = static_cast<CurveKind>(2 + i);
	}
	Script::CStruct* part = nullptr;
	for (int n = 1; sequence.GetStructure(Numbered("seq", n), &part) && part != nullptr; ++n)
	{
		if (m_freeSegments == nullptr)
		{
			Warn("curve cut short: every curve segment is in use", eventId);
			break;
		}
		CSoundEventCurveSegment* segment = m_freeSegments;
		m_freeSegments = segment->next;
		*segment = CSoundEventCurveSegment{};
		part->GetFloat("starttime"_crc, &segment->startTime);
		part->GetFloat("endtime"_crc, &segment->endTime);
		part->GetFloat("startvalue"_crc, &segment->startValue);
		part->GetFloat("endvalue"_crc, &segment->endValue);
		uint32_t function = 0;
		part->GetChecksum("function"_crc, &function);
		if (function == "log_fast"_crc)
			segment->function = CurveFunction::LogFast;
		else if (function == "log_slow"_crc)
			segment->function = CurveFunction::LogSlow;
		else if (function == kSCurveFunction)
			segment->function = CurveFunction::SCurve;
		else if (function == kWaveFunction)
			segment->function = CurveFunction::Wave;
		// Appended in numbered order, which Evaluate relies on to find a segment and Step to find
		// the end time, so the parts must be listed by ascending time.
		if (curve->last != nullptr)
			curve->last->next = segment;
		else
			curve->first = segment;
		curve->last = segment;
		part = nullptr;
	}
	return curve;
}

void CSoundEvents::ReleaseCurve(CSoundEventCurve* curve)
{
	if (curve == nullptr)
		return;
	for (CSoundEventCurveSegment* segment = curve->first; segment != nullptr;)
	{
		CSoundEventCurveSegment* next = segment->next;
		segment->next = m_freeSegments;
		m_freeSegments = segment;
		segment = next;
	}
	*curve = CSoundEventCurve{};
	curve->nextFree = m_freeCurves;
	m_freeCurves = curve;
}

} // namespace Sfx
