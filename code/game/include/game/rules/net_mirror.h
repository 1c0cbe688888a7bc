// The second player of a network game, mirrored from the other machine.
//
// Each machine judges its own player as player 1; the other machine's player is shown here as player 2. The outcomes
// of that player arrive as game messages and become player 2's local effects: a remote hit shows the hit (events,
// pulses, the note-hold script) without scoring; a remote miss makes the local copy of player 2 miss too; a remote
// release ends player 2's hold. While the network-mirror flag is set (score.h) player 2's frets are played here from
// player 2's boss gem array through the globals `boss_pattern` and `boss_strum`; a miss and a release correct that
// array and those globals.
//
// The boss gem array is the script global 0x24355362 (entries [time, five sustains green to orange, hammer-on]),
// its count the global integer 0xD2E52DAA and the boss position the global integer 0x33FE9EEF (written by
// CheckButtonsBoss, boss_battle.h). Note indexes outside player 2's notes change nothing. Main thread only.
#pragma once

#include <cstdint>

namespace Game
{

class CGameplay;

// Whether player 2 plays the solo highway (its status key `highway_layout` is `solo_highway`): the other machine then
// shows none of the local player's notes, so none is sent.
bool OpponentOnSoloHighway();

} // namespace Game

namespace CFuncs
{

// The other machine's player hit its note `note`.
void RemoteHitNote(Game::CGameplay& game, int note);
// The other machine's player missed its note `note` (strummed: a strum went with the miss).
void RemoteMissNote(Game::CGameplay& game, int note, bool strummed);
// The other machine's player let go of the hold of input-array entry `entry` early.
void RemoteHoldRelease(Game::CGameplay& game, int entry);

} // namespace CFuncs
