// The game's screens around the song: our logo movie, the title menu (Play, Options, Host a match, Join a match,
// Online, Quit), the wait for a match, the options (the display,
// the four graphics options and player 1's controller), the pause menu of a song (Resume, Back to the title) and the
// results of a song. The flow (zub_shell_flow) runs them in
// turn; a recording given to the program skips them and plays the song at once.
//
// Menus move with the pads' menu events: up and down (the arrow keys, a guitar's strum, a pad's D-pad or stick)
// move the selection, choose (Enter, the green fret, a pad's A) takes it, back (the red fret, a pad's B or Back,
// Escape) leaves a screen; left and right change an option. Every element has a fixed identifier:
//   title    zub_title (container), zub_title_logo, zub_title_menu, zub_title_play, zub_title_options,
//            zub_title_host, zub_title_join, zub_title_online, zub_title_quit, zub_title_guitarist (3D element)
//   match    zub_net_wait, zub_net_wait_heading, zub_net_wait_menu, zub_net_wait_text, zub_net_wait_back; when an
//            online match does not come: zub_net_failed, zub_net_failed_heading, zub_net_failed_menu,
//            zub_net_failed_text, zub_net_failed_back
//   online   the sign-in, the online menu and the leaderboards (online.q)
//   options  zub_options, zub_options_heading, zub_options_menu, zub_options_resolution, zub_options_display,
//            zub_options_quality, zub_options_crowd, zub_options_physics, zub_options_controller, zub_options_back
//   pause    zub_pause, zub_pause_panel, zub_pause_heading, zub_pause_menu, zub_pause_resume, zub_pause_quit
//   results  zub_results, zub_results_panel, zub_results_heading, zub_results_score, zub_results_notes,
//            zub_results_streak, zub_results_star_power, zub_results_crowd, zub_results_continue

// The menu events the screen elements take from the pads (routed to the focused elements).
pad_event_types = [ pad_up pad_down pad_left pad_right pad_choose pad_back pad_start ]

// Which pad buttons send which menu event: A (Enter, the green fret) chooses, B (the red fret) and Back go back,
// the D-pad moves. Start sends pad_start by itself.
zub_menu_buttons = {
	xenon = [
		[ a pad_choose ]
		[ b pad_back ]
		[ back pad_back ]
		[ up pad_up ]
		[ down pad_down ]
		[ left pad_left ]
		[ right pad_right ]
	]
}

// What the current screen's player chose: none until a menu item (or a button on the results) says.
zub_shell_choice = none
// N from 1 (set by the program for the picture tests' and benchmarks' hook ZUB_PLAY_FROM_TITLE=N): the title chooses
// Play once by itself, on its Nth frame (1: at once), and that song's results go on by themselves as soon.
zub_play_from_title = 0

// The colours of a menu item, unselected and selected.
zub_menu_idle_rgba = [ 200 200 210 255 ]
zub_menu_focus_rgba = [ 255 214 64 255 ]

// The options screen's values while it is shown: an index into the resolution list, the quality (1 full, 0
// reduced), crowd and physics detail (0 off, 1 on) and player 1's controller.
zub_options_resolution = 0
zub_options_quality = 1
zub_options_crowd = 1
zub_options_physics = 1
zub_options_controller = 3
zub_options_read = 0
// The display: 0 a window, 1 full screen (stored as "Debugging.FullScreen", read at the next start), as chosen
// and as this run started.
zub_options_fullscreen = 0
zub_options_fullscreen_started = 0

// A two-player match over the network: hosted or joined from the title menu, or played from a recording as one
// side (the program's "--host PORT" sets zub_net_role to 1, "--join PORT" to 2, "--online" with "--host" to 3 and
// without it to 4: the match found through the online service; from the menu the flow sets it). The
// network manager's scripts below set the flags the wait reads: the match's two players are in, the search listed
// the host's server, both machines reached the launch time, the other machine's connection was lost. Where a hosted
// match listens and where a join looks are the settings "Network.MatchPort" and "Network.MatchAddress".
zub_net_role = 0
zub_net_matched = 0
zub_net_listed = 0
zub_net_launched = 0
zub_net_lost = 0
zub_net_refused = 0
zub_net_unhosted = 0
// 1 while the other machine's player is in the match: only then do the running-state messages go out.
player2_present = 0

// The search moved the servers it heard to the list (the joining side's search asks the match's port).
script #0x40C621E4
	Change zub_net_listed = 1
endscript

// Both machines see the match's two players.
script #0xE998CCB0
	Change zub_net_matched = 1
	Change player2_present = 1
endscript

// The synchronised launch: spawned on each machine in the frame that reaches the launch time.
script launch_network_game
	Change zub_net_launched = 1
endscript

// A match's song starts together on both machines: each side, its song loaded (song.q), asks for the launch; the
// host's server sets it 3 s after it has both requests, and each side starts its song in the frame whose network
// time reaches it. Returns launched = 0 when the other machine went first.
script zub_net_launch_wait
	Change zub_net_launched = 0
	Change zub_net_other_ended = 0
	SyncAndLaunchNetGame
	begin
		if ($zub_net_launched = 1)
			break
		endif
		if ($zub_net_lost = 1)
			RemoveTimeSyncTask
			return launched = 0
		endif
		Wait 1 gameframe
	repeat
	return launched = 1
