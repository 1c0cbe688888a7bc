/*
 * Plays one cutscene against a world interface: a clock picks the current cut, and camera, events,
 * subtitles, object placements and skeleton poses follow from that time. StartLoading comes first,
 * then UpdateLoading until it stops answering Loading; Begin takes or makes the objects, Play runs
 * once a frame, and End gives objects, lights, camera and music back. Camera keys can be streamed
 * through two slots that take turns, so the clock may have to stand still until a package arrives.
 * Events and subtitles are read by cursors that step through lists ordered by time and are rewound
 * by a loop.
 */
#include "objects/cutscenes/cutscene_data.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>

#include "core/crc.h"
#include "core/log.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"

namespace Obj
{
namespace CutsceneDataDetail
{
namespace
{

// Capture runs, and clocks given a start time or a loop, count frames of this length instead of
// measuring them.
constexpr float kFixedStep = 1.0f / 30.0f;
// The camera is sampled half a 60 Hz frame ahead of the clock, so that it shows where the frame being built lands.
constexpr float kSampleAhead = 1.0f / 120.0f;

constexpr uint32_t kFlushDestroyList = Crc::NameChecksum("FlushCutsceneDestroyList");
constexpr uint32_t kText = Crc::NameChecksum("text");
constexpr uint32_t kTime = Crc::NameChecksum("time");
constexpr uint32_t kDuration = Crc::NameChecksum("duration");
constexpr uint32_t kStalled = Crc::NameChecksum("stalled");
constexpr uint32_t kResumed = Crc::NameChecksum("resumed");
constexpr uint32_t kVersion = Crc::NameChecksum("version");
constexpr uint32_t kObjects = Crc::NameChecksum("objects");
constexpr uint32_t kObjectName = Crc::NameChecksum("ObjectName");
// An element of the object list flagged so is not one of this cutscene's objects.
constexpr uint32_t kNotInCutscene = 0x723CDA8F;
// A made object's creation parameters: its list element's skinned model (a string) and skeleton, or its model name,
// and what they become.
constexpr uint32_t kSkinnedModel = 0xAA044D79;
constexpr uint32_t kSkeletonName = Crc::NameChecksum("skeletonname");
static_assert(kSkeletonName == 0x09794932);
constexpr uint32_t kModelName = 0x62A74F0C;
constexpr uint32_t kSkinnedFlag = 0x0CBEC8AC;
constexpr uint32_t kSkinnedInteger = 0xD3982061;
constexpr uint32_t kModel = 0x86BD5B8F;
constexpr uint32_t kProfile = Crc::NameChecksum("Profile");
constexpr uint32_t kIsRefObject = Crc::NameChecksum("isrefobject");
constexpr uint32_t kRefObjectDefaults = 0xF34DF038;
constexpr uint32_t kCutsceneDummy = Crc::NameChecksum("cutscenedummy");
static_assert(kCutsceneDummy == 0x5B5D592E);
constexpr uint32_t kLine1 = Crc::NameChecksum("line1");
constexpr uint32_t kLine2 = Crc::NameChecksum("line2");

void LogError(const std::string& name, const char* what, const char* detail = "")
{
	Core::Log(Core::LogChannel::Object, Core::LogLevel::Error, "cutscene %s: %s%s", name.c_str(), what, detail);
}

std::array<float, 3> Lerp(const std::array<float, 3>& a, const std::array<float, 3>& b, float f)
{
	return {a[0] + (b[0] - a[0]) * f, a[1] + (b[1] - a[1]) * f, a[2] + (b[2] - a[2]) * f};
}

// Normalised linear blend along the shorter arc; the identity when both are zero.
std::array<float, 4> Nlerp(const std::array<float, 4>& a, const std::array<float, 4>& b, float f)
{
	const float dot = a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
	// A quaternion and its negative are the same rotation, so flipping b changes the path and not
	// the end. With a = (0, 0, 0, 1), b = (0, 0, 0, -1) and f = 0.5 the sum is (0, 0, 0, 1);
	// without the flip it would cancel to zero.
	const float sign = dot < 0.0f ? -1.0f : 1.0f;
	std::array<float, 4> q{};
	float length = 0.0f;
	for (size_t i = 0; i < 4; ++i)
	{
		q[i] = a[i] * (1.0f - f) + sign * b[i] * f;
		length += q[i] * q[i];
	}
	// This is still the squared length; the test keeps a sum near zero out of the division below.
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
	// Finds the first key later than `time`, so a time exactly on a key gives that key with a
	// blend of 0. Keys at 0, 1 and 2 with a time of 1.25 give the keys at 1 and 2 and a blend of
	// 0.25. The keys must be sorted by time and not empty; callers check for empty tracks first.
	auto after =
	    std::upper_bound(keys.begin(), keys.end(), time, [](float t, const TKey& key) { return t < key.time; });
	// At either end both pointers name the same key, so callers can blend without a special case.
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

CCutsceneData::CCutsceneData(ICutsceneWorld& world, SCutscenePackage package, std::string name)
    : m_world(world), m_package(std::move(package)), m_name(std::move(name))
{
	// Without camera packages every cut is in memory from the start.
	if (m_package.cameraPackages.empty())
		m_readyCuts = m_package.cuts.size();
	// Gives the camera a pose to hold before the first Play. If cut 0 has no keys yet this changes
	// nothing, and PollSlot takes the sample once its package is in.
	SampleCut(0, 0.0f, m_lastCamera);
}

// Only poses are undone here. End is not called, so a cutscene that was begun needs its End before
// this to restore objects, lights, camera and music; after End the list is empty. The world is
// used here and has to outlive this object.
CCutsceneData::~CCutsceneData()
{
	// Objects still posed are handed back, so that no tree goes on sampling the animations that go with the data.
	for (uint32_t id : m_posed)
		PoseSkeletonOf(id, nullptr, 0.0f);
}

// The first error is kept and later ones are dropped.
void CCutsceneData::Fail(std::string error)
{
	if (m_failed)
		return;
	m_failed = true;
	m_error = std::move(error);
}

void CCutsceneData::StartLoading(ICutsceneLoader& loader)
{
	m_loader = &loader;
	const auto& packages = m_package.cameraPackages;
	if (packages.empty())
		return;
	// The cut at which the second package starts; AdvanceCuts swaps packages on reaching it.
	m_nextPackageCut = packages[0].cuts;
	for (size_t i = 0; i < m_slots.size() && i < packages.size(); ++i)
		LoadInto(m_slots[i], i);
}

// A load that cannot start leaves the slot Free and not Loading, so that nothing goes on waiting
// for it.
void CCutsceneData::LoadInto(SCameraSlot& slot, size_t package)
{
	slot.package = package;
	slot.state = SCameraSlot::EState::Loading;
	const std::string& name = m_package.cameraPackages[package].name;
	slot.load = m_loader != nullptr ? m_loader->Load(CameraPackagePath(name)) : nullptr;
	if (slot.load == nullptr)
	{
		slot.state = SCameraSlot::EState::Free;
		Fail("camera package " + name + " could not be loaded");
	}
}

// Moves a finished load on: its bytes are parsed into cuts whose keys go into m_package.cuts,
// while the slot keeps only its state and package number. A failed read and a failed parse both
// drop the load and free the slot.
void CCutsceneData::PollSlot(SCameraSlot& slot)
{
	if (slot.state != SCameraSlot::EState::Loading || slot.load == nullptr)
		return;
	const std::string& name = m_package.cameraPackages[slot.package].name;
	switch (slot.load->Poll())
	{
	case ICutsceneLoad::EState::Pending:
		return;
	case ICutsceneLoad::EState::Failed:
		slot.load.reset();
		slot.state = SCameraSlot::EState::Free;
		Fail("camera package " + name + " could not be read");
		return;
	case ICutsceneLoad::EState::Loaded:
		break;
	}
	std::vector<SCutsceneCut> cuts;
	std::string error;
	const bool parsed = ParseCameraPackage(slot.load->Bytes(), m_package, slot.package, cuts, error);
	// The load can go only now that parsing has read its bytes.
	slot.load.reset();
	if (!parsed)
	{
		slot.state = SCameraSlot::EState::Free;
		Fail("camera package " + name + " is malformed (" + error + ")");
		return;
	}
	// The parsed cuts count from 0 within their package, and `first` shifts them to their place in
	// the cutscene. With packages of 3 and 2 cuts, the second one fills cuts 3 and 4.
	const size_t first = FirstCutOfCameraPackage(m_package, slot.package);
	for (size_t i = 0; i < cuts.size(); ++i)
		m_package.cuts[first + i].keys = std::move(cuts[i].keys);
	slot.state = SCameraSlot::EState::Loaded;
	if (first == 0)
		SampleCut(0, m_time, m_lastCamera);
}

// A failure in one slot is reported even while the other is still loading. The first success also
// sets the ready cuts and the subtitles, once.
CCutsceneData::ELoad CCutsceneData::UpdateLoading()
{
	for (SCameraSlot& slot : m_slots)
		PollSlot(slot);
	if (m_failed)
		return ELoad::Failed;
	if (std::any_of(m_slots.begin(), m_slots.end(),
	                [](const SCameraSlot& slot) { return slot.state == SCameraSlot::EState::Loading; }))
		return ELoad::Loading;
	if (!m_loaded)
	{
		// m_nextPackageCut is still the first package's cut count here. The second package is in
		// memory too, but MaintainCameraSlots counts its cuts only when the third is in or there
		// is none.
		if (!m_package.cameraPackages.empty())
			m_readyCuts = m_nextPackageCut;
		m_loaded = true;
		InitSubtitles();
	}
	return ELoad::Loaded;
}

// Runs at the start of Play, before the clock moves: it finishes loads, refills the slot that
// SwapCameraPackage emptied and raises m_readyCuts, which AdvanceCuts reads in the same frame.
void CCutsceneData::MaintainCameraSlots()
{
	if (m_package.cameraPackages.empty())
		return;
	for (SCameraSlot& slot : m_slots)
	{
		PollSlot(slot);
		if (slot.state == SCameraSlot::EState::Emptied)
		{
			slot.state = SCameraSlot::EState::Free;
			// When a slot has been emptied the other one holds the current package, so the refill
			// is the package after that. With none left the slot stays Free and its credit is paid
			// at once.
			if (m_currentPackage + 1 < m_package.cameraPackages.size())
				LoadInto(slot, m_currentPackage + 1);
		}
		// A package's cuts are ready once the package after it is in, or when it is the last.
		if (slot.state != SCameraSlot::EState::Loading && slot.credit != 0)
		{
			// A failed load leaves the slot Free and so pays its credit too: the clock goes on,
			// and cuts without keys hold the camera.
			m_readyCuts += slot.credit;
			slot.credit = 0;
		}
	}
}

// Afterwards SampleCut finds no keys and the camera keeps its last pose. A cutscene without camera
// packages keeps its keys, since nothing here could load them again.
void CCutsceneData::UnloadPackages()
{
	if (m_package.cameraPackages.empty())
		return;
	// A load still under way is abandoned: the loader keeps its buffer until the read completes.
	for (SCameraSlot& slot : m_slots)
		slot = SCameraSlot{};
	for (SCutsceneCut& cut : m_package.cuts)
		cut.keys = {};
}

// Called when the clock enters the next package's first cut. With packages of 3, 2 and 4 cuts,
// entering cut 3 makes package 1 current, gives slot 0 a credit of 2 and moves m_nextPackageCut
// from 3 to 5; m_readyCuts follows from 3 to 5 when package 2 is in. The caller must have checked
// that a next package exists.
void CCutsceneData::SwapCameraPackage()
{
	++m_currentPackage;
	SCameraSlot& slot = m_slots[m_nextSlot];
	const size_t cuts = m_package.cameraPackages[m_currentPackage].cuts;
	slot.credit = cuts;
	m_nextPackageCut += cuts;
	if (slot.state == SCameraSlot::EState::Loaded)
	{
		// The package left is given up: its cuts' keys go with it.
		const size_t first = FirstCutOfCameraPackage(m_package, slot.package);
		for (size_t i = 0; i < m_package.cameraPackages[slot.package].cuts; ++i)
			m_package.cuts[first + i].keys = {};
		slot.state = SCameraSlot::EState::Emptied;
	}
	// The slots alternate: packages 0, 2, 4 go through slot 0 and packages 1, 3, 5 through slot 1.
	m_nextSlot = 1 - m_nextSlot;
}

// Only bound objects have to exist beforehand, as Begin makes the others. The check stops at the
// first one missing and names it in `error`.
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
	}
	return true;
}

// Splits the objects taking part into those the game already has (bound) and those the cutscene
// makes. Begin and End both go through it, so what was bound is restored and what was created is
// killed.
template <typename TBound, typename TOwn> void CCutsceneData::ForEachTakingPart(TBound bound, TOwn own) const
{
	for (const SCutsceneObject& object : m_package.objects)
	{
		if (!TakesPart(object))
			continue;
		if (object.bound)
			bound(object);
		else
			own(object);
	}
}

// Works once; later calls do nothing. A stream of 0 means no music, which End reads back from
// m_stream.
void CCutsceneData::Begin(uint32_t stream)
{
	if (m_begun)
		return;
	m_begun = true;
	m_stream = stream;
	ForEachTakingPart([this](const SCutsceneObject& object) { m_world.BindObject(object.id); },
	                  [this](const SCutsceneObject& object) { CreateObjectForEntry(object); });
	// A light that comes back as 0 was not made and is not kept, so End destroys only lights
	// created here.
	if (const Script::CArray* lights = m_world.GlobalArray(kLightList);
	    lights != nullptr && lights->GetType() == Script::ESymbolType::Name)
		for (uint32_t i = 0; i < lights->GetSize(); ++i)
			if (const uint32_t light = m_world.CreateLight(lights->GetChecksum(i).GetValue()); light != 0)
				m_lights.push_back(light);
	m_world.TakeCamera();
	if (m_stream != 0)
		m_world.StartMusic(m_stream);
}

// Does its work once, and only after Begin.
void CCutsceneData::End()
{
	if (!m_begun || m_ended)
		return;
	m_ended = true;
	// Skeletons the cutscene posed stand in their bind pose again before their objects are given back.
	for (uint32_t id : m_posed)
		PoseSkeletonOf(id, nullptr, 0.0f);
	m_posed.clear();
	ForEachTakingPart([this](const SCutsceneObject& object) { m_world.RestoreObject(object.id); },
	                  [this](const SCutsceneObject& object) { m_world.KillObject(object.id); });
	// The lights it made, whatever the global list holds by now.
	for (uint32_t light : m_lights)
		m_world.DestroyLight(light);
	m_lights.clear();
	m_world.ReleaseCamera();
	if (m_stream != 0)
		m_world.StopMusic();
	// A cutscene ended during a stall has left the music paused; lifting the pause keeps it from
	// outlasting the cutscene.
	if (m_stalled)
		m_world.PauseMusic(false);
	m_stalled = false;
}

// m_refAnims runs parallel to m_package.refAnims, and RefAnimOf pairs them by index. One refused
// animation therefore empties the list instead of leaving a gap, and no reference animation is
// played.
bool CCutsceneData::PrepareRefAnims(std::string& error)
{
	m_refAnims.clear();
	for (const SCutsceneRefAnim& anim : m_package.refAnims)
	{
		std::string why;
		std::unique_ptr<ICutsceneAnim> read = m_world.LoadAnimation(anim.image, why);
		if (read == nullptr)
		{
			char line[96];
			std::snprintf(line, sizeof(line),
			              "the reference animation of object %#010x in cut %u is refused: ", anim.object, anim.cut);
			error = line + why;
			m_refAnims.clear();
			return false;
		}
		m_refAnims.push_back(std::move(read));
	}
	return true;
}

const ICutsceneAnim* CCutsceneData::RefAnimOf(uint32_t object, int cut) const
{
	for (size_t i = 0; i < m_refAnims.size() && i < m_package.refAnims.size(); ++i)
		if (m_package.refAnims[i].object == object && static_cast<int>(m_package.refAnims[i].cut) == cut)
			return m_refAnims[i].get();
	return nullptr;
}

// A bound object is posed through its tree where that works; otherwise, and for objects the
// cutscene made, the skeleton is posed directly. A null animation asks for the bind pose.
bool CCutsceneData::PoseSkeletonOf(uint32_t id, const ICutsceneAnim* anim, float seconds)
{
	const auto object = std::find_if(m_package.objects.begin(), m_package.objects.end(),
	                                 [id](const SCutsceneObject& o) { return o.id == id; });
	if (object != m_package.objects.end() && object->bound && m_world.PoseThroughTree(id, anim, seconds))
		return true;
	return m_world.PoseSkeleton(id, anim, seconds);
}

void CCutsceneData::PoseRefObjects()
{
	namespace Detail = CutsceneDataDetail;
	if (m_refAnims.empty())
		return;
	const float cutStart = m_package.cuts[static_cast<size_t>(m_cut)].start;
	for (const SCutsceneObject& object : m_package.objects)
	{
		if (!TakesPart(object))
			continue;
		const ICutsceneAnim* anim = RefAnimOf(object.id, m_cut);
		const auto posed = std::find(m_posed.begin(), m_posed.end(), object.id);
		if (anim == nullptr)
		{
			// Its last cut's animation is over: it stands in its bind pose again.
			if (posed != m_posed.end())
			{
				PoseSkeletonOf(object.id, nullptr, 0.0f);
				m_posed.erase(posed);
			}
			continue;
		}
		// Reference animations are timed from the start of their cut. In a cut starting at 4.0 s,
		// a clock of 5.0 s samples at about 1.008 s; past the animation's end its last moment is
		// held.
		const float seconds = std::clamp(m_time + Detail::kSampleAhead - cutStart, 0.0f, anim->Duration());
		// m_posed takes only objects whose posing succeeded, each once, because End and the
		// destructor walk it to put the skeletons back.
		if (PoseSkeletonOf(object.id, anim, seconds) && posed == m_posed.end())
			m_posed.push_back(object.id);
	}
}

// Replaces the list of objects taking part. The checks on the structure come before any change, so
// a refused list leaves the earlier one in force. An empty "objects" array is accepted and means
// that no object takes part.
bool CCutsceneData::AddObjectsFromParams(const Script::CStruct* cif, std::string& error)
{
	namespace Detail = CutsceneDataDetail;
	int32_t version = 0;
	Script::CArray* objects = nullptr;
	if (cif == nullptr)
	{
		error = "it has no object list (<name>_cifstruct)";
		return false;
	}
	if (!cif->GetInteger(Detail::kVersion, &version))
	{
		error = "its object list has no version";
		return false;
	}
	if (!cif->GetArray(Detail::kObjects, &objects) || objects == nullptr ||
	    (objects->GetSize() != 0 && objects->GetType() != Script::ESymbolType::Structure))
	{
		error = "its object list has no array of structures \"objects\"";
		return false;
	}
	// Notes who took part under the old rules, by package index, before m_listed is rebuilt; the
	// loop at the end compares this with the new list.
	std::vector<bool> before;
	for (const SCutsceneObject& object : m_package.objects)
		before.push_back(TakesPart(object));
	m_objectListMade = true;
	m_listed.clear();
	for (uint32_t i = 0; i < objects->GetSize(); ++i)
	{
		const Script::CStruct* element = objects->GetStructure(i);
		if (element == nullptr || element->ContainsFlag(Detail::kNotInCutscene))
			continue;
		uint32_t id = 0;
		if (!element->GetChecksum(Detail::kObjectName, &id))
		{
			Detail::LogError(m_name, "an element of its object list has no ObjectName; left out");
			continue;
		}
		const bool inPackage = std::any_of(m_package.objects.begin(), m_package.objects.end(),
		                                   [id](const SCutsceneObject& object) { return object.id == id; });
		if (!inPackage || m_listed.size() >= kMaxCutsceneObjects)
		{
			char line[64];
			std::snprintf(line, sizeof(line), " %#010x", id);
			Detail::LogError(m_name, "its object list names an object its package does not have (or too many):", line);
			continue;
		}
		auto params = std::make_unique<Script::CStruct>();
		params->AppendStructure(element);
		// An id listed twice is stored twice, and GetObjectParams answers with the first.
		m_listed.emplace_back(id, std::move(params));
	}
	// A list read after the objects were taken: those it leaves out are given back, those it adds are taken.
	if (m_begun && !m_ended)
		for (size_t i = 0; i < m_package.objects.size(); ++i)
		{
			const SCutsceneObject& object = m_package.objects[i];
			const bool now = TakesPart(object);
			if (now == before[i])
				continue;
			// One given back that the cutscene posed stands in its bind pose again first.
			if (const auto posed = std::find(m_posed.begin(), m_posed.end(), object.id); !now && posed != m_posed.end())
			{
				PoseSkeletonOf(object.id, nullptr, 0.0f);
				m_posed.erase(posed);
			}
			if (object.bound)
				now ? m_world.BindObject(object.id) : m_world.RestoreObject(object.id);
			else
				now ? CreateObjectForEntry(object) : m_world.KillObject(object.id);
		}
	return true;
}

// The model is looked for in order: the entry's skinned model string, its model name, the
// package's model, then the object's own id. If the world has that model, the parameters describe
// it. If not, they come from the entry's profile, else from the reference defaults for an entry
// flagged so, else they are a dummy's.
std::unique_ptr<Script::CStruct> CCutsceneData::BuildCreateParams(const SCutsceneObject& object) const
{
	namespace Detail = CutsceneDataDetail;
	const Script::CStruct* entry = GetObjectParams(object.id);
	auto params = std::make_unique<Script::CStruct>();
	const char* skinned = nullptr;
	uint32_t skeleton = 0;
	uint32_t model = 0;
	if (entry != nullptr && entry->GetString(Detail::kSkinnedModel, &skinned) && skinned != nullptr)
	{
		entry->GetChecksum(Detail::kSkeletonName, &skeleton);
		model = Crc::GenerateChecksumValue(skinned);
	}
	else
	{
		skinned = nullptr;
		if (entry == nullptr || !entry->GetChecksum(Detail::kModelName, &model))
			model = object.model != 0 ? object.model : object.id;
	}
	if (model != 0 && m_world.HasModel(model))
	{
		if (skinned != nullptr)
		{
			params->AddChecksum(0, Detail::kSkinnedFlag);
			params->AddChecksum(Detail::kSkeletonName, skeleton);
			params->AddInteger(Detail::kSkinnedInteger, 0);
		}
		params->AddChecksum(Detail::kModel, model);
		return params;
	}
	if (const Script::CComponent* profile = entry != nullptr ? entry->FindNamedComponent(Detail::kProfile) : nullptr)
	{
		auto* copy = new Script::CComponent;
		Script::CopyComponent(copy, profile, false, true);
		params->AddComponent(copy);
	}
	else if (entry != nullptr && entry->ContainsFlag(Detail::kIsRefObject))
		params->AppendStructure(m_world.GlobalStructure(Detail::kRefObjectDefaults));
	else
		params->AddChecksum(0, Detail::kCutsceneDummy);
	return params;
}

void CCutsceneData::CreateObjectForEntry(const SCutsceneObject& object)
{
	const std::unique_ptr<Script::CStruct> params = BuildCreateParams(object);
	m_world.CreateObject(object.id, *params);
}

// Until an object list has been read, the whole package takes part; afterwards only listed objects
// do.
bool CCutsceneData::TakesPart(uint32_t id) const
{
	if (!m_objectListMade)
		return IsObjectInCutscene(id);
	return std::any_of(m_listed.begin(), m_listed.end(), [id](const auto& entry) { return entry.first == id; });
}

bool CCutsceneData::TakesPart(const SCutsceneObject& object) const { return TakesPart(object.id); }

// Null for an id that is not listed, which BuildCreateParams accepts. The structure belongs to
// m_listed, so the pointer does not survive the reading of another list.
const Script::CStruct* CCutsceneData::GetObjectParams(uint32_t id) const
{
	for (const auto& [listed, params] : m_listed)
		if (listed == id)
			return params.get();
	return nullptr;
}

void CCutsceneData::MarkObjects(bool paused)
{
	for (const SCutsceneObject& object : m_package.objects)
		if (object.bound && TakesPart(object))
			m_world.MarkObject(object.id, paused);
}

// Also puts the clock on fixed steps. The cursors only move forward from where they stand, so
// going back needs them set to 0 first, as StepClock does for a loop. An event exactly at the
// start time is not skipped.
void CCutsceneData::SetStartTime(float seconds)
{
	m_fixedStep = true;
	m_time = std::clamp(seconds, 0.0f, m_package.duration);
	// Events and subtitles before the start are not run.
	while (m_nextEvent < m_package.events.size() && m_package.events[m_nextEvent].time < m_time)
		++m_nextEvent;
	SkipSubtitlesBefore(m_time);
	// Without camera packages every cut is in memory: the clock starts in the cut of its time. Streamed cuts are
	// reached cut by cut, as their packages come in.
	if (m_package.cameraPackages.empty())
		m_cut = static_cast<int>(CutAt(m_time));
}

// The present time becomes the point to return to, so SetStartTime has to come before this call. A
// loopEnd of 0 or less gives no loop but leaves the fixed step on.
void CCutsceneData::SetLoop(float loopEnd)
{
	m_loopRestart = m_time;
	m_fixedStep = true;
	m_loopEnd = loopEnd;
}

// Moves the clock by the frame count in a capture run, by a fixed step, or by the measured frame
// time, and then holds it at the cutscene's duration.
void CCutsceneData::StepClock()
{
	namespace Detail = CutsceneDataDetail;
	if (!m_started)
	{
		// The first frame shows the start.
		m_started = true;
		m_clock = m_time;
		return;
	}
	// Taken from the count and not added up, so no rounding error builds up: a count of 45 gives
	// 1.5 s.
	if (m_world.GlobalInteger(kCaptureMode) != 0)
	{
		// A capture run: each frame played is exactly 1/30 s of the cutscene, however long it took.
		m_time = static_cast<float>(m_frameCount) * Detail::kFixedStep;
		m_clock = m_time;
	}
	else if (m_fixedStep)
	{
		m_time += Detail::kFixedStep;
		if (m_loopEnd > 0.0f && m_time >= m_loopEnd)
		{
			// The cursors go back to 0 before SetStartTime skips ahead again. With a restart at
			// 2.0 s, events from 2.0 s on run once more and earlier ones do not.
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

size_t CCutsceneData::CutAt(float time) const
{
	const auto& cuts = m_package.cuts;
	auto cut =
	    std::upper_bound(cuts.begin(), cuts.end(), time, [](float t, const SCutsceneCut& c) { return t < c.start; });
	return static_cast<size_t>(std::max<ptrdiff_t>(0, (cut - cuts.begin()) - 1));
}

// Walks to the clock's cut one cut at a time, because a package boundary on the way needs its
// swap. entryTime and entryClock are the clock before this frame's step, which a stall can go back
// to.
void CCutsceneData::AdvanceCuts(float entryTime, double entryClock)
{
	const size_t target = CutAt(m_time);
	size_t cut = static_cast<size_t>(m_cut);
	// A loop went back to an earlier time.
	if (m_time < entryTime)
		cut = target;
	while (cut < target)
	{
		// The test is on the cut being left. With 3 cuts ready the clock may pass from cut 2 to
		// cut 3, but not from 3 to 4.
		if (cut >= m_readyCuts)
		{
			// The next camera package is late: the clock stands at the last cut it may be in until it is there.
			if (cut == static_cast<size_t>(m_cut))
			{
				// No cut was passed in this frame, so the whole step is undone.
				m_time = entryTime;
				m_clock = entryClock;
			}
			else
			{
				// Cuts were passed before the walk was stopped, so the clock stands at the start
				// of the last one reached and does not fall back behind it.
				m_time = m_package.cuts[cut].start;
				m_clock = m_time;
			}
			// The music is paused and the script told once per stall, not once per frame.
			if (!m_stalled)
			{
				m_stalled = true;
				m_world.PauseMusic(true);
				Script::CStruct params;
				params.AddInteger(CutsceneDataDetail::kStalled, 1);
				m_world.RunScript(kStallScript, &params);
			}
			break;
		}
		// Reached only when the current cut may be left, so this is where a stall ends.
		if (m_stalled)
		{
			m_stalled = false;
			Script::CStruct params;
			params.AddInteger(CutsceneDataDetail::kResumed, 1);
			m_world.RunScript(kStallScript, &params);
			m_world.PauseMusic(false);
		}
		++cut;
		if (!m_package.cameraPackages.empty() && cut >= m_nextPackageCut &&
		    m_currentPackage + 1 < m_package.cameraPackages.size())
			SwapCameraPackage();
	}
	m_cut = static_cast<int>(cut);
}

// Loads are finished before the clock moves, and time and cut are settled before anything is
// sampled, so that camera, events, subtitles and objects agree. A stalled frame goes through the
// same steps with the clock held.
void CCutsceneData::Play()
{
	namespace Detail = CutsceneDataDetail;
	MaintainCameraSlots();
	const float entryTime = m_time;
	const double entryClock = m_clock;
	StepClock();
	AdvanceCuts(entryTime, entryClock);
	// A cut whose keys are not in memory (only after a loop went back past a package given up) holds the camera.
	if (SampleCut(static_cast<size_t>(m_cut), m_time, m_lastCamera))
	{
		// SampleCut has just overwritten m_lastCamera with a pose in the cutscene's own space, so
		// the root is applied once. When it answers false the stored pose, root included, stays as
		// it is.
		if (m_relativeCamera)
			m_lastCamera = ApplyRoot(m_lastCamera);
		m_world.SetCamera(m_lastCamera.position, m_lastCamera.rotation, m_lastCamera.fov);
	}
	FireEvents();
	UpdateSubtitles();
	for (const SCutsceneObject& object : m_package.objects)
	{
		if (object.keys.empty() || !TakesPart(object))
			continue;
		// Objects look ahead as far as the camera does, which keeps the two in step. They are
		// limited by the end of the cutscene and not by the next cut, as their tracks run across
		// cuts.
		const SCutscenePose pose =
		    ApplyRoot(SampleObject(object, std::min(m_time + Detail::kSampleAhead, m_package.duration)));
		m_world.PlaceObject(object.id, pose.position, pose.rotation);
	}
	PoseRefObjects();
	// A capture run's clock counts frames: one that stalls for a camera package is not a frame of the cutscene.
	if (m_stalled && m_world.GlobalInteger(kCaptureMode) != 0)
		return;
	DebugCapture();
	++m_frameCount;
}

void CCutsceneData::DebugCapture()
{
	namespace Detail = CutsceneDataDetail;
	if (m_world.GlobalInteger(kCaptureLines) != 0 || m_world.GlobalInteger(kCaptureLinesToo) != 0)
	{
		// Minutes, seconds and frames at 30 a second, then the clock against the end.
		const uint32_t n = m_frameCount;
		char line1[64];
		char line2[96];
		// A count of 1865 prints 01 : 02 : 05, from one minute of 1800 frames, 62 - 60 seconds and
		// 5 frames over.
		std::snprintf(line1, sizeof(line1), "time = %02u : %02u : %02u", n / 1800, n / 30 - (n / 1800) * 60, n % 30);
		std::snprintf(line2, sizeof(line2), "time = %f sec. / %f sec.", static_cast<double>(m_time),
		              static_cast<double>(m_package.duration));
		// Widens each byte to one 16-bit unit, which is enough for these plain ASCII lines.
		const auto wide = [](const char* text)
		{
			std::u16string out;
			for (const char* c = text; *c != '\0'; ++c)
				out.push_back(static_cast<char16_t>(static_cast<unsigned char>(*c)));
			return out;
		};
		Script::CStruct params;
		params.AddLocalString(Detail::kLine1, wide(line1).c_str());
		params.AddLocalString(Detail::kLine2, wide(line2).c_str());
		m_world.RunScript(kCaptureLineScript, &params);
	}
	// The first Play has a count of 0 and saves nothing; the second saves number 0000, so file
	// numbers trail the count by one.
	if (m_world.GlobalInteger(kCaptureMode) == 0 || m_frameCount < 1)
		return;
	char name[300];
	std::snprintf(name, sizeof(name), "%s%04u", m_name.c_str(), m_frameCount - 1);
	if (!m_world.CaptureFrame(name))
		Detail::LogError(m_name, "a captured frame could not be saved: ", name);
	if (m_time >= m_package.duration)
	{
		std::snprintf(name, sizeof(name), "%s.complete.%u", m_name.c_str(), m_frameCount - 1);
		m_world.MarkCaptureComplete(name);
	}
}

namespace CutsceneDataDetail
{
namespace
{

using Quat4 = std::array<float, 4>;
using Vec3 = std::array<float, 3>;

// Quaternion product with the scalar part at index 3. It turns by b first and then by a, so the
// arguments cannot be exchanged.
Quat4 Multiply(const Quat4& a, const Quat4& b)
{
	return {
	    a[3] * b[0] + a[0] * b[3] + a[1] * b[2] - a[2] * b[1], a[3] * b[1] - a[0] * b[2] + a[1] * b[3] + a[2] * b[0],
	    a[3] * b[2] + a[0] * b[1] - a[1] * b[0] + a[2] * b[3], a[3] * b[3] - a[0] * b[0] - a[1] * b[1] - a[2] * b[2]};
}

// The inverse rotation of a quaternion of any length (a zero one stands for no rotation).
Quat4 Inverse(const Quat4& q)
{
	const float norm = q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3];
	if (norm <= 0.0f)
		return {0.0f, 0.0f, 0.0f, 1.0f};
	// Dividing by the squared length makes this a true inverse, so Rotate keeps a vector's length
	// for a nonzero quaternion of any length.
	return {-q[0] / norm, -q[1] / norm, -q[2] / norm, q[3] / norm};
}

Vec3 Rotate(const Quat4& q, const Vec3& v)
{
	const Quat4 r = Multiply(Multiply(q, {v[0], v[1], v[2], 0.0f}), Inverse(q));
	return {r[0], r[1], r[2]};
}

} // namespace
} // namespace CutsceneDataDetail

// The entry must be a bound object with keys, since ComputeRootTransform needs its pose at time 0.
// The two ids may differ: the entry's track is then laid onto another object's place. A refused
// call keeps the earlier anchor.
bool CCutsceneData::SetAnchor(uint32_t entry, uint32_t object)
{
	const auto found =
	    std::find_if(m_package.objects.begin(), m_package.objects.end(),
	                 [entry](const SCutsceneObject& o) { return o.id == entry && o.bound && !o.keys.empty(); });
	if (found == m_package.objects.end() || !m_world.HasObject(object))
		return false;
	m_anchorEntry = entry;
	m_anchorObject = object;
	return true;
}

// Answers false and leaves the root as it was when no anchor is set or the world cannot place the
// anchor object.
bool CCutsceneData::ComputeRootTransform()
{
	namespace Detail = CutsceneDataDetail;
	if (m_anchorEntry == 0 || m_anchorObject == 0)
		return false;
	Detail::Vec3 position{};
	Detail::Quat4 rotation{0.0f, 0.0f, 0.0f, 1.0f};
	if (!m_world.GetObjectPlacement(m_anchorObject, position, rotation))
		return false;
	for (const SCutsceneObject& object : m_package.objects)
	{
		if (object.id != m_anchorEntry)
			continue;
		// root = placement x inverse(start): the anchor's start pose maps onto the placement.
		const SCutscenePose start = SampleObject(object, 0.0f);
		m_rootRotation = Detail::Multiply(rotation, Detail::Inverse(start.rotation));
		const Detail::Vec3 moved = Detail::Rotate(m_rootRotation, start.position);
		// The start is rotated first because ApplyRoot rotates before it moves. Without any
		// turning, a start at (10, 0, 0) and a placement at (4, 0, 0) give a root of (-6, 0, 0),
		// which brings the start to (4, 0, 0).
		m_rootPosition = {position[0] - moved[0], position[1] - moved[1], position[2] - moved[2]};
		return true;
	}
	return false;
}

SCutscenePose CCutsceneData::ApplyRoot(const SCutscenePose& pose) const
{
	namespace Detail = CutsceneDataDetail;
	SCutscenePose placed = pose;
	const Detail::Vec3 moved = Detail::Rotate(m_rootRotation, pose.position);
	placed.position = {moved[0] + m_rootPosition[0], moved[1] + m_rootPosition[1], moved[2] + m_rootPosition[2]};
	placed.rotation = Detail::Multiply(m_rootRotation, pose.rotation);
	return placed;
}

// The index is already past an event when its script runs. An event exactly on the clock's time is
// due.
void CCutsceneData::FireEvents()
{
	// Every event comes due once, however many a long frame passes.
	while (m_nextEvent < m_package.events.size() && m_package.events[m_nextEvent].time <= m_time)
		m_world.RunScript(m_package.events[m_nextEvent++].script, nullptr);
}

// Looks up a global array by the cutscene's name with "_subtitles" added. One usable entry is
// enough for it to replace the package's subtitles entirely. If it is absent, empty, of another
// type, or its first entry has no time, the package's stay in use.
void CCutsceneData::InitSubtitles()
{
	namespace Detail = CutsceneDataDetail;
	m_scriptSubtitles.clear();
	m_nextSubtitle = 0;
	const Script::CArray* list =
	    m_world.GlobalArray(Crc::ExtendChecksum(Crc::GenerateChecksumValue(m_name.c_str()), "_subtitles"));
	if (list == nullptr || list->GetSize() == 0)
		return;
	if (list->GetType() != Script::ESymbolType::Structure)
	{
		Detail::LogError(m_name, "its subtitles are not an array of structures; the package's are shown");
		return;
	}
	for (uint32_t i = 0; i < list->GetSize(); ++i)
	{
		const Script::CStruct* element = list->GetStructure(i);
		float time = 0.0f;
		if (element == nullptr || !element->GetFloat(Detail::kTime, &time))
		{
			Detail::LogError(m_name, "a subtitle has no time; the subtitles end before it");
			break;
		}
		auto copy = std::make_unique<Script::CStruct>();
		copy->AppendStructure(element);
		m_scriptSubtitles.push_back(std::move(copy));
	}
	// The cursor was reset above, so a start time set before loading ended has to be applied
	// again.
	SkipSubtitlesBefore(m_time);
}

size_t CCutsceneData::GetSubtitleCount() const
{
	return m_scriptSubtitles.empty() ? m_package.subtitles.size() : m_scriptSubtitles.size();
}

// Expects an index below GetSubtitleCount. InitSubtitles kept only entries that have a time, so
// the lookup finds one.
float CCutsceneData::SubtitleTime(size_t index) const
{
	if (m_scriptSubtitles.empty())
		return m_package.subtitles[index].time;
	float time = 0.0f;
	m_scriptSubtitles[index]->GetFloat(CutsceneDataDetail::kTime, &time);
	return time;
}

void CCutsceneData::SkipSubtitlesBefore(float time)
{
	while (m_nextSubtitle < GetSubtitleCount() && SubtitleTime(m_nextSubtitle) < time)
		++m_nextSubtitle;
}

void CCutsceneData::UpdateSubtitles()
{
	namespace Detail = CutsceneDataDetail;
	// One subtitle starts a frame: two due together start on consecutive frames.
	if (m_nextSubtitle >= GetSubtitleCount() || SubtitleTime(m_nextSubtitle) > m_time)
		return;
	const size_t index = m_nextSubtitle++;
	// Cleared first, so that a script subtitle without a duration does not inherit the one before
	// it.
	m_subtitleDuration = 0.0f;
	if (!m_scriptSubtitles.empty())
	{
		const Script::CStruct& subtitle = *m_scriptSubtitles[index];
		subtitle.GetFloat(Detail::kDuration, &m_subtitleDuration);
		m_world.RunScript(kSubtitleScript, &subtitle);
		return;
	}
	const SCutsceneSubtitle& subtitle = m_package.subtitles[index];
	m_subtitleDuration = subtitle.duration;
	Script::CStruct params;
	params.AddString(Detail::kText, subtitle.text.c_str());
	params.AddFloat(Detail::kTime, subtitle.time);
	params.AddFloat(Detail::kDuration, subtitle.duration);
	m_world.RunScript(kSubtitleScript, &params);
}

// Starts from the held camera, so a time whose cut has no keys in memory gives that pose. The
// stored camera is not changed.
SCutscenePose CCutsceneData::SampleCamera(float time) const
{
	SCutscenePose pose = m_lastCamera;
	SampleCut(CutAt(time), time, pose);
	return pose;
}

// On false the pose is left untouched; callers rely on this to hold the last camera.
bool CCutsceneData::SampleCut(size_t index, float time, SCutscenePose& pose) const
{
	namespace Detail = CutsceneDataDetail;
	const auto& cuts = m_package.cuts;
	if (index >= cuts.size() || cuts[index].keys.empty())
		return false;
	// The sample looks ahead, but never into the next cut: a cut shows its own camera up to its last frame.
	float sampleTime = time + Detail::kSampleAhead;
	// With the next cut at 4.0 s, a clock of 3.995 s would sample at about 4.003 s and is held to
	// 4.0 s.
	if (index + 1 < cuts.size())
		sampleTime = std::min(sampleTime, cuts[index + 1].start);
	const auto [before, next] = Detail::Around(cuts[index].keys, sampleTime);
	pose.position = Detail::Lerp(before->position, next.first->position, next.second);
	pose.rotation = Detail::Nlerp(before->rotation, next.first->rotation, next.second);
	pose.fov = before->fov + (next.first->fov - before->fov) * next.second;
	return true;
}

// An object without keys gives a default pose; times outside its track give the first or last key.
SCutscenePose CCutsceneData::SampleObject(const SCutsceneObject& object, float time)
{
	namespace Detail = CutsceneDataDetail;
	SCutscenePose pose;
	if (object.keys.empty())
		return pose;
	const auto [before, next] = Detail::Around(object.keys, time);
	pose.position = Detail::Lerp(before->position, next.first->position, next.second);
	pose.rotation = Detail::Nlerp(before->rotation, next.first->rotation, next.second);
	return pose;
}

// Asks the package alone and ignores any object list read since; TakesPart falls back on it before
// there is one.
bool CCutsceneData::IsObjectInCutscene(uint32_t id) const
{
	return std::any_of(m_package.objects.begin(), m_package.objects.end(),
	                   [id](const SCutsceneObject& object) { return object.id == id; });
}

} // namespace Obj
