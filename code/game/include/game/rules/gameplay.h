// The gameplay's owner: the state of a song in play (the song clock's music sync, the scoring tables, the star
// phrases, the note judges and holds, the crowd meter's settings and the boss cutoff) and the script-function
// families that act on it.
//
// The program builds one CGameplay with its services (game_services.h) and registers the families' rows with it
// (Script::AddScriptFunctions(rows, gameplay)); the rows are members of this class, so a script call reaches this
// owner and no other. Tests build their own over fakes. The owner must outlive its registration or be removed from
// the registry (RemoveOwner) before it goes. Main thread only.
#pragma once

#include <array>
#include <memory>

#include "game/rules/crowd.h"
#include "game/rules/game_services.h"
#include "game/rules/input_logic_script_functions.h"
#include "game/rules/note_hold.h"
#include "game/rules/score.h"
#include "game/rules/song_sync.h"
#include "game/rules/star_power.h"
#include "gel/scripting/values/script_fwd.h"

namespace Sfx
{
class ISongStreamWatcher;
}

namespace Game
{

// What the score family's functions share during a song; one per owner, every value at its start-up value until a
// script function changes it.
struct SPlayState
{
	// Score scale (face-off evens out the two perfect scores) and the perfect-play tables of CalcSongScoreInfo.
	std::array<float, kScorePlayers> scoreScale = {1.0f, 1.0f};
	std::array<SScoredNotes, kScorePlayers> scoredNotes{};
	std::array<SStarPhraseState, kScorePlayers> starPhrases{};
	std::array<SPlayerJudge, kScorePlayers> judges{};
	std::array<SNoteHold, kScorePlayers> holds{};
	// An over-strum of the judging ends the player's hold on its next frame.
	std::array<bool, kScorePlayers> holdOverStrum{};
	// Set while a hold of the flagged song is kept well enough; cleared by each hold's start.
	std::array<bool, kScorePlayers> flaggedSongKept{};
	SCrowdSettings crowd;
	std::array<SCrowdModelCam, kMaxCrowdModelCams> crowdCams{};
	int crowdCamCount = 0;
	// The boss cutoff timer in seconds; not running when not above 0.
	float bossCutoffSeconds = -1.0f;
	// The last entry of player 2's boss gem array that a miss of the other machine marked (net_mirror.h); entries
	// up to it are not marked again. -1 while none is: the song's first note can be marked like any other.
	int lastMarkedNote = -1;
};

class CGameplay
{
public:
	explicit CGameplay(const SGameServices& services);
	~CGameplay();
	CGameplay(const CGameplay&) = delete;
	CGameplay& operator=(const CGameplay&) = delete;

	const SGameServices& Services() const { return m_services; }
	SPlayState& Play() { return *m_play; }
	const SPlayState& Play() const { return *m_play; }
	CSongSync& SongSync() { return m_songSync; }
	// Told by the sound system when a script preloads a song's music stream: arms the song sync for it.
	Sfx::ISongStreamWatcher& SongStreamWatcher() { return *m_streamWatcher; }

	// A script function of a family written as a free function over this owner; its rows name it
	// Script::Member<&CGameplay::Call<&Function>>().
	template <bool (*Function)(CGameplay&, Script::CStruct*, Script::CScript*)>
	bool Call(Script::CStruct* params, Script::CScript* script)
	{
		return Function(*this, params, script);
	}

private:
	SGameServices m_services;
	CSongSync m_songSync;
	// Some 100 KB of tables: kept off the stack of whoever holds the owner.
	std::unique_ptr<SPlayState> m_play;
	std::unique_ptr<Sfx::ISongStreamWatcher> m_streamWatcher;
};

} // namespace Game