endscript

// This side's song has ended (every note judged, or the song failed): the other machine is told before this side
// leaves, by its song result (relayed by the host's server) and, from the host, the end of the song.
script zub_net_song_ended
	SendNetMessage type = net_win_song notes_hit = ($player1_status.notes_hit) total_notes = ($player1_status.total_notes) note_streak = ($player1_status.best_run)
	SendEndSong
endscript

// The other machine's song has ended (its song result, or the host's end of the song): when it goes from here on,
// this side's song plays on to its own end (the network manager tells no loss then).
script #0x02FE486C
	Change zub_net_other_ended = 1
endscript
script #0xAEC83FA9
	Change zub_net_other_ended = 1
endscript
zub_net_other_ended = 0

// The host refused this side's join (its match is full, or its song has started): the wait gives up.
script #0x92528E98
	Change zub_net_refused = 1
endscript

// The other machine's connection is lost (its process ended, say) before it said its song had ended: a song of the
// match that still plays ends here, as it stands; a wait for the match gives up. Once every note is judged the song
// has been played to its end and stands.
script #0xBEFD7479
	Change zub_net_lost = 1
	Change player2_present = 0
	if ($song_state = playing)
		if ($zub_song_end = done)
			if ($zub_song_judged = 0)
				if ($zub_net_other_ended = 0)
					Change zub_song_end = lost
				endif
			endif
		endif
	endif
endscript

// Through the online service ("--online"): matchmaking chose a session with room; it is joined.
script net_chosen_join_server
	Change zub_net_listed = 1
	JoinServer objID = <id>
endscript

// A search through the online service found nothing (yet): the joining side asks again.
script xboxlive_menu_optimatch_results_end
	Change zub_net_searched = 1
endscript
zub_net_searched = 0

// The host's game options as the criteria its advertised session is found by (the online sessions ask for them).
script #0xA977E5BB
	return difficulty = ($current_difficulty) gamemode = ($game_mode) num_songs = num_1
endscript

// The online service's leaderboards, in board order: the demo song's scores, then one board per match mode. A
// name not listed is written to and read from the first.
online_leaderboards = [ zubdemo_score p2_faceoff p2_pro_faceoff p2_battle p2_coop ]

// A match through the online service has ended: this side's score goes to the song's leaderboard (the service
// takes it from the players of the match only).
script zub_net_online_stats
	NetSessionFunc func = stats_init
	zub_round value = ($player1_status.score)
	NetSessionFunc obj = stats func = write_stats params = { leaderboard_id = zubdemo_score score = <rounded> }
endscript

// An online match's session ends with its match (its scores were posted at the song's end): the host's
// advertisement is deleted on the service, a joined player only leaves, so that no search offers the finished match
// and the next one is advertised or joined afresh. Nothing for a match on the local network (role 1 or 2).
script zub_net_online_leave
	if (<role> > 2)
		if NetSessionFunc obj = session func = has_active_session
			NetSessionFunc obj = session func = #0x2053A36D
		endif
	endif
endscript

// The joining side through the online service: once signed in, searches (half a second after each search that
// found nothing, while the host has not advertised yet) until matchmaking chooses the host's session. From the
// menus the player may go back, and the search gives up zub_net_find_seconds after it began, on the clock, checked
// every frame also while a search is under way (a recording's run is bounded by the program). Returns found = 1
// once a session was chosen.
zub_net_find_seconds = 30
zub_net_search_pause_ms = 500
script zub_net_online_find
	begin
		if CheckForSignIn
			break
		endif
		if ($zub_shell_choice = back)
			return found = 0
		endif
		Wait 1 gameframe
	repeat
	SetNetworkMode 1
	NetSessionFunc func = match_init
	GetTrueStartTime
	search_start = <starttime>
	begin
		Change zub_net_searched = 0
		NetSessionFunc obj = match func = start_server_list
		begin
			if ($zub_net_listed = 1)
				break
			endif
			if ($zub_net_searched = 1)
				break
			endif
			zub_net_find_over starttime = <search_start>
			if (<over> = 1)
				return found = 0
			endif
			Wait 1 gameframe
		repeat
		if ($zub_net_listed = 1)
			break
		endif
		GetTrueStartTime
		pause_start = <starttime>
		GetTrueElapsedTime starttime = <pause_start>
		begin
			if not (<elapsedtime> < $zub_net_search_pause_ms)
				break
			endif
			zub_net_find_over starttime = <search_start>
			if (<over> = 1)
				return found = 0
			endif
			Wait 1 gameframe
			GetTrueElapsedTime starttime = <pause_start>
		repeat
	repeat
	return found = 1
endscript

// Whether the search is over: the player went back, or (from the menus) its seconds have passed since `starttime`.
// A search under way is stopped, so that what it finds later joins nothing.
script zub_net_find_over
	if ($zub_shell_choice = back)
		NetSessionFunc obj = match func = stop_server_list
		return over = 1
	endif
	if ($song_replay = 0)
		GetTrueElapsedTime starttime = <starttime>
		if (<elapsedtime> > ($zub_net_find_seconds * 1000))
			NetSessionFunc obj = match func = stop_server_list
			return over = 1
		endif
	endif
	return over = 0
endscript

