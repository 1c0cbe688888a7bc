/*
 * Draws the bars of held notes and the effects of hit and held notes on behalf of the game's
 * scripts. SetNewWhammyValue feeds values into a per-player wave, a global float array, and
 * UpdateWhammyBarProps sums that wave to find how far along the highway a bar's head and tail lie,
 * then places and stretches the bar. The "holding" tag links the two halves: LightWhammyBar sets
 * it, KillWhammyBar clears it, and UpdateWhammyBarProps reads it to choose how many samples the
 * bar may reach. Looks go through SetWhammyLook, which needs a live mover for the bar. Hit effects
 * get a fresh id per call, while hold effects keep one fixed id per player and fret, so switching
 * one on again replaces it.
 */
#include "game/highway/whammy_bars.h"

#include <algorithm>
#include <cmath>

#include "core/crc.h"
#include "game/highway/gem_mover.h"
#include "game/rules/frets.h"
#include "game/rules/gameplay.h"
#include "game/rules/score.h"
#include "game/rules/song_arrays.h"
#include "gel/scripting/library/lib_helpers.h"
#include "gel/scripting/loading/symbol_table.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"
#include "rules/game_globals.h"

namespace Game
{
namespace WhammyBarsDetail
{
namespace
{

using namespace Crc::literals;
using Script::CArray;
using Script::CStruct;

// Indexed by player index 0 or 1, not by the scripts' player number 1 or 2.
constexpr uint32_t kWaves[kScorePlayers] = {0xB955C5BF, 0xCE52F529};
constexpr uint32_t kSamplesPerCall = 0x41FC685A;
constexpr uint32_t kRemainingKey = 0xC46283AE;
constexpr uint32_t kTailKey = 0x6EE32EE3;
constexpr uint32_t kEndPosKey = 0x46279545;
constexpr uint32_t kEndScaleKey = 0xEB2F99A6;
constexpr uint32_t kRunOutKey = 0x404C3AC4;
constexpr uint32_t kWaveKey = 0x7CF83434;
constexpr uint32_t kUnlitSetting = 0x392E3940;
constexpr uint32_t kMaterialKey1 = 0xAA7BB7BB;
constexpr uint32_t kMaterialKey2 = 0xD40F8291;
constexpr uint32_t kPlayerMaterialKey = 0xE37030E5;
constexpr uint32_t kLitMaterialKey = 0xAD551363;
constexpr uint32_t kCloneMaterialKey = 0x6D80164E;
constexpr uint32_t kParentResultKey = 0x43DE08BD;
constexpr uint32_t kSpriteElement = "SpriteElement"_crc;
constexpr uint32_t kFretLayout = 0x9766DE59;
constexpr uint32_t kRightHandedPos = 0xE7B824CE;
constexpr uint32_t kLeftHandedPos = 0x82030150;
// The effect sprites' looks: a star hit, a plain hit, a held note.
constexpr uint32_t kStarHitLook = 0x07D634F2;
constexpr uint32_t kHitLook = 0xB8F8A001;
constexpr uint32_t kWhammyLook = 0x22C32BF2;
// NoteFX adds 0 to 256 to a name for the sprite's id and one of these offsets on top for the
// particles. The three ranges, +0 to +0x100, +0x400 to +0x500 and +0x800 to +0x900, do not
// overlap, so effects built on one name cannot take each other's ids.
constexpr uint32_t kStarParticleOffset = 0x400;
constexpr uint32_t kHitParticleOffset = 0x800;
// The last value the counter takes before it returns to 0, which makes 257 different ids per name.
constexpr uint32_t kFxCounterLast = 256;
// Effects sit this far above the point they are placed at.
constexpr float kEffectRise = 20.0f;
constexpr float kEffectZ = 10.0f;
constexpr float kDeadZ = 3.1f;
constexpr float kLiveZ = 4.0f;
// A held bar may reach this many samples of the wave, whatever its size.
constexpr int64_t kHeldLimit = 1024;

constexpr uint32_t kEffectParents[kScorePlayers] = {"gem_containerp1"_crc, "gem_containerp2"_crc};
constexpr uint32_t kEffectSprites[kScorePlayers][kFretCount] = {
    {0x722C77EC, 0x68C11677, 0x6494F996, 0x74E7B507, 0x7C3F2654},
    {0xEB252656, 0xF1C847CD, 0xFD9DA82C, 0xEDEEE4BD, 0xE53677EE}};
constexpr uint32_t kEffectParticles[kScorePlayers][kFretCount] = {
    {0xAA8DDB7B, 0x3E364197, 0x4FA4E599, 0x322EAC6B, 0xAC81AD85},
    {0x41BA6078, 0xD501FA94, 0xA4935E9A, 0xD9191768, 0x47B61686}};

// Player index 0/1 from a `player` of 1 or 2; -1 otherwise (or when missing).
int PlayerIndexOf(const CStruct* params)
{
	// A missing player reads as 0, which the next line turns into -1 like any other number outside
	// 1 and 2.
	const int32_t player = Script::Lib::ReadInteger(params, "player"_crc, 0);
	return player == 1 || player == 2 ? player - 1 : -1;
}

// The player index of a status structure: its `player`, else player 1.
int StatusPlayer(const CStruct* status) { return Script::Lib::ReadInteger(status, "player"_crc, 1) == 2 ? 1 : 0; }

// Reads one sample as a float from a float or integer array. Outside the array, or for another
// element type, the sample counts as 0, so callers may run past the end of the wave without a
// check of their own.
float Sample(const CArray& array, int64_t index)
{
	if (index < 0 || static_cast<uint64_t>(index) >= array.GetSize())
		return 0.0f;
	if (array.GetType() == Script::ESymbolType::Float)
		return array.GetFloat(static_cast<uint32_t>(index));
	if (array.GetType() == Script::ESymbolType::Integer)
		return static_cast<float>(array.GetInteger(static_cast<uint32_t>(index)));
	return 0.0f;
}

// A pair, or one float for both components; false when neither is given.
bool ReadPairOrFloat(const CStruct* params, uint32_t key, float* x, float* y)
{
	if (params == nullptr)
		return false;
	// A pair wins; the single float is tried when the key holds no pair.
	if (params->GetPair(key, x, y))
		return true;
	float both = 0.0f;
	if (!params->GetFloat(key, &both))
		return false;
	*x = *y = both;
	return true;
}

// One entry for ApplyLook, which turns it into a structure with the members `name` and `property`.
struct SMaterialProp
{
	uint32_t name;
	float value;
};

// A property structure with an optional material, a `materialprops` array and an optional z-priority.
void ApplyLook(IGemElements& elements, uint32_t id, uint32_t material, std::initializer_list<SMaterialProp> props,
               const float* z)
{
	// The array is sized before it is filled, and the index below stays under that size because
	// both come from `props`.
	CArray array;
	array.SetSizeAndType(static_cast<uint32_t>(props.size()), Script::ESymbolType::Structure);
	uint32_t index = 0;
	for (const SMaterialProp& prop : props)
	{
		// Handed to the array by pointer and not deleted here, so the array is relied on to
		// release it.
		auto* entry = new CStruct;
		entry->AddChecksum("name"_crc, prop.name);
		entry->AddFloat("property"_crc, prop.value);
		array.SetStructure(index++, entry);
	}
	CStruct structure;
	// A material of 0 leaves the member out, so the call carries no material at all.
	// LightWhammyBar relies on this to change one property and nothing else.
	if (material != 0)
		structure.AddChecksum("material"_crc, material);
	structure.AddArray("materialprops"_crc, &array);
	// A pointer, so that leaving out the priority differs from giving a priority of 0.
	if (z != nullptr)
		structure.AddFloat("z_priority"_crc, *z);
	elements.SetProps(id, structure);
}

// An effect sprite: under `parent`, with the look, bottom-centre justified at (x, y), scale 1, z-priority 10.
void CreateEffectSprite(IGemElements& elements, uint32_t id, uint32_t parent, uint32_t look, float x, float y)
{
	CStruct props;
	props.AddChecksum("parent"_crc, parent);
	props.AddChecksum(kCloneMaterialKey, look);
	props.AddPair("pos"_crc, x, y);
	props.AddPair("scale"_crc, 1.0f, 1.0f);
	props.AddFloat("z_priority"_crc, kEffectZ);
	// The justification follows creation, as it needs an element to act on; a failed creation
	// leaves nothing to justify.
	if (elements.Create(kSpriteElement, id, props))
		elements.SetJust(id, 0.0f, 1.0f);
}

SParticleParams GlobalParticleParams(uint32_t name) { return ReadParticleParams(Script::GetStructure(name)); }

} // namespace
} // namespace WhammyBarsDetail

Script::CArray* WhammyWave(int player)
{
	using namespace WhammyBarsDetail;
	// Any index but 0 and 1 gives null, so the -1 of PlayerIndexOf can be passed straight in.
	return player >= 0 && player < kScorePlayers ? ModifiableFloatArray(kWaves[player]) : nullptr;
}

namespace
{

// SetNewWhammyValue and SetAllWhammyValues: the call's `value` and its player's wave; null when either is missing.
Script::CArray* CalledWave(Script::CStruct* params, float& value)
{
	using namespace WhammyBarsDetail;
	// The value is read before the wave is looked up; a call without one ends here and changes no
	// wave.
	if (params == nullptr || !params->GetFloat("value"_crc, &value))
		return nullptr;
	return WhammyWave(PlayerIndexOf(params));
}

} // namespace

// Adds up the samples before position `u`, then adds the fraction of `u` times the step between
// the next two samples. A `u` of 3.0 gives samples 0, 1 and 2 with no fraction. With a `limit` of
// 1024 and a `u` of 5000, both indices stop at 1023, so the step is 0 and the sum covers samples 0
// to 1022.
float WhammyIntegral(const Script::CArray& wave, double u, int64_t limit)
{
	using namespace WhammyBarsDetail;
	// Written as a negated comparison so that a NaN is turned away along with negative positions.
	// Infinity has to go too: its fraction would be infinity minus infinity, a NaN that would
	// spread into the bar's position.
	if (limit <= 0 || !(u >= 0.0) || std::isinf(u))
		return 0.0f;
	// Clamped before converting, so a far head does not overflow the index.
	const double last = static_cast<double>(limit - 1);
	const auto k = static_cast<int64_t>(std::min(u, last));
	const auto k1 = static_cast<int64_t>(std::min(u + 1.0, last));
	float sum = 0.0f;
	// `limit` may exceed the array's size, as it can for a held bar; Sample gives 0 there, so the
	// extra steps add nothing.
	for (int64_t index = 0; index < k; ++index)
		sum += Sample(wave, index);
	return sum + (Sample(wave, k1) - Sample(wave, k)) * static_cast<float>(u - std::floor(u));
}

// ---- Looks

bool CWhammyBars::SetWhammyLook(uint32_t id, int player, uint32_t look, float z, bool setState, uint32_t state,
                                bool lit)
{
	using namespace WhammyBarsDetail;
	// The mover supplies the colour that selects the row of `button_models`; without a mover
	// nothing is drawn and the caller gets false.
	SGemMover* mover = m_services.movers.FindMover(id);
	if (mover == nullptr)
		return false;
	const CStruct* materials = Script::Lib::ReadStructure(Script::GetStructure("button_models"_crc), mover->colour);
	// A colour or look that is not listed gives 0, and ApplyLook then sends the properties without
	// a material.
	const uint32_t material = Script::Lib::ReadChecksum(materials, look, 0);
	const SGemConstants& k = m_services.movers.Constants();
	// The material is given the player number, 1 or 2, while the code here counts from 0.
	const float playerValue = static_cast<float>(player + 1);
	// The unlit branch leaves the lit property out instead of sending 0. Both branches send the
	// z-priority and the three common properties.
	if (lit)
		ApplyLook(m_services.elements, id, material,
		          {{kMaterialKey1, k.materialValue1},
		           {kMaterialKey2, k.materialValue2},
		           {kPlayerMaterialKey, playerValue},
		           {kLitMaterialKey, 1.0f}},
		          &z);
	else
		ApplyLook(
		    m_services.elements, id, material,
		    {{kMaterialKey1, k.materialValue1}, {kMaterialKey2, k.materialValue2}, {kPlayerMaterialKey, playerValue}},
		    &z);
	// The dead look is the one that records a state on the mover. Star and normal looks pass
	// false, so recolouring a bar keeps its mover's type.
	if (setState)
		mover->type = state;
	return true;
}

bool CWhammyBars::ElementExists(uint32_t id) { return m_services.elements.Exists(id); }

// Sends the lit property alone, so the bar's material and depth are not part of the call. The tag
// makes ScriptUpdateWhammyBarProps allow 1024 samples for this bar instead of the wave's own size.
void CWhammyBars::LightWhammyBar(uint32_t id, float property)
{
	using namespace WhammyBarsDetail;
	ApplyLook(m_services.elements, id, 0, {{kLitMaterialKey, property}}, nullptr);
	m_services.elements.SetTag(id, "holding"_crc, 1);
}

// Gives the bar the dead look and ends its hold, which brings its sample limit back to the wave's
// size.
void CWhammyBars::KillWhammyBar(uint32_t id)
{
	using namespace WhammyBarsDetail;
	// Without a mover the player falls back to 0, but SetWhammyLook then returns before using it;
	// the tag is still cleared below.
	const SGemMover* mover = m_services.movers.FindMover(id);
	SetWhammyLook(id, mover != nullptr ? mover->player : 0, "dead_whammy"_crc, kDeadZ, true, "dead"_crc, false);
	m_services.elements.SetTag(id, "holding"_crc, 0);
}

// Shared body of the three MakeWhammy script functions. It needs a `name` and a `player` of 1 or
// 2, and returns false before touching the bar when either is missing.
bool CWhammyBars::MakeWhammy(Script::CStruct* params, EWhammyLook look)
{
	using namespace WhammyBarsDetail;
	uint32_t name = 0;
	const int player = PlayerIndexOf(params);
	if (params == nullptr || !params->GetChecksum("name"_crc, &name) || player < 0)
		return false;
	// Tested ahead of the star power rule, so a bar can still go dead while star power lasts.
	if (look == EWhammyLook::Dead)
		return SetWhammyLook(name, player, "dead_whammy"_crc, kDeadZ, true, "dead"_crc, false);
	// Star power keeps its look on every bar while it lasts.
	if (look == EWhammyLook::Normal &&
	    Script::Lib::ReadInteger(Script::GetStructure(PlayerStatusName(player)), "star_power_used"_crc, 0) == 1)
		return false;
	const uint32_t material = look == EWhammyLook::Star ? "star_power_whammy_material"_crc : "whammy_material"_crc;
	return SetWhammyLook(name, player, material, kLiveZ, false, 0, Script::GetInteger(kUnlitSetting) != 1);
}

bool CWhammyBars::ScriptMakeDeadWhammy(Script::CStruct* params, Script::CScript*)
{
	return MakeWhammy(params, EWhammyLook::Dead);
}

bool CWhammyBars::ScriptMakeStarWhammy(Script::CStruct* params, Script::CScript*)
{
	return MakeWhammy(params, EWhammyLook::Star);
}

bool CWhammyBars::ScriptMakeNormalWhammy(Script::CStruct* params, Script::CScript*)
{
	return MakeWhammy(params, EWhammyLook::Normal);
}

// ---- The whammy wave

bool CWhammyBars::ScriptSetNewWhammyValue(Script::CStruct* params, Script::CScript*)
{
	using namespace WhammyBarsDetail;
	float value = 0.0f;
	// Null when the value, a valid player or the wave is missing.
	CArray* wave = CalledWave(params, value);
	// An empty wave must stop here: with n at 0 the clamp further down would have a lower bound of
	// 1 above its upper bound of 0, which std::clamp does not allow.
	if (wave == nullptr || wave->GetSize() == 0)
		return false;
	const int64_t n = wave->GetSize();
	// Samples entered per call, never more than the wave holds.
	const int64_t s = std::clamp<int64_t>(Script::GetInteger(kSamplesPerCall), 0, n);
	const CStruct* status = Script::GetStructure(Script::Lib::ReadChecksum(params, "player_status"_crc, 0));
	const float speed = Script::Lib::ReadFloat(status, "highway_speed"_crc, 0.0f);
	// Kept as a double, where dividing by a speed of 0 gives infinity instead of a trap; the
	// finite test below sorts such cases out. A missing status also reads as speed 0.
	const double travel = std::fabs(static_cast<double>(m_services.movers.Constants().gemTravelTime) / speed);
	const double length = Script::Lib::ReadFloat(params, kRemainingKey, 0.0f);
	// The samples the note's remaining length covers on the highway, plus two; a travel time of 0 (or a length no
	// integer holds) covers the whole wave, a speed of 0 (an endless travel) only those two.
	const double covered = static_cast<double>(n) / travel * length * 0.001;
	// With 400 samples, a travel of 2 and a length of 501, `covered` is 100.2, which is cut to 100
	// and gives 102 visible samples. The size test comes before the conversion because a double
	// too large for the integer must not be converted.
	int64_t visible = std::isfinite(covered) && std::fabs(covered) < static_cast<double>(n)
	                      ? static_cast<int64_t>(covered) + 2
	                      : (covered < 0.0 ? 0 : n);
	// At least the `s` new samples and at least one are visible, at most the whole wave, which
	// also lifts a negative length back into range.
	visible = std::clamp<int64_t>(visible, std::max<int64_t>(s, 1), n);
	// Runs from the far end down so that each sample is read before it is overwritten. With s = 2
	// and visible = 5, sample 4 takes 2, 3 takes 1 and 2 takes 0.
	for (int64_t j = visible - 1; j >= s; --j)
		wave->SetFloat(static_cast<uint32_t>(j), wave->GetFloat(static_cast<uint32_t>(j - s)));
	// The newest value fills the start of the wave, the place the shift has just freed.
	for (int64_t j = 0; j < s; ++j)
		wave->SetFloat(static_cast<uint32_t>(j), value);
	// Samples past the note's remaining length go back to 1, so old whammy values do not linger
	// there.
	for (int64_t j = visible; j < n; ++j)
		wave->SetFloat(static_cast<uint32_t>(j), 1.0f);
	return true;
}

bool CWhammyBars::ScriptSetAllWhammyValues(Script::CStruct* params, Script::CScript*)
{
	using namespace WhammyBarsDetail;
	float value = 0.0f;
	CArray* wave = CalledWave(params, value);
	if (wave == nullptr)
		return false;
	// Overwrites the whole wave, whatever the note's length. An empty wave passes through without
	// a step and still returns true, unlike in ScriptSetNewWhammyValue.
	for (uint32_t j = 0; j < wave->GetSize(); ++j)
		wave->SetFloat(j, value);
	return true;
}

// Turns the bar's head and tail into sample positions, sums the wave up to each, and uses the two
// sums as fractions of the way from the start point to the end point. Returns false once the bar
// has run out, true while it is still placed.
bool CWhammyBars::ScriptUpdateWhammyBarProps(Script::CStruct* params, Script::CScript*)
{
	using namespace WhammyBarsDetail;
	IGemElements& elements = m_services.elements;
	const float head = Script::Lib::UnnamedFloat(params).value_or(0.0f);
	const float tail = Script::Lib::ReadFloat(params, kTailKey, 0.0f);
	const uint32_t bar = Script::Lib::ReadChecksum(params, "name"_crc, 0);
	// The wave: an array given as it stands, or the name of a global one.
	const CArray* wave = Script::Lib::ReadArray(params, kWaveKey);
	if (wave == nullptr)
		wave = Script::GetArray(Script::Lib::ReadChecksum(params, kWaveKey, 0));
	// Stands in when no wave is found; its sums are all 0, which puts head and tail at the start
	// point.
	const CArray none;
	const CArray& samples = wave != nullptr ? *wave : none;
	int32_t holding = 0;
	// While held, the limit is fixed; otherwise it is the wave's size. It bounds both sums and
	// also decides below when the bar has run out.
	const int64_t n = elements.GetTag(bar, "holding"_crc, &holding) && holding == 1
	                      ? kHeldLimit
	                      : static_cast<int64_t>(samples.GetSize());
	// One unit of `head` spans 1024 samples. `tail` is taken off the head, so it acts as a length:
	// head 0.5 and tail 0.25 give positions 512 and 256.
	const double headSamples = static_cast<double>(head) * 1024.0;
	const double tailSamples = (static_cast<double>(head) - static_cast<double>(tail)) * 1024.0;
	const float a = head >= 0.0f ? WhammyIntegral(samples, headSamples, n) : 0.0f;
	// Head and tail further apart than the wave reaches: the bar has run out.
	if (!(tailSamples <= static_cast<double>(n)))
	{
		// The element destroyed is the one the call names for this purpose. Returning here leaves
		// the bar's position and scale as the last update set them.
		elements.Destroy(Script::Lib::ReadChecksum(params, kRunOutKey, 0));
		return false;
	}
	// While the tail has not yet entered the highway its position is negative, and it waits at the
	// start point.
	const float b = tailSamples >= 0.0 ? WhammyIntegral(samples, tailSamples, n) : 0.0f;
	float startX = 0.0f, startY = 0.0f, endX = 0.0f, endY = 0.0f;
	float scale0X = 0.0f, scale0Y = 0.0f, scale1X = 0.0f, scale1Y = 0.0f;
	if (params != nullptr)
	{
		params->GetPair("start_pos"_crc, &startX, &startY);
		params->GetPair(kEndPosKey, &endX, &endY);
	}
	ReadPairOrFloat(params, "start_scale"_crc, &scale0X, &scale0Y);
	ReadPairOrFloat(params, kEndScaleKey, &scale1X, &scale1Y);
	// With y running from 100 to 500 and sums of 0.75 and 0.25, the head lies at 400 and the tail
	// at 200.
	const float headY = startY + (endY - startY) * a;
	const float tailY = startY + (endY - startY) * b;
	elements.SetPos(bar, startX + (endX - startX) * a, headY, true);
	float baseHeight = 0.0f;
	float rotation = 0.0f;
	const float scaleX = scale0X + (scale1X - scale0X) * a;
	// The scale is the head-to-tail distance over the element's own height, corrected for its
	// slant and multiplied by the scale at the head. A distance of 200 on a height of 50,
	// unrotated and at scale 1, gives 4.
	float scaleY = 0.0f;
	// A bar with no height, or turned flat, cannot be stretched to a slant: it keeps no height.
	if (elements.GetShape(bar, &baseHeight, &rotation) && baseHeight != 0.0f && std::cos(rotation) != 0.0f)
		scaleY = (headY - tailY) / baseHeight / std::cos(rotation) * (scale0Y + (scale1Y - scale0Y) * a);
	elements.SetScale(bar, scaleX, scaleY, true);
	return true;
}

// ---- Note effects

bool CWhammyBars::ScriptNoteFX(Script::CStruct* params, Script::CScript* script)
{
	using namespace WhammyBarsDetail;
	IGemElements& elements = m_services.elements;
	// A missing or invalid player falls back to player 1, because the index goes straight into the
	// tables below.
	const int player = std::max(PlayerIndexOf(params), 0);
	const bool star = Script::Lib::ReadInteger(params, "star"_crc, 0) != 0;
	float x = 0.0f;
	float y = 0.0f;
	if (params != nullptr)
		params->GetPair("pos"_crc, &x, &y);
	// The counter makes the id differ from call to call, so effects of quick successive hits can
	// live side by side.
	const uint32_t id = Script::Lib::ReadChecksum(params, "name"_crc, 0) + m_fxCounter;
	m_fxCounter = m_fxCounter >= kFxCounterLast ? 0 : m_fxCounter + 1;
	// After 257 calls the counter repeats, and a sprite still alive under the same id has to make
	// room.
	if (elements.Exists(id))
		elements.Destroy(id);
	const uint32_t parent = kEffectParents[player];
	const uint32_t particleId = id + (star ? kStarParticleOffset : kHitParticleOffset);
	// The particles are added whether or not the parent exists; the sprite below needs the parent.
	m_services.particles.Add(particleId, x, y - kEffectRise, parent,
	                         GlobalParticleParams(star ? "star_hit_particle_params"_crc : "hit_particle_params"_crc));
	if (elements.Exists(parent))
		CreateEffectSprite(elements, id, parent, star ? kStarHitLook : kHitLook, x, y);
	// Hands the ids back to the calling script. They are reported even when no sprite was created.
	Script::Lib::CResults results(script);
	results.AddChecksum("particle_id"_crc, particleId);
	results.AddChecksum("fx_id"_crc, id);
	results.AddChecksum(kParentResultKey, parent);
	return true;
}

// Starts the hold effect of one fret over again. `player` must be 0 or 1 and `fret` below
// kFretCount, as both index the id tables unchecked.
void CWhammyBars::WhammyEffectOn(int player, size_t fret, float x, float y)
{
	using namespace WhammyBarsDetail;
	IGemElements& elements = m_services.elements;
	const uint32_t sprite = kEffectSprites[player][fret];
	const uint32_t particles = kEffectParticles[player][fret];
	const uint32_t parent = kEffectParents[player];
	if (elements.Exists(sprite))
		elements.Destroy(sprite);
	CreateEffectSprite(elements, sprite, parent, kWhammyLook, x, y);
	// The particle id is fixed, so the former system is removed before a new one takes its id.
	m_services.particles.Destroy(particles, false, true);
	m_services.particles.Add(particles, x, y - kEffectRise, parent, GlobalParticleParams("whammy_particle_params"_crc));
}

// `stop` is passed on to the particle system: SustainedEffects gives true, ScriptWhammyFXOffAll
// gives false.
void CWhammyBars::WhammyEffectOff(int player, size_t fret, bool stop)
{
	using namespace WhammyBarsDetail;
	if (m_services.elements.Exists(kEffectSprites[player][fret]))
		m_services.elements.Destroy(kEffectSprites[player][fret]);
	m_services.particles.Destroy(kEffectParticles[player][fret], false, stop);
}

// Switches the hold effects for the frets of one song note. A missing song or note leaves the
// effects alone and still returns true.
bool CWhammyBars::SustainedEffects(Script::CStruct* params, bool on)
{
	using namespace WhammyBarsDetail;
	const CStruct* status = Script::GetStructure(Script::Lib::ReadChecksum(params, "player_status"_crc, 0));
	const int player = StatusPlayer(status);
	const int32_t pattern = Script::Lib::ReadInteger(params, "pattern"_crc, 0);
	// A missing entry reads as -1 and finds no note, where a default of 0 would have picked the
	// song's first.
	const int32_t entry = Script::Lib::ReadInteger(params, "array_entry"_crc, -1);
	const CArray* notes = Script::GetArray(Script::Lib::ReadChecksum(params, "song"_crc, 0));
	const CArray* note =
	    notes != nullptr && entry >= 0 ? SongArrayElement(*notes, static_cast<uint32_t>(entry)) : nullptr;
	if (note == nullptr)
		return true;
	const bool leftHanded = Script::Lib::ReadInteger(status, "lefthanded_button_ups"_crc, 0) == 1;
	const CStruct* layout = Script::GetStructure(kFretLayout);
	for (size_t fret = 0; fret < kFretCount; ++fret)
	{
		// A fret takes part when it is in the pattern and its own number in the note is positive.
		// Those numbers start at element 1, so fret 0 reads element 1.
		if ((pattern & kFretBits[fret]) == 0 || SongArrayInteger(*note, static_cast<uint32_t>(fret) + 1) <= 0)
			continue;
		if (!on)
		{
			WhammyEffectOff(player, fret, true);
			continue;
		}
		float x = 0.0f;
		float y = 0.0f;
		// A fret the layout does not list keeps the point (0, 0).
		if (const CStruct* place = Script::Lib::ReadStructure(layout, kFretColours[fret]))
			place->GetPair(leftHanded ? kLeftHandedPos : kRightHandedPos, &x, &y);
		WhammyEffectOn(player, fret, x, y);
	}
	return true;
}

bool CWhammyBars::ScriptWhammyFXOn(Script::CStruct* params, Script::CScript*) { return SustainedEffects(params, true); }

bool CWhammyBars::ScriptWhammyFXOff(Script::CStruct* params, Script::CScript*)
{
	return SustainedEffects(params, false);
}

// Clears every fret of the player without looking at a pattern or a note, so it also works when
// the song entry is unknown.
bool CWhammyBars::ScriptWhammyFXOffAll(Script::CStruct* params, Script::CScript*)
{
	using namespace WhammyBarsDetail;
	const int player = StatusPlayer(Script::GetStructure(Script::Lib::ReadChecksum(params, "player_status"_crc, 0)));
	for (size_t fret = 0; fret < kFretCount; ++fret)
		WhammyEffectOff(player, fret, false);
	return true;
}

} // namespace Game

