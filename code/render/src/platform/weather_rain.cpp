// The precipitation: its keys, count transitions, box, drops and streaks.
#include "render/platform/weather_rain.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "gel/scripting/values/struct.h"

namespace Vyn
{

using namespace Crc::literals;

namespace WeatherRainDetail
{

constexpr uint32_t kAlpha = 0x65c21703u;
constexpr uint32_t kWindFactor = 0x4efed48au;
constexpr uint32_t kSpawn = 0x70510466u;
constexpr uint32_t kBlend = 0xdd6bb3d5u;
// How far ahead of the camera the box is pushed, per unit of its view direction.
constexpr float kAhead = 1.4144272f;

float Clamp1(float v) { return std::clamp(v, -1.0f, 1.0f); }

// A value wrapped into [low, low + size).
float Wrap(float v, float low, float size)
{
	if (!(size > 0.0f))
		return v;
	const float f = std::fmod(v - low, size);
	return low + (f < 0.0f ? f + size : f);
}

} // namespace WeatherRainDetail

CWeatherRain::CWeatherRain(IRainGeometry* geometry, uint32_t seed) : m_geometry(geometry), m_random(seed) {}

std::span<const Script::SFunctionRow> CWeatherRain::Rows()
{
	static constexpr Script::SFunctionRow kRows[] = {
	    {"GPURain", Script::Member<&CWeatherRain::GPURain>()},
	};
	return kRows;
}

bool CWeatherRain::GPURain(Script::CStruct* params, Script::CScript*)
{
	if (params != nullptr)
		SetRainParams(*params);
	return true;
}

bool CWeatherRain::SetRainParams(const Script::CStruct& p)
{
	using namespace WeatherRainDetail;
	SRainParams& r = m_params;
	int32_t enable = 0;
	if (p.GetInteger("enable"_crc, &enable))
		r.enabled = enable != 0;
	if (p.ContainsFlag("enable"_crc))
		r.enabled = true;
	if (p.ContainsFlag("disable"_crc))
		r.enabled = false;
	float time = 0.0f;
	if (p.GetFloat("time"_crc, &time) && std::isfinite(time))
		r.time = time;
	const auto fallTime = [&r]
	{
		const float speed = std::fabs(r.velocity.y);
		r.fallTime = speed > 0.0f ? r.range.y / speed : r.fallTime;
	};
	Mth::Vector v;
	if (p.GetVector("range"_crc, &v))
	{
		// Each side of the box is at least a hundredth of a unit and at most the limit: a box of no size, or one
		// from a negative or non-finite value, would hold no drop.
		const auto side = [](float value, float limit)
		{ return std::isfinite(value) ? std::clamp(std::fabs(value), 0.01f, limit) : 1.0f; };
		r.range = {side(v.x, kRainRangeLimit), side(v.y, 1.0e4f), side(v.z, kRainRangeLimit), 1.0f};
		r.halfRange = r.range * 0.5f;
		fallTime();
	}
	if (p.GetVector("velocity"_crc, &v) && std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z))
	{
		r.velocity = {v.x, v.y, v.z, 1.0f};
		fallTime();
	}
	float a = 0.0f, b = 0.0f;
	if (p.GetPair("size"_crc, &a, &b))
	{
		r.width = a;
		r.length = b;
	}
	if (p.GetVector("Color"_crc, &v))
		r.colour = {v.x, v.y, v.z, r.colour.w};
	p.GetFloat(kAlpha, &r.colour.w);
	p.GetFloat(kWindFactor, &r.windFactor);
	float spawn = 0.0f;
	if (p.GetFloat(kSpawn, &spawn))
		r.spawn = {spawn, spawn, spawn, spawn};

	if (p.ContainsFlag("reset"_crc))
		Reset();
	int32_t number = 0;
	if (p.GetInteger("number"_crc, &number))
		SetDropCount(number);
	p.GetChecksum(kBlend, &m_blend);
	p.GetChecksum("Texture"_crc, &m_texture);
	return true;
}

void CWeatherRain::Reset()
{
	m_phaseTime = 0.0f;
	m_activeTime = 0.0f;
	m_current = 0;
	m_target = 0;
}