// Hosts the match (the host's own player joins it through the loopback), or joins the first server the search
// listed; through the online service the host advertises its game once signed in and the other side finds it by
// matchmaking. Returns matched = 1 once both players are in (the song then loads, and launches once both sides have
// loaded it: zub_net_launch_wait); 0 when it could not be hosted, the join was refused, the other machine went, or
// the player went back (the title's wait screen sets zub_shell_choice to back). The program bounds a recording's wait
// itself.
script zub_net_match_wait
	Change zub_net_matched = 0
	Change zub_net_launched = 0
	Change zub_net_lost = 0
	Change zub_net_refused = 0
	Change zub_net_unhosted = 0
	if ($zub_net_role = 1)
		if not StartServer
			return matched = 0
		endif
	elseif ($zub_net_role = 3)
		begin
			if CheckForSignIn
				break
			endif
			Wait 1 gameframe
		repeat
		if not StartServer
			Change zub_net_unhosted = 1
			return matched = 0
		endif
		NetSessionFunc obj = session func = post_game
	elseif ($zub_net_role = 4)
		zub_net_online_find
		if (<found> = 0)
			return matched = 0
		endif
	else
		begin
			if ($zub_net_listed = 1)
				break
			endif
			if ($zub_shell_choice = back)
				return matched = 0
			endif
			Wait 1 gameframe
		repeat
		JoinServer objID = 1
	endif
	begin
		if ($zub_net_matched = 1)
			break
		endif
		if ($zub_net_lost = 1)
			return matched = 0
		endif
		if ($zub_net_refused = 1)
			return matched = 0
		endif
		if ($zub_shell_choice = back)
			return matched = 0
		endif
		Wait 1 gameframe
	repeat
	return matched = 1
endscript

// A match from the title: a screen says what it waits for (back leaves it), then the match's song is loaded, launched
// with the other machine's and played (the other machine's player shows as player 2) and its results shown. The
// match is left at the song's end (song.q), or here when it did not launch.
script zub_net_match_screen
	Change zub_net_role = <role>
	// A search through the online service starts afresh (the LAN's keeps what it listed).
	if (<role> = 4)
		Change zub_net_listed = 0
	endif
	if (<role> = 1)
		text = "Waiting for a player to join"
	elseif (<role> = 3)
		text = "Waiting for a player to find this match online"
	elseif (<role> = 4)
		text = "Searching the online service for a match"
	else
		text = "Looking for a match to join"
	endif
	CreateScreenElement type = ContainerElement parent = root_window id = zub_net_wait pos = (0.0, 0.0) just = [left top]
	CreateScreenElement type = TextElement parent = zub_net_wait id = zub_net_wait_heading font = title text = "Match" pos = (640.0, 220.0) just = [center center]
	// What it waits for is a line, not a choice: the menu's one item, Back, is the one selected.
	CreateScreenElement type = TextElement parent = zub_net_wait id = zub_net_wait_text font = text text = <text> pos = (640.0, 330.0) just = [center center]
	CreateScreenElement type = VMenu parent = zub_net_wait id = zub_net_wait_menu pos = (640.0, 420.0) just = [center top] internal_just = [center center]
	zub_menu_item parent = zub_net_wait_menu id = zub_net_wait_back text = "Back" choice = back back = back
	LaunchEvent type = focus target = zub_net_wait_menu
	Change zub_shell_choice = none
	zub_net_match_wait
	DestroyScreenElement id = zub_net_wait
	went_back = 0
	if ($zub_shell_choice = back)
		went_back = 1
	endif
	Change zub_shell_choice = none
	launched = 0
	if (<matched> = 1)
		zub_song_session
	endif
	if (<launched> = 1)
		zub_net_online_leave role = <role>
		zub_song_clear
		if not ($zub_song_end = quit)
			zub_results_screen
		endif
		zub_song_teardown
	else
		if (<matched> = 1)
			zub_song_teardown
		endif
		LeaveServer
		// An online match that did not come says why, unless the player went back.
		if (<role> > 2)
			if (<went_back> = 0)
				zub_net_failed_screen role = <role>
			endif
		endif
	endif
	// An online match that did not launch leaves its session too.
	zub_net_online_leave role = <role>
	// What the online search chose is not a LAN server a later join could take.
	if (<role> = 4)
		Change zub_net_listed = 0
	endif
	Change zub_net_role = 0
	Change player2_present = 0
endscript

// Why an online match did not come, until back (or choose) leaves it.
script zub_net_failed_screen
	if ($zub_net_unhosted = 1)
		text = "The match could not be hosted: its port is taken"
	elseif ($zub_net_refused = 1)
		text = "The host refused the join: its match is full or has started"
	elseif ($zub_net_lost = 1)
		text = "The other player left before the match started"
	elseif (<role> = 4)
		text = "No match was found on the online service"
	else
		text = "The match did not start"
	endif
	CreateScreenElement type = ContainerElement parent = root_window id = zub_net_failed pos = (0.0, 0.0) just = [left top]
	CreateScreenElement type = TextElement parent = zub_net_failed id = zub_net_failed_heading font = title text = "Match" pos = (640.0, 220.0) just = [center center]
	CreateScreenElement type = TextElement parent = zub_net_failed id = zub_net_failed_text font = text text = <text> pos = (640.0, 330.0) just = [center center] rgba = [ 240 150 120 255 ]
	CreateScreenElement type = VMenu parent = zub_net_failed id = zub_net_failed_menu pos = (640.0, 420.0) just = [center top] internal_just = [center center]
	zub_menu_item parent = zub_net_failed_menu id = zub_net_failed_back text = "Back" choice = back back = back
	LaunchEvent type = focus target = zub_net_failed_menu
	zub_shell_wait_choice
	DestroyScreenElement id = zub_net_failed
	Change zub_shell_choice = none
