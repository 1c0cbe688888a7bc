// The band on stage moves with the song: the fret-finger iterator tells the guitarist's object which chord shape to
// hold for each note of the expert chart, and the tempo and stance functions choose band members' idle and stance
// animations from per-character animation sets by the song's tempo and the player's playing level.
//
//   FretFingers_iterator_CFunc Target song_name part time_offset skipleadin
//       walks the chart "<song name>_song_<part>expert" (time, length, fret bits per note) in step with the song
//       timer: at each note with a length it launches the event pose_fingers {chord} at Target, the chord the name
//       of the lowest struck fret's colour (gem_colors) continued with "_<colour text>" for each further fret, at
//       most four; a pose lasts the note's length plus the global 0x91D3E157 seconds, and when it has run out while
//       the iterator waits for the next note the event pose_fingers {chord = none} goes to the calling script's
//       object. False while notes remain, true after the last (or at once without the chart).
//   Drum_iterator_CFunc [song_name] time_offset skipleadin
//       walks the drum chart "<song name>_drums_notes" ([time, note] entries; the current song without song_name)
//       and plays the object "drummer": notes 37-45 a random animation of drummer_anims.track_<note> on the left arm
//       (the drummer's script drummer_left_arm_anim {anim BlendDuration}), 49-57 on the right arm (its script
//       0x8B990189 {anim}), 36 and 48 the kick events drumkick_left and drumkick_right (48 also a random kick
//       animation through the drummer's animation tree), 70 the hi-hat (both arms, or only the right one for a song
//       whose countoff is a hi-hat count); the last arm notes and the desired twist go into drummer_info when it
//       exists. Without a drummer the notes pass unplayed.
//   get_song_tempo_cfunc: tempo (beats per minute, 100 without a beat time) and beat_duration (ms) from
//       player1_status.current_song_beat_time.
//   get_anim_speed_for_tempo_cfunc: anim_speed = slow, med or fast against the globals slow_tempo, med_tempo and
//       fast_tempo (the class boundaries are the midpoints).
//   vore_get_skill_level_cfunc: skill = bad, normal or good from the player's current_health (below 0.66, above
//       1.33).
//   vore_play_tempo_anim_cfunc [anim] [BlendDuration] [anim_speed]: an animation of the calling object's set for
//       its stance, level and tempo class, never the last one twice when there is a choice; false when the set has
//       no such stance or animation.
//   play_stance_transition_cfunc anim_set old_stance new_stance: the transition animation between two stances.
//
// Each iterator has its _Setup (a zeroed state block on the calling script) and _Cleanup. Main thread only.
#pragma once

#include <cstdint>

#include "gel/scripting/values/script_fwd.h"

namespace Game
{

class CGameplay;

bool FretFingersSetup(Script::CStruct* params, Script::CScript* script);
bool FretFingersIterator(Script::CStruct* params, Script::CScript* script);
bool FretFingersCleanup(Script::CStruct* params, Script::CScript* script);
bool DrumSetup(Script::CStruct* params, Script::CScript* script);
bool DrumIterator(CGameplay& game, Script::CStruct* params, Script::CScript* script);
bool DrumCleanup(Script::CStruct* params, Script::CScript* script);
bool GetSongTempoCFunc(Script::CStruct* params, Script::CScript* script);
bool GetAnimSpeedForTempoCFunc(Script::CStruct* params, Script::CScript* script);
bool GetSkillLevelCFunc(Script::CStruct* params, Script::CScript* script);
bool PlayTempoAnimCFunc(Script::CStruct* params, Script::CScript* script);
bool PlayStanceTransitionCFunc(Script::CStruct* params, Script::CScript* script);

} // namespace Game

namespace CFuncs
{

// Tempo in beats per minute and beat length in ms from player1_status.current_song_beat_time (0: 100 and 0).
void GetSongTempo(float* tempo, int32_t* beatDuration);
// slow, med or fast.
uint32_t GetTempoClass();
// bad, normal or good for the band member `object` (its identifier picks the player).
uint32_t GetSkillLevel(uint32_t object);

} // namespace CFuncs
