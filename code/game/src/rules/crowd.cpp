/*
 * Keeps each player's health meter, the crowd value derived from it, and the cameras and models of
 * the crowd. CrowdReset copies the script globals into the play state's settings, and has to run
 * before the first note of a song for hits and misses to use current values. A hit or miss goes
 * through ChangeCrowd, which works out the new meter, stores it, checks a miss for failure and
 * then updates crowd, averages, zone events and mood. Separately, a small camera table is filled
 * and cleared by script calls and used to place crowd cameras relative to the main camera.
 */
#include "game/rules/crowd.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "core/crc.h"
#include "core/log.h"
#include "game/rules/gameplay.h"
#include "game/rules/gem_stepper.h"
#include "game/rules/score.h"
#include "game_globals.h"
#include "gel/scripting/library/lib_helpers.h"
#include "gel/scripting/library/song_timer.h"
#include "gel/scripting/loading/symbol_table.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"
#include "objects/composite/composite_object.h"
#include "objects/model/object_tracker.h"
#include "render/core/viewport.h"

namespace Game
{

namespace
{

using namespace Crc::literals;
using Script::CScript;
using Script::CStruct;

constexpr uint32_t kChangesOff = 0x2B277F68;
constexpr uint32_t kDecreasesOff = 0x5DC387E3;
constexpr uint32_t kNoFailEvents = 0x13FD2B2A;
constexpr uint32_t kMeterOverride = 0x55E302C6;
constexpr uint32_t kWarningThreshold = 0x5619C61D;
constexpr uint32_t kStateKey = 0x1787BAF1;
constexpr uint32_t kZoneChangeScript = 0x5C767239;
constexpr uint32_t kMoodScript = 0xD43B4BF7;
constexpr uint32_t kWarningOffScript = 0x528DE97E; // the crowd is at or above the warning threshold
constexpr uint32_t kWarningOnScript = 0x5DC12BF0;
constexpr uint32_t kCamFlagKey = 0xEFA5F9B9;
// An element of crowd_model_array with this flag is left alone.
constexpr uint32_t kCrowdModelSkipFlag = 0xEEEE4D6B;

constexpr uint32_t kHealth = "current_health"_crc;
constexpr uint32_t kCurrentCrowd = "current_crowd"_crc;

// The zone rows of the crowd update, tested in this order (the last match wins).
struct SZoneRow
{
	bool rising;
	// Selects the settings value that is compared with the crowd before and after the change.
	bool poorMediumLine; // the line crossed: crowd_poor_medium, else crowd_medium_good
	uint32_t state;
	uint32_t script;
	uint32_t event;
};
constexpr SZoneRow kZoneRows[] = {
    {true, true, "neutral"_crc, 0x4E06F761, "crowd_poor_medium"_crc},
    {true, false, "good"_crc, 0x30AFF3D6, "crowd_medium_good"_crc},
    {false, true, "bad"_crc, 0x09B529A1, "crowd_medium_poor"_crc},
    {false, false, "neutral"_crc, 0x0B3A6F45, "crowd_good_medium"_crc},
};

// The values index kAmountKinds, so both lists must keep the same order, with Count last.
enum class EAmount
{
	Good,
	Star,
	GoodBattle,
	GoodBoss,
	Bad,
	BadBattle,
	BadBoss,
	Count
};
constexpr const char* kAmountKinds[] = {"good", "star", "good_battle", "good_boss", "bad", "bad_battle", "bad_boss"};
// The position in this list is the difficulty index used for the amount names, and its length must
// equal kDifficultyCount.
constexpr const char* kDifficulties[] = {"easy", "medium", "hard", "expert"};
constexpr int kDifficultyCount = 4;

// health_change_<kind>_<difficulty>, made once.
uint32_t AmountName(EAmount kind, int difficulty)
{
	// Built on the first call and then reused, so no strings are joined and hashed for each note.
	// For example, Star with index 2 names health_change_star_hard.
	static const auto kNames = []
	{
		std::array<std::array<uint32_t, kDifficultyCount>, static_cast<size_t>(EAmount::Count)> names{};
		for (size_t k = 0; k < names.size(); ++k)
			for (int d = 0; d < kDifficultyCount; ++d)
				names[k][static_cast<size_t>(d)] = Crc::GenerateChecksumValue(
				    (std::string("health_change_") + kAmountKinds[k] + "_" + kDifficulties[d]).c_str());
		return names;
	}();
	return kNames[static_cast<size_t>(kind)][static_cast<size_t>(difficulty)];
}

// The difficulty index of player 1 or 2 (anything unknown counts as easy).
int DifficultyIndex(int player)
{
	const uint32_t name = Script::GetChecksum(player == 2 ? "current_difficulty2"_crc : "current_difficulty"_crc);
	for (int d = 0; d < kDifficultyCount; ++d)
	{
		if (name == Crc::GenerateChecksumValue(kDifficulties[d]))
			return d;
	}
	return 0;
}

uint32_t DifficultyName(int difficulty) { return Crc::GenerateChecksumValue(kDifficulties[difficulty]); }

// The boss's gain or loss per note for the difficulty, in meter units (the table holds percent).
float BossAmount(uint32_t table, int difficulty)
{
	const CStruct* boss = Script::GetStructure("current_boss"_crc);
	const CStruct* perNote = Script::Lib::ReadStructure(boss, table);
	// A table value of 5 gives 0.1, so 100 percent stands for 2 meter units. A missing table or
	// difficulty gives 0 and leaves the meter unchanged.
	return Script::Lib::ReadFloat(perNote, DifficultyName(difficulty), 0.0f) * 0.02f;
}

float ZoneFactor(const SCrowdSettings& settings, float value)
{
	// Both lines are inclusive: a meter exactly on poorMedium gets the red multiplier and one
	// exactly on mediumGood the green one. Only values strictly between them keep the plain
	// amount.
	if (settings.poorMedium >= value)
		return settings.redMultiplier;
	if (value >= settings.mediumGood)
		return settings.greenMultiplier;
	return 1.0f;
}

bool IsMode(uint32_t mode, std::initializer_list<uint32_t> modes)
{
	return std::find(modes.begin(), modes.end(), mode) != modes.end();
}

float StatusHealth(uint32_t statusName)
{
	return Script::Lib::ReadFloat(Script::GetStructure(statusName), kHealth, 0.0f);
}

// Any number other than 2, or none at all, counts as player 1.
int PlayerOf(const CStruct* status) { return Script::Lib::ReadInteger(status, "player"_crc, 0) == 2 ? 2 : 1; }

void SetCurrentCrowd(float crowd) { WriteGlobalFloat(kCurrentCrowd, crowd, true); }

// The meter override forces the player's value (and the crowd) to the middle of a zone.
void ApplyMeterOverride(const SCrowdSettings& settings, CStruct* status, int player)
{
	const uint32_t zone = Script::GetChecksum(kMeterOverride);
	// The second player of a boss battle is exempt, so the override cannot hold the boss's meter
	// in place.
	if (zone == 0 || zone == "off"_crc || (settings.bossBattle && player == 2))
		return;
	const float poorMedium = Script::GetFloat("health_poor_medium"_crc);
	const float mediumGood = Script::GetFloat("health_medium_good"_crc);
	// With lines at 0.6 and 1.4 and a health scale of 2, the results are 0.3 for poor, 1.0 for
	// medium and 1.7 for good. Any zone name other than medium or good ends up as poor.
	float value = poorMedium * 0.5f;
	if (zone == "medium"_crc)
		value = (mediumGood + poorMedium) * 0.5f;
	else if (zone == "good"_crc)
		value = (settings.healthScale + mediumGood) * 0.5f;
	status->AddFloat(kHealth, value);
	SetCurrentCrowd(value);
}

void SetMood(const SCrowdSettings& settings, CScript* script, float crowd)
{
	// The comparisons are strict, so a crowd exactly on a line already has the better mood,
	// although ZoneFactor still treats the lower line as red.
	const uint32_t mood = crowd < settings.poorMedium   ? "poor"_crc
	                      : crowd < settings.mediumGood ? "medium"_crc
	                                                    : "good"_crc;
	CStruct params;
	params.AddChecksum("performance"_crc, mood);
	CallScriptFunction("LightShow_SetParams"_crc, &params, script, "the crowd meter's mood");
	RunScriptIfDefined(kMoodScript, &params);
}

// Derives the crowd from the stored meters, so the changed meter must already be in its status
// structure. previousCrowd has to be the value from before the change, because the zone test
// compares the two.
void UpdateCrowd(const CGameplay& game, const SCrowdSettings& settings, CScript* script, int player,
                 float previousCrowd)
{
	const uint32_t mode = settings.gameMode;
	// Once the crowd has reached 0 it is not recomputed here, and no averages, zone events or mood
	// changes follow.
	if (mode == "tutorial"_crc || previousCrowd <= 0.0f)
		return;
	// One player's value alone; the mean of both when a second player exists.
	const float first = StatusHealth("player1_status"_crc);
	// In a boss battle the crowd follows player 1 only, whatever the boss's meter does.
	const bool alone = Script::GetInteger("current_num_players"_crc) == 1 || settings.bossBattle ||
	                   Script::GetStructure("player2_status"_crc) == nullptr;
	const float crowd = alone ? first : (first + StatusHealth("player2_status"_crc)) * 0.5f;
	SetCurrentCrowd(crowd);
	if (settings.debugFreeze || settings.changesOff)
		return;

	// Each change adds one sample. With a scale of 2 and crowds of 1.0 and 2.0, the total is 3,
	// the maximum 4, and the average 3 / 4 * 2 = 1.5.
	const float total = Script::GetFloat("total_crowd"_crc) + crowd;
	const float max = Script::GetFloat("max_crowd"_crc) + Script::GetFloat("crowd_scale"_crc);
	WriteGlobalFloat("total_crowd"_crc, total, true);
	WriteGlobalFloat("max_crowd"_crc, max, true);
	// Without a crowd scale the maximum stays 0 and there is no average to take.
	WriteGlobalFloat("average_crowd"_crc, max > 0.0f ? total / max * Script::GetFloat("crowd_scale"_crc) : 0.0f, true);

	// The face-off modes send no zone events, but still set the mood and run the warning script
	// below.
	if (mode != "p2_faceoff"_crc && mode != "p2_pro_faceoff"_crc)
	{
		const SZoneRow* match = nullptr;
		for (const SZoneRow& row : kZoneRows)
		{
			const float line = row.poorMediumLine ? settings.poorMedium : settings.mediumGood;
			// Rising onto a line counts as crossing it, while falling must end below it. With
			// lines at 0.6 and 1.4, a rise from 0.5 to 1.5 matches both rising rows and the later
			// one reports good.
			const bool crossed =
			    row.rising ? (previousCrowd < line && line <= crowd) : (crowd < line && line <= previousCrowd);
			if (crossed)
				match = &row;
		}
		if (match != nullptr)
		{
			CStruct params;
			params.AddChecksum(kStateKey, match->state);
			params.AddInteger("player"_crc, player);
			RunScriptIfDefined(match->script, &params);
			RunScriptIfDefined(kZoneChangeScript, &params);
			BroadcastSystemEvent(game, match->event, &params);
		}
	}
	SetMood(settings, script, crowd);
	// One of the two scripts is run on every update and not just when the threshold is crossed, so
	// both must cope with repeated calls.
	RunScriptIfDefined(crowd >= Script::GetFloat(kWarningThreshold) ? kWarningOffScript : kWarningOnScript, nullptr);
}

void Broadcast(const CGameplay& game, uint32_t event, uint32_t statusName)
{
	CStruct data;
	// A name of 0 means the event carries no data at all.
	if (statusName != 0)
		data.AddChecksum("player_status"_crc, statusName);
	BroadcastSystemEvent(game, event, statusName != 0 ? &data : nullptr);
}

// The failure check of a decrease, after the new value is stored.
void CheckFailure(CGameplay& game, CScript* script, int player)
{
	const SCrowdSettings& settings = game.Play().crowd;
	const uint32_t mode = settings.gameMode;
	// Status names are indexed from 0 and players from 1, hence the shift.
	const float value = StatusHealth(PlayerStatusName(player - 1));
	const float other = StatusHealth(PlayerStatusName(player == 2 ? 0 : 1));
	bool checked = false;
	bool fails = false;
	// `checked` means this player's own meter decides, while the career and co-op modes for two
	// set `fails` straight from the mean of both meters. Modes not listed, such as the face-offs,
	// cannot fail here.
	if (settings.bossBattle)
		checked = player == 1;
	else if (mode == "p1_career"_crc || mode == "p1_quickplay"_crc)
		checked = true;
	else if (mode == "p2_battle"_crc)
		checked = player == 1 || !game.Services().network.InInternetMode(script);
	else if (mode == "p2_career"_crc || mode == "p2_coop"_crc)
		fails = (value + other) * 0.5f <= 0.0f;
	if (checked && value <= 0.0f && !settings.noFailEvents)
		fails = !(mode == "p2_battle"_crc && value == other);
	if (fails)
		Broadcast(game, player == 2 ? "song_failedp2"_crc : "song_failedp1"_crc, PlayerStatusName(player - 1));
	// Player 2 is the boss here, so an empty meter is announced as a win instead of a failure.
	if (settings.bossBattle && player == 2 && value <= 0.0f && !settings.noFailEvents)
		Broadcast(game, "song_wonp2"_crc, 0);
}

// One note's change of a player's meter: the status structure made ready to change, the player, the crowd before the
// change and the meter, the crowd settings and the game mode.
struct SCrowdChange
{
	CStruct* status = nullptr;
	int player = 1;
	float previousCrowd = 0.0f;
	float value = 0.0f;
	// Points at the play state's settings and is not a copy, so it is only good while that state
	// lives.
	const SCrowdSettings* settings = nullptr;
	uint32_t mode = 0;
};

// The meter after a hit note; nothing when this hit leaves it as it is.
std::optional<float> RaisedMeter(const SCrowdChange& change)
{
	const SCrowdSettings& settings = *change.settings;
	const uint32_t mode = change.mode;
	const int player = change.player;
	const float value = change.value;
	// An empty meter cannot be refilled by hits except in the face-off and shared two-player
	// modes.
	if (value <= 0.0f && !IsMode(mode, {"p2_faceoff"_crc, "p2_pro_faceoff"_crc, "p2_career"_crc, "p2_coop"_crc}))
		return std::nullopt;
	if (settings.debugFreeze || settings.changesOff)
		return std::nullopt;

	const float factor = ZoneFactor(settings, value);
	const int difficulty = DifficultyIndex(player);
	auto amount = [&](EAmount kind) { return Script::GetFloat(AmountName(kind, difficulty)) * factor; };
	// The plain amount stands unless a case below replaces it. Battle comes before boss, and star
	// power counts only when neither applies.
	float delta = amount(EAmount::Good);
	if (mode == "p2_battle"_crc)
		delta = amount(EAmount::GoodBattle);
	else if (settings.bossBattle)
		delta = player == 1 ? amount(EAmount::GoodBoss) : BossAmount("GainPerNote"_crc, difficulty);
	else if (Script::Lib::ReadInteger(change.status, "star_power_used"_crc, 0) == 1)
		delta = amount(EAmount::Star);
	// May exceed the health scale; ChangeCrowd caps it after storing it.
	return value + delta;
}

// The meter after a missed note; nothing when this miss leaves it as it is.
std::optional<float> LoweredMeter(const SCrowdChange& change)
{
	const SCrowdSettings& settings = *change.settings;
	const uint32_t mode = change.mode;
	const int player = change.player;
	const float value = change.value;
	// With the network mirror flag set, player 2's misses are not applied on this machine.
	if (player == 2 && settings.mirrorPlayer2)
		return std::nullopt;
	// The cheat does nothing in network games, nor in the three modes listed, where misses still
	// count.
	if (Script::GetInteger("cheat_nofail"_crc) == 1 && Script::GetInteger("is_network_game"_crc) != 1 &&
	    !IsMode(mode, {"p1_career"_crc, "p2_battle"_crc, "p2_coop"_crc}))
		return std::nullopt;
	const double songMs = CFuncs::GetSongTimerSeconds() * 1000.0;
	// Until the given song time in milliseconds, misses stop counting once the meter is down to
	// the minimum. The minimum is in percent, so 30 means 0.6. A miss from just above it can still
	// end below it.
	if (songMs < Script::Lib::ReadFloat(change.status, "health_invincible_time"_crc, 0.0f) &&
	    value <= settings.invincibleMinimum * 0.02f)
		return std::nullopt;
	// In the two shared modes a meter may sink below 0, which matters because CheckFailure takes
	// the mean of both players there.
	if (value <= 0.0f && !IsMode(mode, {"p2_career"_crc, "p2_coop"_crc}))
		return std::nullopt;
	if (settings.debugFreeze || settings.changesOff || settings.decreasesOff)
		return std::nullopt;

	const float factor = ZoneFactor(settings, value);
	const int difficulty = DifficultyIndex(player);
	auto amount = [&](EAmount kind) { return Script::GetFloat(AmountName(kind, difficulty)) * factor; };
	if (mode == "p2_battle"_crc)
		return value + amount(EAmount::BadBattle);
	// The amounts from globals are added, so they must be negative to lower the meter, while the
	// boss's loss is subtracted and must be positive.
	if (settings.bossBattle)
		return player == 1 ? value + amount(EAmount::BadBoss) : value - BossAmount("LossPerNote"_crc, difficulty);
	return value + amount(EAmount::Bad);
}

// Raises (a hit) or lowers (a miss) the meter of the player whose status structure is `statusName`, then moves the
// crowd. False when there is no such structure, in the modes without a meter (tutorial, training), or when the
// change is refused.
bool ChangeCrowd(CGameplay& game, Script::CScript* script, uint32_t statusName, bool hit)
{
	SCrowdChange change;
	change.status = Script::GetStructure(statusName) != nullptr ? ModifiableStructure(statusName) : nullptr;
	if (change.status == nullptr)
		return false;
	change.player = PlayerOf(change.status);
	// Read before anything is stored, since ApplyMeterOverride and UpdateCrowd both write this
	// global.
	change.previousCrowd = Script::GetFloat(kCurrentCrowd);
	change.value = Script::Lib::ReadFloat(change.status, kHealth, 0.0f);
	const SCrowdSettings& settings = game.Play().crowd;
	change.settings = &settings;
	change.mode = settings.gameMode;
	if (change.mode == "tutorial"_crc || change.mode == "training"_crc)
		return false;
	const std::optional<float> meter = hit ? RaisedMeter(change) : LoweredMeter(change);
	if (!meter)
		return false;
	CStruct* status = change.status;
	status->AddFloat(kHealth, *meter);

	// Runs before the failure check, so a meter forced above 0 is judged by the forced value and
	// not by the miss.
	ApplyMeterOverride(settings, status, change.player);
	if (!hit)
		CheckFailure(game, script, change.player);
	else if (Script::Lib::ReadFloat(status, kHealth, 0.0f) > settings.healthScale)
		status->AddFloat(kHealth, settings.healthScale);
	UpdateCrowd(game, settings, script, change.player, change.previousCrowd);
	return true;
}

} // namespace

const SCrowdSettings& CrowdSettings(const CGameplay& game) { return game.Play().crowd; }

// The view covers just the filled part of the table and points into the play state. Its length is
// fixed when it is made, so fetch it again after adding or clearing cameras.
std::span<const SCrowdModelCam> CrowdModelCams(const CGameplay& game)
{
	return {game.Play().crowdCams.data(), static_cast<size_t>(game.Play().crowdCamCount)};
}

bool CCrowdModels::EnableCrowdModels(bool active, Script::CScript*)
{
	const Script::CArray* models = Script::GetArray("crowd_model_array"_crc);
	// The global may hold the name of an array instead of the array itself, so it is followed one
	// step. If that finds nothing either, there is nothing to switch and the call still succeeds.
	if (models == nullptr)
		models = Script::GetArray(Script::GetChecksum("crowd_model_array"_crc));
	if (models == nullptr)
		return true;
	Obj::CTracker* tracker = m_tracker.Tracker();
	for (uint32_t i = 0; i < models->GetSize(); ++i)
	{
		const CStruct* model = models->GetType() == Script::ESymbolType::Structure ? models->GetStructure(i) : nullptr;
		if (model == nullptr || model->ContainsFlag(kCrowdModelSkipFlag))
			continue;
		// Viewport and object are looked up separately, so an element with only one of them still
		// has that one switched.
		if (Vyn::CViewport* viewport = m_viewports.FindViewport(Script::Lib::ReadChecksum(model, "id"_crc, 0)))
		{
			if (active)
				viewport->AddFlags(Vyn::kViewportActive);
			else
				viewport->ClearFlags(Vyn::kViewportActive);
		}
		Obj::CObject* object =
		    tracker != nullptr ? tracker->GetObject(Script::Lib::ReadChecksum(model, "name"_crc, 0)) : nullptr;
		// The cast gives null for a missing object or one of another type, and such elements are
		// left as they are.
		if (auto* composite = dynamic_cast<Obj::CCompositeObject*>(object))
			composite->Pause(!active);
	}
	return true;
}

} // namespace Game

