// Our career: two tiers of the demo song, each tier two difficulties to beat. The guitar module's start (guitar.q)
// registers it; the group's state, with each atom's name, state and `ui_params`, is kept in the global tag
// `zub_career`, where the front end reads it (GetGlobalTags zub_career), and goes into the progression save.
//
// A song that reaches its results counts as beaten at its difficulty: zub_career_song_done (song.q) notes it in the
// global tag `zub_career_wins` and updates the career.
//
//   tier1            opens at once.
//   t1_easy          beaten on easy, once tier 1 is open.
//   t1_medium        beaten on medium, once tier 1 is open.
//   tier2            opens once one of the two tier-1 songs is beaten.
//   t2_hard          beaten on hard, once tier 2 is open.
//   t2_expert        beaten on expert, once tier 2 is open.
//   finale           every song of both tiers beaten.

script zub_career_start
	// The progression version: a save of another version is not taken.
	SetGlobalTags #0x33FFBCC2 params = { #0x33FFBCC2 = zub_progress_1 }
	InitAtoms
	RegisterAtoms name = zub_career [
		{ type = scr name = tier1 atom_script = zub_career_announce atom_params = { news = tier1_open }
			ui_params = { title = "Tier 1" } }
		{ type = scr name = t1_easy atom_script = zub_career_announce atom_params = { news = zubdemo_easy }
			ui_params = { song = zubdemo difficulty = easy }
			depends_on = [
				{ type = atom atom = tier1 }
				{ type = scr scr = zub_career_beaten params = { goal = zubdemo_easy } }
			] }
		{ type = scr name = t1_medium atom_script = zub_career_announce atom_params = { news = zubdemo_medium }
			ui_params = { song = zubdemo difficulty = medium }
			depends_on = [
				{ type = atom atom = tier1 }
				{ type = scr scr = zub_career_beaten params = { goal = zubdemo_medium } }
			] }
		{ type = scr name = tier2 atom_script = zub_career_announce atom_params = { news = tier2_open }
			ui_params = { title = "Tier 2" }
			depends_on = [
				{ type = atom atoms = [ t1_easy t1_medium ] depend_func = count count = 1 }
			] }
		{ type = scr name = t2_hard atom_script = zub_career_announce atom_params = { news = zubdemo_hard }
			ui_params = { song = zubdemo difficulty = hard }
			depends_on = [
				{ type = atom atom = tier2 }
				{ type = scr scr = zub_career_beaten params = { goal = zubdemo_hard } }
			] }
		{ type = scr name = t2_expert atom_script = zub_career_announce atom_params = { news = zubdemo_expert }
			ui_params = { song = zubdemo difficulty = expert }
			depends_on = [
				{ type = atom atom = tier2 }
				{ type = scr scr = zub_career_beaten params = { goal = zubdemo_expert } }
			] }
		{ type = scr name = finale atom_script = zub_career_announce atom_params = { news = career_complete }
			ui_params = { title = "Career complete" }
			depends_on = [
				{ type = atom atoms = [ t1_easy t1_medium t2_hard t2_expert ] depend_func = percent percent = 100 }
			] }
	]
	UpdateAtoms name = zub_career
endscript

// The song session's end: the song counts as beaten at the difficulty it was played on.
script zub_career_song_done
	if ($current_difficulty = easy)
		SetGlobalTags zub_career_wins params = { zubdemo_easy = 1 }
	endif
	if ($current_difficulty = medium)
		SetGlobalTags zub_career_wins params = { zubdemo_medium = 1 }
	endif
	if ($current_difficulty = hard)
		SetGlobalTags zub_career_wins params = { zubdemo_hard = 1 }
	endif
	if ($current_difficulty = expert)
		SetGlobalTags zub_career_wins params = { zubdemo_expert = 1 }
	endif
	UpdateAtoms name = zub_career
endscript

// A career dependency: whether the song was beaten at the difficulty `goal` names.
script zub_career_beaten
	if GetGlobalTags zub_career_wins param = <goal>
		return true
	endif
endscript

// A career step done: its news (a tier opened, a song beaten, the career complete) for the front end's
// announcement, which reads `zub_career_news`.
script zub_career_announce
	SetGlobalTags zub_career_news params = { last = <news> }
endscript
