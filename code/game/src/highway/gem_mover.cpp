/*
 * Moves the highway's elements from a start point to an end point in time with the song. A mover
 * in the m_movers table holds an element's path, scales, start time and type; the slots below
 * m_count are the ones in use. CreateGemMoverEntry fills a slot and places the element once, and
 * Update then turns song time into progress, looks that up in a perspective curve from the scripts
 * and sets position and scale. Sustain bars stretch between a head and a tail. Finished elements
 * are destroyed along with their slot. LoadGemConstants must have run before gems are built from
 * m_constants.
 */
#include "game/highway/gem_mover.h"

#include <cmath>
#include <numbers>

#include "core/crc.h"
#include "core/log_once.h"
#include "game/rules/frets.h"
#include "gel/scripting/library/lib_helpers.h"
#include "gel/scripting/library/song_timer.h"
#include "gel/scripting/loading/symbol_table.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"
#include "gel/scripting/vm/script.h"

namespace Game
{
namespace GemMoverDetail
{
namespace
{

using namespace Crc::literals;

constexpr uint32_t kCurveA = 0x1BF47D6B;
constexpr uint32_t kCurveB = 0x472D71B8;
constexpr uint32_t kGemTravelTime = 0x763CF0A8;
constexpr uint32_t kMaterialValue1 = 0x8011391A;
constexpr uint32_t kMaterialValue2 = 0x716D6A56;
constexpr uint32_t kWhammyOffset = 0x6F8241BB;
constexpr uint32_t kCalculatedTime = 0x5BC938A6;
constexpr uint32_t kCalculateArray = 0x7CF83434;
constexpr int32_t kMaxWraps = 10;
// Progress beyond this (or not a number: a travel time of 0 from the scripts) places nothing, rather than
// converting a value no integer holds.
constexpr double kMaxProgress = 1.0e15;
// A sustain bar's width on the highway.
constexpr float kBarWidthScale = 0.6f;

// A number of an array of floats or integers; 0 past its end.
float Sample(const Script::CArray* array, int64_t index)
{
	// The index is signed so that one below 0 can be refused here. An array that holds neither
	// floats nor integers also gives 0.
	if (array == nullptr || index < 0 || static_cast<uint64_t>(index) >= array->GetSize())
		return 0.0f;
	if (array->GetType() == Script::ESymbolType::Integer)
		return static_cast<float>(array->GetInteger(static_cast<uint32_t>(index)));
	if (array->GetType() == Script::ESymbolType::Float)
		return array->GetFloat(static_cast<uint32_t>(index));
	return 0.0f;
}

// The shared perspective curve, read once per use.
struct SCurve
{
	// The pointers are the scripts' own arrays, so a curve is read for one use and not kept in the
	// movers.
	const Script::CArray* a = nullptr;
	const Script::CArray* b = nullptr;
	int64_t size = 0;

	static SCurve Read()
	{
		SCurve curve;
		curve.a = Script::GetArray(kCurveA);
		curve.b = Script::GetArray(kCurveB);
		// The size comes from the first array alone; where the second is shorter, Sample gives 0
		// for it.
		curve.size = curve.a != nullptr ? static_cast<int64_t>(curve.a->GetSize()) : 0;
		return curve;
	}

	float Value(double u, int64_t k0, int64_t k1) const
	{
		// The base comes from b, and the step between two samples of a is scaled by the fraction.
		// With u at 2.25, b[2] and a[2] at 0.10 and a[3] at 0.14, the value is 0.11.
		return Sample(b, k0) + (Sample(a, k1) - Sample(a, k0)) * static_cast<float>(u - std::floor(u));
	}

	// Samples wrapped modulo N (signed remainder, as a negative progress gives a negative index).
	bool Wrapped(double u, int64_t* k0, int64_t* k1) const
	{
		// The comparison is negated so that a progress that is not a number fails it as well.
		if (size <= 0 || !(std::fabs(u) < kMaxProgress))
			return false;
		*k0 = static_cast<int64_t>(u) % size;
		*k1 = static_cast<int64_t>(u + 1.0) % size;
		// With 1024 samples, a u of 1030.5 gives samples 6 and 7. A u of -3.5 gives index -3 and
		// is refused, so an element whose trip has not begun is left where it is.
		return *k0 >= 0 && *k1 >= 0;
	}

