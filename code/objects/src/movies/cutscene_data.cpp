/*
 * Plays one parsed cutscene package against the game world, deriving camera, events, subtitles and
 * object poses from a single clock. Check comes first and changes nothing, Begin takes objects,
 * camera and music, Play runs once a frame, and End returns what Begin took. A start time or a
 * loop is set before the first Play and switches the clock from real frame time to fixed steps.
 * Cuts, keys, events and subtitles must be sorted by time, because the binary searches and the
 * forward-moving indices rely on it.
 */
#include "objects/movies/cutscene_data.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/crc.h"
#include "gel/scripting/values/struct.h"

namespace Obj
{
namespace CutsceneDataDetail
{
namespace
{

// Used instead of the measured frame time once a start time or a loop is set, so each such frame
// advances equally whatever it took to build.
constexpr float kFixedStep = 1.0f / 30.0f;
// The camera is sampled half a 60 Hz frame ahead of the clock, so that it shows where the frame being built lands.
constexpr float kSampleAhead = 1.0f / 120.0f;

constexpr uint32_t kSubtitleScript = Crc::NameChecksum("cutscene_subtitle_create");
constexpr uint32_t kFlushDestroyList = Crc::NameChecksum("FlushCutsceneDestroyList");
constexpr uint32_t kText = Crc::NameChecksum("text");
constexpr uint32_t kTime = Crc::NameChecksum("time");
constexpr uint32_t kDuration = Crc::NameChecksum("duration");

std::array<float, 3> Lerp(const std::array<float, 3>& a, const std::array<float, 3>& b, float f)
{
	return {a[0] + (b[0] - a[0]) * f, a[1] + (b[1] - a[1]) * f, a[2] + (b[2] - a[2]) * f};
}

// Normalised linear blend along the shorter arc; the identity when both are zero.
std::array<float, 4> Nlerp(const std::array<float, 4>& a, const std::array<float, 4>& b, float f)
{
	const float dot = a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
	// q and -q are the same rotation, so a negative dot product is met by negating b. With a = (0,
	// 0, 0, 1) and b = (0, 0, 0, -1) the blend stays (0, 0, 0, 1) for any f; without the sign, f =
	// 0.5 would cancel to zero.
	const float sign = dot < 0.0f ? -1.0f : 1.0f;
	std::array<float, 4> q{};
	float length = 0.0f;
	for (size_t i = 0; i < 4; ++i)
	{
		q[i] = a[i] * (1.0f - f) + sign * b[i] * f;
		length += q[i] * q[i];
	}
	// `length` is still the squared length here, so the limit stands for a length of 1e-6. Below
	// it the division would blow up.
	if (length <= 1e-12f)
		return {0.0f, 0.0f, 0.0f, 1.0f};
	const float scale = 1.0f / std::sqrt(length);
	for (float& value : q)
		value *= scale;
	return q;
}

// The pair of keys around `time` and the blend between them (clamped at both ends of the track).
template <typename TKey>
std::pair<const TKey*, std::pair<const TKey*, float>> Around(const std::vector<TKey>& keys, float time)
{
	// Finds the first key later than `time`; the list must not be empty, since its front or back
	// is read at the ends. With keys at 1 and 3, time 1.5 gives that pair and a blend of 0.25,
	// while time 3 finds no later key and returns the last one twice with blend 0.
	auto after =
	    std::upper_bound(keys.begin(), keys.end(), time, [](float t, const TKey& key) { return t < key.time; });
	if (after == keys.begin())
		return {&keys.front(), {&keys.front(), 0.0f}};
	if (after == keys.end())
		return {&keys.back(), {&keys.back(), 0.0f}};
	const TKey& before = *(after - 1);
	const float span = after->time - before.time;
	const float f = span > 0.0f ? (time - before.time) / span : 0.0f;
	return {&before, {&*after, f}};
}

} // namespace
} // namespace CutsceneDataDetail

// The package is moved in and owned. The world is only referred to and must outlive this object,
// because End still calls it.
CCutsceneData::CCutsceneData(ICutsceneWorld& world, SCutscenePackage package)
    : m_world(world), m_package(std::move(package))
{
}

// Stops at the first problem and describes it in `error`. Run it before Begin, so that a refused
// cutscene has taken nothing that needs giving back. An unbound object with model 0 passes without
// a model test.
bool CCutsceneData::Check(std::string& error) const
{
	char line[160];
	for (const SCutsceneObject& object : m_package.objects)
	{
		if (object.bound && !m_world.HasObject(object.id))
		{
			std::snprintf(line, sizeof(line), "object %#010x is not in the game", object.id);
			error = line;
			return false;
		}
		if (!object.bound && object.model != 0 && !m_world.HasModel(object.model))
		{
			std::snprintf(line, sizeof(line), "object %#010x names model %#010x, which is not loaded", object.id,
			              object.model);
			error = line;
			return false;
		}
	}
	return true;
}

// A second call does nothing. m_begun also tells End that there is something to undo. Music 0
// means the cutscene has none.
void CCutsceneData::Begin()
{
	if (m_begun)
		return;
	m_begun = true;
	for (const SCutsceneObject& object : m_package.objects)
	{
		if (object.bound)
			m_world.BindObject(object.id);
		else
			m_world.CreateObject(object.id, object.model);
	}
	m_world.TakeCamera();
	if (m_package.music != 0)
		m_world.StartMusic(m_package.music);
}

// Does nothing before Begin or on a second call, so an owner may call it both on ending and on
// destruction. Bound objects existed before and are restored; the others were created by Begin and
// are killed.
void CCutsceneData::End()
{
	if (!m_begun || m_ended)
		return;
	m_ended = true;
	for (const SCutsceneObject& object : m_package.objects)
	{
		if (object.bound)
			m_world.RestoreObject(object.id);
		else
			m_world.KillObject(object.id);
	}
	m_world.ReleaseCamera();
	if (m_package.music != 0)
		m_world.StopMusic();
}

// The time is clamped to the cutscene's length. Entries exactly at the start are kept: with events
// at 1.5 and 2.0 and a start of 2.0, the index stops at the second, which comes due on the first
// frame. The indices only move forward here, so a caller going back in time must reset them first.
void CCutsceneData::SetStartTime(float seconds)
{
	m_fixedStep = true;
	m_time = std::clamp(seconds, 0.0f, m_package.duration);
	// Events and subtitles before the start are not run.
	while (m_nextEvent < m_package.events.size() && m_package.events[m_nextEvent].time < m_time)
		++m_nextEvent;
	while (m_nextSubtitle < m_package.subtitles.size() && m_package.subtitles[m_nextSubtitle].time < m_time)
		++m_nextSubtitle;
}

// Loops back to the time current at this call, so a start time has to be set earlier. `loopEnd` is
// a time on the cutscene's clock, not a length, and 0 or less means no loop.
void CCutsceneData::SetLoop(float loopEnd)
{
	m_loopRestart = m_time;
	m_fixedStep = true;
	m_loopEnd = loopEnd;
}

void CCutsceneData::StepClock()
{
	namespace Detail = CutsceneDataDetail;
	if (!m_started)
	{
		// The first frame shows the start.
		m_started = true;
		// The real-time branch below accumulates in m_clock, so it must begin at the same moment
		// as m_time.
		m_clock = m_time;
		return;
	}
	if (m_fixedStep)
	{
		m_time += Detail::kFixedStep;
		if (m_loopEnd > 0.0f && m_time >= m_loopEnd)
		{
			// Both indices go back to 0 because SetStartTime can only skip forward; it then passes
			// over what lies before the restart point. Without the reset, events inside the loop
			// would run on the first round only.
			m_time = m_loopRestart;
			m_nextEvent = 0;
			m_nextSubtitle = 0;
			SetStartTime(m_loopRestart);
			m_world.RunScript(Detail::kFlushDestroyList, nullptr);
		}
	}
	else
	{
		// Added up in double, so that a long cutscene's clock does not drift from the frames.
		m_clock += static_cast<double>(m_world.FrameSeconds());
		m_time = static_cast<float>(m_clock);
	}
	m_time = std::min(m_time, m_package.duration);
}

// The clock moves first, since everything after it reads m_time. Event scripts and the subtitle
// run before the objects are placed, so the keyed poses are written last in the frame.
void CCutsceneData::Play()
{
	namespace Detail = CutsceneDataDetail;
	StepClock();
	const auto& cuts = m_package.cuts;
	auto cut =
	    std::upper_bound(cuts.begin(), cuts.end(), m_time, [](float t, const SCutsceneCut& c) { return t < c.start; });
	// Counts the cuts that have started and takes the last, or cut 0 before the first start. With
	// starts 0, 2 and 5, time 2.0 finds the cut at 5 (index 2), giving 1.
	m_cut = static_cast<int>(std::max<ptrdiff_t>(0, (cut - cuts.begin()) - 1));
	const SCutscenePose camera = SampleCamera(m_time);
	m_world.SetCamera(camera.position, camera.rotation, camera.fov);
	FireEvents();
	UpdateSubtitles();
	for (const SCutsceneObject& object : m_package.objects)
	{
		// An object without keys is left where it is; sampling it would return a default pose and
		// move it there.
		if (object.keys.empty())
			continue;
		const SCutscenePose pose = SampleObject(object, std::min(m_time + Detail::kSampleAhead, m_package.duration));
		m_world.PlaceObject(object.id, pose.position, pose.rotation);
	}
}

// The index moves on before RunScript is entered, as arguments are evaluated before the call.
void CCutsceneData::FireEvents()
{
	// Every event comes due once, however many a long frame passes.
	while (m_nextEvent < m_package.events.size() && m_package.events[m_nextEvent].time <= m_time)
		m_world.RunScript(m_package.events[m_nextEvent++].script, nullptr);
}

void CCutsceneData::UpdateSubtitles()
{
	namespace Detail = CutsceneDataDetail;
	// One subtitle starts a frame: two due together start on consecutive frames.
	if (m_nextSubtitle >= m_package.subtitles.size() || m_package.subtitles[m_nextSubtitle].time > m_time)
		return;
	const SCutsceneSubtitle& subtitle = m_package.subtitles[m_nextSubtitle++];
	Script::CStruct params;
	params.AddString(Detail::kText, subtitle.text.c_str());
	// The planned start is passed, not m_time, which may already be later when a frame was long or
	// another subtitle went first.
	params.AddFloat(Detail::kTime, subtitle.time);
	params.AddFloat(Detail::kDuration, subtitle.duration);
	m_world.RunScript(Detail::kSubtitleScript, &params);
}

SCutscenePose CCutsceneData::SampleCamera(float time) const
{
	namespace Detail = CutsceneDataDetail;
	const auto& cuts = m_package.cuts;
	auto after =
	    std::upper_bound(cuts.begin(), cuts.end(), time, [](float t, const SCutsceneCut& c) { return t < c.start; });
	// Needs at least one cut. A time before the first start shows the first cut.
	const SCutsceneCut& cut = after == cuts.begin() ? cuts.front() : *(after - 1);
	// The sample looks ahead, but never into the next cut: a cut shows its own camera up to its last frame.
	float sampleTime = time + Detail::kSampleAhead;
	// At time 1.995 with the next cut at 2.0, the look-ahead would reach about 2.003 and is held
	// at 2.0.
	if (after != cuts.end())
		sampleTime = std::min(sampleTime, after->start);
	// Key times are on the cutscene's clock, not counted from the start of the cut.
	const auto [before, next] = Detail::Around(cut.keys, sampleTime);
	SCutscenePose pose;
	pose.position = Detail::Lerp(before->position, next.first->position, next.second);
	pose.rotation = Detail::Nlerp(before->rotation, next.first->rotation, next.second);
	pose.fov = before->fov + (next.first->fov - before->fov) * next.second;
	return pose;
}

SCutscenePose CCutsceneData::SampleObject(const SCutsceneObject& object, float time)
{
	namespace Detail = CutsceneDataDetail;
	SCutscenePose pose;
	// Around needs at least one key, so the empty track is answered first. The field of view keeps
	// its default, as object keys do not set it.
	if (object.keys.empty())
		return pose;
	const auto [before, next] = Detail::Around(object.keys, time);
	pose.position = Detail::Lerp(before->position, next.first->position, next.second);
	pose.rotation = Detail::Nlerp(before->rotation, next.first->rotation, next.second);
	return pose;
}

// Counts bound and created objects alike, whether or not Begin has run.
bool CCutsceneData::IsObjectInCutscene(uint32_t id) const
{
	return std::any_of(m_package.objects.begin(), m_package.objects.end(),
	                   [id](const SCutsceneObject& object) { return object.id == id; });
}

} // namespace Obj