namespace Game
{
namespace WhammyBarsDetail
{
namespace
{

// Pairs the names scripts call with the members that carry them out; renaming a string here breaks
// the scripts that use it.
const Script::SFunctionRow kRows[] = {
    {"MakeDeadWhammy", Script::Member<&CWhammyBars::ScriptMakeDeadWhammy>()},
    {"MakeStarWhammy", Script::Member<&CWhammyBars::ScriptMakeStarWhammy>()},
    {"MakeNormalWhammy", Script::Member<&CWhammyBars::ScriptMakeNormalWhammy>()},
    {"SetNewWhammyValue", Script::Member<&CWhammyBars::ScriptSetNewWhammyValue>()},
    {"SetAllWhammyValues", Script::Member<&CWhammyBars::ScriptSetAllWhammyValues>()},
    {"UpdateWhammyBarProps", Script::Member<&CWhammyBars::ScriptUpdateWhammyBarProps>()},
    {"NoteFX", Script::Member<&CWhammyBars::ScriptNoteFX>()},
    {"WhammyFXOn", Script::Member<&CWhammyBars::ScriptWhammyFXOn>()},
    {"WhammyFXOff", Script::Member<&CWhammyBars::ScriptWhammyFXOff>()},
    {"WhammyFXOffAll", Script::Member<&CWhammyBars::ScriptWhammyFXOffAll>()},
};

} // namespace
} // namespace WhammyBarsDetail

std::span<const Script::SFunctionRow> CWhammyBars::Rows() { return WhammyBarsDetail::kRows; }

} // namespace Game
