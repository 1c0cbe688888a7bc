// The precipitation: its keys, count transitions, box, drops and streaks.
#include "render/weather/weather_rain.h"

#include <algorithm>
#include <cmath>

#include "gel/scripting/values/struct.h"
#include "render/core/viewport.h"

namespace Vyn
{

using namespace Crc::literals;

namespace WeatherRainDetail
{

// Turns script parameters into the state of the rain and packs that state into an SRainView for
// each view. SetRainParams stores the settings and SetDropCount a target; Update moves the current
// count towards it and works out the frame's movement. MakeView then places the box ahead of the
// camera, renews the height map when needed and fills the shader constants. It reads the counts
// and movement the last Update left, so the frame's update belongs before its views.
constexpr uint32_t kAlpha = 0x65c21703u;
constexpr uint32_t kWindFactor = 0x4efed48au;
constexpr uint32_t kSpawn = 0x70510466u;
constexpr uint32_t kBlend = 0xdd6bb3d5u;
// How far ahead of the camera the box is pushed, per unit of its view direction.
constexpr float kAhead = 1.4144272f;

float Clamp1(float v) { return std::clamp(v, -1.0f, 1.0f); }

} // namespace WeatherRainDetail

CWeatherRain::CWeatherRain(IRainGeometry* geometry, CWeatherRenderer* const* renderer, uint32_t seed)
    : m_geometry(geometry), m_renderer(renderer), m_random(seed)
{
}

std::span<const Script::SFunctionRow> CWeatherRain::Rows()
{
	static constexpr Script::SFunctionRow kRows[] = {
	    {"GPURain", Script::Member<&CWeatherRain::GPURain>()},
	};
	return kRows;
}

// Succeeds even without parameters, in which case nothing changes.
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
	// Three forms are read in order and the last one present wins: the integer, the "enable" flag,
	// then "disable".
	if (p.GetInteger("enable"_crc, &enable))
		r.enabled = enable != 0;
	if (p.ContainsFlag("enable"_crc))
		r.enabled = true;
	if (p.ContainsFlag("disable"_crc))
		r.enabled = false;
	float time = 0.0f;
	if (p.GetFloat("time"_crc, &time) && std::isfinite(time))
		r.time = time;
	// Seconds a drop needs to cross the box's height: a range of 20 at a velocity of -10 gives 2.
	// With no vertical speed the previous time stays, which avoids a division by zero. Range and
	// velocity both feed it, so each of them calls it.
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
	// The colour key leaves alpha as it is; alpha has its own key below.
	if (p.GetVector("Color"_crc, &v))
		r.colour = {v.x, v.y, v.z, r.colour.w};
	p.GetFloat(kAlpha, &r.colour.w);
	p.GetFloat(kWindFactor, &r.windFactor);
	float spawn = 0.0f;
	if (p.GetFloat(kSpawn, &spawn))
		r.spawn = {spawn, spawn, spawn, spawn};

	// Comes before "number", so that a call with both starts from no drops and climbs to the new
	// count.
	if (p.ContainsFlag("reset"_crc))
		Reset();
	int32_t number = 0;
	if (p.GetInteger("number"_crc, &number))
		SetDropCount(number);
	// The blend and the texture belong to the renderer's draw material: before its first draw they change nothing.
	const CWeatherRenderer* renderer = Renderer();
	const bool drawn = renderer != nullptr && renderer->HasDrawMaterial();
	uint32_t name = 0;
	if (p.GetChecksum(kBlend, &name) && drawn)
		m_blend = name;
	if (p.GetChecksum("Texture"_crc, &name) && drawn)
		m_texture = name;
	return true;
}

void CWeatherRain::Reset()
{
	m_phaseTime = 0.0f;
	m_activeTime = 0.0f;
	m_current = 0;
	m_target = 0;
}

// Sets where the count is heading; Update does the moving. Counts above kRainCapacity are cut to
// it and negative ones are ignored. The target is rounded down to a multiple of 64, so 200 becomes
// 192 and 63 becomes 0.
void CWeatherRain::SetDropCount(int32_t count)
{
	const int32_t m = std::min(count, kRainCapacity);
	if (m < 0)
		return;
	if (m > 0 && m_current == 0)
		m_params.enabled = true;
	// Update interpolates from this start, so a new target given halfway through a transition goes
	// on from the count reached by then.
	m_start = m_current;
	m_phaseTime = 0.0f;
	m_target = 64 * (m / 64);
}

float CWeatherRain::Random()
{
	// A 32-bit linear congruential step; the top 24 bits as [0, 1).
	m_random = m_random * 1664525u + 1013904223u;
	// 24 bits fit a float exactly, so the largest result stays below 1.
	return static_cast<float>(m_random >> 8) * (1.0f / 16777216.0f);
}