endscript

// Runs once the guitar module has started: the boot screen, then the flow.
script zub_shell_flow
	// Half a second for the controllers to be probed (and the program to hand over a recording); the saved career is
	// loaded by then (save.q), and no song starts before it is.
	Wait 30 gameframes
	begin
		if ($zub_save_booted = 1)
			break
		endif
		Wait 1 gameframe
	repeat
	if ($zub_viewer = 1)
		// Zub --viewer: the model viewer shows what it names, and nothing else runs (viewer.q).
		zub_viewer_flow $zub_viewer_switch
		return
	endif
	if ($song_replay = 1)
		// One side of a two-player match first meets the other and launches with it (the program ends a run whose
		// match does not launch).
		if not ($zub_net_role = 0)
			zub_net_match_wait
			if (<matched> = 0)
				return
			endif
		endif
		// A recording plays the song at once (a match's once both sides have loaded it); its results show until the
		// program ends the run after them (at once, or once the pictures a capture run asks for are taken).
		launched = 1
		zub_song_session
		zub_net_online_leave role = $zub_net_role
		if (<launched> = 0)
			return
		endif
		zub_song_clear
		zub_results_screen
		return
	endif
	// Frames are presented once a viewport shows through a camera: the game's camera comes first, so that the
	// movie and the screens are seen.
	zub_venue_camera
	zub_logo_movie
	// The venue loads behind the loading screen; the title shows over it, and the songs find it loaded.
	DisplayLoadingScreen "loadscrn" localized spin_texture = "spinner" spin_x = 1180.0 spin_y = 380.0
	zub_venue_load
	Change zub_venue_loaded = 1
	// The song's shaders made now, behind the loading screen, so that its first frames do not wait for them.
	zub_venue_warm_up
	// The stage lit as it is for a song.
	zub_stage_lamps_up
	HideLoadingScreen
	SetButtonEventMappings $zub_menu_buttons
	if ScreenElementExists id = zub_boot_text
		DestroyScreenElement id = zub_boot_text
	endif
	begin
		// The title is seen through its own camera, also after a song that ended on one of its cuts.
		zub_venue_camera
		zub_title_screen
		// The hook (ZUB_PLAY_FROM_TITLE=N): Play is chosen once, without a player, on the title's Nth frame.
		play_after = $zub_play_from_title
		Change zub_play_from_title = 0
		zub_shell_wait_choice play_after = <play_after>
		DestroyScreenElement id = zub_title
		if ($zub_shell_choice = quit)
			break
		elseif ($zub_shell_choice = options)
			zub_options_screen
		elseif ($zub_shell_choice = host)
			zub_net_match_screen role = 1
			zub_roadie_walk
		elseif ($zub_shell_choice = join)
			zub_net_match_screen role = 2
			zub_roadie_walk
		elseif ($zub_shell_choice = online)
			zub_online_screen
		elseif ($zub_shell_choice = play)
			zub_intro_cutscene
			zub_song_session
			zub_song_clear
			// A song left from the pause menu goes straight back to the title. Where the title chose Play by itself
			// (the hook above), the results go on by themselves as soon, so that such a run gets between songs.
			if not ($zub_song_end = quit)
				zub_results_screen continue_after = <play_after>
			endif
			zub_song_teardown
			// Between songs the roadie crosses the stage.
			zub_roadie_walk
		endif
	repeat
	// Through the program's normal exit at the end of this frame.
	ResetEngine
endscript

// Our logo, once over the screen; a button (A, Start, Enter or the green fret) skips it. A movie that cannot be
// opened ends at once. It is shown for its length in frames (3 s at 60 frames a second), so a run whose frames go
// faster than the movie's clock (headless) reaches the title on the same frame every time; a movie that reaches its
// end sooner (frames slower than its clock) holds its last frame until then, never a black screen.
script zub_logo_movie
	// The movie has the screen to itself: the boot screen's text is not drawn over it, and the black loading screen
	// the engine's start put up goes (it repaints and presents itself on its own clock, a black frame each time).
	if ScreenElementExists id = zub_boot_text
		DestroyScreenElement id = zub_boot_text
	endif
	HideLoadingScreen
	PlayMovie textureslot = 0 movie = "zub_logo" no_looping
	frames = 0
	begin
		if not IsMoviePlaying textureslot = 0
			break
		endif
		if not (<frames> < 180)
			break
		endif
		frames = (<frames> + 1)
		if ControllerMake x
			break
		endif
		if ControllerMake start
			break
		endif
		Wait 1 gameframe
	repeat
	KillMovie textureslot = 0
endscript

// Our intro before the song: the camera sweeps the stage as the guitarist walks on to his place (the cutscene
// cutscenes/zub_intro.cut, made from cutscenes/zub_intro.gltf; its two cuts stream from two camera packages). X or Start skips it after its first second; a
// cutscene that cannot be played ends at once, and the song follows either way. Everything it moved is put back when
// it ends, so the song starts from the venue as it was.
script zub_intro_cutscene
	PlayCutscene name = "zub_intro"
	begin
		if CutsceneFinished name = cutscene
			break
		endif
		Wait 1 gameframe
	repeat
