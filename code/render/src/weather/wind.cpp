// The global wind's blend, the wind sources and their forces, and the EngineWind script function.
#include "render/weather/wind.h"

#include <cmath>

#include "gel/scripting/values/struct.h"
#include "render/core/effect_pass_state.h"

namespace Vyn
{

using namespace Crc::literals;

namespace WindDetail
{

struct SKindName
{
	uint32_t checksum;
	const char* text;
};

// GetWindSourceKindName searches these rows. They also hold the falloff value "inv_distance", and
// a row does not mean GetForce has a case of its own: "direction", "directional" and "none" end in
// its default branch.
constexpr SKindName kKindNames[] = {
    {"point"_crc, "point"},
    {"direction"_crc, "direction"},
    {"directional"_crc, "directional"},
    {"twist"_crc, "twist"},
    {"twist_clockwise"_crc, "twist_clockwise"},
    {"twist_counterclockwise"_crc, "twist_counterclockwise"},
    {"inv_distance"_crc, "inv_distance"},
    {"none"_crc, "none"},
};

constexpr uint32_t kTwistBlendKey = 0x75155b87u;
constexpr uint32_t kFalloffKey = 0x00c4176bu;

// A vector from a script, with w 1.
bool ReadPoint(const Script::CStruct& params, uint32_t key, Mth::Vector& out)
{
	// Reading into a local keeps `out` untouched when the key is absent, which ReadSource relies
	// on to keep a field's old value.
	Mth::Vector value;
	if (!params.GetVector(key, &value))
		return false;
	out = {value.x, value.y, value.z, 1.0f};
	return true;
}

// The keys of a source a "Create" or "Modify" structure may hold; absent keys leave their field as it is.
void ReadSource(const Script::CStruct& params, sWindSource& source, bool withName)
{
	// The second spelling is tried only when the first is absent, so "velocity" wins over "Vel",
	// as "Pos" does over "position".
	if (!ReadPoint(params, "velocity"_crc, source.velocity))
		ReadPoint(params, "Vel"_crc, source.velocity);
	if (!ReadPoint(params, "Pos"_crc, source.position))
		ReadPoint(params, "position"_crc, source.position);
	params.GetFloat("range"_crc, &source.range);
	params.GetFloat("speed"_crc, &source.speed);
	params.GetFloat(kTwistBlendKey, &source.twistBlend);
	params.GetFloat("time"_crc, &source.time);
	params.GetChecksum("type"_crc, &source.kind);
	// A "Modify" uses the name to find its source, so it is not read again as a field.
	if (withName)
		params.GetChecksum("name"_crc, &source.name);
	params.GetChecksum(kFalloffKey, &source.falloff);
}

// v normalised when its length is above 0, else v.
Mth::Vector Normalised(const Mth::Vector& v)
{
	const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
	return length > 0.0f ? Mth::Vector(v.x / length, v.y / length, v.z / length, 0.0f) : v;
}

} // namespace WindDetail

// Recomputes the fields derived from others, so it must run after any change to range, kind or
// velocity. For the two directional kinds the speed becomes the velocity's length, replacing a
// scripted one: (3, 0, 4) gives 5. The FindSourceAtPoint and FindSourceNearSphere searches skip a
// source whose speed is not above 0.
void sWindSource::Refresh()
{
	rangeSquared = range * range;
	if (kind == "direction"_crc || kind == "directional"_crc)
		speed = std::sqrt(velocity.x * velocity.x + velocity.y * velocity.y + velocity.z * velocity.z);
}

Mth::Vector sWindSource::GetForce(const Mth::Vector& p) const
{
	// Points from p to the source, so a positive speed pulls inwards.
	const Mth::Vector d(position.x - p.x, position.y - p.y, position.z - p.z, position.w - p.w);
	const float distanceSquared = d.x * d.x + d.y * d.y + d.z * d.z;
	if (distanceSquared > rangeSquared)
		return {};
	const float distance = std::sqrt(distanceSquared);
	float g = 1.0f;
	// Fades linearly from 1 at the source to 0 at the edge. With a range of 0 only the source's
	// own position gets this far, and the test avoids dividing 0 by 0.
	if (falloff == "inv_distance"_crc)
		g = range > 0.0f ? 1.0f - distance / range : 0.0f;
	switch (kind)
	{
	case "point"_crc:
	{
		// At the source's own position there is no direction to pull along.
		if (distance <= 0.0f)
			return {};
		// Dividing by the distance makes d a unit vector. With speed 4, range 10, "inv_distance"
		// and p 5 units away, g is 0.5 and the scale 0.4, giving a force of length 2.
		const float scale = speed / distance * g;
		return {d.x * scale, d.y * scale, d.z * scale, d.w * scale};
	}
	case "twist_clockwise"_crc:
	case "twist"_crc:
	case "twist_counterclockwise"_crc:
	{
		// The height difference is dropped, so the swirl turns about a vertical axis. Exactly on
		// that axis h is zero and only the vertical part of the force remains.
		const Mth::Vector h = WindDetail::Normalised({d.x, 0.0f, d.z, 0.0f});
		const Mth::Vector tangent =
		    kind == "twist_clockwise"_crc ? Mth::Vector(-h.z, 0.0f, h.x, 0.0f) : Mth::Vector(h.z, 0.0f, -h.x, 0.0f);
		const float t = twistBlend;
		// A blend of 0 pulls straight in and 1 circles. Normalising again keeps the full speed in
		// between: at 0.5 the mix (0.5, 0, 0.5) has length 0.707 before it.
		const Mth::Vector n =
		    WindDetail::Normalised({(1.0f - t) * h.x + t * tangent.x, 0.0f, (1.0f - t) * h.z + t * tangent.z, 0.0f});
		const float scale = speed * g;
		// Here velocity.y is a factor on the speed: 0.5 with speed 4 and no falloff lifts by 2.
		return {n.x * scale, velocity.y * scale, n.z * scale, 0.0f};
	}
	default:
		return {velocity.x * g, velocity.y * g, velocity.z * g, velocity.w * g};
	}
}

const char* GetWindSourceKindName(uint32_t checksum)
{
	for (const WindDetail::SKindName& row : WindDetail::kKindNames)
		if (row.checksum == checksum)
			return row.text;
	return "uknown";
}

std::span<const Script::SFunctionRow> CWeather::Rows()
{
	static constexpr Script::SFunctionRow kRows[] = {
	    {"EngineWind", Script::Member<&CWeather::EngineWind>()},
	};
	return kRows;
}

// Handles one request per call, the first found in the order tested below: a structure with both
// "Wind" and "Create" only sets the wind.
bool CWeather::EngineWind(Script::CStruct* params, Script::CScript*)
{
	if (params == nullptr)
		return false;
	Mth::Vector wind;
	if (params->GetVector("Wind"_crc, &wind))
	{
		SetWind(wind);
		return true;
	}
	Script::CStruct* sub = nullptr;
	if (params->GetStructure("Create"_crc, &sub) && sub != nullptr)
	{
		sWindSource source;
		WindDetail::ReadSource(*sub, source, true);
		AddSource(source);
		return true;
	}
	if (params->GetStructure("Modify"_crc, &sub) && sub != nullptr)
	{
		uint32_t name = 0;
		sub->GetChecksum("name"_crc, &name);
		if (sWindSource* source = FindSource(name))
		{
			WindDetail::ReadSource(*sub, *source, false);
			// Without this a range changed from 10 to 20 would still be tested against a
			// rangeSquared of 100.
			source->Refresh();
		}
		return true;
	}
	uint32_t name = 0;
	if (params->GetChecksum("remove"_crc, &name))
	{
		RemoveSource(name);
		return true;
	}
	if (params->ContainsFlag("RemoveAll"_crc))
	{
		RemoveAllSources();
		return true;
	}
	return params->ContainsFlag("Print"_crc);
}

bool CWeather::SetEngineParams(const Script::CStruct& params)
{
	Mth::Vector wind;
	if (!params.GetVector("Wind"_crc, &wind))
		return false;
	SetWind(wind);
	return true;
}

void CWeather::SetWind(const Mth::Vector& wind)
{
	m_timer = 0.0f;
	// The old target must be saved before the next line overwrites it.
	m_previous = m_target;
	m_target = wind;
}

void CWeather::Update(float seconds)
{
	// A negative timer means no blend is running; SetWind restarts it at 0.
	if (m_timer >= 0.0f)
	{
		if (m_timer < kWindBlendSeconds)
		{
			const float f = m_timer / kWindBlendSeconds;
			const float x = m_previous.x + (m_target.x - m_previous.x) * f;
			const float y = m_previous.y + (m_target.y - m_previous.y) * f;
			const float z = m_previous.z + (m_target.z - m_previous.z) * f;
			// The length is taken from the blended vector, not blended itself: halfway between (2,
			// 0, 0) and (-2, 0, 0) it is 0. UploadWind passes it on as the fourth value.
			m_current = {x, y, z, std::sqrt(x * x + y * y + z * z)};
			m_timer += seconds;
		}
		else
			m_timer = -1.0f;
	}
	for (auto it = m_sources.begin(); it != m_sources.end();)
	{
		it->elapsed += seconds;
		// A time of 0 never expires, and a negative one goes at the next update. A positive one
		// must be exceeded: with time 2 and steps of 0.5 from 0, the source goes on the fifth
		// update.
		const bool expired = (it->time > 0.0f && it->elapsed > it->time) || it->time < 0.0f;
		it = expired ? m_sources.erase(it) : std::next(it);
	}
}

void CWeather::UploadWind(CEffectPassState& passes) const
{
	const float wind[4] = {m_current.x, m_current.y, m_current.z, m_current.w};
	passes.SetWeatherDirection(wind);
}

// A source with a listed name replaces that entry even when the list is full; only a new name can
// be refused. The caller's source is refreshed too.
bool CWeather::AddSource(sWindSource& source)
{
	source.Refresh();
	if (sWindSource* listed = FindSource(source.name))
	{
		*listed = source;
		return true;
	}
	if (m_sources.size() >= kMaxWindSources)
		return false;
	m_sources.push_back(source);
	return true;
}

bool CWeather::RemoveSource(uint32_t name)
{
	for (auto it = m_sources.begin(); it != m_sources.end(); ++it)
		if (it->name == name)
		{
			m_sources.erase(it);
			return true;
		}
	return false;
}

// The pointer leads to the list's own entry, so "Modify" edits it in place; it must not be kept
// once that entry is removed.
sWindSource* CWeather::FindSource(uint32_t name)
{
	for (sWindSource& source : m_sources)
		if (source.name == name)
			return &source;
	return nullptr;
}

// Returns the first match in list order, not the nearest. A point exactly at the range does not
// count, though GetForce still accepts it.
const sWindSource* CWeather::FindSourceAtPoint(const Mth::Vector& p) const
{
	for (const sWindSource& source : m_sources)
	{
		const float dx = p.x - source.position.x;
		const float dy = p.y - source.position.y;
		const float dz = p.z - source.position.z;
		if (source.rangeSquared > dx * dx + dy * dy + dz * dz && source.speed > 0.0f)
			return &source;
	}
	return nullptr;
}

const sWindSource* CWeather::FindSourceNearSphere(const Mth::Vector& centre, float radius) const
{
	for (const sWindSource& source : m_sources)
	{
		const float dx = centre.x - source.position.x;
		const float dy = centre.y - source.position.y;
		const float dz = centre.z - source.position.z;
		// The sphere touches the source's range when the distance is below both radii together:
		// range 10 and radius 2 match at distance 11, but not at 12.
		if (source.range + radius > std::sqrt(dx * dx + dy * dy + dz * dz) && source.speed > 0.0f)
			return &source;
	}
	return nullptr;
}

} // namespace Vyn