void CWeatherRain::SetDropCount(int32_t count)
{
	const int32_t m = std::min(count, kRainCapacity);
	if (m < 0)
		return;
	if (m > 0 && m_current == 0)
		m_params.enabled = true;
	m_start = m_current;
	m_phaseTime = 0.0f;
	m_target = 64 * (m / 64);
}

float CWeatherRain::Random()
{
	// A 32-bit linear congruential step; the top 24 bits as [0, 1).
	m_random = m_random * 1664525u + 1013904223u;
	return static_cast<float>(m_random >> 8) * (1.0f / 16777216.0f);
}

void CWeatherRain::Spawn(Mth::Vector& drop, bool anywhere)
{
	const Mth::Vector size = m_boxMax - m_boxMin;
	drop.x = m_boxMin.x + Random() * size.x;
	drop.z = m_boxMin.z + Random() * size.z;
	// A drop born again starts in the top part of the box; the first drops fill it.
	drop.y = anywhere ? m_boxMin.y + Random() * size.y : m_boxMax.y - Random() * size.y * m_params.spawn.y;
	drop.w = 1.0f;
}

void CWeatherRain::Update(float seconds, const Mth::Vector& wind)
{
	if (!(seconds > 0.0f))
		return;
	// The count transition moves once per frame.
	const float step = m_updatedThisFrame ? 0.0f : seconds;
	m_updatedThisFrame = true;
	if (m_activeTime == 0.0f && m_target == m_current && m_current == 0)
	{
		m_drawn = m_spawnLimit = 0.0f;
		if (m_target == 0)
			return;
	}
	const float span = m_params.time > 0.0f ? m_params.time : 1.0f;
	if (m_target > m_current)
	{
		m_phaseTime += step;
		const float f = std::min(m_phaseTime / span, 1.0f);
		const float value = static_cast<float>(m_start) + static_cast<float>(m_target - m_start) * f;
		m_current = static_cast<int32_t>(value);
		m_drawn = m_spawnLimit = value;
	}
	else if (m_target < m_current)
	{
		m_phaseTime += step;
		float f = (2.0f * m_params.fallTime + m_phaseTime) / span;
		if (f > 1.0f)
		{
			f = 1.0f;
			if (m_phaseTime > m_params.fallTime + span)
				m_current = m_target;
		}
		m_spawnLimit = static_cast<float>(m_start) + static_cast<float>(m_target - m_start) * f;
		m_drawn = static_cast<float>(m_current);
		if (m_current == 0)
		{
			Reset();
			m_params.enabled = false;
			m_drawn = m_spawnLimit = 0.0f;
			return;
		}
	}
	else
		m_drawn = m_spawnLimit = static_cast<float>(m_current);
	m_activeTime += seconds;

	// The movement: the wind (by its factor) and the fall, over the frame.
	const Mth::Vector& v = m_params.velocity;
	m_movement = {(wind.x * m_params.windFactor + v.x) * seconds, (wind.y * m_params.windFactor + v.y) * seconds,
	              (wind.z * m_params.windFactor + v.z) * seconds, 0.0f};
	if (m_movement.x != 0.0f || m_movement.y != 0.0f || m_movement.z != 0.0f)
		m_lastMotion = m_movement;
	if (m_drops.size() != static_cast<size_t>(kRainCapacity))
		m_drops.assign(static_cast<size_t>(kRainCapacity), Mth::Vector(0.0f, 0.0f, 0.0f, 0.0f));
	for (Mth::Vector& drop : m_drops)
		if (drop.w != 0.0f)
		{
			drop.x += m_movement.x;
			drop.y += m_movement.y;
			drop.z += m_movement.z;
		}
}

void CWeatherRain::ComputeVolume(const Mth::Vector& position, const Mth::Vector& forward)
{
	using namespace WeatherRainDetail;
	const Mth::Vector o{Clamp1(forward.x * kAhead), Clamp1(forward.y * kAhead), Clamp1(forward.z * kAhead), 0.0f};
	const Mth::Vector& h = m_params.halfRange;
	const Mth::Vector shift{o.x * h.x, o.y * h.y, o.z * h.z, 0.0f};
	m_boxMin = {position.x - h.x + shift.x, position.y - h.y + shift.y, position.z - h.z + shift.z, 1.0f};
	m_boxMax = {position.x + h.x + shift.x, position.y + h.y + shift.y, position.z + h.z + shift.z, 1.0f};
}

