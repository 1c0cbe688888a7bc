// The electric-arc table, its script side and the jagged lines drawn for its arcs.
#include "render/core/tesla_effects.h"

#include <algorithm>

#include <cmath>

#include "core/crc.h"
#include "core/log.h"
#include "core/random.h"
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

uint32_t NameOf(const Script::CStruct* params)
{
	uint32_t name = 0;
	if (params != nullptr)
		params->GetChecksum(kNameKey, &name);
	return name;
}

uint8_t ColourByte(float value)
{
	if (!(value > 0.0f))
		return 0;
	if (value >= 1.0f)
		return 255;
	return static_cast<uint8_t>(value * 255.0f + 0.5f);
}

// The prim's colour word: alpha, blue, green, red from the top byte down.
uint32_t PrimColourOf(const Mth::Vector& colour)
{
	return static_cast<uint32_t>(ColourByte(colour.w)) << 24 | static_cast<uint32_t>(ColourByte(colour.z)) << 16 |
	       static_cast<uint32_t>(ColourByte(colour.y)) << 8 | ColourByte(colour.x);
}

} // namespace
} // namespace TeslaDetail

void sTeslaEffectObject::Reset()
{
	*this = sTeslaEffectObject{};
	blend = TeslaDetail::kBlendAdd;
	UpdateDirection(start, end);
}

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

void sTeslaEffectObject::ReadParams(const Script::CStruct& params)
{
	using namespace TeslaDetail;
	for (const SFloatKey& key : kFloatKeys)
		params.GetFloat(key.key, &(this->*key.field));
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
	direction = Mth::Vector(to.x - from.x, to.y - from.y, to.z - from.z, 0.0f);
	const float length = std::sqrt(direction.x * direction.x + direction.y * direction.y + direction.z * direction.z);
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
	strip = {.vertex = {{0.0f, 0.25f, 0.0f},
	                    {0.0f, 0.75f, 0.0f},
	                    {0.2f, 0.0f, 1.0f},
	                    {0.2f, 1.0f, 1.0f},
	                    {0.8f, 0.0f, 1.0f},
	                    {0.8f, 1.0f, 1.0f},
	                    {1.0f, 0.25f, 0.0f},
	                    {1.0f, 0.75f, 0.0f}}};
}

float ArcStripWidthShare(const SArcStripAttributes& strip, float along)
{
	along = std::clamp(along, 0.0f, 1.0f);
	const auto span = [&](int pair) { return std::fabs(strip.vertex[2 * pair + 1][1] - strip.vertex[2 * pair][1]); };
	// Walk the pairs in order; below the first pair's place the first pair's span holds, past the last the last's.
	int last = -1;
	for (int pair = 0; pair < kArcStripVertices / 2; ++pair)
	{
		const float at = strip.vertex[2 * pair][0];
		if (last >= 0 && !(at > strip.vertex[2 * last][0]))
			continue;
		if (along <= at)
		{
			if (last < 0)
				return span(pair);
			const float from = strip.vertex[2 * last][0];
			const float t = (along - from) / (at - from);
			return span(last) + (span(pair) - span(last)) * t;
		}
		last = pair;
	}
	return last >= 0 ? span(last) : 0.0f;
}

CTeslaManager::CTeslaManager()
{
	for (sTeslaEffectObject& entry : m_entries)
		entry.Reset();
	ResetArcStripAttributes(m_strip);
}

sTeslaEffectObject* CTeslaManager::FindOrCreate(uint32_t name)
{
	for (sTeslaEffectObject& entry : m_entries)
	{
		if (entry.IsActive())
		{
			if (entry.name == name)
				return &entry;
			continue;
		}
		entry.Reset();
		entry.name = name;
		entry.flags = sTeslaEffectObject::kActive | sTeslaEffectObject::kInitialised;
		return &entry;
	}
	return nullptr;
}

