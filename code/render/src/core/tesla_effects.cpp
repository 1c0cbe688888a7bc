// The electric-arc table and its script side.
#include "render/core/tesla_effects.h"

#include <cmath>

#include "core/crc.h"
#include "core/log.h"
#include "gel/scripting/values/struct.h"

namespace Vyn
{

namespace TeslaDetail
{
namespace
{

using Crc::literals::operator""_crc;

constexpr uint32_t kNameKey = "name"_crc;
constexpr uint32_t kBlendKey = 0xdd6bb3d5;
constexpr uint32_t kBlendAdd = "add"_crc;

// Ties a script key to the field it fills, so that CheckParams and ReadParams walk the same table
// and a new row is both checked and read.
struct SFloatKey
{
	uint32_t key;
	float sTeslaEffectObject::*field;
};

constexpr SFloatKey kFloatKeys[] = {
    {"time"_crc, &sTeslaEffectObject::life},    {"width"_crc, &sTeslaEffectObject::width},
    {"speed"_crc, &sTeslaEffectObject::speed},  {"Scale"_crc, &sTeslaEffectObject::scale},
    {0x9f92124d, &sTeslaEffectObject::shaderA}, {"Fadeout"_crc, &sTeslaEffectObject::fadeOut},
    {0x945267ee, &sTeslaEffectObject::shaderB}, {0x8a51c636, &sTeslaEffectObject::shaderC},
};

constexpr uint32_t kStartKey = "start"_crc;
constexpr uint32_t kEndKey = "end"_crc;
constexpr uint32_t kColourKey = "Color"_crc;

// A call without a name gets 0, so all unnamed arcs are one and the same arc.
uint32_t NameOf(const Script::CStruct* params)
{
	uint32_t name = 0;
	if (params != nullptr)
		params->GetChecksum(kNameKey, &name);
	return name;
}

// Checks a create or set call's values before anything changes: false (said, naming the call) when one is refused.
bool ParamsAccepted(const char* function, uint32_t name, const Script::CStruct* params)
{
	// No params means nothing to refuse, so a create call without any goes ahead with the
	// defaults.
	const char* why = params != nullptr ? sTeslaEffectObject::CheckParams(*params) : nullptr;
	if (why == nullptr)
		return true;
	Core::Log(Core::LogChannel::Zub, Core::LogLevel::Error, "%s: %08X refused: %s", function, name, why);
	return false;
}

} // namespace
} // namespace TeslaDetail

// Overwrites the entire entry, flags included, so FindOrCreate sets name and flags afterwards.
void sTeslaEffectObject::Reset()
{
	*this = sTeslaEffectObject{};
	blend = TeslaDetail::kBlendAdd;
	// Passes the entry's own points, which are assigned to themselves; the call is there to derive
	// direction and wDifference from them.
	UpdateDirection(start, end);
}

// Returns null when all is well, otherwise the reason as text for the log. It reads into locals
// only, so a refused call leaves the arc as it was. Absent keys are skipped.
const char* sTeslaEffectObject::CheckParams(const Script::CStruct& params)
{
	using namespace TeslaDetail;
	for (const SFloatKey& key : kFloatKeys)
	{
		if (!params.HasComponentNamed(key.key))
			continue;
		float value = 0.0f;
		if (!params.GetFloat(key.key, &value))
			return "a number key holds something that is not a number";
		if (!std::isfinite(value))
			return "a number is not finite";
		// Width is the only number with a limit on its sign.
		if (key.field == &sTeslaEffectObject::width && value < 0.0f)
			return "the width is negative";
	}
	for (const uint32_t key : {kStartKey, kEndKey, kColourKey})
	{
		Mth::Vector value;
		if (!params.HasComponentNamed(key))
			continue;
		if (!params.GetVector(key, &value))
			return "a point or colour is not a vector";
		if (!std::isfinite(value.x) || !std::isfinite(value.y) || !std::isfinite(value.z))
			return "a point or colour is not finite";
	}
	uint32_t blendName = 0;
	if (params.HasComponentNamed(kBlendKey) && !params.GetChecksum(kBlendKey, &blendName))
		return "the blend mode is not a name";
	return nullptr;
}

// Expects params that CheckParams has accepted, since the results of the reads are not looked at
// here.
void sTeslaEffectObject::ReadParams(const Script::CStruct& params)
{
	using namespace TeslaDetail;
	for (const SFloatKey& key : kFloatKeys)
		params.GetFloat(key.key, &(this->*key.field));
	// Both points start from the current ones, so that a call naming just one end can keep the
	// other, and the direction is rebuilt from the pair.
	Mth::Vector from = start;
	Mth::Vector to = end;
	params.GetVector(kStartKey, &from);
	params.GetVector(kEndKey, &to);
	params.GetVector(kColourKey, &colour);
	params.GetChecksum(kBlendKey, &blend);
	UpdateDirection(from, to);
}

void sTeslaEffectObject::UpdateDirection(const Mth::Vector& from, const Mth::Vector& to)
{
	start = from;
	end = to;
	// w is kept out of the direction, so it does not count towards the length; its change goes to
	// wDifference.
	direction = Mth::Vector(to.x - from.x, to.y - from.y, to.z - from.z, 0.0f);
	const float length = std::sqrt(direction.x * direction.x + direction.y * direction.y + direction.z * direction.z);
	// Equal points leave a zero direction instead of dividing by 0. From (0, 0, 0) to (3, 0, 4)
	// the length is 5 and the direction (0.6, 0, 0.8).
	if (length > 0.0f)
	{
		direction.x /= length;
		direction.y /= length;
		direction.z /= length;
	}
	wDifference = to.w - from.w;
}

void ResetArcStripAttributes(SArcStripAttributes& strip)
{
	// Four pairs of vertices at 0, 0.2, 0.8 and 1. The end pairs span only 0.25 to 0.75 and carry
	// 0 as their third value, the middle pairs span 0 to 1 and carry 1.
	strip = {.vertex = {{0.0f, 0.25f, 0.0f},
	                    {0.0f, 0.75f, 0.0f},
	                    {0.2f, 0.0f, 1.0f},
	                    {0.2f, 1.0f, 1.0f},
	                    {0.8f, 0.0f, 1.0f},
	                    {0.8f, 1.0f, 1.0f},
	                    {1.0f, 0.25f, 0.0f},
	                    {1.0f, 0.75f, 0.0f}}};
}

CTeslaManager::CTeslaManager()
{
	for (sTeslaEffectObject& entry : m_entries)
		entry.Reset();
	ResetArcStripAttributes(m_strip);
}

sTeslaEffectObject* CTeslaManager::FindOrCreate(uint32_t name)
{
	// The live arc of this name wherever it stands: a free entry before it must not take the name a second time,
	// which would leave the first arc drawn with no way to set or delete it while the second lives.
	if (sTeslaEffectObject* live = Find(name))
		return live;
	for (sTeslaEffectObject& entry : m_entries)
	{
		if (entry.IsActive())
			continue;
		// Deleting or expiring an arc clears only its active flag, so the previous arc's values
		// are still here and must go.
		entry.Reset();
		entry.name = name;
		entry.flags = sTeslaEffectObject::kActive | sTeslaEffectObject::kInitialised;
		return &entry;
	}
	// Every entry is taken; a live arc is not pushed out to make room.
	return nullptr;
}

sTeslaEffectObject* CTeslaManager::Find(uint32_t name)
{
	// A free entry keeps its old name, so the name alone does not prove a match.
	for (sTeslaEffectObject& entry : m_entries)
		if (entry.IsActive() && entry.name == name)
			return &entry;
	return nullptr;
}

bool CTeslaManager::Delete(uint32_t name)
{
	sTeslaEffectObject* entry = Find(name);
	if (entry == nullptr)
		return false;
	entry->flags &= static_cast<uint8_t>(~sTeslaEffectObject::kActive);
	return true;
}

void CTeslaManager::Update(float dt)
{
	for (sTeslaEffectObject& entry : m_entries)
	{
		// A life of zero or less is not counted down, so an arc set that way stays until it is
		// deleted.
		if (!entry.IsActive() || !(entry.life > 0.0f))
			continue;
		entry.life -= dt;
		if (entry.life < 0.0f)
			entry.flags &= static_cast<uint8_t>(~sTeslaEffectObject::kActive);
	}
}

void CTeslaManager::DeactivateAll()
{
	for (sTeslaEffectObject& entry : m_entries)
		entry.flags &= static_cast<uint8_t>(~sTeslaEffectObject::kActive);
}

bool CTeslaManager::HasActive() const
{
	for (const sTeslaEffectObject& entry : m_entries)
		if (entry.IsActive())
			return true;
	return false;
}

// Creating a name that is already live changes that arc in place, without resetting it first. The
// values are checked before an entry is claimed, so a refused call uses none up.
bool CTeslaManager::ScriptCreate(const Script::CStruct* params)
{
	const uint32_t name = TeslaDetail::NameOf(params);
	if (!TeslaDetail::ParamsAccepted("CreateTeslaEffectObject", name, params))
		return false;
	sTeslaEffectObject* entry = FindOrCreate(name);
	if (entry == nullptr)
	{
		Core::Log(Core::LogChannel::Zub, Core::LogLevel::Error,
		          "CreateTeslaEffectObject: %08X refused: all %d arcs are in use", name, kEntries);
		return false;
	}
	if (params != nullptr)
		entry->ReadParams(*params);
	return true;
}

// Unlike the create call it never claims an entry: an unknown name returns false.
bool CTeslaManager::ScriptSet(const Script::CStruct* params)
{
	const uint32_t name = TeslaDetail::NameOf(params);
	if (!TeslaDetail::ParamsAccepted("SetTeslaEffectObject", name, params))
		return false;
	sTeslaEffectObject* entry = Find(name);
	if (entry == nullptr)
		return false;
	if (params != nullptr)
		entry->ReadParams(*params);
	return true;
}

bool CTeslaManager::ScriptDelete(const Script::CStruct* params) { return Delete(TeslaDetail::NameOf(params)); }

} // namespace Vyn