endscript

// A cutscene's fade (on when a script calls its member function #0x9925CD79 with true): a black screen over
// everything, at the alpha the cutscene asks for (0 clear, 1 black), gone once clear. Its length is
// cutscene_fade_seconds (0: no fade, the black screen comes and goes at once).
cutscene_fade_seconds = 0.5
script cutscene_fade alpha = 0.0
	if (<alpha> > 0.0)
		if not ScreenElementExists id = zub_cutscene_fade
			CreateScreenElement type = SpriteElement parent = root_window id = zub_cutscene_fade pos = (640.0, 360.0) just = [center center] dims = (1280.0, 720.0) rgba = [ 0 0 0 255 ] z_priority = 90.0
		endif
		SetScreenElementProps id = zub_cutscene_fade alpha = <alpha>
	elseif ScreenElementExists id = zub_cutscene_fade
		DestroyScreenElement id = zub_cutscene_fade
	endif
endscript

// A cutscene's subtitle (the cutscene runs this with each of its subtitles as it comes due): its text low on the
// screen over the picture, replacing the one before, gone after its duration (seconds) or when the cutscene ends.
script cutscene_subtitle_create text = "" duration = 2.0
	zub_cutscene_subtitle_clear
	CreateScreenElement type = TextElement parent = root_window id = zub_cutscene_subtitle font = text text = <text> pos = (640.0, 650.0) just = [center center] rgba = [ 240 232 210 255 ] z_priority = 80.0
	SpawnScriptNow zub_cutscene_subtitle_expire params = { frames = (<duration> * 60.0) }
endscript

script zub_cutscene_subtitle_expire frames = 0.0
	frame = 0.0
	begin
		if (<frame> > <frames>)
			break
		endif
		frame = (<frame> + 1.0)
		Wait 1 gameframe
	repeat
	if ScreenElementExists id = zub_cutscene_subtitle
		DestroyScreenElement id = zub_cutscene_subtitle
	endif
endscript

script zub_cutscene_subtitle_clear
	KillSpawnedScript name = zub_cutscene_subtitle_expire
	if ScreenElementExists id = zub_cutscene_subtitle
		DestroyScreenElement id = zub_cutscene_subtitle
	endif
endscript

// Our intro's subtitles (time and duration in seconds from its start).
zub_intro_subtitles = [
	{ time = 0.3 duration = 2.0 text = "Tonight at the Z Club..." }
	{ time = 2.6 duration = 2.2 text = "...our guitarist takes the stage." }
]
// The end of our intro, played through or skipped: its subtitle goes with it.
script zub_intro_end
	zub_cutscene_subtitle_clear
endscript

// The cutscenes' lights: each name a structure describing a light, made as a cutscene starts and gone when it ends.
// Ours: a warm spot over the wing the guitarist walks on from (pos in the game's space), so that he is lit before he
// reaches the stage lamps.
#0x2A79C44E = [ zub_intro_wing_light ]
zub_intro_wing_light = { name = zub_intro_wing_light pos = (-5.5, 4.5, -1.5) type = Spot
	#0x75de1f8b = (1.0, 0.8, 0.55) attenstart = 3.0 attenend = 8.0 hotspot = 25.0 field = 60.0 intensity = 0.9
	lightgroup = z_club_stage_lights }

// Waits for the shown screen's choice, from a clean start; with play_after N from 1, `choose` (Play unless said) is
// chosen on the Nth frame if nothing was.
script zub_shell_wait_choice play_after = 0 choose = play
	Change zub_shell_choice = none
	frames = 0
	begin
		if not ($zub_shell_choice = none)
			break
		endif
		if not (<play_after> = 0)
			frames = (<frames> + 1)
			if not (<frames> < <play_after>)
				Change zub_shell_choice = <choose>
				break
			endif
		endif
		Wait 1 gameframe
	repeat
endscript

// ---- Menu items

// A text item of a menu: lit while selected; choosing it (or back, when it has one) sets the screen's choice.
script zub_menu_item back = none
	CreateScreenElement {
		type = TextElement
		parent = <parent>
		id = <id>
		font = text
		text = <text>
		rgba = $zub_menu_idle_rgba
		event_handlers = [
			{ focus zub_menu_item_focus params = { id = <id> } }
			{ unfocus zub_menu_item_unfocus params = { id = <id> } }
			{ pad_choose zub_menu_choose params = { choice = <choice> } }
			{ pad_back zub_menu_choose params = { choice = <back> } }
			{ pad_start zub_menu_choose params = { choice = <back> } }
		]
	}
endscript

script zub_menu_item_focus
	SetScreenElementProps id = <id> rgba = $zub_menu_focus_rgba
endscript

script zub_menu_item_unfocus
	SetScreenElementProps id = <id> rgba = $zub_menu_idle_rgba
endscript

script zub_menu_choose
	if not (<choice> = none)
		Change zub_shell_choice = <choice>
	endif
endscript

// ---- The title