sTeslaEffectObject* CTeslaManager::Find(uint32_t name)
{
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

void CTeslaManager::BuildArc(const sTeslaEffectObject& arc, Mth::CRandom& random,
                             std::array<Mth::Vector, kArcSegments + 1>& points, const SArcStripAttributes* strip)
{
	// Two unit vectors across the arc: any axis not along it, made perpendicular, and the cross product.
	const Mth::Vector& d = arc.direction;
	Mth::Vector axis = std::fabs(d.y) < 0.9f ? Mth::Vector(0.0f, 1.0f, 0.0f) : Mth::Vector(1.0f, 0.0f, 0.0f);
	const float along = axis.x * d.x + axis.y * d.y + axis.z * d.z;
	Mth::Vector u(axis.x - along * d.x, axis.y - along * d.y, axis.z - along * d.z);
	float length = std::sqrt(u.x * u.x + u.y * u.y + u.z * u.z);
	if (!(length > 0.0f))
	{
		u = Mth::Vector(0.0f, 1.0f, 0.0f);
		length = 1.0f;
	}
	u = Mth::Vector(u.x / length, u.y / length, u.z / length);
	const Mth::Vector v(d.y * u.z - d.z * u.y, d.z * u.x - d.x * u.z, d.x * u.y - d.y * u.x);
	const bool crossOk = v.x * v.x + v.y * v.y + v.z * v.z > 0.5f;

	// Each interior point lies at its share of the way along the straight line, pushed off by an offset whose
	// length is at most half the width (a random point in a disc, or on a segment when there is no second axis).
	const float half = arc.width * 0.5f;
	constexpr int kSteps = 1024;
	for (int i = 0; i <= kArcSegments; ++i)
	{
		const float t = static_cast<float>(i) / static_cast<float>(kArcSegments);
		Mth::Vector point(arc.start.x + (arc.end.x - arc.start.x) * t, arc.start.y + (arc.end.y - arc.start.y) * t,
		                  arc.start.z + (arc.end.z - arc.start.z) * t, 1.0f);
		if (i > 0 && i < kArcSegments)
		{
			float a = 0.0f;
			float b = 0.0f;
			do
			{
				a = static_cast<float>(random.Rnd(2 * kSteps + 1) - kSteps) / kSteps;
				b = crossOk ? static_cast<float>(random.Rnd(2 * kSteps + 1) - kSteps) / kSteps : 0.0f;
			} while (a * a + b * b > 1.0f);
			const float reach = strip != nullptr ? half * ArcStripWidthShare(*strip, t) : half;
			point.x += (u.x * a + v.x * b) * reach;
			point.y += (u.y * a + v.y * b) * reach;
			point.z += (u.z * a + v.z * b) * reach;
		}
		points[static_cast<size_t>(i)] = point;
	}
}

void CTeslaManager::BuildLines(uint32_t frame, std::vector<SPrimVertex>& out) const
{
	Mth::CRandom random;
	std::array<Mth::Vector, kArcSegments + 1> points;
	for (const sTeslaEffectObject& arc : m_entries)
	{
		if (!arc.IsActive())
			continue;
		random.Seed(static_cast<int32_t>(arc.name ^ (frame * 0x9E3779B9u)));
		BuildArc(arc, random, points, &m_strip);
		const uint32_t colour = TeslaDetail::PrimColourOf(arc.colour);
		for (int i = 0; i < kArcSegments; ++i)
		{
			const Mth::Vector& a = points[static_cast<size_t>(i)];
			const Mth::Vector& b = points[static_cast<size_t>(i) + 1];
			out.push_back({a.x, a.y, a.z, colour});
			out.push_back({b.x, b.y, b.z, colour});
		}
	}
}

bool CTeslaManager::ScriptCreate(const Script::CStruct* params)
{
	const uint32_t name = TeslaDetail::NameOf(params);
	if (params != nullptr)
	{
		if (const char* why = sTeslaEffectObject::CheckParams(*params))
		{
			Core::Log(Core::LogChannel::Zub, Core::LogLevel::Error, "CreateTeslaEffectObject: %08X refused: %s", name,
			          why);
			return false;
		}
	}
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

bool CTeslaManager::ScriptSet(const Script::CStruct* params)
{
	const uint32_t name = TeslaDetail::NameOf(params);
	if (params != nullptr)
	{
		if (const char* why = sTeslaEffectObject::CheckParams(*params))
		{
			Core::Log(Core::LogChannel::Zub, Core::LogLevel::Error, "SetTeslaEffectObject: %08X refused: %s", name,
			          why);
			return false;
		}
	}
	sTeslaEffectObject* entry = Find(name);
	if (entry == nullptr)
		return false;
	if (params != nullptr)
		entry->ReadParams(*params);
	return true;
}

bool CTeslaManager::ScriptDelete(const Script::CStruct* params) { return Delete(TeslaDetail::NameOf(params)); }

} // namespace Vyn