	// Samples clamped to the last; 0 before the start.
	float Clamped(double u) const
	{
		// This form also catches a value that is not a number, which would otherwise reach the
		// casts below.
		if (!(u >= 0.0) || size <= 0)
			return 0.0f;
		const double last = static_cast<double>(size - 1);
		// Past the end both indices meet at the last sample, the step between them is 0, and the
		// result stays at b's last value.
		const auto k0 = static_cast<int64_t>(std::min(u, last));
		const auto k1 = static_cast<int64_t>(std::min(u + 1.0, last));
		return Value(u, k0, k1);
	}
};

double TravelSeconds(float speed)
{
	const float travel = Script::GetFloat(kGemTravelTime);
	// The sign of the speed does not matter: a travel time of 2 at a speed of -0.5 gives 4
	// seconds. A speed of 0 gives an endless trip, with which progress stays at 0.
	return std::fabs(static_cast<double>(travel) / static_cast<double>(speed));
}

float Lerp(float from, float to, float value) { return from + (to - from) * value; }

void ReadPair(const Script::CStruct* fret, uint32_t key, float* out)
{
	if (fret != nullptr)
		fret->GetPair(key, &out[0], &out[1]);
}

} // namespace
} // namespace GemMoverDetail

double CScriptSongClock::SongSeconds() { return CFuncs::GetSongTimerSeconds(); }

void CGemMoversRelay::UpdateGemMovers(Script::CScript* caller) { Target().UpdateGemMovers(caller); }

bool CGemMoversRelay::LaunchGemEvent(uint32_t event, bool hasPlayer, int player)
{
	return Target().LaunchGemEvent(event, hasPlayer, player);
}

bool CGemMoversRelay::CreateGem(const Script::CStruct& gem) { return Target().CreateGem(gem); }

CGemMovers::CGemMovers(const SGemMoverServices& services) : m_services(services) {}

// Adds a mover and places its element at once, so that it does not wait for the next Update. False
// means a full table, or a mover that was added but whose progress has no place on the curve yet.
bool CGemMovers::CreateGemMoverEntry(const SGemMoverSetup& setup)
{
	using namespace GemMoverDetail;
	if (m_count >= kMaxGemMovers)
	{
		Core::LogOnce(Core::LogChannel::Game, "gem movers full", Core::LogLevel::Warning,
		              "gem movers: the table of %d is full; element %08X does not move", kMaxGemMovers, setup.element);
		return false;
	}
	const double now = m_services.clock.SongSeconds();
	SGemMover& mover = m_movers[static_cast<size_t>(m_count++)];
	// Subtracting the offset puts the start into the past: at song second 12 an offset of 0.5
	// gives 11.5. A negative offset delays the start. The tail has a start time of its own because
	// Update rewrites the head's while a note is held.
	mover = SGemMover{.element = setup.element,
	                  .startX = setup.startX,
	                  .startY = setup.startY,
	                  .endX = setup.endX,
	                  .endY = setup.endY,
	                  .startScale = setup.startScale,
	                  .endScale = setup.endScale,
	                  .startTime = now - setup.offsetSeconds,
	                  .tailStartTime = now - setup.offsetSeconds,
	                  .lastSeconds = now,
	                  .speed = setup.speed,
	                  .hasTail = setup.hasTail,
	                  .tailLength = setup.tailLength,
	                  .container = setup.container,
	                  .type = setup.type,
	                  .player = setup.player,
	                  .colour = setup.colour};
	const SCurve curve = SCurve::Read();
	const double travel = TravelSeconds(mover.speed);
	// A full trip is 1024 steps along the curve, so half the travel time gives 512.
	const double u = (now - mover.startTime) / travel * 1024.0;
	int64_t k0 = 0;
	int64_t k1 = 0;
	if (!curve.Wrapped(u, &k0, &k1) || k0 < 0)
		return false;
	const float v = curve.Value(u, k0, k1);
	m_services.elements.SetPos(mover.element, Lerp(mover.startX, mover.endX, v), Lerp(mover.startY, mover.endY, v),
	                           false);
	// A bar is made with scale 0, since its height depends on where head and tail are; Update
	// works that out.
	const float scale = mover.hasTail ? 0.0f : Lerp(mover.startScale, mover.endScale, v);
	m_services.elements.SetScale(mover.element, scale, scale, true);
	return true;
}

// The last mover fills the gap, so the table stays dense but its order is not kept. A loop that
// removes must look at the same slot again. The screen element itself is left for the caller to
// destroy.
void CGemMovers::RemoveAt(int slot)
{
	if (slot < 0 || slot >= m_count)
		return;
	--m_count;
	if (slot != m_count)
		m_movers[static_cast<size_t>(slot)] = m_movers[static_cast<size_t>(m_count)];
}

bool CGemMovers::RemoveMoverOf(uint32_t element)
{
	for (int slot = 0; slot < m_count; ++slot)
	{
		if (m_movers[static_cast<size_t>(slot)].element == element)
		{
			RemoveAt(slot);
			return true;
		}
	}
	return false;
}

bool CGemMovers::HasMover(uint32_t element) const
{
	for (const SGemMover& mover : Movers())
	{
		if (mover.element == element)
			return true;
	}
	return false;
}

// The pointer refers to a slot, not to the element: after a removal, another mover may be in that
// place.
SGemMover* CGemMovers::FindMover(uint32_t element)
{
	for (int slot = 0; slot < m_count; ++slot)
	{
		if (m_movers[static_cast<size_t>(slot)].element == element)
			return &m_movers[static_cast<size_t>(slot)];
	}
	return nullptr;
}

void CGemMovers::Update()
{
	using namespace GemMoverDetail;
	const SCurve curve = SCurve::Read();
	// Without a curve nothing moves and nothing is removed; the movers stay in the table.
	if (curve.size <= 0)
		return;
	const double now = m_services.clock.SongSeconds();
	const float cutoff = Script::GetFloat("whammy_cutoff"_crc);
	IGemElements& elements = m_services.elements;
	int slot = 0;
	while (slot < m_count)
	{
		SGemMover& mover = m_movers[static_cast<size_t>(slot)];
		const double travel = TravelSeconds(mover.speed);
		double progress = (now - mover.startTime) / travel;
		if (mover.hasTail)
		{
			double u = progress * 1024.0;
			int32_t holding = 0;
			if (elements.GetTag(mover.element, "holding"_crc, &holding) && holding == 1)
			{
				// The held note's head stays at the strike line's sample while the tail runs on.
				mover.startTime = now - static_cast<double>(cutoff) * travel / static_cast<double>(curve.size);
				// The new start time makes u equal cutoff * 1024 / curve.size: with 1024 samples
				// and a cutoff of 900, u is 900. The start time is kept, so after a release the
				// head moves on from that point without a jump.
				progress = (now - mover.startTime) / travel;
				u = progress * 1024.0;
			}
			const float head = curve.Clamped(u);
			// The tail trails the head by its share of the trip and ignores the hold. With a
			// travel time of 2 seconds, 1.5 seconds gone and a length of 0.5, w is (0.75 - 0.5) *
			// 1024 = 256.
			const double w = ((now - mover.tailStartTime) / travel - mover.tailLength) * 1024.0;
			// The bar goes once its tail has passed the end of the curve, not when its head
			// arrives. The container is destroyed, and the bar with it.
			if (w > static_cast<double>(curve.size))
			{
				elements.Destroy(mover.container);
				RemoveAt(slot);
				continue;
			}
			// A tail that has not set out yet gives 0 and stays at the start point, so the bar
			// grows out of the start as its head moves off.
			const float tail = curve.Clamped(w);
			const float headX = Lerp(mover.startX, mover.endX, head);
			const float headY = Lerp(mover.startY, mover.endY, head);
			const float tailY = Lerp(mover.startY, mover.endY, tail);
			elements.SetPos(mover.element, headX, headY, true);
			float baseHeight = 0.0f;
			float rotation = 0.0f;
			// The height is a divisor below, so an element without one keeps its old scale.
			if (elements.GetShape(mover.element, &baseHeight, &rotation) && baseHeight != 0.0f)
			{
				// Dividing by the sine turns the vertical distance into a length along the tilted
				// bar. With a height of 100 and a distance of 300, no rotation gives a scale of 3,
				// and a tilt of 60 degrees gives 6.
				const float vertical =
				    (1.0f / std::sin(std::numbers::pi_v<float> / 2.0f - rotation)) * (headY - tailY) / baseHeight;
				elements.SetScale(mover.element, kBarWidthScale, vertical, true);
			}
			++slot;
			continue;
		}
		const double u = progress * 1024.0;
		int64_t k0 = 0;
		int64_t k1 = 0;
		// The trip has not begun, or has no usable progress: the element waits in its place and
		// keeps its slot.
		if (!curve.Wrapped(u, &k0, &k1))
		{
			++slot;
			continue;
		}
		const float v = curve.Value(u, k0, k1);
		// A falling value is the sign of a new lap, which relies on a curve that does not fall
		// within one trip.
		if (v < mover.lastValue)
		{
			// Past the end the curve starts over: the element has left the highway and goes after a few more frames
			// of song. A frame whose song time has not moved on (the game is paused, the clock stands still; or a
			// second update in one frame) counts for nothing, so a pause never takes a line or a gem off the
			// highway.
			if (now > mover.lastSeconds)
			{
				mover.lastSeconds = now;
				// Ten such frames are let through; the eleventh destroys the element.
				if (++mover.wrapCount > kMaxWraps)
				{
					elements.Destroy(mover.element);
					RemoveAt(slot);
					continue;
				}
			}
			// The element keeps its last position and scale during these frames, so it does not
			// reappear at the start of the highway.
			++slot;
			continue;
		}
		mover.lastValue = v;
		mover.lastSeconds = now;
		const float scale = Lerp(mover.startScale, mover.endScale, v);
		elements.SetPos(mover.element, Lerp(mover.startX, mover.endX, v), Lerp(mover.startY, mover.endY, v), false);
		elements.SetScale(mover.element, scale, scale, false);
		++slot;
	}
}

void CGemMovers::UpdateGemMovers(Script::CScript*) { Update(); }

bool CGemMovers::GemTag(uint32_t gem, uint32_t tag, int32_t* value)
{
	return m_services.elements.GetTag(gem, tag, value);
}

bool CGemMovers::GemExists(uint32_t gem) { return m_services.elements.Exists(gem); }

// An element without a mover is left alone: the removal from the table decides whether anything is
// destroyed.
void CGemMovers::RemoveGem(uint32_t gem)
{
	if (RemoveMoverOf(gem))
		m_services.elements.Destroy(gem);
}

// Copies the per-fret paths and materials and the shared scales out of the scripts. Movers already
// under way keep the path they copied when they were created.
void CGemMovers::LoadGemConstants()
{
	using namespace GemMoverDetail;
	const Script::CStruct* models = Script::GetStructure("button_models"_crc);
	for (size_t fret = 0; fret < kFretCount; ++fret)
	{
		const Script::CStruct* source = Script::Lib::ReadStructure(models, kFretColours[fret]);
		SFretConstants& out = m_constants.frets[fret];
		// The entry is reset first, so that a fret missing from the scripts does not keep values
		// from an earlier load.
		out = SFretConstants{};
		ReadPair(source, "left_start_pos"_crc, out.leftStart);
		ReadPair(source, "left_end_pos"_crc, out.leftEnd);
		ReadPair(source, "start_pos"_crc, out.start);
		ReadPair(source, "end_pos"_crc, out.end);
		const auto material = [source](uint32_t key) { return Script::Lib::ReadChecksum(source, key, 0); };
		out.starPowerHammerMaterial = material("star_power_hammer_material"_crc);
		out.starPowerMaterial = material("star_power_material"_crc);
		out.battleStarHammerMaterial = material("battle_star_hammer_material"_crc);
		out.battleStarMaterial = material("battle_star_material"_crc);
		out.starHammerMaterial = material("star_hammer_material"_crc);
		out.starMaterial = material("star_material"_crc);
		out.gemHammerMaterial = material("gem_hammer_material"_crc);
		out.gemMaterial = material("gem_material"_crc);
		out.starPowerWhammyMaterial = material("star_power_whammy_material"_crc);
		out.whammyMaterial = material("whammy_material"_crc);
		out.leftAngle = Script::Lib::ReadFloat(source, "left_angle"_crc, 0.0f);
		out.angle = Script::Lib::ReadFloat(source, "angle"_crc, 0.0f);
	}
	m_constants.gemTravelTime = Script::GetFloat(kGemTravelTime);
	m_constants.materialValue1 = Script::GetFloat(kMaterialValue1);
	m_constants.materialValue2 = Script::GetFloat(kMaterialValue2);
	m_constants.destroyTime = Script::GetFloat("destroy_time"_crc);
	m_constants.whammyOffsetMs = Script::GetFloat(kWhammyOffset);
	m_constants.gemStartScale = Script::GetFloat("gem_start_scale"_crc);
	m_constants.gemEndScale = Script::GetFloat("gem_end_scale"_crc);
	m_constants.gemStarScale = Script::GetFloat("gem_star_scale"_crc);
	m_constants.gemYJust = Script::GetFloat("gem_y_just"_crc);
	m_constants.starYJust = Script::GetFloat("star_y_just"_crc);
}

void CGemMovers::SetGemMoverScale(SGemMover& mover, float startScale, float endScale)
{
	using namespace GemMoverDetail;
	mover.startScale = startScale;
	mover.endScale = endScale;
	// The scale is set for the point the element has reached, so the change shows before the next
	// Update. At a last value of 0.5, scales of 0.2 and 1.0 give 0.6.
	const float scale = Lerp(startScale, endScale, mover.lastValue);
	m_services.elements.SetScale(mover.element, scale, scale, true);
}

bool CGemMovers::ScriptCreateGemMover(Script::CStruct* params, Script::CScript*)
{
	SGemMoverSetup setup;
	// The name is the one parameter that must be there; the others fall back to defaults.
	if (params == nullptr || !params->GetChecksum("name"_crc, &setup.element))
		return false;
	params->GetPair("start_pos"_crc, &setup.startX, &setup.startY);
	params->GetPair("end_pos"_crc, &setup.endX, &setup.endY);
	setup.startScale = Script::Lib::ReadFloat(params, "start_scale"_crc, 0.0f);
	setup.endScale = Script::Lib::ReadFloat(params, "end_scale"_crc, 0.0f);
	setup.offsetSeconds = Script::Lib::ReadFloat(params, "offset"_crc, 0.0f);
	setup.type = Script::Lib::ReadChecksum(params, "type"_crc, 0);
	// Scripts count players from 1, movers from 0; without the parameter the mover goes to player
	// 0.
	setup.player = Script::Lib::ReadInteger(params, "player"_crc, 1) - 1;
	setup.colour = Script::Lib::ReadChecksum(params, "color"_crc, 0);
	const Script::CStruct* status = Script::GetStructure(Script::Lib::ReadChecksum(params, "player_status"_crc, 0));
	setup.speed = Script::Lib::ReadFloat(status, "highway_speed"_crc, 1.0f);
	// Naming a container is what makes the mover a bar with a tail, whatever type is given.
	setup.hasTail = params->GetChecksum("container"_crc, &setup.container);
	setup.tailLength = Script::Lib::ReadFloat(params, "length"_crc, 0.0f);
	// The result is not passed on, so the script gets true even when the table is full.
	CreateGemMoverEntry(setup);
	return true;
}

bool CGemMovers::ScriptUpdateGemMovers(Script::CStruct*, Script::CScript*)
{
	Update();
	return true;
}

bool CGemMovers::ScriptDestroyGem(Script::CStruct* params, Script::CScript*)
{
	uint32_t element = 0;
	// The mover goes first, and without one the call fails and destroys nothing. A named container
	// is destroyed in place of the element.
	if (params == nullptr || !params->GetChecksum("name"_crc, &element) || !RemoveMoverOf(element))
		return false;
	uint32_t container = 0;
	m_services.elements.Destroy(params->GetChecksum("container"_crc, &container) ? container : element);
	return true;
}

bool CGemMovers::ScriptSetGemConstants(Script::CStruct*, Script::CScript*)
{
	LoadGemConstants();
	return true;
}

// Adds up the samples before the point x and a fraction of the step to the next one. With 1024
// samples an x of 0.5 gives the sum of samples 0 to 511. The unnamed parameter is x, which is 0 if
// missing.
bool CGemMovers::ScriptCalculateGemTime(Script::CStruct* params, Script::CScript* script)
{
	using namespace GemMoverDetail;
	float x = 0.0f;
	if (params != nullptr)
		params->GetFloat(0, &x);
	const Script::CArray* samples = Script::Lib::ReadArray(params, kCalculateArray);
	const int64_t size = samples != nullptr ? static_cast<int64_t>(samples->GetSize()) : 0;
	float sum = 0.0f;
	const double u = static_cast<double>(x) * 1024.0;
	// An empty array or an x out of range skips the sum, and 0 is handed back.
	if (size > 0 && std::fabs(u) < kMaxProgress)
	{
		const int64_t k = static_cast<int64_t>(u) % size;
		const int64_t k1 = static_cast<int64_t>(u + 1.0) % size;
		for (int64_t index = 0; index < k; ++index)
			sum += Sample(samples, index);
		sum += (Sample(samples, k1) - Sample(samples, k)) * static_cast<float>(u - std::floor(u));
	}
	// The sum goes into the calling script's own parameters, as the return value can carry just
	// true or false.
	if (script != nullptr && script->GetParams() != nullptr)
		script->GetParams()->AddFloat(kCalculatedTime, sum);
	return true;
}

} // namespace Game
