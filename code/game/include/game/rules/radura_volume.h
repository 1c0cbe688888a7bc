// The guitar tracks' volume and the hit-note handlers.
//
// Each player's guitar part is a streamed sound heard while the player plays well and muted after a miss. The
// scripts (and the note holds, and the song frame's face-off step) set the players' `radura_volume` (100 on, 0
// off) and call UpdateRaduraVolume, which fades the two track sounds to match; in co-op on a shared part the two
// tracks split between the left and right channels while both players play.
//
//   UpdateRaduraVolume                       the update below; true
//   SetLastRaduraVolume player last_radura_volume
//                                            stores the player's track's last target; false without either
//   RaduraEvent_HitNotes_CFunc player_status whammy_length pattern
//                                            the hit event's handler: the player's guitar back on (not player 2 of
//                                            a network game, whose machine owns it), the crowd's increase (not for
//                                            a sustained note: its hold pays), the struck buttons pressed, the band
//                                            member's `anim_hitnote`; true when it turned the guitar on
//   handle_hit_note_CFunc                    `playing_missed_note` of the structure "<objID>_Info" goes from true
//                                            to false; true
//
// Script globals of the update: the track sounds 0xE02A5D12 (player 1's part) and 0x79C83B13 (player 2's), each the
// voice handle of the playing stream (an integer or a name word) or `null`/missing for none; 0x55E302C6 (when not
// `off`, both players are forced on first); 0x52BD41F4 (1: both targets from the integer 0x9304A165);
// `current_num_players`; and, read through cached symbol references, the shared-part volumes 0x3974B1F4 (one track
// alone) and 0xB2E1D8D8 (each side while both play), in percent, and the fade times 0xB85D527D (in) and
// 0x2A5FF8E7 (out), in seconds.
//
// The owner keeps the last target of each track (0 at start). The track sounds are reached through
// IGuitarTrackSounds: the sound system's voices in the program, a fake in tests. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "game/rules/song_frame.h"
#include "gel/scripting/loading/script_functions.h"
#include "gel/scripting/values/symbol_ref.h"

namespace Sfx
{
class CSoundSystem;
}

namespace Game
{

class CGameplay;

// The voices of the guitar tracks.
class IGuitarTrackSounds
{
public:
	virtual ~IGuitarTrackSounds() = default;
	// The two channel volumes of the voice (1 full); false when there is no such voice.
	virtual bool GetVolume(uint32_t sound, float& left, float& right) = 0;
	// Fades the voice from its present volume to (left, right) over `seconds`.
	virtual void SetVolumeOverTime(uint32_t sound, float left, float right, float seconds) = 0;
};

// The sound system's voices; without a sound system there is no voice.
class CSoundSystemTrackSounds final : public IGuitarTrackSounds
{
public:
	explicit CSoundSystemTrackSounds(Sfx::CSoundSystem* system) : m_system(system) {}
	bool GetVolume(uint32_t sound, float& left, float& right) override;
	void SetVolumeOverTime(uint32_t sound, float left, float right, float seconds) override;

private:
	Sfx::CSoundSystem* m_system;
};

// What one update decides from its targets.
struct SRaduraTargets
{
	int32_t vol1 = 0, vol2 = 0;   // the players' targets (100 on)
	int32_t last1 = 0, last2 = 0; // the stored last targets
	bool changed1 = false, changed2 = false;
	bool shared = false; // two players on the same part
	float x1 = 0.0f;     // percent of a track alone on a shared part
	float x2 = 0.0f;     // percent of each side while both play a shared part
	float fadeIn = 0.0f, fadeOut = 0.0f;
};

// A track's new volume: left and right in percent, and the fade in seconds.
struct STrackVolume
{
	float left = 0.0f, right = 0.0f, fade = 0.0f;
	bool operator==(const STrackVolume&) const = default;
};

struct SRaduraMix
{
	STrackVolume track1, track2;
	bool operator==(const SRaduraMix&) const = default;
};

// The volumes of both tracks for the targets (meaningful when either changed).
SRaduraMix MixGuitarTracks(const SRaduraTargets& targets);

class CRaduraVolume final : public IRaduraVolume
{
public:
	explicit CRaduraVolume(IGuitarTrackSounds& sounds);
	CRaduraVolume(const CRaduraVolume&) = delete;
	CRaduraVolume& operator=(const CRaduraVolume&) = delete;

	void UpdateRaduraVolume(Script::CScript* caller) override;
	// Track 0 (player 1's) or 1.
	int32_t LastTarget(int track) const { return m_last[static_cast<size_t>(track)]; }

	bool ScriptUpdateRaduraVolume(Script::CStruct* params, Script::CScript* script);
	bool ScriptSetLastRaduraVolume(Script::CStruct* params, Script::CScript* script);
	static std::span<const Script::SFunctionRow> Rows();

private:
	float Tuning(size_t index);

	IGuitarTrackSounds& m_sounds;
	std::array<int32_t, 2> m_last{};
	// X1, X2, T1, T2.
	std::array<Script::CSymbolRef, 4> m_tuning;
};

// RaduraEvent_HitNotes_CFunc and handle_hit_note_CFunc, members of the gameplay owner.
std::span<const Script::SFunctionRow> HitNoteScriptFunctionRows();

} // namespace Game