script zub_title_screen
	CreateScreenElement type = ContainerElement parent = root_window id = zub_title pos = (0.0, 0.0) just = [left top]
	CreateScreenElement type = TextElement parent = zub_title id = zub_title_logo font = title text = "Zub" pos = (640.0, 220.0) just = [center center]
	CreateScreenElement type = VMenu parent = zub_title id = zub_title_menu pos = (640.0, 360.0) just = [center top] internal_just = [center center]
	zub_menu_item parent = zub_title_menu id = zub_title_play text = "Play" choice = play
	zub_menu_item parent = zub_title_menu id = zub_title_options text = "Options" choice = options
	zub_menu_item parent = zub_title_menu id = zub_title_host text = "Host a match" choice = host
	zub_menu_item parent = zub_title_menu id = zub_title_join text = "Join a match" choice = join
	zub_menu_item parent = zub_title_menu id = zub_title_online text = "Online" choice = online
	zub_menu_item parent = zub_title_menu id = zub_title_quit text = "Quit" choice = quit
	// Our guitarist, dressed for the title, turning beside the menu.
	CreateScreenElement type = Element3D parent = zub_title id = zub_title_guitarist pos = (960.0, 390.0) dims = (260.0, 400.0) just = [center center] assetcontext = z_club skeletonname = #"models\z_club\guitarist.ske" profile = $zub_guitarist_title lightgroup = z_club_stage_lights cameraz = -6.0 angvely = 0.02 #0x1B399065
	LaunchEvent type = focus target = zub_title_menu
endscript

// ---- Options

// One option's line: left and right (and choose) step its value; back leaves the screen.
script zub_option_item
	CreateScreenElement {
		type = TextElement
		parent = zub_options_menu
		id = <id>
		font = text
		text = ""
		rgba = $zub_menu_idle_rgba
		event_handlers = [
			{ focus zub_menu_item_focus params = { id = <id> } }
			{ unfocus zub_menu_item_unfocus params = { id = <id> } }
			{ pad_left zub_options_step params = { option = <option> step = -1 } }
			{ pad_right zub_options_step params = { option = <option> step = 1 } }
			{ pad_choose zub_options_step params = { option = <option> step = 1 } }
			{ pad_back zub_menu_choose params = { choice = back } }
			{ pad_start zub_menu_choose params = { choice = back } }
		]
	}
endscript

// Shows the options as they stand, changes them until back, then hands every one over and applies them (the
// graphics options are read at the next start; the controller is player 1's from the next song on).
script zub_options_screen
	WinPortGfxGetOptionChoices option = 0
	Change zub_options_resolution_names = <choices>
	// The stored values the first time; the screen's own after that (they are what was applied).
	if ($zub_options_read = 0)
		WinPortGfxGetOptionValue option = 0
		Change zub_options_resolution = <value>
		WinPortGfxGetOptionValue option = 1
		Change zub_options_quality = <value>
		WinPortGfxGetOptionValue option = 2
		Change zub_options_crowd = <value>
		WinPortGfxGetOptionValue option = 3
		Change zub_options_physics = <value>
		WinPortGetConfigNumber name = "Debugging.FullScreen" DefaultValue = 0.0
		if (<value> = 0.0)
			Change zub_options_fullscreen = 0
		else
			Change zub_options_fullscreen = 1
		endif
		Change zub_options_fullscreen_started = ($zub_options_fullscreen)
		Change zub_options_read = 1
	endif
	was_fullscreen = ($zub_options_fullscreen)
	was_quality = ($zub_options_quality)
	was_crowd = ($zub_options_crowd)
	was_physics = ($zub_options_physics)
	Change zub_options_controller = ($player1_status.controller)

	CreateScreenElement type = ContainerElement parent = root_window id = zub_options pos = (0.0, 0.0) just = [left top]
	CreateScreenElement type = TextElement parent = zub_options id = zub_options_heading font = title text = "Options" pos = (640.0, 160.0) just = [center center]
	CreateScreenElement type = VMenu parent = zub_options id = zub_options_menu pos = (640.0, 260.0) just = [center top] internal_just = [center center]
	zub_option_item id = zub_options_resolution option = resolution
	zub_option_item id = zub_options_display option = display
	zub_option_item id = zub_options_quality option = quality
	zub_option_item id = zub_options_crowd option = crowd
	zub_option_item id = zub_options_physics option = physics
	zub_option_item id = zub_options_controller option = controller
	zub_menu_item parent = zub_options_menu id = zub_options_back text = "Back" choice = back back = back
	zub_options_show
	LaunchEvent type = focus target = zub_options_menu
	zub_shell_wait_choice

	// The pending values start from nothing: every option is set before they are applied. Without a resolution
	// list the resolution is left as it is stored.
	GetArraySize zub_options_resolution_names globalarray
	if (<array_size> > 0)
		WinPortGfxSetOptionValue option = 0 value = ($zub_options_resolution)
	endif
	WinPortGfxSetOptionValue option = 1 value = ($zub_options_quality)
	WinPortGfxSetOptionValue option = 2 value = ($zub_options_crowd)
	WinPortGfxSetOptionValue option = 3 value = ($zub_options_physics)
	if (<array_size> > 0)
		WinPortGfxApplyOptions
	else
		zub_options_apply_keeping_resolution <...>
	endif
	// The display is stored only when the player changed it: a window or full screen from the next start on.
	if not ($zub_options_fullscreen = <was_fullscreen>)
		WinPortSetConfigNumber name = "Debugging.FullScreen" value = ($zub_options_fullscreen)
	endif
	Change structurename = player1_status controller = ($zub_options_controller)
	DestroyScreenElement id = zub_options
