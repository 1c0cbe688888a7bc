/*
 * Keeps the in-song HUD in step with the players' status structures: score, star power bulbs, rock
 * meter, streak counter, multiplier and the face-off needle. UpdateScoreFastInit must run first
 * for a player, as it looks up the elements, clears the cache and records the game mode that the
 * frame updates rely on. UpdateScoreFastPerFrame then calls one updater per part, most of which
 * compare the new value with the cached one and return early if nothing changed. In co-op, score
 * and streak are summed over both players. StarPowerOn and KillPulsateStarPowerBulbs stand apart
 * and find their elements by id on each call.
 */
#include "game/hud/score_hud.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/crc.h"
#include "game/rules/score.h"
#include "gel/scripting/library/lib_helpers.h"
#include "gel/scripting/loading/symbol_table.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"
#include "gel/scripting/values/symbol_lookup.h"
#include "rules/game_globals.h"

namespace Game
{

namespace ScoreHudDetail
{
namespace
{

using namespace Crc::literals;

// Score-counter width limit: the float 0x7576BD67 of the structure 0x32DBFA3E (one player) or 0xD732CD25 (co-op).
constexpr uint32_t kScoreFitStruct = 0x32DBFA3E;
constexpr uint32_t kScoreFitStructCoop = 0xD732CD25;
constexpr uint32_t kScoreFitWidth = 0x7576BD67;
// Bulb width scale: the float 0x3BA8536B of the structure 0xD469BCB6.
constexpr uint32_t kBulbStruct = 0xD469BCB6;
constexpr uint32_t kBulbWidthScale = 0x3BA8536B;
// The star power last drawn, per player.
constexpr uint32_t kDrawnStarPower[kHudPlayers] = {0x884DB458, 0x1144E5E2};

constexpr uint32_t kBulbFills[kHudPlayers][kHudBulbs] = {
    {0x90523438, 0xA1BA2EA5, 0x07CD2511, 0xC26A1B9F, 0x641D102B, 0x55F50AB6},
    {0xD7F24EE8, 0xE61A5475, 0x406D5FC1, 0x85CA614F, 0x23BD6AFB, 0x12557066}};
constexpr uint32_t kBulbGlows[kHudPlayers][kHudBulbs] = {
    {0x8D1D3E06, 0xBCF5249B, 0x1A822F2F, 0xDF2511A1, 0x79521A15, 0x48BA0088},
    {0xCABD44D6, 0xFB555E4B, 0x5D2255FF, 0x98856B71, 0x3EF260C5, 0x0F1A7A58}};
constexpr uint32_t kReadyGlow[kHudPlayers] = {0xBAFCC40E, 0x23F595B4};
// StarPowerOn: two elements shown and one coloured per player, the colour array and the one-player script.
constexpr uint32_t kStarPowerShown[kHudPlayers][2] = {{0xFA3F5D00, 0xD8C30F80}, {0x63360CBA, 0x41CA5E3A}};
constexpr uint32_t kStarPowerTinted[kHudPlayers] = {0x234A46BF, 0xBA431705};
constexpr uint32_t kStarPowerColour = 0x7FD3D839;
constexpr uint32_t kStarPowerOnOnePlayer = 0xDFF7E48B;

// Streak-light textures (unlit, half-lit, all-the-way-lit) by multiplier.
constexpr uint32_t kLightsStarPower[3] = {0x677F40D9, 0xAC23937C, 0x2AB7E1D2};
constexpr uint32_t kLightsLow[3] = {0xB2F82657, 0xC5FF16C1, 0x5CF6477B};
constexpr uint32_t kLightsThree[3] = {0x316255C3, 0x97155E77, 0xA6FD44EA};
constexpr uint32_t kLightsFour[3] = {0x7662E684, 0xBAC8E61A, 0x3447E1F9};

// Scripts the HUD runs or spawns.
constexpr uint32_t kCounterInOut = 0x453A9A1A;
constexpr uint32_t kCounterStep = 0x7594995E;
constexpr uint32_t kCounterStepSize = 0xFF54A8DA;
constexpr uint32_t kComboScript = 0xDE8387AC;
constexpr uint32_t kOutOfDanger = 0x484413D5;
constexpr uint32_t kNoStarNotes = 0x2B277F68;

// Lead time: the previous leader's total lead (status float), the leader (script integer, −1 for none) and the time
// its lead began (script float).
constexpr uint32_t kLeadTotal = 0xA9520036;
constexpr uint32_t kLeader = 0x821A11A0;
constexpr uint32_t kLeadStart = 0xA0A47A62;
constexpr uint32_t kFlamePlayerOne = 0xDE63A9E9;
constexpr uint32_t kFlamePlayerTwo = 0x106A3AD0;

// Rock meter: angle range, the edge of the yellow zone and the danger limit (one player and co-op).
constexpr float kEdge = 14.0f;
constexpr float kDanger = 31.5f;
constexpr float kEdgeCoop = 24.6667f;
constexpr float kDangerCoop = 55.5f;

// Face-off tug-of-war: the lead that pins the needle and the degrees per point.
constexpr int64_t kFaceoffPinLead = 10000;
// The two face-off numbers belong together: 10000 points at 0.0065 degrees each make 65 degrees,
// so the needle reaches its stop without a jump.
constexpr float kFaceoffPinAngle = 65.0f;
constexpr float kFaceoffDegreesPerPoint = 0.0065f;

// Formats an element or script name and returns its checksum. The arguments must match the
// format's placeholders, as with snprintf.
template <typename... TArgs> uint32_t NameId(const char* format, TArgs... args)
{
	// snprintf cuts a longer name to fit, and the checksum would then belong to a different name.
	char name[96];
	std::snprintf(name, sizeof(name), format, args...);
	return Crc::GenerateChecksumValue(name);
}

// Any name other than player 2's, including the 0 of a missing parameter, counts as player 1, so
// the result can index the per-player tables.
int PlayerOf(uint32_t statusName) { return statusName == "player2_status"_crc ? 1 : 0; }

const Script::CStruct* Status(int player) { return Script::GetStructure(PlayerStatusName(player)); }

// A float member of a global structure; 0 when either is missing.
float StructFloat(uint32_t structure, uint32_t key)
{
	return Script::Lib::ReadFloat(Script::GetStructure(structure), key, 0.0f);
}

// The training mode's section walk: the global `current_section_array_entry` follows the song time.
void AdvanceTrainingSection(float timeMs)
{
	// Without a section array of structures there is nothing to walk, and the global entry keeps
	// its value.
	const Script::CArray* sections = Script::GetArray("current_section_array"_crc);
	if (sections == nullptr || sections->GetType() != Script::ESymbolType::Structure)
		return;
	// Counted wide: an entry the scripts set to the largest integer has no next one, and must not wrap to one.
	const int64_t start = Script::GetInteger("current_section_array_entry"_crc);
	int64_t index = start;
	// Steps forward while the next section has already begun, so several can be passed in one
	// frame. From entry 1, with the next ones starting at 3000, 5000 and 8000 and a time of 6000,
	// it ends on entry 3. An entry of -1 begins with section 0, and the walk does not go back when
	// the time is earlier.
	while (index + 1 >= 0 && index + 1 < static_cast<int64_t>(sections->GetSize()))
	{
		const Script::CStruct* next = sections->GetStructure(static_cast<uint32_t>(index + 1));
		if (next == nullptr || Script::Lib::ReadFloat(next, "time"_crc, 0.0f) > timeMs)
			break;
		++index;
	}
	// Written only on a change, so an untouched entry costs no write.
	if (index != start)
		WriteGlobalInteger("current_section_array_entry"_crc, static_cast<int32_t>(index), false);
}

// The whole part of a player's score (both players' in co-op), as the counter's 32-bit "%d" shows it: a value out
// of that range shows its nearest end, one that is not a number shows 0.
int64_t WholeScore(int player, bool coop)
{
	// Summed before rounding down: co-op scores of 1200.5 and 800.5 show 2001, where rounding each
	// first would give 2000.
	double score = 0.0;
	for (int p = 0; p < kHudPlayers; ++p)
	{
		if (coop || p == player)
			score += Script::Lib::ReadFloat(Status(p), "score"_crc, 0.0f);
	}
	// Has to come before the clamp, which passes a NaN through, and a NaN has no defined
	// conversion to an integer.
	if (std::isnan(score))
		return 0;
	return static_cast<int64_t>(
	    std::clamp(std::floor(score), static_cast<double>(INT32_MIN), static_cast<double>(INT32_MAX)));
}

// The streak (both players' in co-op), summed wide and held to the 32-bit range, so that two long runs do not wrap
// to a negative streak.
int32_t Run(int player, bool coop)
{
	int64_t run = 0;
	for (int p = 0; p < kHudPlayers; ++p)
	{
		if (coop || p == player)
			run += Script::Lib::ReadInteger(Status(p), "current_run"_crc, 0);
	}
	return static_cast<int32_t>(std::clamp<int64_t>(run, INT32_MIN, INT32_MAX));
}

} // namespace
} // namespace ScoreHudDetail

using namespace Crc::literals;
namespace Hud = ScoreHudDetail;

// Sets an element's opacity, skipping a slot that holds no element. The updaters can therefore
// address the full set even when a HUD lacks some parts.
void CScoreHud::Alpha(const Obj::CObjectPtr& element, float alpha)
{
	if (Obj::CRefCounted* target = element.Get())
		m_elements.SetAlpha(*target, alpha);
}

// Scales an element with the same rule for empty slots as Alpha.
void CScoreHud::Scale(const Obj::CObjectPtr& element, float x, float y)
{
	if (Obj::CRefCounted* target = element.Get())
		m_elements.SetScale(*target, x, y);
}

// Fills the player's set by building each element's name from a pattern and the player's text. The
// updaters use these stored elements and do not search again, so this has to run once the HUD's
// elements exist.
void CScoreHud::FindElements(int player)
{
	SHudElements& set = m_sets[player];
	const char* text = PlayerText(player);
	auto find = [this](Obj::CObjectPtr& slot, uint32_t id) { slot.Assign(m_elements.Find(id)); };
	find(set.score, Hud::NameId("HUD2D_Score_Text%s", text));
	// Names count from 1 while slots count from 0. ShowStreakCounter puts the units in slot 0, so
	// the element numbered 1 is the rightmost digit by value.
	for (int k = 0; k < kHudStreakDigits; ++k)
		find(set.streakDigits[k], Hud::NameId("HUD2D_Note_Streak_Text_%d%s", k + 1, text));
	find(set.streakIcon, Hud::NameId("HUD2D_counter_drum_icon%s", text));
	find(set.needle, Hud::NameId("HUD2D_rock_needle%s", text));
	find(set.bgGreen, Hud::NameId("HUD2D_rock_BG_green%s", text));
	find(set.bgRed, Hud::NameId("HUD2D_rock_BG_red%s", text));
	find(set.bgYellow, Hud::NameId("HUD2D_rock_BG_yellow%s", text));
	find(set.lightsRed, Hud::NameId("HUD2D_rock_lights_red%s", text));
	find(set.lightsGreen, Hud::NameId("HUD2D_rock_lights_green%s", text));
	find(set.lightsYellow, Hud::NameId("HUD2D_rock_lights_yellow%s", text));
	for (int k = 0; k < kHudTubes; ++k)
	{
		// The player's text stands between the number and the ending here, not at the end as in
		// the other names.
		find(set.tubes[k], Hud::NameId("HUD2D_rock_tube_%d%stube", k + 1, text));
		find(set.tubesFull[k], Hud::NameId("HUD2D_rock_tube_%d%sfull", k + 1, text));
	}
	for (int k = 0; k < kHudStreakLights; ++k)
	{
		find(set.unlit[k], Hud::NameId("HUD2D_score_light_unlit_%d%s", k + 1, text));
		find(set.halfLit[k], Hud::NameId("HUD2D_score_light_halflit_%d%s", k + 1, text));
		find(set.allLit[k], Hud::NameId("HUD2D_score_light_allwaylit_%d%s", k + 1, text));
	}
	for (int k = 0; k < kHudNixies; ++k)
	{
		find(set.nixieA[k], Hud::NameId("HUD2D_score_nixie_%da%s", k + 1, text));
		// The second group is numbered by the multiplier it shows, 2, 4, 6 and so on, matching the
		// test in ShowNixies.
		find(set.nixieB[k], Hud::NameId("HUD2D_score_nixie_%db%s", (k + 1) * 2, text));
	}
	for (int k = 0; k < kHudBulbs; ++k)
	{
		// The bulbs come from id tables, the same ones KillPulsateStarPowerBulbs uses.
		find(set.bulbFill[k], Hud::kBulbFills[player][k]);
		find(set.bulbGlow[k], Hud::kBulbGlows[player][k]);
	}
	// The tug-of-war's sides are named after player 1's text.
	find(set.faceoffBg, Hud::NameId("HUD2D_rock_BG_p%d%s", player + 1, "p1"));
	find(set.faceoffCrystal, Hud::NameId("HUD2D_rock_crystal_p%d%s", player + 1, "p1"));
}

// Prepares one player's HUD; it is called per player, and the mode record it fills is shared by
// both.
bool CScoreHud::ScriptUpdateScoreFastInit(Script::CStruct* params, Script::CScript*)
{
	const uint32_t statusName = Script::Lib::ReadChecksum(params, "player_status"_crc, 0, Script::Lib::ENeed::Required);
	const int player = Hud::PlayerOf(statusName);
	// Old elements and remembered values go together. A kept cache would make the updaters believe
	// the new elements already show the current values.
	m_sets[player] = SHudElements{};
	m_cache[player] = SHudCache{};
	// The modes are read once here, so a later change of these globals goes unnoticed until the
	// next init.
	m_modes.gameMode = Script::GetChecksum("game_mode"_crc);
	m_modes.bossBattle = Script::GetInteger("boss_battle"_crc);
	m_modes.attractMode = Script::GetInteger("is_attract_mode"_crc);
	// Co-op and face-off need both statuses, because they sum or compare the two players.
	const bool bothPlayers = Hud::Status(0) != nullptr && Hud::Status(1) != nullptr;
	m_modes.coop = bothPlayers && (m_modes.gameMode == "p2_career"_crc || m_modes.gameMode == "p2_coop"_crc);
	m_modes.faceoff = bothPlayers && (m_modes.gameMode == "p2_faceoff"_crc || m_modes.gameMode == "p2_pro_faceoff"_crc);
	// Comes after the set was cleared above, which would otherwise wipe the elements just found.
	FindElements(player);
	return true;
}

// Brings one player's HUD up to date for this frame. Without a status it does nothing and still
// returns true.
bool CScoreHud::ScriptUpdateScoreFastPerFrame(Script::CStruct* params, Script::CScript*)
{
	const uint32_t statusName = Script::Lib::ReadChecksum(params, "player_status"_crc, 0, Script::Lib::ENeed::Required);
	const int player = Hud::PlayerOf(statusName);
	const float timeMs = Script::Lib::ReadFloat(params, "time"_crc, 0.0f);
	const Script::CStruct* status = Hud::Status(player);
	if (status == nullptr)
		return true;
	// Only training walks through song sections; the walk uses a global, not the player's
	// elements.
	if (m_modes.gameMode == "training"_crc)
		Hud::AdvanceTrainingSection(timeMs);
	UpdateScore(player, timeMs);
	// Either player's frame follows the lead, whichever score changed.
	if (m_modes.faceoff)
		UpdateFaceoffNeedle();
	// The star power amount is this player's own even in co-op, unlike the score and the streak.
	UpdateStarPower(player, Script::Lib::ReadFloat(status, "star_power_amount"_crc, 0.0f));
	UpdateHealth(player, timeMs);
	UpdateStreak(player);
	return true;
}

// Forces the next frame to redraw the streak and multiplier. Both values must be reset: the run to
// get past the first check in UpdateStreak, the multiplier to redraw textures and nixie tubes as
// well.
bool CScoreHud::ScriptUpdateNixie(Script::CStruct* params, Script::CScript*)
{
	const int32_t number = Script::Lib::ReadInteger(params, "player"_crc, 1);
	SHudCache& cache = m_cache[number == 2 ? 1 : 0];
	cache.run = -1;
	cache.multiplier = -1;
	return true;
}

// Redraws the counter when the whole score has changed; a gain in the fraction alone does nothing.
void CScoreHud::UpdateScore(int player, float timeMs)
{
	const int64_t score = Hud::WholeScore(player, m_modes.coop);
	SHudCache& cache = m_cache[player];
	if (score == cache.score)
		return;
	cache.score = score;
	if (Obj::CRefCounted* counter = DrawSet(player).score.Get())
	{
		char text[24];
		const int length = std::snprintf(text, sizeof(text), "%lld", static_cast<long long>(score));
		m_elements.SetText(*counter, text);
		// A counter longer than the HUD has room for is squeezed to the widest it may be.
		if (length > (m_modes.coop ? 6 : 5))
		{
			// With a limit of 200 and a width of 250 the counter is drawn at 0.8 of its width. The
			// text is set first so that the width measured is that of the new score.
			const float fit =
			    Hud::StructFloat(m_modes.coop ? Hud::kScoreFitStructCoop : Hud::kScoreFitStruct, Hud::kScoreFitWidth);
			const float width = m_elements.Width(*counter);
			// Keeps a missing limit from shrinking the counter to nothing and a zero width from
			// dividing.
			if (fit > 0.0f && width > 0.0f)
				m_elements.SetScale(*counter, fit / width, 1.0f);
		}
	}
	// In face-off the score decides the leader, so a score change may change it. In the other
	// modes that question is asked from UpdateHealth.
	if (m_modes.faceoff)
		UpdateLeader(timeMs);
}

// Turns the shared needle by the score difference. A lead of 4000 for player 1 gives -26 degrees,
// and 10000 or more stays at -65.
void CScoreHud::UpdateFaceoffNeedle()
{
	// Taken from the two separate scores, not co-op sums; positive when player 1 leads. The 64-bit
	// type holds the difference of any two 32-bit scores.
	const int64_t lead = Hud::WholeScore(0, false) - Hud::WholeScore(1, false);
	float angle = 0.0f;
	if (lead >= Hud::kFaceoffPinLead)
		angle = -Hud::kFaceoffPinAngle;
	else if (lead <= -Hud::kFaceoffPinLead)
		angle = Hud::kFaceoffPinAngle;
	else if (lead != 0)
		angle = static_cast<float>(lead) * -Hud::kFaceoffDegreesPerPoint;
	// Player 1 ahead turns the needle left and lights player 1's side.
	if (angle != 0.0f)
	{
		const int ahead = angle < 0.0f ? 0 : 1;
		for (int p = 0; p < kHudPlayers; ++p)
		{
			Alpha(m_sets[p].faceoffBg, p == ahead ? 1.0f : 0.0f);
			Alpha(m_sets[p].faceoffCrystal, p == ahead ? 1.0f : 0.0f);
		}
	}
	// Both players share the needle in player 1's set. UpdateHealth leaves needles alone in
	// face-off, so the two do not fight over it.
	if (Obj::CRefCounted* needle = m_sets[0].needle.Get())
		m_elements.SetRotation(*needle, angle);
}

// Spreads the star power over the bulbs, filling them from the first to the last.
void CScoreHud::UpdateStarPower(int player, float amount)
{
	SHudCache& cache = m_cache[player];
	if (amount == cache.starPower)
		return;
	// Saved before the cache is overwritten, since the direction of the change decides how the
	// bulbs are drawn.
	const float before = cache.starPower;
	cache.starPower = amount;
	// Battles draw no star power. The cache was already updated, so the same amount is not
	// examined again each frame.
	if (m_modes.gameMode == "p2_battle"_crc || m_modes.bossBattle == 1)
		return;
	const bool decreasing = before > amount;
	// The amount last drawn is a global, which lets it be compared across both players' updates
	// and seen by scripts.
	const uint32_t drawn = Hud::kDrawnStarPower[player];
	// A gain below what is already drawn (the other player's co-op share drew it) changes nothing.
	if (!decreasing && Script::GetFloat(drawn) > amount)
		return;
	WriteGlobalFloat(drawn, amount, false);
	SHudElements& set = DrawSet(player);
	const float width = Hud::StructFloat(Hud::kBulbStruct, Hud::kBulbWidthScale) * 0.8f;
	float remaining = amount;
	for (int k = 0; k < kHudBulbs; ++k)
	{
		// An amount of two and a half shares fills bulbs 0 and 1 to height 3, gives bulb 2 height
		// 1.5 and glow 0.5, and leaves the rest at 0.
		const bool full = remaining >= kHudBulbShare;
		const float height = full ? 3.0f : remaining / kHudBulbShare * 3.0f;
		const float glow = height / 3.0f;
		// While draining, a partly filled bulb keeps its fill and only fades its glow.
		const bool glowOnly = decreasing && !full;
		if (!glowOnly)
			Scale(set.bulbFill[k], width, height);
		if (Obj::CRefCounted* element = set.bulbGlow[k].Get())
		{
			m_elements.SetAlpha(*element, glow);
			// The tag remembers the glow for KillPulsateStarPowerBulbs. While star power drains,
			// bulbs that only fade keep their former tag.
			if (!glowOnly)
				m_elements.SetFloatTag(*element, kBulbAlphaTag, glow);
		}
		// Held at 0 so that the bulbs after the last filled one come out empty, not with a
		// negative height.
		remaining = std::max(0.0f, remaining - kHudBulbShare);
	}
}

// Redraws the rock meter from the player's health and starts the scripts that follow entering or
// leaving danger.
void CScoreHud::UpdateHealth(int player, float timeMs)
{
	const float scale = Script::GetFloat("health_scale"_crc);
	// The meter works with lost health, the scale minus the current value; a missing status counts
	// as everything lost.
	auto lost = [scale](int p) { return scale - Script::Lib::ReadFloat(Hud::Status(p), "current_health"_crc, 0.0f); };
	const float d = lost(player);
	SHudCache& cache = m_cache[player];
	// Compares this player's loss alone. In co-op the other player's change is picked up in that
	// player's own frame, and both frames draw the average.
	if (d == cache.health)
		return;
	cache.health = d;
	// Called before the scale check, so lead time is kept even when the meter cannot be drawn.
	UpdateLeader(timeMs);
	// The angle is divided by the scale, which therefore has to be positive.
	if (scale <= 0.0f)
		return;
	const bool coop = m_modes.coop;
	// Full health gives 42 degrees and none gives -42; in co-op the two losses are averaged over
	// 74 to -74. One player with scale 2 and health 1.5 has lost 0.5, which makes 42 - 21 = 21.
	const float angle = coop ? 74.0f - 148.0f * (lost(0) + lost(1)) / 2.0f / scale : 42.0f - 84.0f * d / scale;
	const float edge = coop ? Hud::kEdgeCoop : Hud::kEdge;
	const float danger = coop ? Hud::kDangerCoop : Hud::kDanger;
	SHudElements& set = DrawSet(player);
	// In face-off the needle shows the score lead and belongs to UpdateFaceoffNeedle.
	if (!m_modes.faceoff)
	{
		if (Obj::CRefCounted* needle = set.needle.Get())
			m_elements.SetRotation(*needle, angle);
	}
	// The red background lies under the others: the yellow and green ones fade over it.
	float green = 0.0f;
	// At an angle of 0 the start values hold: full yellow, no green, yellow lights.
	float yellow = 1.0f;
	int lights = 1; // 0 red, 1 yellow, 2 green
	if (angle > 0.0f)
	{
		// Up to the edge green fades in over yellow. For one player, 7 degrees gives half green
		// with yellow lights, and 21 degrees gives full green with green lights.
		green = std::min(1.0f, angle / edge);
		lights = angle < edge ? 1 : 2;
	}
	else if (angle < 0.0f)
	{
		// Below the middle, yellow fades out to bare the red beneath: -7 degrees leaves half
		// yellow, and from -14 down nothing is left.
		yellow = angle > -edge ? std::fabs((edge + angle) / edge) : 0.0f;
		lights = angle > -edge ? 1 : 0;
	}
	Alpha(set.bgGreen, green);
	Alpha(set.bgYellow, yellow);
	Alpha(set.lightsRed, lights == 0 ? 1.0f : 0.0f);
	Alpha(set.lightsYellow, lights == 1 ? 1.0f : 0.0f);
	Alpha(set.lightsGreen, lights == 2 ? 1.0f : 0.0f);
	char name[32];
	std::snprintf(name, sizeof(name), "g_flash_red_going_p%d", player + 1);
	// The flag tells whether the red flash is already running. It is read fresh here, and nothing
	// in this function sets it.
	const int32_t flashing = Script::GetInteger(Crc::GenerateChecksumValue(name));
	// The flag keeps a second flash from being spawned while one runs. The two conditions exclude
	// each other, so at most one script starts per change.
	if (angle <= -danger && flashing == 0)
	{
		std::snprintf(name, sizeof(name), "hud_flash_red_bg_p%d", player + 1);
		SpawnScriptIfDefined(Crc::GenerateChecksumValue(name), nullptr);
	}
	else if (angle > -danger && flashing == 1)
	{
		Script::CStruct params;
		params.AddInteger("player"_crc, player + 1);
		SpawnScriptIfDefined(Hud::kOutOfDanger, &params);
	}
}

// Tracks who leads and adds up each player's time in the lead. The time is credited when the lead
// changes, so the leader's current stretch is not yet in the total.
void CScoreHud::UpdateLeader(float timeMs)
{
	if (Script::GetInteger("current_num_players"_crc) == 1)
		return;
	const Script::CStruct* one = Hud::Status(0);
	const Script::CStruct* two = Hud::Status(1);
	// The leader and the lead's start are the scripts' globals: without them there is no lead time to keep.
	if (one == nullptr || two == nullptr || Script::Lib::LookUpSymbol(Hud::kLeader) == nullptr)
		return;
	// Face-off is led by score, every other mode by health.
	const uint32_t key = m_modes.faceoff ? "score"_crc : "current_health"_crc;
	const float first = Script::Lib::ReadFloat(one, key, 0.0f);
	const float second = Script::Lib::ReadFloat(two, key, 0.0f);
	// A tie has no leader and gives -1.
	const int32_t leader = first > second ? 0 : second > first ? 1 : -1;
	const int32_t previous = Script::GetInteger(Hud::kLeader);
	if (leader == previous)
		return;
	// After a tie there is no one to credit, so the time spent level goes to neither player.
	if (previous == 0 || previous == 1)
	{
		if (Script::CStruct* status = PlayerStatus(previous))
		{
			const float total = Script::Lib::ReadFloat(status, Hud::kLeadTotal, 0.0f);
			// A lead begun at 12000 and lost at 15500 adds 3500, so a total of 2000 becomes 5500.
			status->AddFloat(Hud::kLeadTotal, total + (timeMs - Script::GetFloat(Hud::kLeadStart)));
		}
	}
	// Both globals are replaced only after the old leader was credited, since that sum needs the
	// old start time.
	WriteGlobalInteger(Hud::kLeader, leader, false);
	WriteGlobalFloat(Hud::kLeadStart, timeMs, false);
	if (m_modes.faceoff)
	{
		Script::CStruct params;
		params.AddChecksum("state"_crc, leader == 0 ? Hud::kFlamePlayerOne : Hud::kFlamePlayerTwo);
		RunScriptIfDefined("history_flame"_crc, &params);
	}
}

// Redraws everything that depends on the streak: textures and nixie tubes when the multiplier
// changes, lights and counter at every new run.
void CScoreHud::UpdateStreak(int player)
{
	const Script::CStruct* status = Hud::Status(player);
	const int32_t run = Hud::Run(player, m_modes.coop);
	SHudCache& cache = m_cache[player];
	// Switching star power on or off does not change the run and so ends here; resetting the cache
	// through ScriptUpdateNixie lets the new multiplier appear.
	if (run == cache.run)
		return;
	cache.run = run;
	const bool starPower = Script::Lib::ReadInteger(status, "star_power_used"_crc, 0) == 1;
	const int32_t multiplier = ScoreMultiplier(run, starPower);
	SHudElements& set = DrawSet(player);
	// Textures and nixie tubes depend on the multiplier and star power alone, so they are left
	// alone while the multiplier holds.
	if (multiplier != cache.multiplier)
	{
		cache.multiplier = multiplier;
		ShowStreakTextures(set, multiplier, starPower);
		ShowNixies(set, multiplier, starPower);
		if (m_modes.coop && multiplier == 8 && m_modes.attractMode == 0)
			m_coopEightTimesPending = false;
	}
	ShowStreakLights(set, run);
	ShowStreakCounter(player, set, run);
	// Battles, boss battles, attract mode and a script setting each suppress the combo message.
	const bool noCombos = m_modes.gameMode == "p2_battle"_crc || m_modes.bossBattle != 0 || m_modes.attractMode != 0 ||
	                      Script::GetInteger(Hud::kNoStarNotes) != 0;
	// Fires at 50, 100, 200, 300 and so on, but not at 150. As this point is reached only when the
	// run has changed, a streak that stands at 100 does not repeat it.
	if (!noCombos && (run == 50 || (run > 50 && run % 100 == 0)))
	{
		Script::CStruct params;
		params.AddInteger("player"_crc, player + 1);
		params.AddInteger("combo"_crc, run);
		RunScriptIfDefined(Hud::kComboScript, &params);
	}
}

void CScoreHud::ShowStreakTextures(SHudElements& set, int32_t multiplier, bool starPower)
{
	// Star power is tested first and has one set of textures for all multipliers; without it, 1
	// and 2 share a set.
	const uint32_t* textures = starPower         ? Hud::kLightsStarPower
	                           : multiplier <= 2 ? Hud::kLightsLow
	                           : multiplier == 3 ? Hud::kLightsThree
	                                             : Hud::kLightsFour;
	for (int k = 0; k < kHudStreakLights; ++k)
	{
		// Ordered like the texture triples, unlit, half-lit and fully lit, so one index serves
		// both.
		const Obj::CObjectPtr* lights[3] = {&set.unlit[k], &set.halfLit[k], &set.allLit[k]};
		for (int state = 0; state < 3; ++state)
		{
			if (Obj::CRefCounted* element = lights[state]->Get())
				m_elements.SetTexture(*element, textures[state]);
		}
	}
}

void CScoreHud::ShowNixies(SHudElements& set, int32_t multiplier, bool starPower)
{
	// Tube k of set "a" shows k + 1, of set "b" 2 (k + 1).
	for (int k = 0; k < kHudNixies; ++k)
	{
		// The star power flag picks the group, so the two never light together. A multiplier of 4
		// lights tube 3 of "a" without star power and tube 1 of "b" with it.
		Alpha(set.nixieA[k], !starPower && multiplier == k + 1 ? 1.0f : 0.0f);
		Alpha(set.nixieB[k], starPower && multiplier == (k + 1) * 2 ? 1.0f : 0.0f);
	}
}

void CScoreHud::ShowStreakLights(SHudElements& set, int32_t run)
{
	// The run within its group of ten: two notes light one light, the odd one half of the next.
	const int32_t place = run > 30 ? 10 : run > 20 ? run - 20 : run > 10 ? run - 10 : run;
	// A run of 27 has place 7: lights 0 to 2 are full and light 3 is half lit. A run of 20 still
	// counts as place 10, so the full row shows before 21 starts again at 1, and above 30 the row
	// stays full.
	for (int k = 0; k < kHudStreakLights; ++k)
	{
		Alpha(set.halfLit[k], place % 2 == 1 && k == place / 2 ? 1.0f : 0.0f);
		Alpha(set.allLit[k], k < place / 2 ? 1.0f : 0.0f);
	}
}

// Slides the streak counter in at 25 and out below that, remembering in the cache which state the
// script was last told.
void CScoreHud::ShowStreakCounter(int player, SHudElements& set, int32_t run)
{
	SHudCache& cache = m_cache[player];
	if (run < 25)
	{
		// Guards the script call, so a short run does not send the counter out again at every
		// note.
		if (cache.counterShown)
		{
			cache.counterShown = false;
			Script::CStruct params;
			params.AddInteger("player"_crc, player + 1);
			params.AddInteger("in"_crc, 0);
			RunScriptIfDefined(Hud::kCounterInOut, &params);
		}
		// The digits are left as they are, so the counter leaves the screen still showing its last
		// number.
		return;
	}
	if (!cache.counterShown)
	{
		cache.counterShown = true;
		Script::CStruct params;
		params.AddInteger("player"_crc, player + 1);
		params.AddInteger("in"_crc, 1);
		RunScriptIfDefined(Hud::kCounterInOut, &params);
	}
	Script::CStruct step;
	step.AddInteger("player"_crc, player + 1);
	// Larger steps for rounder numbers, tested from the largest down: 1000 gives 4, 300 gives 3,
	// 40 gives 2 and 41 gives 1. In the reverse order 1000 would stop at 2.
	step.AddInteger(Hud::kCounterStepSize, run % 1000 == 0 ? 4 : run % 100 == 0 ? 3 : run % 10 == 0 ? 2 : 1);
	RunScriptIfDefined(Hud::kCounterStep, &step);
	int32_t rest = run;
	// Peels digits off from the right: 87 puts 7 in slot 0, 8 in slot 1 and 0 in any slot beyond.
	// A run with more digits than slots loses its leading ones.
	for (int k = 0; k < kHudStreakDigits; ++k)
	{
		if (Obj::CRefCounted* digit = set.streakDigits[k].Get())
		{
			const char text[2] = {static_cast<char>('0' + rest % 10), '\0'};
			m_elements.SetText(*digit, text);
		}
		rest /= 10;
	}
	Alpha(set.streakIcon, run >= 1000 ? 0.0f : 1.0f);
}

// Shows and colours the star power elements of one player. Any player number other than 2 means
// player 1.
bool CScoreHud::StarPowerOn(Script::CStruct* params, Script::CScript*)
{
	const int player = Script::Lib::ReadInteger(params, "player"_crc, 1) == 2 ? 1 : 0;
	for (uint32_t id : Hud::kStarPowerShown[player])
	{
		if (Obj::CRefCounted* element = m_elements.Find(id))
			m_elements.SetAlpha(*element, 1.0f);
	}
	const Script::CArray* colour = Script::GetArray(Hud::kStarPowerColour);
	Obj::CRefCounted* tinted = m_elements.Find(Hud::kStarPowerTinted[player]);
	// The colour needs four integers; a shorter or differently typed array leaves the element's
	// colour alone.
	if (tinted != nullptr && colour != nullptr && colour->GetSize() >= 4 &&
	    colour->GetType() == Script::ESymbolType::Integer)
	{
		// Limits each channel before narrowing: 300 becomes 255, where a plain cast to eight bits
		// would wrap to 44.
		auto channel = [colour](uint32_t k) { return static_cast<uint8_t>(std::clamp(colour->GetInteger(k), 0, 255)); };
		m_elements.SetColour(*tinted, channel(0), channel(1), channel(2), channel(3));
	}
	if (Script::GetInteger("current_num_players"_crc) == 1)
		RunScriptIfDefined(Hud::kStarPowerOnOnePlayer, nullptr);
	return true;
}

// Puts the bulbs back to the opacity stored in their tag after a pulse has changed it, and hides
// the ready glow.
bool CScoreHud::KillPulsateStarPowerBulbs(Script::CStruct* params, Script::CScript*)
{
	const int player = Script::Lib::ReadInteger(params, "player"_crc, 1) == 2 ? 1 : 0;
	for (int k = 0; k < kHudBulbs; ++k)
	{
		for (uint32_t id : {Hud::kBulbFills[player][k], Hud::kBulbGlows[player][k]})
		{
			Obj::CRefCounted* element = m_elements.Find(id);
			if (element == nullptr)
				continue;
			// The starting value serves elements without a stored tag, which become fully opaque.
			// UpdateStarPower writes the tag on the glows, not on the fills.
			float alpha = 1.0f;
			m_elements.GetFloatTag(*element, kBulbAlphaTag, &alpha);
			m_elements.SetAlpha(*element, alpha);
		}
	}
	if (Obj::CRefCounted* glow = m_elements.Find(Hud::kReadyGlow[player]))
		m_elements.SetAlpha(*glow, 0.0f);
	return true;
}

namespace ScoreHudDetail
{
namespace
{

// Script names for the init, frame and nixie calls. StarPowerOn and KillPulsateStarPowerBulbs are
// not in this table.
constexpr Script::SFunctionRow kRows[] = {
    {"UpdateScoreFastInit", Script::Member<&CScoreHud::ScriptUpdateScoreFastInit>()},
    {"UpdateScoreFastPerFrame", Script::Member<&CScoreHud::ScriptUpdateScoreFastPerFrame>()},
    {"UpdateNixie", Script::Member<&CScoreHud::ScriptUpdateNixie>()},
};

} // namespace
} // namespace ScoreHudDetail

std::span<const Script::SFunctionRow> CScoreHud::Rows() { return ScoreHudDetail::kRows; }

} // namespace Game
