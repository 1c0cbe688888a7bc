// The light manager: pools, the light and group tables, change stamps, gathering and the light-set pool.
#include "render/core/lights.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <type_traits>

#include "core/math.h"
#include "core/mem_alloc.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"

namespace Vyn
{

using Crc::literals::operator""_crc;
namespace LightsDetail
{
namespace
{

constexpr uint32_t kLightColorKey = 0x75de1f8bu;
constexpr uint32_t kBoxCentreKey = 0x4c1d24afu;
constexpr uint32_t kBoxHalfSizeKey = 0x0dd3f28fu;
constexpr uint32_t kBoxAnglesKey = 0x6e3f3961u;
// Upper bound on the lights one gather looks at, counted before disabled lights and other groups
// are filtered out.
constexpr int kGatherCapacity = 256;
constexpr int kStaleQueryCapacity = 32;
constexpr int kDefaultLightSets = 5000;
constexpr float kPi = 3.14159265358979f;
// Compared with a squared distance, so it stands for a distance of about 0.07.
constexpr float kSameVector = 0.005f;

// Relies on GetFloat leaving the value alone when the key is absent, which lets the fallback
// through.
float KeyFloat(const Script::CStruct& node, uint32_t key, float fallback)
{
	float value = fallback;
	node.GetFloat(key, &value);
	return value;
}

// Leaves out untouched when the key is absent, so callers fill in a default first and ignore the
// result.
bool KeyVector(const Script::CStruct& node, uint32_t key, float out[3])
{
	Mth::Vector vector;
	if (!node.GetVector(key, &vector))
		return false;
	out[0] = vector.x, out[1] = vector.y, out[2] = vector.z;
	return true;
}

// The first `count` numbers of an array key; false when absent or shorter.
bool KeyNumbers(const Script::CStruct& node, uint32_t key, float* out, uint32_t count)
{
	Script::CArray* array = nullptr;
	if (!node.GetArray(key, &array) || array == nullptr || array->GetSize() < count)
		return false;
	for (uint32_t i = 0; i < count; ++i)
		out[i] = array->GetFloat(i);
	return true;
}

// x, y, z angles in radians to a quaternion (x, y, z, w).
void EulerToQuat(const float angles[3], float out[4])
{
	const float cx = std::cos(angles[0] * 0.5f), sx = std::sin(angles[0] * 0.5f);
	const float cy = std::cos(angles[1] * 0.5f), sy = std::sin(angles[1] * 0.5f);
	const float cz = std::cos(angles[2] * 0.5f), sz = std::sin(angles[2] * 0.5f);
	out[0] = cy * cz * sx - sy * sz * cx;
	out[1] = cy * sz * sx + sy * cz * cx;
	out[2] = cy * sz * cx - sy * cz * sx;
	out[3] = cy * cz * cx + sy * sz * sx;
}

// Keeps 0 out of the stamps given to lights and groups.
uint32_t NonZero(uint32_t stamp) { return stamp == 0 ? 2u : stamp; }

// Replaces the vector only when it has moved far enough. A change of 0.05 in one component gives
// 0.0025 and is ignored; 0.1 gives 0.01 and is taken.
bool ReplaceWhenFar(float current[4], const float next[4])
{
	float distance = 0.0f;
	for (int i = 0; i < 4; ++i)
		distance += (next[i] - current[i]) * (next[i] - current[i]);
	if (distance <= kSameVector)
		return false;
	std::copy(next, next + 4, current);
	return true;
}

} // namespace
} // namespace LightsDetail

const char* GetLightTypeName(int32_t type)
{
	switch (static_cast<ELightType>(type))
	{
	case ELightType::Directional:
		return "Directional";
	case ELightType::Point:
		return "Point";
	case ELightType::Spot:
		return "Spot";
	case ELightType::PRT:
		return "PRT";
	case ELightType::Ambient:
		return "Ambient";
	}
	return "Unknown";
}

void CLight::GetColorBytes(int32_t out[4]) const
{
	// The cast cuts off the fraction and nothing is clamped, so a component above 1 gives a number
	// above 255.
	for (int i = 0; i < 4; ++i)
		out[i] = static_cast<int32_t>(data->colour[i] * 255.0f);
}

// Storage that lives from Init to Uninit. The arrays do not grow, so pointers to lights and groups
// stay put while it exists, and the tables can hold them as integers. One slot number serves
// handles, data and refs alike; a light's position in lightTable is a different number.
struct CLightManager::SState
{
	// The light as the model lights' directory answers it.
	class CModelLightRef final : public IModelLight
	{
	public:
		uint32_t id = 0;
		uint32_t GetModelLightId() const override { return id; }
	};