uint32_t CWeatherRain::BuildStreaks(const Mth::Matrix& camera, uint8_t* vertices, uint32_t room)
{
	using namespace WeatherRainDetail;
	if (!IsRaining() || m_drops.empty() || vertices == nullptr)
		return 0;
	const Mth::Vector position = camera[3];
	// The camera looks down its negative z axis.
	const Mth::Vector forward{-camera[2].x, -camera[2].y, -camera[2].z, 0.0f};
	ComputeVolume(position, forward);
	if (m_heightMap.NeedsRender(position))
	{
		if (m_geometry != nullptr)
			m_geometry->RenderHeightMap(m_heightMap, position);
		else
		{
			m_heightMap.Begin(position);
			m_heightMap.End();
		}
	}

	// The streak: from the drop back along its motion, across the view.
	Mth::Vector d = m_lastMotion * -1.0f;
	d.w = 0.0f;
	if (d.Length() > 0.0f)
		d.Normalize();
	const Mth::Vector view{camera[2].x, camera[2].y, camera[2].z, 0.0f};
	Mth::Vector across = Mth::CrossProduct(view, d);
	across.w = 0.0f;
	if (across.Length() > 0.0f)
		across.Normalize();
	const Mth::Vector tail = d * m_params.length;
	const Mth::Vector side = across * (m_params.width * 0.5f);
	const auto channel = [](float value) { return static_cast<uint32_t>(std::clamp(value, 0.0f, 1.0f) * 255.0f); };
	const uint32_t colour = channel(m_params.colour.w) << 24 | channel(m_params.colour.x) << 16 |
	                        channel(m_params.colour.y) << 8 | channel(m_params.colour.z);
	const uint32_t tailColour = colour & 0x00ffffffu;

	const Mth::Vector size = m_boxMax - m_boxMin;
	const auto drawn = static_cast<size_t>(std::clamp(m_drawn, 0.0f, static_cast<float>(kRainCapacity)));
	const auto limit = static_cast<size_t>(std::clamp(m_spawnLimit, 0.0f, static_cast<float>(kRainCapacity)));
	uint32_t written = 0;
	uint8_t* out = vertices;
	const auto corner = [&out](const Mth::Vector& p, uint32_t c, float u, float v)
	{
		const float xyzw[4] = {p.x, p.y, p.z, 1.0f};
		std::memcpy(out, xyzw, 16);
		std::memcpy(out + 16, &c, 4);
		const float uv[2] = {u, v};
		std::memcpy(out + 20, uv, 8);
		out += kRainStreakBytes / 3;
	};
	for (size_t i = 0; i < m_drops.size(); ++i)
	{
		Mth::Vector& drop = m_drops[i];
		if (drop.w == 0.0f)
		{
			// Waiting to be born: only below the spawn limit.
			if (i < limit)
				Spawn(drop, true);
			else
				continue;
		}
		// Sideways out of the box: back in on the other side.
		drop.x = Wrap(drop.x, m_boxMin.x, size.x);
		drop.z = Wrap(drop.z, m_boxMin.z, size.z);
		if (drop.y > m_boxMax.y)
			drop.y = Wrap(drop.y, m_boxMin.y, size.y);
		// Out of the bottom, or on what covers it: born again at the top, or gone above the spawn limit.
		if (drop.y < m_boxMin.y || m_heightMap.IsCovered(drop))
		{
			if (i >= limit)
			{
				drop.w = 0.0f;
				continue;
			}
			Spawn(drop, false);
			if (m_heightMap.IsCovered(drop))
				continue; // under a roof taller than the box: not drawn
		}
		if (i >= drawn || written >= room)
			continue;
		corner(drop, colour, 0.5f, 0.0f);
		corner(drop + tail - side, tailColour, 0.0f, 1.0f);
		corner(drop + tail + side, tailColour, 1.0f, 1.0f);
		++written;
	}
	return written;
}

} // namespace Vyn