namespace CFuncs
{

using namespace Crc::literals;

bool IncreaseCrowd(Game::CGameplay& game, Script::CScript* script, uint32_t statusName)
{
	return Game::ChangeCrowd(game, script, statusName, true);
}

bool DecreaseCrowd(Game::CGameplay& game, Script::CScript* script, uint32_t statusName)
{
	return Game::ChangeCrowd(game, script, statusName, false);
}

bool CrowdReset(Game::CGameplay& game, Script::CStruct*, Script::CScript*)
{
	// The settings are a snapshot: a later change to one of these globals does not reach them
	// until this runs again. Other values, such as the meter override and the warning threshold,
	// are read from their globals each time.
	Game::SCrowdSettings& settings = game.Play().crowd;
	settings.gameMode = Script::GetChecksum("game_mode"_crc);
	settings.invincibleMinimum = Script::GetFloat("health_invincible_minimum"_crc);
	settings.debugFreeze = Script::GetInteger("crowd_debug_mode"_crc) == 1;
	settings.changesOff = Script::GetInteger(Game::kChangesOff) == 1;
	settings.decreasesOff = Script::GetInteger(Game::kDecreasesOff) == 1;
	settings.poorMedium = Script::GetFloat("crowd_poor_medium"_crc);
	settings.mediumGood = Script::GetFloat("crowd_medium_good"_crc);
	settings.redMultiplier = Script::GetFloat("health_change_red_multi"_crc);
	settings.greenMultiplier = Script::GetFloat("health_change_green_multi"_crc);
	settings.bossBattle = Script::GetInteger("boss_battle"_crc) == 1;
	settings.noFailEvents = Script::GetInteger(Game::kNoFailEvents) != 0;
	settings.healthScale = Script::GetFloat("health_scale"_crc);
	settings.mirrorPlayer2 = Script::GetInteger(Game::kNetworkMirrorFlag) != 0;
	return true;
}

bool CrowdIncrease(Game::CGameplay& game, Script::CStruct* params, Script::CScript* script)
{
	const uint32_t status = Script::Lib::ReadChecksum(params, "player_status"_crc, 0, Script::Lib::ENeed::Required);
	return IncreaseCrowd(game, script, status);
}

bool CrowdDecrease(Game::CGameplay& game, Script::CStruct* params, Script::CScript* script)
{
	const uint32_t status = Script::Lib::ReadChecksum(params, "player_status"_crc, 0, Script::Lib::ENeed::Required);
	return DecreaseCrowd(game, script, status);
}

bool AddCrowdModelCam(Game::CGameplay& game, Script::CStruct* params, Script::CScript*)
{
	Game::SPlayState& play = game.Play();
	// A full table refuses the camera before the count moves, so the index below stays in range.
	if (play.crowdCamCount >= Game::kMaxCrowdModelCams)
	{
		Core::Log(Core::LogChannel::Game, Core::LogLevel::Error,
		          "AddCrowdModelCam: the table holds %d cameras already; camera not added", Game::kMaxCrowdModelCams);
		return false;
	}
	Game::SCrowdModelCam& cam = play.crowdCams[static_cast<size_t>(play.crowdCamCount++)];
	cam.pos = Script::Lib::ReadVector(params, "pos"_crc, Mth::Vector(0.0f, 0.0f, 0.0f));
	cam.camera = Script::Lib::ReadChecksum(params, "Camera"_crc, 0);
	cam.viewport = Script::Lib::ReadChecksum(params, "Viewport"_crc, 0);
	cam.flag = Script::Lib::ReadInteger(params, Game::kCamFlagKey, 0);
	return true;
}

void UpdateCrowdModelCams(const Game::CGameplay& game, Game::ICrowdCameras& cameras)
{
	const std::span<const Game::SCrowdModelCam> entries = Game::CrowdModelCams(game);
	Mth::Matrix main;
	// An empty table skips the main camera lookup, and a failed lookup leaves the crowd cameras
	// where they were.
	if (entries.empty() || !cameras.MainCameraTransform(&main))
		return;
	const Mth::Vector& right = main[0];
	const Mth::Vector& up = main[1];
	const Mth::Vector& at = main[2];
	constexpr float kTurnDegrees = 25.0f;
	constexpr float kDegreesToRadians = 3.14159265358979f / 180.0f;
	Mth::Matrix turn;
	// The turn about the Y axis grows with the sideways part of the view direction: at.x of 1
	// gives 25 degrees, -0.5 gives -12.5, and 0 gives no turn.
	Mth::CreateRotateYMatrix(turn, kTurnDegrees * at.x * kDegreesToRadians);
	const Mth::Vector last(0.0f, 0.0f, 0.0f, 1.0f);
	const Mth::Matrix plain{right, up, at, last};
	const Mth::Matrix turned{turn.Transform(right), turn.Transform(up), turn.Transform(at), last};
	constexpr float kDistance = 3.5f;
	for (const Game::SCrowdModelCam& entry : entries)
	{
		// Both orientations are worked out once before the loop; an entry's flag only picks
		// between them.
		const Mth::Matrix& orientation = entry.flag != 0 ? turned : plain;
		const Mth::Vector& view = orientation[2];
		const Mth::Vector& p = entry.pos;
		// The camera sits 3.5 units from the entry along the chosen view axis and 1 unit higher.
		// An entry at the origin with the view along +z is placed at (0, 1, 3.5).
		const Mth::Vector position(p.x + kDistance * view.x, p.y + 1.0f + kDistance * view.y, p.z + kDistance * view.z,
		                           p.w + 1.0f + kDistance * view.w);
		cameras.PlaceCamera(entry.camera, orientation, position);
	}
}

bool ClearCrowdModelCams(Game::CGameplay& game, Script::CStruct*, Script::CScript*)
{
	// Resetting the count is enough, because AddCrowdModelCam writes every field it uses when a
	// slot is filled again.
	game.Play().crowdCamCount = 0;
	return true;
}

bool EnableCrowdModels(Game::CGameplay& game, Script::CStruct* params, Script::CScript* script)
{
	if (Script::GetChecksum("crowd_model_array"_crc) == "none"_crc)
		return false;
	// Only the name "true" switches the models on; a missing or different value switches them off.
	const bool active = Script::Lib::ReadChecksum(params, "active"_crc, 0) == "true"_crc;
	return game.Services().crowdViewports.EnableCrowdModels(active, script);
}

} // namespace CFuncs
