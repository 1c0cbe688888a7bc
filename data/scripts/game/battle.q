// The boss battle: the demo song played against a boss. With `boss_battle` at 1 (song.q) the song session makes
// player 2 the boss. The boss plays the expert chart on player 2's bot controller (5): each of its notes is
// published by CheckButtonsBoss when the song reaches it, and the song frame's boss override presses those frets and
// strums on that controller, so the boss is judged as any player is. A share of the boss's notes (miss_percent of
// current_boss) is turned into misses shortly before they come (ApplyBossBattleGemMisses). The crowd follows player 1
// alone; the boss's meter moves by its own gain and loss per note, player 1's by the boss amounts below.
//
// Attacks: a star phrase played whole carries an attack (bossbattle_select chooses it at the phrase's first gem, the
// last gem shows its card), and the program runs bossbattle_ready when the phrase is done: the attack breaks one
// string of the other player, so that fret answers nothing (the status's broken_string_mask) and its strike-line
// button shows lit (broken_string_yellow and the other colours' keys) until the song passes the attack's end. The boss attacks player 1 at the song times of current_boss.attack_times.
//
// The boss's pad is never recorded: a recording of player 1 replays the same in a battle.
//
// Over the network (a side of a match, zub_net_role not 0) the boss is the other machine's player, mirrored: the
// network-mirror flag (#0xD0A7147D) is set for the song, so player 2 still plays every note of its boss gem array
// through the boss input, but the misses are the other machine's (each marks the note it missed, so the local copy
// misses it too, and a released hold lets go), not chosen here, and the attacks come when the other player plays a
// star phrase whole (battlemode_ready), not at set times. This machine's misses and releases go to the other one.

current_boss = {
	name = "Zub Boss"
	// The boss's meter change per hit and per miss, in percent of a fiftieth of the meter: +2 and -8.
	GainPerNote = { easy = 100.0 medium = 100.0 hard = 100.0 expert = 100.0 }
	LossPerNote = { easy = 400.0 medium = 400.0 hard = 400.0 expert = 400.0 }
	// The share of its notes the boss misses, in percent.
	miss_percent = 15.0
	// The song times (ms) at which the boss attacks player 1.
	attack_times = [ 9000 26000 ]
}

// Player 1's meter change per hit and per miss against the boss.
health_change_good_boss_easy = 2.0
health_change_good_boss_medium = 2.0
health_change_good_boss_hard = 2.0
health_change_good_boss_expert = 2.0
health_change_bad_boss_easy = -8.0
health_change_bad_boss_medium = -8.0
health_change_bad_boss_hard = -8.0
health_change_bad_boss_expert = -8.0

// What CheckButtonsBoss publishes for the song frame's boss override.
boss_controller = 0
boss_pattern = 0
boss_hammer_count = 0
boss_strum = 0
// The boss array entry last published.
#0x33FE9EEF = 0
// A run of hammer-ons the boss plays without strumming (our chart has none).
#0x28A23CD9 = 3
// How many entries of the boss gem array (#0x24355362) hold notes.
#0xD2E52DAA = 0
zub_boss_notes = 0
// 1 while a battle's boss is the other machine's player.
zub_battle_net = 0
#0xD0A7147D = 0

// The attacks a star phrase can carry: its card on the phrase's last gem, the frets it breaks and for how long (ms).
battlemode_powerups = [
	{ name = broken_string card_texture = button_yellow mask = 0x00100 duration_ms = 6000.0 }
]
// The song time (ms) at which each player's broken string mends.
zub_battle_mend_p1 = 0.0
zub_battle_mend_p2 = 0.0

// Before the song starts: player 2 takes the bot controller, and the expert chart fills its input array and the
// boss gem array.
script zub_battle_setup
	Change structurename = player2_status controller = 5
	InputArrayCreate name = input_arrayp2
	InputArrayCreate name = #0x24355362
	array_size = 0
	GetArraySize zubdemo_song_expert globalarray
	entry = 0
	notes = 0
	begin
		if (<entry> > (<array_size> - 3))
			break
		endif
		FillInputArray player_status = player2_status time = 0 song = zubdemo_song_expert array_entry = <entry> input_array = input_arrayp2
		if FillInputArray player_status = player2_status time = 0 song = zubdemo_song_expert array_entry = <entry> input_array = #0x24355362
			notes = (<notes> + 1)
		endif
		entry = (<entry> + 3)
	repeat
	Change #0xD2E52DAA = <notes>
	Change zub_boss_notes = <notes>
	if ($zub_net_role = 0)
		Change zub_battle_net = 0
	else
		Change zub_battle_net = 1
	endif
	Change #0xD0A7147D = ($zub_battle_net)
	Change boss_pattern = 0
	Change boss_strum = 0
	Change boss_hammer_count = 0
	Change zub_battle_mend_p1 = 0.0
	Change zub_battle_mend_p2 = 0.0
	CalcSongScoreInfo player_status = player2_status
endscript

// Once the song plays: the boss is judged, played and its attacks launched until the song ends.
script zub_battle_start
	RaduraInputLogicInit player_status = player2_status time_offset = 0.0
	SpawnScriptLater zub_battle_boss
	SpawnScriptLater zub_battle_judge_boss
