// Star gems: what a hit or a miss of a gem of a star phrase does to the phrase, the star power and the highway.
#include "core/crc.h"
#include "game/rules/gameplay.h"
#include "game/rules/gem_stepper.h"
#include "game/rules/input_logic_script_functions.h"
#include "game/rules/net_mirror.h"
#include "game/rules/run_script.h"
#include "game/rules/score.h"
#include "game/rules/song_frame.h"
#include "game/rules/star_power.h"
#include "game_globals.h"
#include "gel/scripting/library/lib_helpers.h"
#include "gel/scripting/loading/symbol_table.h"
#include "gel/scripting/values/struct.h"

namespace Game
{
namespace StarGemDetail
{
namespace
{

using namespace Crc::literals;

// The gem event that turns a player's star gems into plain gems.
constexpr uint32_t kStarsToGems = 0x40A43492;
// Key of the status value that StarGemHit sets to -1 when a phrase ends in battle play.
constexpr uint32_t kBattleAttack = 0xBBB93C4B;
// A note time this late counts as no note (0).
constexpr float kNoNoteMs = 7200000.0f;

// The start belongs to the phrase and the end does not, so with a window of 1000 to 2000 a note at
// 1000 is inside and one at 2000 is outside. Where two phrases touch, a note on the border counts
// for the later one.
bool InWindow(const SStarPhraseState& phrase, float timeMs) { return phrase.start <= timeMs && timeMs < phrase.end; }

// Gives 0 for an index outside the chart as well as for a note time past the limit. The player
// index is not checked here, so callers must have settled it first.
float NoteTimeMs(const CGameplay& game, int player, int note)
{
	const CInputJudge& judge = game.Play().judges[static_cast<size_t>(player)].judge;
	if (note < 0 || note >= judge.NoteCount())
		return 0.0f;
	const float time = judge.Note(note).timeMs;
	return time >= kNoNoteMs ? 0.0f : time;
}

// Changes only a key that the status already holds; a null status or a missing key is left as it
// is, so no new component appears.
void AddToStatus(Script::CStruct* status, uint32_t key, int32_t amount)
{
	int32_t value = 0;
	if (status != nullptr && status->GetInteger(key, &value))
		status->AddInteger(key, value + amount);
}

} // namespace
} // namespace StarGemDetail
} // namespace Game