// Moves the count along its transition and sets two limits: m_drawn, how many drops are drawn, and
// m_spawnLimit, how many may be born. Zero, negative or NaN time changes nothing.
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
	// A transition time of zero or less counts as one second, which keeps the divisions below
	// valid.
	const float span = m_params.time > 0.0f ? m_params.time : 1.0f;
	if (m_target > m_current)
	{
		m_phaseTime += step;
		const float f = std::min(m_phaseTime / span, 1.0f);
		// A straight line from the start: from 0 to 640 over 2 seconds, 0.5 seconds in gives 160.
		const float value = static_cast<float>(m_start) + static_cast<float>(m_target - m_start) * f;
		m_current = static_cast<int32_t>(value);
		m_drawn = m_spawnLimit = value;
	}
	else if (m_target < m_current)
	{
		m_phaseTime += step;
		// Births thin out ahead of the drawn count, so drops already falling can finish. From 640
		// to 0 over 2 seconds with a fall time of 0.5, the spawn limit is 160 after 0.5 seconds
		// and 0 after 1, while 640 stay drawn until more than 2.5 seconds have passed.
		float f = (2.0f * m_params.fallTime + m_phaseTime) / span;
		if (f > 1.0f)
		{
			f = 1.0f;
			if (m_phaseTime > m_params.fallTime + span)
				m_current = m_target;
		}
		m_spawnLimit = static_cast<float>(m_start) + static_cast<float>(m_target - m_start) * f;
		m_drawn = static_cast<float>(m_current);
		// Once the last drops are gone the rain switches itself off and returns to its idle state.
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

	// The movement: the wind (by its factor) and the fall, over the frame, in box units held to one box a frame.
	const Mth::Vector& v = m_params.velocity;
	const Mth::Vector motion{(wind.x * m_params.windFactor + v.x) * seconds,
	                         (wind.y * m_params.windFactor + v.y) * seconds,
	                         (wind.z * m_params.windFactor + v.z) * seconds, 0.0f};
	// The last real motion is kept, so the streaks hold their direction in a frame without
	// movement.
	if (motion.x != 0.0f || motion.y != 0.0f || motion.z != 0.0f)
		m_lastMotion = motion;
	const Mth::Vector& r = m_params.range;
	const auto unit = [](float value, float size)
	{ return WeatherRainDetail::Clamp1(size != 0.0f ? value / size : value); };
	// A velocity of -10 over 0.1 seconds in a range of 20 is -0.05 of the box.
	m_movement = {unit(motion.x, r.x), unit(motion.y, r.y), unit(motion.z, r.z), 0.0f};
}

// One request gives at most one update: it is cleared whether or not the update then does
// anything.
void CWeatherRain::UpdateFrame(float seconds, const Mth::Vector& wind)
{
	const bool asked = m_advanceAsked;
	m_advanceAsked = false;
	if (asked)
		Update(seconds, wind);
}

// Pushes the box towards the view so that fewer drops fall behind the camera. Each axis shifts by
// at most half a range: looking along x puts the camera on the box's near face, and a level
// diagonal (0.707 on x and z) already reaches the full shift on both.
void CWeatherRain::ComputeVolume(const Mth::Vector& position, const Mth::Vector& forward)
{
	using namespace WeatherRainDetail;
	const Mth::Vector o{Clamp1(forward.x * kAhead), Clamp1(forward.y * kAhead), Clamp1(forward.z * kAhead), 0.0f};
	const Mth::Vector& h = m_params.halfRange;
	const Mth::Vector shift{o.x * h.x, o.y * h.y, o.z * h.z, 0.0f};
	m_boxMin = {position.x - h.x + shift.x, position.y - h.y + shift.y, position.z - h.z + shift.z, 1.0f};
	m_boxMax = {position.x + h.x + shift.x, position.y + h.y + shift.y, position.z + h.z + shift.z, 1.0f};
	// The grid of whole ranges under the box, and the box minimum's place in its cell.
	const Mth::Vector& r = m_params.range;
	const auto snap = [](float value, float size) { return size != 0.0f ? std::floor(value / size) * size : value; };
	// With a range of 10 and a box minimum of -3, floor gives a grid origin of -10 and m_wrap
	// becomes 0.7. Rounding towards zero would give a negative fraction here.
	m_gridOrigin = {snap(m_boxMin.x, r.x), snap(m_boxMin.y, r.y), snap(m_boxMin.z, r.z), 0.0f};
	const auto fraction = [](float value, float size) { return size != 0.0f ? value / size : value; };
	m_wrap = {fraction(m_boxMin.x - m_gridOrigin.x, r.x), fraction(m_boxMin.y - m_gridOrigin.y, r.y),
	          fraction(m_boxMin.z - m_gridOrigin.z, r.z), fraction(m_boxMin.w - m_gridOrigin.w, r.w)};
}