endscript

// The boss's hands: each note is published when the song reaches it, after its window ahead has had its share of
// misses chosen; the pattern is let go once its cutoff runs out. Broken strings mend here too.
script zub_battle_boss
	entry = 0
	attack = 0
	attack_times = ($current_boss.attack_times)
	attack_count = 0
	GetArraySize attack_times
	attack_count = <array_size>
	#0xD0030031 = 0.0
	gem_fraction = 0.0
	begin
		if not ($song_state = playing)
			break
		endif
		GetSongTimeMs
		zub_battle_mend time = <time>
		CheckBossCutoff
		if (<entry> < ($zub_boss_notes))
			if ($zub_battle_net = 0)
				ApplyBossBattleGemMisses <...> #0xACD309E4 = (<time> + 2000.0) #0x05A6AA31 = <entry> miss_percent = ($current_boss.miss_percent)
			endif
			Get2DArrayData arrayname = #0x24355362 index1 = <entry> index2 = 0
			if not (<val> > <time>)
				CheckButtonsBoss player = 2 array_entry = <entry>
				entry = (<entry> + 1)
			endif
		endif
		if (<attack> < <attack_count>)
			if ($zub_battle_net = 1)
				attack = <attack_count>
			elseif not ((<attack_times>[<attack>]) > <time>)
				bossbattle_ready player_status = player2_status battle_gem = 0
				attack = (<attack> + 1)
			endif
		endif
		Wait 1 gameframe
	repeat
	Change boss_pattern = 0
	Change #0xD0A7147D = 0
	Change zub_battle_net = 0
endscript

// The boss's notes judged frame by frame; its meter follows its hits and misses as player 1's does (song.q).
script zub_battle_judge_boss
	hits = 0
	misses = 0
	begin
		if RaduraInputLogicPerFrame player = 2
			more = 1
		else
			more = 0
		endif
		now_hits = ($player2_status.notes_hit)
		now_misses = (($player2_status.total_notes) - <now_hits>)
		begin
			if not (<misses> < <now_misses>)
				break
			endif
			CrowdDecrease player_status = player2_status
			misses = (<misses> + 1)
		repeat
		begin
			if not (<hits> < <now_hits>)
				break
			endif
			CrowdIncrease player_status = player2_status
			hits = (<hits> + 1)
		repeat
		if (<more> = 0)
			break
		endif
		Wait 1 gameframe
	repeat
endscript

// The attack a star phrase carries, chosen at its first gem: we have one.
script bossbattle_select
	Change structurename = <player_status> #0xBBB93C4B = 0
endscript

// A star phrase played whole: its attack breaks a string of the other player until the song passes its end.
script bossbattle_ready battle_gem = 0
	powerups = ($battlemode_powerups)
	powerup = (<powerups>[<battle_gem>])
	GetSongTimeMs
	mend = (<time> + (<powerup>.duration_ms))
	switch <player_status>
		case player1_status
			zub_battle_break_strings player_status = player2_status mask = (<powerup>.mask)
			Change zub_battle_mend_p2 = <mend>
		case player2_status
			zub_battle_break_strings player_status = player1_status mask = (<powerup>.mask)
			Change zub_battle_mend_p1 = <mend>
	endswitch
endscript

// A player's broken strings: `mask` in the fret encoding (green 0x10000, red 0x1000, yellow 0x100, blue 0x10,
// orange 0x1; 0 mends them all). The mask keeps the broken frets from answering; each colour's key (1 broken, 0 not)
// lights that string's strike-line button while it is broken, held or not.
script zub_battle_break_strings mask = 0
	Change structurename = <player_status> broken_string_mask = <mask>
	zub_battle_string_broken mask = <mask> fret = 0x10000
	Change structurename = <player_status> broken_string_green = <broken>
	zub_battle_string_broken mask = <mask> fret = 0x1000
	Change structurename = <player_status> broken_string_red = <broken>
	zub_battle_string_broken mask = <mask> fret = 0x100
	Change structurename = <player_status> broken_string_yellow = <broken>
	zub_battle_string_broken mask = <mask> fret = 0x10
	Change structurename = <player_status> broken_string_blue = <broken>
	zub_battle_string_broken mask = <mask> fret = 0x1
	Change structurename = <player_status> broken_string_orange = <broken>
endscript

// Whether the fret's digit of the mask (a hexadecimal digit each) is set: 1 or 0.
script zub_battle_string_broken
	digit = ((<mask> / <fret>) - ((<mask> / (<fret> * 16)) * 16))
	if (<digit> > 0)
		return broken = 1
	endif
	return broken = 0
endscript

// The other machine's player played a star phrase whole: its attack on player 1.
script battlemode_ready battle_gem = 0
	bossbattle_ready player_status = player2_status battle_gem = <battle_gem>
endscript

// Broken strings mend once the song passes their attack's end.
script zub_battle_mend time = 0
	if not (<time> < ($zub_battle_mend_p1))
		zub_battle_break_strings player_status = player1_status mask = 0
	endif
	if not (<time> < ($zub_battle_mend_p2))
		zub_battle_break_strings player_status = player2_status mask = 0
	endif
endscript