endscript

// With no resolution list the pending resolution is 0 x 0, which applying would store: the other three options
// are stored one by one instead, so the player's resolution is kept.
script zub_options_apply_keeping_resolution
	zub_options_store name = "Options.GraphicsQuality" option = 1 value = ($zub_options_quality) was = <was_quality>
	zub_options_store name = "Options.Crowd" option = 2 value = ($zub_options_crowd) was = <was_crowd>
	zub_options_store name = "Options.Physics" option = 3 value = ($zub_options_physics) was = <was_physics>
endscript

// Stores one option when it differs from the value it had when the screen opened (`was`); the quality is stored
// as its inverse.
script zub_options_store
	if not (<value> = <was>)
		stored = <value>
		if (<option> = 1)
			stored = (1 - <value>)
		endif
		WinPortSetConfigNumber name = <name> value = <stored>
	endif
endscript

zub_options_resolution_names = []

// One step of an option, wrapping at its ends.
script zub_options_step
	if (<option> = resolution)
		GetArraySize zub_options_resolution_names globalarray
		if (<array_size> > 0)
			zub_wrap value = ($zub_options_resolution + <step>) count = <array_size>
			Change zub_options_resolution = <wrapped>
		endif
	elseif (<option> = display)
		Change zub_options_fullscreen = (1 - $zub_options_fullscreen)
	elseif (<option> = quality)
		Change zub_options_quality = (1 - $zub_options_quality)
	elseif (<option> = crowd)
		Change zub_options_crowd = (1 - $zub_options_crowd)
	elseif (<option> = physics)
		Change zub_options_physics = (1 - $zub_options_physics)
	elseif (<option> = controller)
		zub_next_controller step = <step>
	endif
	zub_options_show
endscript

// `value` wrapped into 0 .. count - 1.
script zub_wrap
	wrapped = <value>
	if (<wrapped> < 0)
		wrapped = (<count> - 1)
	endif
	if not (<wrapped> < <count>)
		wrapped = 0
	endif
	return wrapped = <wrapped>
endscript

// The next controller with a device plugged in, from player 1's choice in the step's direction (the keyboard
// guitar, controller 3, always is).
script zub_next_controller
	GetActiveControllers
	controller = ($zub_options_controller)
	tries = 0
	begin
		zub_wrap value = (<controller> + <step>) count = 4
		controller = <wrapped>
		if ((<active_controllers>[<controller>]) = 1)
			Change zub_options_controller = <controller>
			break
		endif
		tries = (<tries> + 1)
		if (<tries> > 3)
			break
		endif
	repeat
endscript

script zub_on_off
	if (<value> = 0)
		return text = "Off"
	endif
	return text = "On"
endscript

// The options' lines as their values stand.
script zub_options_show
	GetArraySize zub_options_resolution_names globalarray
	if (<array_size> > 0)
		names = ($zub_options_resolution_names)
		FormatText TextName = line "Resolution: %r" r = (<names>[$zub_options_resolution])
	else
		FormatText TextName = line "Resolution: as the window is"
	endif
	SetScreenElementProps id = zub_options_resolution text = <line>
	if ($zub_options_fullscreen = 1)
		line = "Display: Full screen"
	else
		line = "Display: Window"
	endif
	if not ($zub_options_fullscreen = $zub_options_fullscreen_started)
		FormatText TextName = line "%l (from the next start)" l = <line>
	endif
	SetScreenElementProps id = zub_options_display text = <line>
	if ($zub_options_quality = 1)
		SetScreenElementProps id = zub_options_quality text = "Graphics: Full"
	else
		SetScreenElementProps id = zub_options_quality text = "Graphics: Reduced"
	endif
	zub_on_off value = ($zub_options_crowd)
	FormatText TextName = line "Crowd: %t" t = <text>
	SetScreenElementProps id = zub_options_crowd text = <line>
	zub_on_off value = ($zub_options_physics)
	FormatText TextName = line "Physics: %t" t = <text>
	SetScreenElementProps id = zub_options_physics text = <line>
	if WinPortSioIsKeyboard DeviceNum = ($zub_options_controller)
		SetScreenElementProps id = zub_options_controller text = "Player 1: Keyboard and mouse"
	else
		FormatText TextName = line "Player 1: Controller %c" c = ($zub_options_controller + 1)
		SetScreenElementProps id = zub_options_controller text = <line>
	endif
endscript

// ---- Results

// A float rounded to the nearest whole number, halves away from zero.
script zub_round
	if (<value> < 0.0)
		MathFloor (0.5 - <value>)
		return rounded = (0 - <floor>)
	endif
	MathFloor (<value> + 0.5)
	return rounded = <floor>
endscript