	// Both sizes must be positive, which Init checks before it constructs this.
	explicit SState(const SLightManagerSizes& sizes)
	    : maxLights(sizes.maxLights), maxGroups(sizes.maxGroups),
	      handles(std::make_unique<CLight[]>(static_cast<size_t>(sizes.maxLights))),
	      data(std::make_unique<sLightData[]>(static_cast<size_t>(sizes.maxLights))),
	      refs(std::make_unique<CModelLightRef[]>(static_cast<size_t>(sizes.maxLights))),
	      groups(std::make_unique<CLightGroup[]>(static_cast<size_t>(sizes.maxGroups))),
	      lightTable(sizes.maxLights, false), entryStamps(static_cast<size_t>(sizes.maxLights), 0),
	      groupTable(sizes.maxGroups, false),
	      intervals(static_cast<size_t>(sizes.maxLights) * 6, static_cast<size_t>(sizes.maxLights))
	{
		// Free stacks hand out the lowest slot first.
		for (int i = maxLights - 1; i >= 0; --i)
			freeHandles.push_back(i);
		for (int i = maxGroups - 1; i >= 0; --i)
			freeGroups.push_back(i);
	}

	int maxLights;
	int maxGroups;
	std::unique_ptr<CLight[]> handles;
	std::unique_ptr<sLightData[]> data;
	std::unique_ptr<CModelLightRef[]> refs;
	std::unique_ptr<CLightGroup[]> groups;
	std::vector<int> freeHandles;
	std::vector<int> freeGroups;
	CSortedKeyTable lightTable;
	// One stamp for each table position, not for each light: it tells when a position last came to
	// hold something else.
	std::vector<uint32_t> entryStamps;
	CSortedKeyTable groupTable;
	CLightIntervals intervals;
};

CLightManager::CLightManager(const ILightFrameCount& frames)
    : m_frames(frames), m_modelLights(m_ownModelLightSettings, *this, 0)
{
}

CLightManager::CLightManager(const ILightFrameCount& frames, const SModelLightSettings& settings)
    : m_frames(frames), m_modelLights(settings, *this, 0)
{
}

// Defined here, where SState is a complete type, as the owning pointer needs for deletion.
CLightManager::~CLightManager() = default;

// Sets up the pools once and refuses a second call until Uninit. Light and group counts must be
// positive.
bool CLightManager::Init(const SLightManagerSizes& sizes)
{
	if (m_state != nullptr || sizes.maxLights <= 0 || sizes.maxGroups <= 0)
		return false;
	m_state = std::make_unique<SState>(sizes);
	// The light-set pool outlives Uninit, so a later Init keeps the first pool and ignores the new
	// lightSets count.
	if (m_sets == nullptr)
	{
		const auto count = static_cast<size_t>(sizes.lightSets > 0 ? sizes.lightSets : LightsDetail::kDefaultLightSets);
		m_sets.reset(static_cast<SLightSet*>(Mem::AlignedCalloc(count, sizeof(SLightSet))));
		m_setCount = m_sets != nullptr ? count : 0;
		// Handed out from the front, so the pages in use are the first ones.
		m_freeSets.reserve(m_setCount);
		for (size_t i = m_setCount; i-- > 0;)
			m_freeSets.push_back(m_sets.get() + i);
	}
	m_lastChange = Now();
	m_lastIndexChange = m_lastChange;
	// The default group must exist before any light does: it takes lights that name no group and
	// those of a destroyed group. It uses up one of maxGroups.
	GetLightGroup(kDefaultLightGroup, kGroupFlagGlobal | kGroupFlagEnabled);
	m_defaultModelGroup = sizes.defaultModelGroup != 0 ? sizes.defaultModelGroup : kDefaultModelLightGroup;
	StampEntriesFrom(0, m_lastChange);
	m_modelLights.SetCapacity(static_cast<size_t>(std::max(sizes.maxModelLights, 0)));
	return true;
}

// Drops all lights and groups at once, so pointers to them end here. The lock keeps FindLight and
// the other locked lookups off the tables meanwhile.
void CLightManager::Uninit()
{
	const std::lock_guard lock(m_tableLock);
	m_state.reset();
	m_modelLights.SetCapacity(0);
}

uint32_t CLightManager::StampChange()
{
	m_lastChange = Now();
	return m_lastChange;
}

void CLightManager::Stamp(CLight& light) { light.stamp = LightsDetail::NonZero(StampChange()); }

void CLightManager::Stamp(CLightGroup& group) { group.stamp = LightsDetail::NonZero(StampChange()); }

// Inserting or removing a table entry shifts those behind it, so every position from there on may
// now name another light.
void CLightManager::StampEntriesFrom(int position, uint32_t stamp)
{
	for (size_t i = static_cast<size_t>(std::max(position, 0)); i < m_state->entryStamps.size(); ++i)
		m_state->entryStamps[i] = stamp;
}

// Builds a light from its script node: checks, group, slot, record, influence box, then table and
// index. Returns null when there are no pools, no free slot, a name already in use, or no room for
// a new group.
CLight* CLightManager::CreateLight(const Script::CStruct& node, const SLightNode& info)
{
	using LightsDetail::KeyFloat;
	if (m_state == nullptr || m_state->freeHandles.empty())
		return nullptr;
	{
		const std::lock_guard lock(m_tableLock);
		if (m_state->lightTable.Find(info.name) >= 0 || m_state->lightTable.GetCount() >= m_state->maxLights)
			return nullptr;
	}
	// A node without a "lightgroup" key lands in the default group.
	const uint32_t groupName = [&]
	{
		uint32_t name = kDefaultLightGroup;
		node.GetChecksum("lightgroup"_crc, &name);
		return name;
	}();
	uint32_t flags = kLightFlagGlobal | kLightFlagEnabled;
	if (!info.createdAtStart)
		flags &= ~kLightFlagEnabled;
	if (!node.ContainsFlag("global"_crc))
		flags &= ~kLightFlagGlobal;
	if (node.ContainsFlag("dynamic"_crc))
		flags |= kLightFlagDynamic;
	if (node.ContainsFlag("shadow"_crc))
		flags |= kLightFlagShadow;
	// Light flags are passed on as group flags, so the global and enabled bits must have the same
	// values in both sets. They count only if the group is new; an existing group keeps its own.
	CLightGroup* group = GetLightGroup(groupName, flags & (kGroupFlagGlobal | kGroupFlagEnabled));
	if (group == nullptr)
		return nullptr;

	// The slot is taken after the last failure exit, so a refused light costs none.
	const int slot = m_state->freeHandles.back();
	m_state->freeHandles.pop_back();
	CLight& light = m_state->handles[static_cast<size_t>(slot)];
	sLightData& data = m_state->data[static_cast<size_t>(slot)];
	// A slot may have been used before; both halves are reset so that nothing of the former light
	// remains.
	light = CLight{};
	data = sLightData{};
	light.data = &data;
	StampChange();
	light.id = info.name;
	data.id = info.name;
	m_state->refs[static_cast<size_t>(slot)].id = info.name;

	uint32_t type = 0;
	if (node.GetChecksum("type"_crc, &type))
	{
		// A type name not listed here counts as Directional. Without a "type" key the record keeps
		// its initial type.
		data.type = type == "Point"_crc     ? static_cast<int32_t>(ELightType::Point)
		            : type == "Spot"_crc    ? static_cast<int32_t>(ELightType::Spot)
		            : type == "PRT"_crc     ? static_cast<int32_t>(ELightType::PRT)
		            : type == "Ambient"_crc ? static_cast<int32_t>(ELightType::Ambient)
		                                    : static_cast<int32_t>(ELightType::Directional);
	}
	LightsDetail::KeyVector(node, LightsDetail::kLightColorKey, data.colour);
	std::copy(info.position, info.position + 3, data.position);
	data.position[3] = 1.0f;

	// The direction is (0, -1, 0) turned by the node's rotation: the negated second row of its matrix.
	float q[4] = {0.0f, 0.0f, 0.0f, 1.0f};
	// When the key is missing or has fewer than four numbers, the identity stays and the direction
	// is (0, -1, 0). A quarter turn about x, (0.7071, 0, 0, 0.7071), gives (0, 0, -1).
	LightsDetail::KeyNumbers(node, "rotationquat"_crc, q, 4);
	data.direction[0] = -2.0f * (q[0] * q[1] - q[2] * q[3]);
	data.direction[1] = -(1.0f - 2.0f * (q[0] * q[0] + q[2] * q[2]));
	data.direction[2] = -2.0f * (q[1] * q[2] + q[0] * q[3]);
	data.direction[3] = 0.0f;

	data.range = KeyFloat(node, "attenend"_crc, 15.0f);
	const bool pointOrSpot =
	    data.type == static_cast<int32_t>(ELightType::Point) || data.type == static_cast<int32_t>(ELightType::Spot);
	if (pointOrSpot)
	{
		const float start = KeyFloat(node, "attenstart"_crc, 7.5f);
		const float end2 = data.range * data.range;
		// Stores the squared end distance and one over the difference of squares. With the
		// defaults 15 and 7.5 that is 225 and about 1 / 168.75. The small addend avoids dividing
		// by zero when start equals end.
		data.attenuation[0] = end2;
		data.attenuation[1] = 1.0f / (end2 - start * start + 0.0001f);
		data.attenuation[2] = 0.0f;
		data.attenuation[3] = 1.0f;
		// The angles are full cone angles in degrees, so dividing by 360 instead of 180 yields the
		// half angle in radians. The default field of 45 gives cos(22.5 degrees), about 0.924, and
		// with hotspot 0 a scale of about 13.1.
		const float hot = std::cos(KeyFloat(node, "hotspot"_crc, 0.0f) * LightsDetail::kPi / 360.0f);
		const float field = std::cos(KeyFloat(node, "field"_crc, 45.0f) * LightsDetail::kPi / 360.0f);
		data.cone[0] = hot;
		data.cone[1] = field;
		data.cone[2] = 1.0f / (hot - field + 0.0001f);
		data.cone[3] = 1.0f;
	}
	data.intensity = KeyFloat(node, "intensity"_crc, 1.0f);
	data.specularIntensity = KeyFloat(node, "specularintensity"_crc, 1.0f);
	// The "shadowintensity" key wins; "shadowdensity" is its fallback, and 1 applies when neither
	// is there.
	data.shadowIntensity = KeyFloat(node, "shadowintensity"_crc, KeyFloat(node, "shadowdensity"_crc, 1.0f));
	if (data.type == static_cast<int32_t>(ELightType::PRT))
	{
		static constexpr uint32_t kCoefficients[9] = {"coeff0"_crc, "coeff1"_crc, "coeff2"_crc,
		                                              "coeff3"_crc, "coeff4"_crc, "coeff5"_crc,
		                                              "coeff6"_crc, "coeff7"_crc, "coeff8"_crc};
		// Each key holds three numbers; one that is absent or too short leaves its row at the
		// initial value.
		for (int k = 0; k < 9; ++k)
			LightsDetail::KeyNumbers(node, kCoefficients[k], data.prt[k], 3);
	}
	data.flags = flags;

	// The influence box: along the direction for Directional and Spot, around the position otherwise.
	const bool along = data.type == static_cast<int32_t>(ELightType::Directional) ||
	                   data.type == static_cast<int32_t>(ELightType::Spot);
	// For a directional light at (0, 20, 0) pointing down with range 15, half is 7.5 and the
	// centre (0, 12.5, 0), so the box reaches from the light at y 20 down to y 5. A point light is
	// the centre of its box and reaches the full range each way.
	const float half = along ? data.range * 0.5f : data.range;
	for (int i = 0; i < 3; ++i)
	{
		light.boxCentre[i] = data.position[i] + (along ? data.direction[i] * half : 0.0f);
		light.boxHalfSize[i] = half;
	}
	light.boxHalfSize[3] = 0.0f;
	// Explicit box keys replace the derived centre and half size; an absent key leaves the derived
	// values.
	LightsDetail::KeyVector(node, LightsDetail::kBoxCentreKey, light.boxCentre);
	LightsDetail::KeyVector(node, LightsDetail::kBoxHalfSizeKey, light.boxHalfSize);
	float angles[3] = {};
	// The rotation is only stored with the light; InsertIntoIndex works from centre and half size
	// along the axes.
	if (LightsDetail::KeyVector(node, LightsDetail::kBoxAnglesKey, angles))
		LightsDetail::EulerToQuat(angles, light.boxRotation);

	// Also counts the light in the group, so lightCount must not be raised here.
	SetGroup(light, *group);
	{
		const std::lock_guard lock(m_tableLock);
		m_state->lightTable.Insert(reinterpret_cast<uintptr_t>(&light), light.id);
		// Later entries have moved up by one, so sets that refer to them by position must be
		// rebuilt.
		StampEntriesFrom(m_state->lightTable.Find(light.id), m_lastChange);
	}
	light.stamp = LightsDetail::NonZero(m_lastChange);
	// Must follow the flags and the box, which decide between list and index and give the ranges.
	InsertIntoIndex(light);
	// Lets IsLightSetStale notice a new light that an older set cannot refer to.
	m_lastIndexChange = m_lastChange;
	return &light;
}

// Dynamic lights go to a plain list, others into the three axes. The choice reads the dynamic
// flag, which therefore must be right before the call.
void CLightManager::InsertIntoIndex(CLight& light)
{
	if ((light.data->flags & kLightFlagDynamic) != 0)
	{
		m_state->intervals.AddDynamic(&light);
		return;
	}
	float min[3], max[3];
	for (int i = 0; i < 3; ++i)
	{
		min[i] = light.boxCentre[i] - light.boxHalfSize[i];
		max[i] = light.boxCentre[i] + light.boxHalfSize[i];
	}
	m_state->intervals.Insert(min, max, &light);
}

void CLightManager::RemoveFromIndex(CLight& light)
{
	if ((light.data->flags & kLightFlagDynamic) != 0)
		m_state->intervals.RemoveDynamic(&light);
	else
		m_state->intervals.Remove(&light);
}

// Compares the stored pointer as well as the id, so a light not in the table cannot be mistaken
// for another with the same id.
int CLightManager::FindTablePosition(const CLight& light) const
{
	const int position = m_state->lightTable.Find(light.id);
	if (position < 0 || m_state->lightTable[position].value != reinterpret_cast<uintptr_t>(&light))
		return -1;
	return position;
}

// Takes the light out of table, index and group, then frees its slot. The pointer is still valid
// memory afterwards but the slot may be handed to the next light. A null light answers false,
// which KillLightById relies on for unknown ids.
bool CLightManager::KillLight(CLight* light)
{
	if (light == nullptr || m_state == nullptr)
		return false;
	StampChange();
	{
		const std::lock_guard lock(m_tableLock);
		const int position = FindTablePosition(*light);
		if (position >= 0)
		{
			// Runs before the removal, while the position still marks the first entry that will
			// change.
			StampEntriesFrom(position, m_lastChange);
			m_state->lightTable.RemoveAt(position);
		}
	}
	// Must come before the handle is cleared, since it reads the flags through light->data.
	RemoveFromIndex(*light);
	m_lastIndexChange = m_lastChange;
	if (light->group != nullptr)
		--light->group->lightCount;
	// The distance from the start of handles is the slot number, also valid for refs.
	const auto slot = static_cast<int>(light - m_state->handles.get());
	m_state->refs[static_cast<size_t>(slot)].id = 0;
	*light = CLight{};
	m_state->freeHandles.push_back(slot);
	return true;
}

bool CLightManager::KillLightById(uint32_t id) { return KillLight(FindLight(id)); }

CLight* CLightManager::FindLight(uint32_t id) const
{
	// The lock is taken before m_state is tested because Uninit resets m_state under it.
	const std::lock_guard lock(m_tableLock);
	if (m_state == nullptr)
		return nullptr;
	const int position = m_state->lightTable.Find(id);
	return position < 0 ? nullptr : reinterpret_cast<CLight*>(m_state->lightTable[position].value);
}

void CLightManager::Enable(CLight& light, bool enable)
{
	// Leaving early when nothing changes avoids a new stamp, which would make sets using this
	// light stale for no reason. It also makes the toggle below correct.
	if (light.IsEnabled() == enable)
		return;
	light.data->flags ^= kLightFlagEnabled;
	Stamp(light);
}

// Takes one flag at a time; a value that is not exactly one of the cases answers false. Global,
// shadow and highlight change without a stamp, while enabled and dynamic record one.
bool CLightManager::EditFlag(CLight& light, uint32_t flag, bool set)
{
	switch (flag)
	{
	case kLightFlagEnabled:
		Enable(light, set);
		return true;
	case kLightFlagDynamic:
		if (((light.data->flags & kLightFlagDynamic) != 0) != set)
		{
			// A dynamic light leaves the interval index for the dynamic list, and goes back into the index after.
			if (set)
			{
				m_state->intervals.Remove(&light);
				light.data->flags |= kLightFlagDynamic;
				m_state->intervals.AddDynamic(&light);
			}
			else
			{
				m_state->intervals.RemoveDynamic(&light);
				// Cleared first, because InsertIntoIndex would otherwise put the light back on the
				// dynamic list.
				light.data->flags &= ~kLightFlagDynamic;
				InsertIntoIndex(light);
			}
			Stamp(light);
			m_lastIndexChange = m_lastChange;
		}
		return true;
	case kLightFlagGlobal:
	case kLightFlagShadow:
	case kLightFlagHighlight:
		if (set)
			light.data->flags |= flag;
		else
			light.data->flags &= ~flag;
		return true;
	default:
		return false;
	}
}

bool CLightManager::SetFlag(CLight& light, uint32_t flag) { return EditFlag(light, flag, true); }

bool CLightManager::ClearFlag(CLight& light, uint32_t flag) { return EditFlag(light, flag, false); }

void CLightManager::SetGroup(CLight& light, CLightGroup& group)
{
	// Guards the counts as well as the stamp: a light set to its own group leaves both alone.
	if (light.group == &group)
		return;
	if (light.group != nullptr)
		--light.group->lightCount;
	++group.lightCount;
	light.group = &group;
	Stamp(light);
}

// Keeps the box at the same offset from the light. Moving from x 2 to x 5 shifts a centre at x 4
// to x 7.
void CLightManager::Move(CLight& light, const float position[3])
{
	for (int i = 0; i < 3; ++i)
	{
		// Needs the old position, so it must run before the next line overwrites it.
		light.boxCentre[i] += position[i] - light.data->position[i];
		light.data->position[i] = position[i];
	}
	// A disabled light needs no stamp now; Enable gives it one when it is switched on.
	if (light.IsEnabled())
		Stamp(light);
}

// Common path of the setters below. The field must belong to the light's own record and have room
// for all values; as in Move, a disabled light is changed without a stamp.
void CLightManager::Store(CLight& light, float* field, std::span<const float> values)
{
	std::copy(values.begin(), values.end(), field);
	if (light.IsEnabled())
		Stamp(light);
}

void CLightManager::SetColor(CLight& light, const float colour[4]) { Store(light, light.data->colour, {colour, 4}); }

void CLightManager::SetIntensity(CLight& light, float value) { Store(light, &light.data->intensity, {&value, 1}); }

void CLightManager::SetSpecularIntensity(CLight& light, float value)
{
	Store(light, &light.data->specularIntensity, {&value, 1});
}

void CLightManager::SetShadowIntensity(CLight& light, float value)
{
	Store(light, &light.data->shadowIntensity, {&value, 1});
}

void CLightManager::SetDirection(CLight& light, const float direction[3])
{
	// The fourth component is forced to 0, matching what CreateLight writes.
	const float row[4] = {direction[0], direction[1], direction[2], 0.0f};
	Store(light, light.data->direction, row);
}

CLightGroup* CLightManager::FindLightGroup(uint32_t name) const
{
	if (m_state == nullptr)
		return nullptr;
	const int position = m_state->groupTable.Find(name);
	return position < 0 ? nullptr : reinterpret_cast<CLightGroup*>(m_state->groupTable[position].value);
}

// Finds the group or makes it. The flags apply to a new group alone, and a new one starts with
// intensity 1. Null means there are no pools, no free slot, or the table refused the entry.
CLightGroup* CLightManager::GetLightGroup(uint32_t name, uint32_t flags)
{
	if (m_state == nullptr)
		return nullptr;
	if (CLightGroup* group = FindLightGroup(name))
		return group;
	if (m_state->freeGroups.empty())
		return nullptr;
	const int slot = m_state->freeGroups.back();
	CLightGroup& group = m_state->groups[static_cast<size_t>(slot)];
	group = CLightGroup{1.0f, name, flags, 0, 0};
	if (!m_state->groupTable.Insert(reinterpret_cast<uintptr_t>(&group), name))
		return nullptr;
	// The slot is given up only after the table took the entry, so a failed insertion leaves it
	// free.
	m_state->freeGroups.pop_back();
	Stamp(group);
	return &group;
}

// Makes a group from its script node and answers false when the node's own name is already taken.
bool CLightManager::CreateLightGroup(const Script::CStruct& node, const SLightNode& info)
{
	if (m_state == nullptr)
		return false;
	uint32_t name = 0;
	int32_t number = 0;
	if (node.GetChecksum("name"_crc, &name) || node.GetInteger("name"_crc, &number))
	{
		// Name 0 here means that the integer form was read, or that the checksum itself was 0.
		if (name == 0)
			name = static_cast<uint32_t>(number);
		if (FindLightGroup(name) != nullptr)
			return false;
	}
	uint32_t flags = kGroupFlagGlobal | kGroupFlagEnabled;
	if (!info.createdAtStart)
		flags &= ~kGroupFlagEnabled;
	if (!node.ContainsFlag("global"_crc))
		flags &= ~kGroupFlagGlobal;
	CLightGroup* group = GetLightGroup(info.name, flags);
	if (group == nullptr)
		return false;
	float brightness = 100.0f;
	node.GetFloat("brightness"_crc, &brightness);
	// Brightness is a percentage: the default 100 gives intensity 1 and 50 gives 0.5.
	group->intensity = brightness * 0.01f;
	// Set again because GetLightGroup ignores the flags when the group already exists.
	group->flags = flags;
	Stamp(*group);
	return true;
}

// Removes a group after killing its lights or handing them to the default group. The default group
// itself is refused, since it is where the lights go.
bool CLightManager::DestroyLightGroup(CLightGroup* group, bool killLights)
{
	if (m_state == nullptr || group == nullptr || group->name == kDefaultLightGroup)
		return false;
	CLightGroup* fallback = FindLightGroup(kDefaultLightGroup);
	// Runs from the end because KillLight removes the entry at this position; going upwards would
	// skip the light that slides into its place.
	for (int position = GetLightCount() - 1; position >= 0; --position)
	{
		auto* light = reinterpret_cast<CLight*>(m_state->lightTable[position].value);
		if (light->group != group)
			continue;
		if (killLights)
			KillLight(light);
		else
			SetGroup(*light, *fallback);
	}
	const int position = m_state->groupTable.Find(group->name);
	if (position >= 0)
		m_state->groupTable.RemoveAt(position);
	m_state->freeGroups.push_back(static_cast<int>(group - m_state->groups.get()));
	return true;
}

void CLightManager::SetGroupIntensity(CLightGroup& group, float intensity)
{
	group.intensity = intensity;
	Stamp(group);
}

void CLightManager::EnableGroup(CLightGroup& group, bool enable)
{
	if (enable)
		group.flags |= kGroupFlagEnabled;
	else
		group.flags &= ~kGroupFlagEnabled;
	Stamp(group);
}

void CLightManager::EnableAllLightGroups(bool enable)
{
	if (m_state == nullptr)
		return;
	for (int i = 0; i < m_state->groupTable.GetCount(); ++i)
	{
		auto& group = *reinterpret_cast<CLightGroup*>(m_state->groupTable[i].value);
		// EnableGroup stamps on each call, so groups already in the wanted state are left out to
		// keep their light sets fresh.
		if (group.IsEnabled() != enable)
			EnableGroup(group, enable);
	}
}

// Collects the enabled lights whose group is enabled too and suits the request, up to the smaller
// of maxCount and the size of out. The index supplies the candidates for the position, dynamic
// lights last.
size_t CLightManager::GatherLights(const float position[3], int maxCount, uint32_t group,
                                   std::span<const CLight*> out) const
{
	if (m_state == nullptr || maxCount <= 0)
		return 0;
	const CLight* found[LightsDetail::kGatherCapacity];
	const size_t count = m_state->intervals.Query(position, found);
	const size_t limit = std::min(out.size(), static_cast<size_t>(maxCount));
	size_t written = 0;
	for (size_t i = 0; i < count && written < limit; ++i)
	{
		const CLight& light = *found[i];
		if (!light.group->IsEnabled() || !light.IsEnabled())
			continue;
		const uint32_t name = light.group->name;
		// A light passes if its group is the one asked for or the default group. Request 0 takes
		// in the other groups except kBandLightGroup, which answers to its own name and to
		// kBandRequestGroup.
		const bool accepted = group == name || (name == kBandLightGroup && group == kBandRequestGroup) ||
		                      (name != kBandLightGroup && group == 0) || name == kDefaultLightGroup;
		if (accepted)
			out[written++] = &light;
	}
	return written;
}

// Hands out a set from the pool, freshly constructed in place, or null when none is left. It goes
// back through FreeLightSet, not delete.
SLightSet* CLightManager::AllocLightSet()
{
	if (m_state == nullptr || m_freeSets.empty())
		return nullptr;
	SLightSet* set = m_freeSets.back();
	m_freeSets.pop_back();
	return new (set) SLightSet{};
}

// Null and pointers from outside the pool are ignored, so callers can pass a set they got
// elsewhere.
void CLightManager::FreeLightSet(SLightSet* set)
{
	// Only sets of this pool go back to it.
	const SLightSet* first = m_sets.get();
	if (set != nullptr && first != nullptr && set >= first && set < first + m_setCount)
		m_freeSets.push_back(set);
}

// The pool's storage is released without running a destructor on the sets made in it.
static_assert(std::is_trivially_destructible_v<SLightSet>);
// Counterpart of the Mem::AlignedCalloc call in Init.
void CLightManager::SSetStorageRelease::operator()(SLightSet* sets) const { Mem::AlignedFree(sets); }

// Decides whether a stored set must be gathered again. It first checks the lights the set refers
// to by table position, then, if the index changed since, the lights around the position. Without
// pools the answer is true.
bool CLightManager::IsLightSetStale(const SLightSetHalf& half, const float position[3]) const
{
	if (m_state == nullptr)
		return true;
	const uint32_t stamp = half.GetStamp();
	auto changed = [stamp](const CLight& light) { return light.stamp > stamp || light.group->stamp > stamp; };
	{
		const std::lock_guard lock(m_tableLock);
		const int count = m_state->lightTable.GetCount();
		auto stale = [&](uint32_t position)
		{
			// A position past the count means the table has shrunk. A newer entry stamp means the
			// position may hold a different light, and a newer light or group stamp means its
			// values changed. The count test comes first so the table is not read out of range.
			return position >= static_cast<uint32_t>(count) || m_state->entryStamps[position] > stamp ||
			       changed(*reinterpret_cast<const CLight*>(m_state->lightTable[static_cast<int>(position)].value));
		};
		for (uint32_t i = 0; i < half.GetMainCount(); ++i)
			if (stale(half.mainLights[std::min(i, 3u)]))
				return true;
		for (uint32_t i = 0; i < std::min(half.GetPairCount(), 2u); ++i)
			if (stale(half.pairLights[i]))
				return true;
		if (half.GetSingleCount() != 0 && stale(half.singleLight))
			return true;
	}
	// The comparison is strict: with set stamp 10, an index change at 9 ends here, while one at 10
	// still leads to the query, as it may have come after the set was made.
	if (m_lastIndexChange < stamp)
		return false;
	const CLight* found[LightsDetail::kStaleQueryCapacity];
	const size_t count = m_state->intervals.Query(position, found);
	for (size_t i = 0; i < count; ++i)
		if (changed(*found[i]))
			return true;
	return false;
}

// Removes lights and groups that are not global and whose nodes no longer exist. Lights go first,
// since a group is dropped only once its light count has reached 0.
void CLightManager::KillLevelLights(const std::function<bool(uint32_t)>& nodeExists)
{
	if (m_state == nullptr)
		return;
	// Counts down because KillLight takes the entry out of the table being walked; the group loop
	// does the same.
	for (int position = GetLightCount() - 1; position >= 0; --position)
	{
		auto* light = reinterpret_cast<CLight*>(m_state->lightTable[position].value);
		if ((light->data->flags & kLightFlagGlobal) == 0 && !nodeExists(light->data->id))
			KillLight(light);
	}
	for (int position = m_state->groupTable.GetCount() - 1; position >= 0; --position)
	{
		auto* group = reinterpret_cast<CLightGroup*>(m_state->groupTable[position].value);
		if (group->name != kDefaultLightGroup && (group->flags & kGroupFlagGlobal) == 0 && !nodeExists(group->name) &&
		    group->lightCount == 0)
			DestroyLightGroup(group, false);
	}
	// The removals above leave split intervals behind, which are joined here in one go.
	CompactLightIntervals();
}

void CLightManager::CompactLightIntervals()
{
	if (m_state != nullptr)
		m_state->intervals.Compact();
}

int CLightManager::GetLightCount() const { return m_state == nullptr ? 0 : m_state->lightTable.GetCount(); }

// Positions follow the table's order and shift when lights come or go, so an answer is good only
// until the next change.
const CLight* CLightManager::GetLightAt(int position) const
{
	if (position < 0 || position >= GetLightCount())
		return nullptr;
	return reinterpret_cast<const CLight*>(m_state->lightTable[position].value);
}

int CLightManager::GetLightPosition(uint32_t id) const
{
	const std::lock_guard lock(m_tableLock);
	return m_state == nullptr ? -1 : m_state->lightTable.Find(id);
}

// Answers 0 for a position outside the table's capacity. Positions beyond the present light count
// still have a stamp.
uint32_t CLightManager::GetEntryStamp(int position) const
{
	if (m_state == nullptr || position < 0 || static_cast<size_t>(position) >= m_state->entryStamps.size())
		return 0;
	return m_state->entryStamps[static_cast<size_t>(position)];
}

// Small changes are dropped, measured against the last colour taken and not the last one offered,
// so a slow drift gets through once it adds up.
void CLightManager::SetKeyLightColor(const float colour[4]) { LightsDetail::ReplaceWhenFar(m_keyLightColor, colour); }

const CLightIntervals* CLightManager::GetIntervals() const
{
	return m_state == nullptr ? nullptr : &m_state->intervals;
}

// Light and ref share a slot, so the light's place in handles picks its ref. KillLight sets that
// ref's id to 0.
const IModelLight* CLightManager::FindModelLight(uint32_t id) const
{
	const CLight* light = FindLight(id);
	if (light == nullptr)
		return nullptr;
	return &m_state->refs[static_cast<size_t>(light - m_state->handles.get())];
}

} // namespace Vyn