namespace CFuncs
{

// Like AddToStatus, this touches only keys that exist. StarGemHit calls it both while star power
// is in use and at the end of a phrase.
void ResetStarSequence(int player)
{
	Script::CStruct* status = Game::PlayerStatus(player);
	if (status == nullptr)
		return;
	for (const uint32_t key : {Crc::NameChecksum("star_power_sequence"), Crc::NameChecksum("star_power_note_count")})
	{
		if (Script::Lib::Has(status, key))
			status->AddInteger(key, 0);
	}
}

// Handles one hit of a star gem. The counts and the star_hit_note event come with each hit; the
// battle gem or the star power bonus follows only when last is set.
void StarGemHit(Game::CGameplay& game, int player, int note, bool last, int32_t battleGem)
{
	using namespace Game::StarGemDetail;
	if (player < 0 || player >= Game::kScorePlayers)
		return;
	Script::CStruct* status = Game::PlayerStatus(player);
	const Game::SPlayerJudge& judge = game.Play().judges[static_cast<size_t>(player)];
	const int32_t used = Script::Lib::ReadInteger(status, "star_power_used"_crc, 0);
	// With star power in use the counts are cleared before this hit is added below, so a sequence
	// of 4 becomes 0 and then 1.
	if (used == 1)
	{
		ResetStarSequence(player);
		game.Services().gemMovers.LaunchGemEvent(kStarsToGems, true, player);
		// The phrase moves on only if the note lies in the player's current window, which is read
		// afresh for each hit.
		if (InWindow(Game::StarPhraseState(game, player), NoteTimeMs(game, player, note)))
			AdvanceStarPhrase(game, player);
	}
	Game::StarGemDetail::AddToStatus(status, "star_power_note_count"_crc, 1);
	Game::StarGemDetail::AddToStatus(status, "star_power_sequence"_crc, 1);
	Script::CStruct data;
	data.AddInteger("array_entry"_crc, note);
	data.AddChecksum("player_status"_crc, Game::PlayerStatusName(player));
	data.AddChecksum("song"_crc, judge.arrayName);
	Game::BroadcastSystemEvent(game, Game::PlayerEvent("star_hit_note", player), &data);
	if (!last)
		return;
	const bool bossBattle = Script::GetInteger("boss_battle"_crc) != 0;
	const bool internet = game.Services().network.InInternetMode(nullptr);
	// Battle play ends here with its own script and reset, so a phrase finished in it never
	// reaches the star power bonus below.
	if (Script::GetChecksum("game_mode"_crc) == "p2_battle"_crc || bossBattle)
	{
		Script::CStruct params;
		params.AddChecksum("player_status"_crc, Game::PlayerStatusName(player));
		params.AddInteger("battle_gem"_crc, battleGem);
		// Over the network the other machine runs its battle script for its player 2 from the message; the copy of
		// player 2 here runs none.
		if (internet && player == 0)
			game.Services().network.SendEvent(Game::ENetGameEvent::BattleGem, battleGem, 0);
		if (!internet || player == 0)
			RunScriptNow(bossBattle ? "bossbattle_ready"_crc : "battlemode_ready"_crc, &params);
		ResetStarSequence(player);
		if (status != nullptr)
			status->AddInteger(kBattleAttack, -1);
		return;
	}
	// A phrase finished while star power is in use earns no bonus.
	if (used != 0)
		return;
	// The event goes out for either player, but over the network star power is added here only for
	// player index 0.
	Game::BroadcastSystemEvent(game, Game::PlayerEvent("star_sequence_bonus", player), &data);
	if (!internet || player == 0)
		AddStarPower(player, Script::GetFloat("star_power_sequence_bonus"_crc));
	ResetStarSequence(player);
}

// The caller supplies the note's time, so unlike a hit this does not look it up. Player index 1 is
// skipped entirely while the network mirror is set.
void StarGemMiss(Game::CGameplay& game, int player, int note, float noteTimeMs)
{
	using namespace Game::StarGemDetail;
	if (player < 0 || player >= Game::kScorePlayers || (player == 1 && Game::NetworkMirrorSet()))
		return;
	Script::CStruct* status = Game::PlayerStatus(player);
	if (Script::Lib::ReadInteger(status, "star_power_used"_crc, 0) == 1)
		game.Services().gemMovers.LaunchGemEvent(kStarsToGems, true, player);
	// Only the sequence falls to 0; star_power_note_count keeps its value, whereas
	// ResetStarSequence clears both.
	if (status != nullptr && Script::Lib::Has(status, "star_power_sequence"_crc))
		status->AddInteger("star_power_sequence"_crc, 0);
	if (InWindow(Game::StarPhraseState(game, player), noteTimeMs))
		AdvanceStarPhrase(game, player);
	Script::CStruct data;
	data.AddInteger("array_entry"_crc, note);
	data.AddChecksum("song"_crc, game.Play().judges[static_cast<size_t>(player)].arrayName);
	Game::BroadcastSystemEvent(game, Game::PlayerEvent("star_miss_note", player), &data);
	game.Services().gemMovers.LaunchGemEvent("star_miss_note"_crc, true, player);
	Game::IGameNetwork& network = game.Services().network;
	// Only the miss of player index 0 is sent, and not while the opponent is on a solo highway.
	if (player == 0 && network.InInternetMode(nullptr) && !Game::OpponentOnSoloHighway())
		network.SendEvent(Game::ENetGameEvent::StarMiss, note, 0);
}

// Does the phrase, event and highway part of a miss for player index 1. It leaves the player
// status alone and sends nothing, so no message goes back. A note index outside that player's
// chart is dropped before anything changes.
void RemoteStarMiss(Game::CGameplay& game, int note)
{
	using namespace Game::StarGemDetail;
	const Game::SPlayerJudge& judge = game.Play().judges[1];
	if (note < 0 || note >= judge.judge.NoteCount())
		return;
	if (InWindow(Game::StarPhraseState(game, 1), NoteTimeMs(game, 1, note)))
		AdvanceStarPhrase(game, 1);
	Script::CStruct data;
	data.AddInteger("array_entry"_crc, note);
	data.AddChecksum("song"_crc, judge.arrayName);
	Game::BroadcastSystemEvent(game, Game::PlayerEvent("star_miss_note", 1), &data);
	game.Services().gemMovers.LaunchGemEvent("star_miss_note"_crc, true, 1);
}

} // namespace CFuncs