// Player 1's results, as the program prints them, until a button is pressed: "Results", "Song Failed" when the
// crowd left before the end, or "The Other Player Left" when a match's other machine went mid-song. The heading, the five lines and the prompt sit on a dark, partly see-through panel (an
// untextured sprite) so that they read over the lit stage behind them. The panel lies at z-priority 5.0 and the texts
// at 5.5: of two items at one priority the one made later is drawn first, so texts left at the panel's priority would
// be drawn under it. The crowd is shown as a share of the meter's top, from 0 (gone) to 100. With continue_after N
// from 1 they go on by themselves on their Nth frame if no button was pressed.
script zub_results_screen continue_after = 0
	CreateScreenElement type = ContainerElement parent = root_window id = zub_results pos = (0.0, 0.0) just = [left top]
	CreateScreenElement type = SpriteElement parent = zub_results id = zub_results_panel pos = (640.0, 95.0) just = [center top] dims = (420.0, 530.0) rgba = [ 17 24 39 200 ] z_priority = 5.0
	heading = "Results"
	if ($zub_song_end = failed)
		heading = "Song Failed"
	elseif ($zub_song_end = lost)
		heading = "The Other Player Left"
	endif
	CreateScreenElement type = TextElement parent = zub_results id = zub_results_heading font = title text = <heading> pos = (640.0, 150.0) just = [center center] z_priority = 5.5
	zub_round value = ($player1_status.score)
	FormatText TextName = line "Score %s" s = <rounded>
	zub_results_line id = zub_results_score text = <line> pos = (640.0, 270.0)
	FormatText TextName = line "Notes hit %h of %n" h = ($player1_status.notes_hit) n = ($player1_status.total_notes)
	zub_results_line id = zub_results_notes text = <line> pos = (640.0, 320.0)
	FormatText TextName = line "Best streak %b" b = ($player1_status.best_run)
	zub_results_line id = zub_results_streak text = <line> pos = (640.0, 370.0)
	zub_round value = ($player1_status.star_power_amount)
	FormatText TextName = line "Star power %p" p = <rounded>
	zub_results_line id = zub_results_star_power text = <line> pos = (640.0, 420.0)
	zub_crowd_share
	FormatText TextName = line "Crowd %c of 100" c = <share>
	zub_results_line id = zub_results_crowd text = <line> pos = (640.0, 470.0)
	CreateScreenElement {
		type = TextElement
		parent = zub_results
		id = zub_results_continue
		font = text
		text = "Press a button"
		pos = (640.0, 570.0)
		just = [center center]
		z_priority = 5.5
		rgba = $zub_menu_focus_rgba
		event_handlers = [
			{ pad_choose zub_menu_choose params = { choice = continue } }
			{ pad_back zub_menu_choose params = { choice = continue } }
			{ pad_start zub_menu_choose params = { choice = continue } }
		]
	}
	LaunchEvent type = focus target = zub_results_continue
	zub_shell_wait_choice play_after = <continue_after> choose = continue
	DestroyScreenElement id = zub_results
endscript

// The crowd as a whole share of the meter's top: 0 to 100 (a crowd that left, below the meter's foot, is 0).
script zub_crowd_share
	zub_round value = ($current_crowd * 100.0 / $health_scale)
	share = <rounded>
	if (<share> < 0)
		share = 0
	endif
	if (<share> > 100)
		share = 100
	endif
	return share = <share>
endscript

script zub_results_line
	CreateScreenElement type = TextElement parent = zub_results id = <id> font = text text = <text> pos = <pos> just = [center center] z_priority = 5.5
endscript

// ---- Pause

// While a song plays live, Start (Escape on the keyboard) pauses it: the game stops (its sounds, clock, scripts and
// elements) and the pause menu offers Resume (also Start or back again) and Back to the title, which leaves the song
// without results. The song's keyboard mode maps Escape to Start (focus pause on, below), the paused one keeps it
// there with the arrows and Enter for the menu.
script zub_pause_watch
	Change #0x31BD7C36 = 1
	Change #0x267CE131 = 1
	begin
		if not ($song_state = playing)
			break
		endif
		if ControllerMake start
			zub_pause_menu
		endif
		Wait 1 gameframe
	repeat
	Change #0x31BD7C36 = 0
endscript

// The window lost the focus during a song (focus pause on): the song pauses as if Start had been pressed, unless its
// pause menu is up already.
script #0x67952127
	if ($song_state = playing)
		if not ScreenElementExists id = zub_pause
			SpawnScriptNow zub_pause_menu
		endif
	endif
endscript

script zub_pause_menu
	PauseGame
	CreateScreenElement type = ContainerElement parent = root_window id = zub_pause pos = (0.0, 0.0) just = [left top] z_priority = 7.0
	CreateScreenElement type = SpriteElement parent = zub_pause id = zub_pause_panel pos = (640.0, 240.0) just = [center top] dims = (400.0, 240.0) rgba = [ 17 24 39 220 ] z_priority = 7.0
	CreateScreenElement type = TextElement parent = zub_pause id = zub_pause_heading font = title text = "Paused" pos = (640.0, 290.0) just = [center center] z_priority = 7.5
	CreateScreenElement type = VMenu parent = zub_pause id = zub_pause_menu pos = (640.0, 350.0) just = [center top] internal_just = [center center]
	zub_menu_item parent = zub_pause_menu id = zub_pause_resume text = "Resume" choice = resume back = resume
	zub_menu_item parent = zub_pause_menu id = zub_pause_quit text = "Back to the title" choice = quit back = resume
	LaunchEvent type = focus target = zub_pause_menu
	zub_shell_wait_choice
	DestroyScreenElement id = zub_pause
	if ($zub_shell_choice = quit)
		Change zub_song_end = quit
	endif
	Change zub_shell_choice = none
	UnPauseGame
endscript