namespace Vyn
{

int CLightManager::GetGroupCount() const { return m_state == nullptr ? 0 : m_state->groupTable.GetCount(); }

const CLightGroup* CLightManager::GetGroupAt(int position) const
{
	if (position < 0 || position >= GetGroupCount())
		return nullptr;
	return reinterpret_cast<const CLightGroup*>(m_state->groupTable[position].value);
}

namespace
{

// The block's header (record pointer, light count, group-index pointer, group pointer, group count), padded.
constexpr size_t kSnapshotHeader = 32;

// Size of one packed block: header, then a record and a four-byte group index per light, then the
// groups. Two lights and one group take 32 + 8 bytes plus two records and one group.
size_t SnapshotSize(size_t lights, size_t groups)
{
	return kSnapshotHeader + lights * sizeof(sLightData) + lights * sizeof(int32_t) + groups * sizeof(CLightGroup);
}

} // namespace

size_t CLightManager::GetLightSnapshotSize() const
{
	return SnapshotSize(static_cast<size_t>(GetLightCount()), static_cast<size_t>(GetGroupCount()));
}

// Copies groups and light records by value, so later changes in the manager do not reach the
// snapshot. Lights keep their table positions, which makes those positions valid for GetLightAt
// here.
void CLightSnapshot::Build(const CLightManager& manager)
{
	Clear();
	++m_builds;
	const int lights = manager.GetLightCount();
	const int groups = manager.GetGroupCount();
	m_lights.reserve(static_cast<size_t>(lights));
	m_groupIndex.reserve(static_cast<size_t>(lights));
	m_groups.reserve(static_cast<size_t>(groups));
	// Groups must be copied before the lights, whose group indexes are looked up in this list.
	for (int g = 0; g < groups; ++g)
		m_groups.push_back(*manager.GetGroupAt(g));
	for (int i = 0; i < lights; ++i)
	{
		const CLight& light = *manager.GetLightAt(i);
		m_lights.push_back(*light.data);
		// The group table is sorted by name: its position is found by a binary search.
		const auto found = std::lower_bound(m_groups.begin(), m_groups.end(), light.group->name,
		                                    [](const CLightGroup& group, uint32_t name) { return group.name < name; });
		// A group that is not in the list gives -1, the same answer GetGroupIndex has for a bad
		// position.
		m_groupIndex.push_back(found != m_groups.end() && found->name == light.group->name
		                           ? static_cast<int32_t>(found - m_groups.begin())
		                           : -1);
	}
}

void CLightSnapshot::Clear()
{
	m_lights.clear();
	m_groupIndex.clear();
	m_groups.clear();
}

const sLightData* CLightSnapshot::GetLightAt(int position) const
{
	return position < 0 || position >= GetLightCount() ? nullptr : &m_lights[static_cast<size_t>(position)];
}

int CLightSnapshot::GetGroupIndex(int position) const
{
	return position < 0 || position >= GetLightCount() ? -1 : m_groupIndex[static_cast<size_t>(position)];
}

// Uses the snapshot's own counts, so it can differ from the manager's GetLightSnapshotSize once
// lights have changed.
size_t CLightSnapshot::GetSize() const { return SnapshotSize(m_lights.size(), m_groups.size()); }

} // namespace Vyn