// Fills one view's constants. The box must be computed first, since the grid, the wrap and the
// camera's distances to the sides all come from it.
void CWeatherRain::MakeView(const Mth::Matrix& camera, uint32_t viewportFlags, SRainView& view)
{
	const bool update = (viewportFlags & kViewportWeather) != 0;
	const bool heightMap = update && (viewportFlags & kViewportOcclusion) != 0;
	const Mth::Vector position = camera[3];
	// The camera looks down its negative z axis.
	ComputeVolume(position, {-camera[2].x, -camera[2].y, -camera[2].z, 0.0f});
	const SEngineConfiguration defaults;
	const SEngineConfiguration& configuration = m_configuration != nullptr ? *m_configuration : defaults;
	const bool render = configuration.rainRender;
	m_heightMap.SetReuse(configuration.heightMapReuse);
	if (heightMap && render && m_heightMap.NeedsRender(position))
	{
		if (m_geometry != nullptr)
			m_geometry->RenderHeightMap(m_heightMap, position);
		else
		{
			// Without geometry an empty map is still made, so there is an area to hand on.
			m_heightMap.Begin(position);
			m_heightMap.End();
		}
		// The renderer compares this number to decide whether its height texture is out of date.
		++m_heightGeneration;
	}

	const SRainParams& p = m_params;
	const Mth::Vector& r = p.range;
	const Mth::Vector& m = m_movement;
	const float a = r.y != 0.0f ? (m_boxMin.y - m_gridOrigin.y) / r.y : m_boxMin.y - m_gridOrigin.y;
	Mth::Vector* c = view.pixel;
	c[0] = m;
	c[3] = m_gridOrigin;
	c[4] = r;
	c[5] = m_boxMin;
	c[6] = m_boxMax;
	c[7] = m_heightMap.GetMin();
	c[8] = {kRainRangeLimit, 1.0f, kRainRangeLimit, 1.0f};
	c[9] = p.spawn;
	// Braces evaluate from left to right, so the four values keep the generator's order.
	c[10] = {Random(), Random(), Random(), Random()};
	c[11] = {1.0f, 1.0f, m_drawn, m_spawnLimit};
	c[12] = position;
	c[13] = {a, a + m.y, m.y, 0.0f};
	c[14] = m_wrap;
	c[15] = position - m_boxMin;
	c[16] = m_boxMax - position;
	c[17] = {static_cast<float>(kRainStateWidth), static_cast<float>(kRainStateHeight), 0.0f, 0.0f};
	const float sizeX = m_heightMap.GetMax().x - m_heightMap.GetMin().x;
	const float sizeZ = m_heightMap.GetMax().z - m_heightMap.GetMin().z;
	// Minimum and inverse size, so a lookup needs a multiplication only; all zeros stand for no
	// map.
	view.heightArea = m_heightMap.IsValid() && sizeX > 0.0f && sizeZ > 0.0f
	                      ? Mth::Vector(m_heightMap.GetMin().x, m_heightMap.GetMin().z, 1.0f / sizeX, 1.0f / sizeZ)
	                      : Mth::Vector(0.0f, 0.0f, 0.0f, 0.0f);

	// The streak: from the drop back along its motion for its length, across the view for its width.
	Mth::Vector d = m_lastMotion * -1.0f;
	d.w = 0.0f;
	if (d.Length() > 0.0f)
		d.Normalize();
	const Mth::Vector viewAxis{camera[2].x, camera[2].y, camera[2].z, 0.0f};
	Mth::Vector across = Mth::CrossProduct(viewAxis, d);
	across.w = 0.0f;
	// Looking straight along the motion gives a zero cross product. It is left unnormalised, and
	// the streak then has no width.
	if (across.Length() > 0.0f)
		across.Normalize();
	const Mth::Vector tail = d * p.length;
	const Mth::Vector side = across * (p.width * 0.5f);
	Mth::Vector* v = view.vertex;
	v[0] = m_gridOrigin;
	v[1] = r;
	v[2] = m_boxMin;
	v[3] = m_boxMax;
	// Corners 0 to 3: tail and drop end on one side, then tail and drop end on the other.
	// Registers 8 to 11 hold their texture coordinates in the same order, and the renderer's
	// vertex buffer uses these numbers.
	v[4] = {tail.x - side.x, tail.y - side.y, tail.z - side.z, 0.0f};
	v[5] = {-side.x, -side.y, -side.z, 0.0f};
	v[6] = {tail.x + side.x, tail.y + side.y, tail.z + side.z, 0.0f};
	v[7] = {side.x, side.y, side.z, 0.0f};
	v[8] = {0.0f, 0.0f, 0.0f, 0.0f};
	v[9] = {0.0f, 1.0f, 0.0f, 0.0f};
	v[10] = {1.0f, 0.0f, 0.0f, 0.0f};
	v[11] = {1.0f, 1.0f, 0.0f, 0.0f};
	v[12] = m_wrap;
	v[13] = p.colour;

	// With rendering configured off no streak is drawn, yet view.update below does not depend on
	// it, so the drops keep moving.
	view.drawCount = render ? static_cast<uint32_t>(std::clamp(m_drawn, 0.0f, static_cast<float>(kRainCapacity))) : 0u;
	view.update = update && m_activeTime > 0.0f;
	view.blendName = m_blend;
	view.textureName = m_texture;
}

} // namespace Vyn
