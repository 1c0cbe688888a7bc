// Playing a song: the guitar module's start spawns zub_song_session, which loads the song's bank, sets up player
// 1, starts the music and the song clock, judges every note until the last one, and then enters the results
// state. The program watches `song_state` and prints the results once it is `results`.
//
// With the program's "--replay FILE" the program sets `song_replay` to 1 before the session starts the song: the
// recording then drives player 1's pad and the song clock (`input_mode` play), and the music plays without the
// clock following it, so a replay runs the same however the frames and the sound device go.

// Where the session stands: idle, loading (its loading screen up), playing, results, or left (the player left the
// song from the pause menu: no results).
song_state = idle
// How the last song ended: done (played to its end), failed (the crowd left, song_failedp1), quit (left from the
// pause menu) or lost (the other machine of a match went, menus.q).
zub_song_end = done
// 1 once every note of the song playing is judged: what is left is the music's tail, and the song's outcome stands.
zub_song_judged = 0
// Set to 1 by the program when a recording plays the song.
song_replay = 0
// Milliseconds the song's load is made slower by, set by the program from its test hook ZUB_LOAD_DELAY_MS (a match's
// test makes one side load slowly this way); 0: none.
zub_load_delay_ms = 0
// The song and difficulty the session plays.
current_song = zubdemo
current_difficulty = expert
current_difficulty2 = expert
game_mode = p1_quickplay
current_num_players = 1
// The song frame: live input ("none"), or the recording ("play").
input_mode = none
replay_suspend = 0
disable_note_input = 0
is_attract_mode = 0
// 1 plays the song as a boss battle, player 2 the boss (battle.q).
boss_battle = 0
boss_play = 0
// 1 plays the song on our venue out of doors: rain blown by the wind and mist drifting across the stage.
outdoor_venue = 0
// 1 once the player's view has its shadow-map viewports.
zub_shadow_maps_made = 0
// The band the stage's shadow map is aimed at (#0xAB02FC69: the objects whose positions UpdateRaduraFuncs focuses on).
#0xAB02FC69 = [ Z_Club_Guitarist ]

// Notes of the song, as the gem arrays give them: the times the input array takes and the end of the song.
current_starttime = 0.0
current_endtime = 36000.0
// The gem arrays hold three integers per note.
#0xF0F1A160 = 3

// Player 1: on the keyboard-and-mouse guitar (controller 3), with a tenth of a second on either side of a note.
player1_status = {
	player = 1
	text = "p1"
	controller = 3
	check_time_early = 0.1
	check_time_late = 0.1
	// The song's opening (ms), its first phrase: misses do not empty the crowd below a floor there (score.q).
	health_invincible_time = 7000.0
	scroll_time = 1.0
	// The highway (highway.q): its speed and right-handed gems. The screen's layout (zub_song_players): this
	// player's highway alone (solo_highway) or both players' side by side (default_highway).
	highway_speed = 1.0
	lefthanded_gems = 0
	highway_layout = solo_highway
	score = 0.0
	notes_hit = 0
	total_notes = 0
	current_run = 0
	best_run = 0
	star_power_amount = 0.0
	star_power_used = 0
	star_power_sequence = 0
	// Star power deploys once the guitar is tilted up this far (the right stick's Y, -1 all the way; star_power.q).
	star_tilt_threshold = -0.5
	current_health = 50.0
	broken_string_mask = 0
	// The broken strings one by one (battle.q): 1 lights that fret's strike-line button.
	broken_string_green = 0
	broken_string_red = 0
	broken_string_yellow = 0
	broken_string_blue = 0
	broken_string_orange = 0
	whammy_on = 0
	// The guitar part is heard (100) until a miss mutes it (0); a hit brings it back.
	radura_volume = 100
	lefthanded_button_ups = 0
	playline_song_beat_time = 500.0
	input_array = input_arrayp1
	current_song_gem_array = zubdemo_song_expert
	current_song_fretbar_array = zubdemo_fretbars
	// The fretbars the judging measures a beat on.
	#0x44C57A8B = zubdemo_fretbars
	current_song_star_array = zubdemo_star_expert
	current_star_array_entry = 0
	// The attack of a star phrase in a battle (battle.q); -1 until the phrase chooses one.
	#0xBBB93C4B = -1
}

// Player 2: the boss of a battle, or the other machine's player in a match, on no controller until battle.q gives it
// the bot controller. Its `highway_layout` is the other machine's screen: default_highway, both players' highways,
// so that machine shows this one's notes and the gameplay sends them (solo_highway would send none).
player2_status = {
	player = 2
	text = "p2"
	controller = -1
	check_time_early = 0.1
	check_time_late = 0.1
	scroll_time = 1.0
	highway_speed = 1.0
	lefthanded_gems = 0
	highway_layout = default_highway
	score = 0.0
	notes_hit = 0
	total_notes = 0
	current_run = 0
	best_run = 0
	star_power_amount = 0.0
	star_power_used = 0
	star_power_sequence = 0
	current_health = 50.0
	broken_string_mask = 0
	// The broken strings one by one (battle.q): 1 lights that fret's strike-line button.
	broken_string_green = 0
	broken_string_red = 0
	broken_string_yellow = 0
	broken_string_blue = 0
	broken_string_orange = 0
	whammy_on = 0
	radura_volume = 1.0
	playline_song_beat_time = 500.0
	input_array = input_arrayp2
	current_song_gem_array = zubdemo_song_expert
	current_song_fretbar_array = zubdemo_fretbars
	#0x44C57A8B = zubdemo_fretbars
	current_song_star_array = zubdemo_star_expert
	current_star_array_entry = 0
	#0xBBB93C4B = -1
}

// The guitar tracks: player 1's part (the voice of zubdemo_guitar while the song plays) and player 2's (none).
#0xE02A5D12 = null
#0x79C83B13 = null
// Neither forced on nor both set from one value.
#0x55E302C6 = off
#0x52BD41F4 = 0
// A track alone on a shared part plays at full volume, each of two at full volume on its own side; a track comes
// in over a tenth of a second and goes out over a twentieth.
#0x3974B1F4 = 100
#0xB2E1D8D8 = 100
#0xB85D527D = 0.1
#0x2A5FF8E7 = 0.05

// A controller's kind or hand changed (the song frame's controller monitor): the player on it plays with the hand
// it asks for, buttons and gems.
script #0x9FC98B4C
	if (<controller> = ($player1_status.controller))
		Change structurename = player1_status lefthanded_button_ups = <Flip>
		Change structurename = player1_status lefthanded_gems = <Flip>
	endif
endscript

// Player 1's hits and misses: a hit brings the guitar back (and cheers the crowd, presses the struck buttons), a
// miss or a strum with no note mutes it.
script zub_guitar_events
	SetEventHandler event = hit_notesp1 scr = zub_guitar_hit
	SetEventHandler event = missed_notep1 scr = zub_guitar_miss
	SetEventHandler event = unnecessary_notep1 scr = zub_guitar_miss
	// An empty crowd fails the song: it ends on the results, which say so.
	SetEventHandler event = song_failedp1 scr = zub_song_fail
	begin
		if not ($song_state = playing)
			break
		endif
		Wait 1 gameframe
	repeat
endscript

script zub_guitar_hit
	RaduraEvent_HitNotes_CFunc <...>
	UpdateRaduraVolume
	zub_sparks_on_hit
endscript

script zub_guitar_miss
	Change structurename = player1_status radura_volume = 0
	UpdateRaduraVolume
endscript

script zub_song_fail
	if ($zub_song_end = done)
		Change zub_song_end = failed
	endif
endscript

// Runs once the guitar module has started: the boot screen, then the game's screens and songs (menus.q).
script zub_song_start
	zub_boot_screen
	SpawnScriptLater zub_shell_flow
endscript

// The stage lamps (the venue's level lights, each an object with a dynamic light) go dark at once, then fade up over
// a second and a half to half their own strength (the four together with the key light would light the stage's
// wood past white); the beams of the coloured spots with them.
script zub_stage_lamps_up
	SetLightIntensity name = Z_Club_Lamp_01 intensity = 0.0
	SetLightIntensity name = Z_Club_Lamp_02 intensity = 0.0
	SetLightIntensity name = Z_Club_Lamp_03 intensity = 0.0
	SetLightIntensity name = Z_Club_Lamp_04 intensity = 0.0
	SetLightIntensity name = Z_Club_Lamp_01 intensity = 0.5 time = 1.5
	SetLightIntensity name = Z_Club_Lamp_02 intensity = 0.4 time = 1.5
	SetLightIntensity name = Z_Club_Lamp_03 intensity = 0.4 time = 1.5
	SetLightIntensity name = Z_Club_Lamp_04 intensity = 0.5 time = 1.5
	zub_venue_particles_on
	zub_hanging_lamp_sway
	zub_mic_stand_stand_up
	// The coloured spots' beams thicken with their lamps.
	SetLightVolumeParams name = Z_Club_Beam_01 volumedensity = 0.35 time = 1.5
	SetLightVolumeParams name = Z_Club_Beam_04 volumedensity = 0.35 time = 1.5
	zub_club_haze_on
endscript

// The club's haze: a volume fog on the player's view, warm grey, which the coloured spots' beams light (their haze
// takes its strength and colour).
script zub_club_haze_on
	if ScreenFX_FxInstanceExists viewport = bg_viewport name = zub_club_haze
		return
	endif
	ScreenFX_AddFXInstance viewport = bg_viewport type = #0x56D3A917 name = zub_club_haze on = 1 strength = 0.9 color = [ 255 235 215 255 ]
endscript

// Once a frame while the song plays, the shadow map is aimed at the band on the player's viewport (bg_viewport).
script zub_shadow_focus
	begin
		UpdateRaduraFuncs
		if not ($song_state = playing)
			break
		endif
		Wait 1 gameframe
	repeat
endscript

// The sound busses, the venue and its lights, the shadows and the song's sound bank: once a run.
script zub_venue_load
	SetUpSoundBusses
	// Our materials: the sustain bars' material scene (with the UI dictionary it draws from), kept in the material
	// library so that the highway's whammy looks find it; the light-volume pass's materials, without which it draws
	// no beams; the rain's, without which no rain is drawn; the electric arcs', without which no arc is drawn; the
	// ripple map's, without which the water lies still; and the pyro's scorch mark's (from the UI dictionary too).
	LoadPak "pak/zub_mats.pak"
	AddToMaterialLibrary scene = "sustain.scn"
	AddToMaterialLibrary scene = "light_cone.scn"
	AddToMaterialLibrary scene = "rain.scn"
	AddToMaterialLibrary scene = "arc.scn"
	AddToMaterialLibrary scene = "ripple.scn"
	AddToMaterialLibrary scene = "scorch.scn"
	// The stage's light group, switched on; the venue's lamps join it.
	CreateLightGroup name = z_club_stage_lights brightness = 100 CreatedAtStart
	// The venue the song plays in: its scene, collision and nodes; the nodes make the venue's objects (its props
	// and its lamps' lights).
	LoadPak "pak/z_club.pak"
	// The advertising client, started before the venue's nodes so that its billboard subscribes; it serves our own
	// posters from the data's "ads" folder.
	OrbelanInit SKU = "zub" startzone = "z_club"
	ParseNodeArray array_name = z_club_NodeArray
	if ($outdoor_venue = 1)
		zub_outdoor_setup
	endif
	// The club's region, from the same package (regions.q).
	zub_venue_region
	// The light show over the venue's lamps (lightshow.q).
	zub_lightshow_setup
	// The club's haze, a dim violet that thickens towards the back wall, and the stage lamps' shadow falling
	// steeply from the truss, its two maps drawn in to the stage's depth.
	SetFogColor r = 40 g = 30 b = 56 a = 96
	SetFogDistance distance = 18.0
	EnableFog
	SetShadowDir heading = 20.0 pitch = -70.0
	SetShadowMapParams near = 8.0 far = 16.0
	SetShadowRenderingFlags enable = true object = skin
	SetShadowRenderingFlags enable = true object = nonskin
	SetShadowRenderingFlags enable = true object = env
	// The player's view draws the two maps through two child viewports (#0xA6AB6A49 adds one), made once. Casters
	// drawn into them are pushed back from the light so that lit surfaces do not shadow themselves: by a constant
	// (in steps of the maps' 24-bit depth) and by a multiple of the surface's depth slope across a texel, which
	// covers the texels the receivers' filter reads around a point. One-sided casters take the "single_sided"
	// value as the constant and the "double_sided" value as the slope; casters drawn from both sides the
	// "single_sided_slope" value as the constant and the "double_sided_slope" value as the slope.
	if ($zub_shadow_maps_made = 0)
		SetViewportProperties viewport = bg_viewport #0xA6AB6A49 = true
		SetViewportProperties viewport = bg_viewport #0xA6AB6A49 = true
		Change zub_shadow_maps_made = 1
	endif
	SetShadowMapBias shadow = 0 single_sided = 64.0 double_sided = 3.0 single_sided_slope = 64.0 double_sided_slope = 3.0
	SetShadowMapBias shadow = 1 single_sided = 64.0 double_sided = 3.0 single_sided_slope = 64.0 double_sided_slope = 3.0
	LoadFSB filename = "streams\zubdemo" numstreams = 2 nowait
endscript

// Every look a gem or a whammy bar of the highway takes in a song, shown on the highway behind the loading screen
// with the strike-line buttons' textures: each look's sprite once plain and once lit (a held bar glows).
zub_warm_looks = [
	gem_green gem_green_hammer gem_green_star gem_green_star_hammer sustain_green
	gem_red gem_red_hammer gem_red_star gem_red_star_hammer sustain_red
	gem_yellow gem_yellow_hammer gem_yellow_star gem_yellow_star_hammer sustain_yellow
	gem_blue gem_blue_hammer gem_blue_star gem_blue_star_hammer sustain_blue
	gem_orange gem_orange_hammer gem_orange_star gem_orange_star_hammer sustain_orange
	gem_starpower gem_starpower_hammer sustain_starpower sustain_dead
]

// The strike-line buttons' textures (highway.q): rings, stems and lights in each of their states; and the HUD's
// (hud.q) that it shows only later in a song: the star power meter and bulbs, the crowd meter's green and its lamps,
// the streak lights half and fully lit.
zub_warm_textures = [
	button_green button_red button_yellow button_blue button_orange
	sustain_green sustain_red sustain_yellow sustain_blue sustain_orange
	button_light_green_lit button_light_red_lit button_light_yellow_lit button_light_blue_lit button_light_orange_lit
	button_light_green button_light_red button_light_yellow button_light_blue button_light_orange button_light_off
	starpower_fill starpower_frame starpower_star starpower_bulb hud_rock_green hud_lamp_red hud_lamp_green
	#0xB2F82657 #0xC5FF16C1 #0x5CF6477B
]

script zub_warm_looks_create
	CreateScreenElement type = ContainerElement id = zub_warm_looks parent = root_window pos = (0.0, 0.0) just = [left top]
	// A sprite of plain colour, without a texture, as the song's first such sprites are.
	CreateScreenElement type = SpriteElement id = zub_warm_plain parent = zub_warm_looks pos = (640.0, 607.0) dims = (16.0, 16.0) rgba = [ 255 255 255 255 ] just = [center center] z_priority = 3.8
	textures = ($zub_warm_textures)
	GetArraySize textures
	count = <array_size>
	entry = 0
	begin
		if not (<entry> < <count>)
			break
		endif
		FormatText ChecksumName = sprite "zub_warm_texture_%d" d = <entry>
		CreateScreenElement type = SpriteElement id = <sprite> parent = zub_warm_looks texture = (<textures>[<entry>]) pos = (640.0, 607.0) just = [center center] z_priority = 3.8
		entry = (<entry> + 1)
	repeat
	looks = ($zub_warm_looks)
	GetArraySize looks
	count = <array_size>
	entry = 0
	begin
		if not (<entry> < <count>)
			break
		endif
		FormatText ChecksumName = plain "zub_warm_look_%d" d = <entry>
		FormatText ChecksumName = lit "zub_warm_look_lit_%d" d = <entry>
		CreateScreenElement type = SpriteElement id = <plain> parent = zub_warm_looks material = (<looks>[<entry>]) pos = (576.0, 600.0) dims = (40.0, 200.0) rot_angle = 18.51 just = [center bottom] z_priority = 4.0
		CreateScreenElement type = SpriteElement id = <lit> parent = zub_warm_looks material = (<looks>[<entry>]) pos = (640.0, 600.0) dims = (40.0, 200.0) just = [center bottom] z_priority = 4.1
		SetScreenElementProps id = <plain> materialprops = [ { name = #0xE37030E5 property = 1.0 } ]
		SetScreenElementProps id = <lit> materialprops = [ { name = #0xE37030E5 property = 1.0 } { name = #0xAD551363 property = 1.0 } ]
		entry = (<entry> + 1)
	repeat
endscript

// The HUD's parts that a song shows only later (hidden until then): the note-streak counter, the multipliers, the
// crowd meter's green and lamps, star power's band, word and bulbs, the streak lights half and fully lit. The warm-up
// frames show them all over the HUD.
zub_warm_hidden_hud = [
	zub_hud_streakp1 HUD2D_score_nixie_2ap1 HUD2D_score_nixie_3ap1 HUD2D_score_nixie_4ap1 HUD2D_score_nixie_2bp1
	HUD2D_score_nixie_4bp1 HUD2D_score_nixie_6bp1 HUD2D_score_nixie_8bp1 HUD2D_rock_BG_greenp1 HUD2D_rock_lights_redp1
	HUD2D_rock_lights_greenp1 #0xBAFCC40E #0xD8C30F80 #0xFA3F5D00
	#0x8D1D3E06 #0xBCF5249B #0x1A822F2F #0xDF2511A1 #0x79521A15 #0x48BA0088
]

script zub_warm_hud_show
	parts = ($zub_warm_hidden_hud)
	GetArraySize parts
	count = <array_size>
	entry = 0
	begin
		if not (<entry> < <count>)
			break
		endif
		SetScreenElementProps id = (<parts>[<entry>]) alpha = 1.0
		entry = (<entry> + 1)
	repeat
	n = 1
	begin
		if (<n> > 5)
			break
		endif
		FormatText ChecksumName = half "HUD2D_score_light_halflit_%dp1" d = <n>
		FormatText ChecksumName = lit "HUD2D_score_light_allwaylit_%dp1" d = <n>
		SetScreenElementProps id = <half> alpha = 1.0
		SetScreenElementProps id = <lit> alpha = 1.0
		n = (<n> + 1)
	repeat
	SetScreenElementProps id = #0x234A46BF rgba = [ 255 255 255 255 ]
endscript

script zub_warm_looks_destroy
	DestroyScreenElement id = zub_warm_looks
endscript

// Each of the venue's particle looks once, where the song shows it, for the warm-up frames: the dust's lit soft
// specks, the sparks and pyro jets added, the smoke's soft puffs blended (particles.q). Their own names, so that the
// song's systems are made afresh.
script zub_warm_particles_on
	CreateParticleSystem name = zub_warm_dust pos = (-4.0, 2.4, 2.0) #0x96CE2EA5 = $zub_dust_particles
	CreateParticleSystem name = zub_warm_sparks pos = (-1.7, 1.1, 1.4) #0x96CE2EA5 = $zub_spark_particles
	CreateParticleSystem name = zub_warm_pyro pos = (-3.0, 0.2, 3.0) #0x96CE2EA5 = $zub_pyro_particles
	CreateParticleSystem name = zub_warm_smoke pos = (3.0, 0.4, 3.0) #0x96CE2EA5 = $zub_smoke_particles
	// Each system shows particles from the first warm-up frame on, whatever its rate.
	zub_warm_dust:Emit Num = 10
	zub_warm_sparks:Emit Num = 10
	zub_warm_pyro:Emit Num = 10
	zub_warm_smoke:Emit Num = 10
endscript

script zub_warm_particles_off
	DestroyParticlesByGroupID groupid = zub_dust
	DestroyParticlesByGroupID groupid = zub_sparks
	DestroyParticlesByGroupID groupid = zub_pyro
	DestroyParticlesByGroupID groupid = zub_smoke
endscript

// The venue, the HUD, the highway's strip and the venue's particles drawn for two frames behind the loading screen
// through the game's camera, once the venue is loaded: the driver makes the shaders and states of their meshes,
// lights, shadow maps, particles and sprites here, not on a song's first frames. The particles draw from the
// engine's random source: its state is put back after the warm-up's frames as it stood before them, so the song's
// draws do not depend on what the warm-up drew.
script zub_venue_warm_up
	zub_venue_camera
	if not ScreenElementExists id = root_window
		ScreenElementSystemInit
	endif
	zub_hud_setup
	zub_warm_hud_show
	CreateScreenElement type = SpriteElement id = zub_warm_highway parent = root_window texture = highway pos = ($zub_highway_pos) just = [center top] dims = ($zub_highway_dims) z_priority = 0.5
	zub_warm_looks_create
	// Star power's screen effects (star_power.q), drawn over the warm-up frames.
	zub_star_power_looks_on
	GetRandomSeeds
	zub_warm_particles_on
	// The guitarist's toon outline, which he wears from the song's first frames on (band.q): its marking and its
	// drawing pass.
	SetOutlineShaderColor index = 0 red = 16 green = 8 blue = 24 alpha = 255
	SetOutlineShaderParams min = 0.02 max = 0.05 rate = 1.0 zscale = 0.003 blendmode = 1.0
	Z_Club_Guitarist:Obj_SetOutlineFlag on
	// A scorch mark as the pyro jets leave on the song's first frame (particles.q), gone again after the warm-up.
	zub_pyro_scorch name = zub_warm_scorch pos = (-3.0, 0.5, 3.0)
	// The club's haze, which the song has on from its start (and the title behind it).
	zub_club_haze_on
	Wait 1 gameframe
	// The second frame through the intro's cinematic camera at its start, which the song's first frames show: the
	// shadow maps' casters it sees.
	zub_cinematic_camera_create
	zub_cam_intro:CCam_DoMorph $zub_cinematic_intro_start
	SetActiveCamera id = zub_cam_intro viewport = bg_viewport
	Wait 1 gameframe
	zub_warm_particles_off
	Z_Club_Guitarist:Obj_SetOutlineFlag
	KillTextureSplats all
	Kill name = zub_warm_scorch
	SetRandomSeeds seed1 = <seed1> seed2 = <seed2> seed3 = <seed3> seed4 = <seed4> seed5 = <seed5> seed6 = <seed6>
	zub_star_power_looks_off
	zub_venue_camera
	zub_warm_looks_destroy
	DestroyScreenElement id = zub_hudp1
	DestroyScreenElement id = zub_warm_highway
endscript

// 1 once the venue, its lights and the song's sound bank are loaded: they stay for every later song of the run.
zub_venue_loaded = 0

// The song clock starts at 0 with the song's frames, its music just started. Played live, the clock follows the
// music from the next frame on: once a sync interval the sync measures the music stream's position plus the
// player's skew (the allowance for the sound output's latency) against the clock, and the following interval of
// frames makes up the difference, so a stretch the stream ran dry through, or frames the clock summed ahead of the
// sound device, do not leave the notes apart from the music. Music that could not be opened is not playing, so the
// clock then keeps to the frames. A recording drives the clock with the frame times it was made with instead: it
// plays the same however the frames and the sound device go.
script zub_song_clock_start
	ResetSongTimer
	if ($song_replay = 0)
		WinPortSongHighwaySync sync = 1
	endif
endscript

// One song, from its loading to its results. The flow (menus.q) calls it, and zub_song_teardown after it. Returns
// launched = 1, or 0 when a match's other machine went before the launch (no song was played).
script zub_song_session
	zub_roadie_leave
	// The song's data loads behind our loading screen, its spinner in the lower right corner.
	DisplayLoadingScreen "loadscrn" localized spin_texture = "spinner" spin_x = 1180.0 spin_y = 380.0
	Change song_state = loading
	if ($zub_venue_loaded = 0)
		zub_venue_load
		Change zub_venue_loaded = 1
		zub_venue_warm_up
	endif
	Change zub_song_end = done
	Change zub_song_judged = 0
	zub_song_fill_input
	zub_song_players
	// Player 2 (a battle's boss, a match's other player) plays through the bot controller (battle.q).
	if ($player1_status.highway_layout = default_highway)
		zub_battle_setup
	endif
	CrowdReset
	CalcSongScoreInfo player_status = player1_status
	Change current_crowd = 50.0
	Change total_crowd = 0.0
	Change max_crowd = 0.0
	// The program's test hook: a load made that much slower (its frames pass meanwhile).
	if ($zub_load_delay_ms > 0)
		GetTrueStartTime
		begin
			GetTrueElapsedTime starttime = <starttime>
			if (<elapsedtime> > ($zub_load_delay_ms))
				break
			endif
			Wait 1 gameframe
		repeat
	endif
	music_id = 0
	guitar_id = 0
	if ($song_replay = 0)
		// The song clock follows the music (zub_song_clock_start), the stream preloaded with the song stream's key
		// (#0x1852D2AD). The stream opens in the background: the song starts once it is ready.
		// The guitar part opens beside it; a song without one plays on without it.
		if PreLoadStream zubdemo_guitar buss = song
			guitar_id = <unique_id>
		endif
		// Music that cannot be opened is not waited for: the song then plays on the frames' clock, without it.
		if PreLoadStream zubdemo_song buss = song #0x1852D2AD = 1
			music_id = <unique_id>
			begin
				if PreLoadStreamDone <music_id>
					if (<guitar_id> = 0)
						break
					endif
					if PreLoadStreamDone <guitar_id>
						break
					endif
				endif
				Wait 1 gameframe
			repeat
		endif
	endif
	// A match's song starts on both machines at once: each side asks for the launch once its song has loaded, and
	// both start in the frame that reaches the launch time (menus.q). The other machine gone before it: no song.
	if not ($zub_net_role = 0)
		zub_net_launch_wait
		if (<launched> = 0)
			if not (<music_id> = 0)
				StopStream zubdemo_song
			endif
			if not (<guitar_id> = 0)
				StopStream zubdemo_guitar
			endif
			HideLoadingScreen
			Change song_state = idle
			return launched = 0
		endif
	endif
	if ($song_replay = 1)
		// The recording's first frame is the song's first frame.
		Change input_mode = play
		PlayStream zubdemo_song buss = song
		PlayStream zubdemo_guitar buss = song
		Change #0xE02A5D12 = <uniqueid>
	elseif not (<music_id> = 0)
		StartPreLoadedStream <music_id> buss = song
		if not (<guitar_id> = 0)
			StartPreLoadedStream <guitar_id> buss = song
			Change #0xE02A5D12 = <guitar_id>
		endif
	endif
	// The loads are done: the frames show the song from here on, the venue through the game's camera (camera.q).
	zub_venue_camera
	SpawnScriptLater zub_shadow_focus
	// The intro: a cinematic camera flies over the stage, then the game's camera comes back (cameras_cinematic.q).
	SpawnScriptLater zub_cinematic_intro
	// The stage lamps come up from dark as the song starts, and the pyro jets open the show (particles.q).
	zub_stage_lamps_up
	zub_pyro_on
	// The highway's strip and buttons (highway.q) and the score HUD (hud.q) of each player, placed by the screen's
	// layout, made here behind the loading screen's last frame rather than on the song's first; their gems, beat
	// lines and updates start below.
	zub_highway_setup player = 1
	zub_hud_setup player = 1
	if ($player1_status.highway_layout = default_highway)
		zub_highway_setup player = 2
		zub_hud_setup player = 2
	endif
	zub_screen_layout
	HideLoadingScreen
	if ScreenElementExists id = zub_boot_text
		DestroyScreenElement id = zub_boot_text
	endif
	zub_song_clock_start
	Change song_state = playing
	// Start (Escape on the keyboard) pauses a song played live (zub_pause_watch, menus.q); a
	// recording plays through.
	if ($song_replay = 0)
		SpawnScriptLater zub_pause_watch
	endif
	// Notes are judged from the next frame on: their times are all after the start.
	Wait 1 gameframe
	RaduraInputLogicInit player_status = player1_status time_offset = 100.0
	if ($player1_status.highway_layout = default_highway)
		zub_battle_start
	endif
	// The guitar part follows the hits and misses from here on.
	UpdateRaduraVolume
	SpawnScriptLater zub_guitar_events
	// Player 1's score HUD (hud.q), redrawn every frame from here on.
	SpawnScriptLater zub_hud_update params = { player = 1 }
	// Star power is deployed by the player's gesture from here on (star_power.q).
	SpawnScriptLater zub_star_power_check
	// The highway's gems and beat lines come a scroll time ahead of their notes and beats (highway.q).
	SpawnScriptLater zub_highway_gems params = { player = 1 }
	SpawnScriptLater zub_highway_fretbars params = { player = 1 }
	SpawnScriptLater zub_highway_buttons params = { player = 1 }
	// Player 2's highway and HUD the same way, from its input array.
	if ($player1_status.highway_layout = default_highway)
		SpawnScriptLater zub_hud_update params = { player = 2 }
		SpawnScriptLater zub_highway_gems params = { player = 2 }
		SpawnScriptLater zub_highway_fretbars params = { player = 2 }
		SpawnScriptLater zub_highway_buttons params = { player = 2 }
	endif
	// In a match this side's running state goes to the other machine, where it is player 2's.
	if not ($zub_net_role = 0)
		SpawnScriptLater zub_net_player_state
	endif
	// The shots change by the cut track (camera_cuts.q), the lights by the light-show track (lightshow.q).
	SpawnScriptLater zub_camera_cuts
	SpawnScriptLater zub_lightshow_track
	// Our guitarist plays along with the chart (band.q).
	RunScriptOnObject id = Z_Club_Guitarist zub_guitarist_start
	zub_song_judge
	Change zub_song_judged = 1
	// A match's side whose song has ended (its notes all judged, or the song failed) says so at once, before the
	// music's tail and its leaving: the other machine then plays on to its own end, whenever this one goes.
	if not ($zub_net_role = 0)
		if not ($zub_song_end = quit)
			if not ($zub_song_end = lost)
				zub_net_song_ended
			endif
		endif
	endif
	// The last note is judged: a hold may still be running, and the music plays to its end (unless the song failed
	// or was left).
	begin
		if not ($zub_song_end = done)
			break
		endif
		GetSongTimeMs
		if (<time> > ($zubdemo_props.length_ms))
			break
		endif
		Wait 1 gameframe
	repeat
	Change input_mode = none
	StopStream zubdemo_song
	StopStream zubdemo_guitar
	Change #0xE02A5D12 = null
	// A match through the online service posts this side's score there.
	if ($zub_net_role = 3)
		zub_net_online_stats
	elseif ($zub_net_role = 4)
		zub_net_online_stats
	endif
	// A match ends with this side's song: the other machine is told, and plays on alone.
	if not ($zub_net_role = 0)
		LeaveServer
	endif
	if ($zub_song_end = quit)
		Change song_state = left
	else
		Change song_state = results
	endif
	zub_lightshow_end
	// Only a song played to its end counts for the career, and it ends with the pane stage right in pieces.
	if ($zub_song_end = done)
		zub_pane_shatter
		zub_career_song_done
		// The career as it now stands is saved (save.q) while the results show.
		SpawnScriptNow zub_save_progress
	endif
	return launched = 1
endscript

// The glass pane stage right bursts towards the audience: its pieces fly out, fall to the stage floor and fade over
// three seconds; the pane itself is gone until the venue is loaded again.
script zub_pane_shatter
	if IsAlive name = Z_Club_Pane
		// The pieces are registered prims: drawn into the main viewports from here on.
		Change #0xA71270E3 = 1
		Shatter name = Z_Club_Pane area = 0.15 force = (0.0, 1.0, 2.5) spread = 1.5 variance = 0.6 life = 3.0
			bounce_floor = 0.0 bounce_friction = 0.8 #0xf01bfa01 = 0.5
		Kill name = Z_Club_Pane
	endif
endscript

// Once a song has ended: its highway, its sparks and its HUD leave the screen (the results take their place).
script zub_song_clear
	Destroy2DParticleSystem id = all
	// A song left during the stage sweep (camera_cuts.q) gives the viewport its shot back at once.
	KillCamAnim name = zub_stage_sweep
	if ScreenElementExists id = gem_containerp1
		DestroyScreenElement id = gem_containerp1
	endif
	if ScreenElementExists id = zub_hudp1
		DestroyScreenElement id = zub_hudp1
	endif
	if ScreenElementExists id = gem_containerp2
		DestroyScreenElement id = gem_containerp2
	endif
	if ScreenElementExists id = zub_hudp2
		DestroyScreenElement id = zub_hudp2
	endif
endscript

// After a song's results: the players' play starts from nothing again, so the next song sets up as the first one did
// (the venue and the sound bank stay).
script zub_song_teardown
	zub_song_clear
	zub_player_reset status = player1_status
	Change structurename = player1_status radura_volume = 100
	zub_player_reset status = player2_status
	Change structurename = player2_status controller = -1
	Change song_state = idle
endscript

script zub_player_reset
	Change structurename = <status> score = 0.0
	Change structurename = <status> notes_hit = 0
	Change structurename = <status> total_notes = 0
	Change structurename = <status> current_run = 0
	Change structurename = <status> best_run = 0
	Change structurename = <status> star_power_amount = 0.0
	Change structurename = <status> star_power_used = 0
	Change structurename = <status> star_power_sequence = 0
	Change structurename = <status> current_health = 50.0
	Change structurename = <status> broken_string_mask = 0
	Change structurename = <status> broken_string_green = 0
	Change structurename = <status> broken_string_red = 0
	Change structurename = <status> broken_string_yellow = 0
	Change structurename = <status> broken_string_blue = 0
	Change structurename = <status> broken_string_orange = 0
	Change structurename = <status> whammy_on = 0
	Change structurename = <status> current_star_array_entry = 0
endscript

// Who plays the song, and so the screen's layout: player 1 alone (its highway in the middle of the screen), or, in a
// boss battle (the boss) and in a match (the other machine's player), player 2 too, each player's highway and HUD in
// its half of the screen.
script zub_song_players
	two = 0
	if ($boss_battle = 1)
		two = 1
	endif
	if not ($zub_net_role = 0)
		two = 1
	endif
	if (<two> = 1)
		Change structurename = player1_status highway_layout = default_highway
		Change structurename = player2_status highway_layout = default_highway
	else
		Change structurename = player1_status highway_layout = solo_highway
	endif
endscript

// In a match, player 1's running state (score, streak, star power, crowd) is sent to the other machine each frame
// it changed. There it is player 2's (network_player_update): that machine plays player 2 from its own copy of the
// notes and counts no score, streak or crowd for it, so this is where they come from. Each hit changes the score, so
// a side that keeps playing keeps sending, and finds out at once when the other machine is gone.
script zub_net_player_state
	score = -1.0
	run = -1
	amount = -1.0
	health = -1.0
	begin
		if not ($song_state = playing)
			break
		endif
		changed = 0
		if not (<score> = ($player1_status.score))
			changed = 1
		endif
		if not (<run> = ($player1_status.current_run))
			changed = 1
		endif
		if not (<amount> = ($player1_status.star_power_amount))
			changed = 1
		endif
		if not (<health> = ($player1_status.current_health))
			changed = 1
		endif
		if (<changed> = 1)
			score = ($player1_status.score)
			run = ($player1_status.current_run)
			amount = ($player1_status.star_power_amount)
			health = ($player1_status.current_health)
			SendNetMessage type = player_state radura_volume = ($player1_status.radura_volume) score = <score> current_run = <run> star_power_amount = <amount> current_health = <health>
		endif
		Wait 1 gameframe
	repeat
endscript

// The other machine's running state, received while the song plays: player 2's score, streak, star power and crowd.
script network_player_update
	if not ($song_state = playing)
		return
	endif
	Change structurename = <player_status> score = <score>
	Change structurename = <player_status> current_run = <current_run>
	if (<current_run> > ($player2_status.best_run))
		Change structurename = <player_status> best_run = <current_run>
	endif
	Change structurename = <player_status> star_power_amount = <star_power_amount>
	Change structurename = <player_status> current_health = <current_health>
endscript

// Every note of the gem array into player 1's input array.
script zub_song_fill_input
	InputArrayCreate name = input_arrayp1
	// Without the chart there is nothing to fill.
	array_size = 0
	GetArraySize zubdemo_song_expert globalarray
	entry = 0
	begin
		if (<entry> > (<array_size> - 3))
			break
		endif
		FillInputArray player_status = player1_status time = 0 song = zubdemo_song_expert array_entry = <entry> input_array = input_arrayp1
		entry = (<entry> + 3)
	repeat
endscript

// One frame of judging after another until the last note is judged. The crowd follows the misses here; the hits
// raise it through their event (zub_guitar_hit), sustained notes while they are held.
script zub_song_judge
	misses = 0
	begin
		if RaduraInputLogicPerFrame player = 1
			more = 1
		else
			more = 0
		endif
		now_misses = (($player1_status.total_notes) - ($player1_status.notes_hit))
		begin
			if not (<misses> < <now_misses>)
				break
			endif
			CrowdDecrease player_status = player1_status
			misses = (<misses> + 1)
		repeat
		if (<more> = 0)
			break
		endif
		// A failed song (the crowd left) or one left from the pause menu is judged no further.
		if not ($zub_song_end = done)
			break
		endif
		Wait 1 gameframe
	repeat
endscript

// A hit of a sustained note: the hold is checked every frame until it ends. The held frets glow at the strike line
// while the hold lasts; the whammy wave is at rest again once it ends.
script check_note_hold
	CheckNoteHoldInit <...>
	begin
		if not CheckNoteHoldWait player = <player>
			break
		endif
		Wait 1 gameframe
	repeat
	CheckNoteHoldStart player = <player>
	// The glow sits on the fret's strike-line button: only once the buttons' layout is there to place it.
	if GlobalExists name = #0x9766DE59
		WhammyFXOn song = <song> array_entry = <array_entry> player_status = <player_status> pattern = <pattern>
	endif
	begin
		if not CheckNoteHoldPerFrame player = <player>
			break
		endif
		Wait 1 gameframe
	repeat
	WhammyFXOff song = <song> array_entry = <array_entry> player_status = <player_status> pattern = <pattern>
	CheckNoteHoldEnd player = <player>
	SetAllWhammyValues player = <player> value = 1.0
endscript

// Each frame of a kept hold: the whammy's place (the controller's right stick X: the mouse, the whammy key or a
// guitar's whammy bar, -1 at rest to 1 pressed all the way) enters the player's whammy wave, from 1.0 to 2.0.
script #0xFE33FB4A
	if (<player> = 2)
		controller = ($player2_status.controller)
	else
		controller = ($player1_status.controller)
	endif
	value = 1.0
	if GetAnalogueInfo controller = <controller>
		value = (1.5 + (<rightx> * 0.5))
	endif
	SetNewWhammyValue player_status = <player_status> player = <player> value = <value> #0xC46283AE = <time>
endscript

// The outdoor variant of the venue (outdoor_venue = 1): the stage under a grey sky, a steady wind from stage left,
// rain falling through the beams (never under the truss, which the rain's height map covers) and a stream of mist
// that drifts along a curve over the front of the stage, a spline particle system. The player's view is the weather's
// (the rain moves and its height map is made in it, and its occlusion query runs there) and keeps a ripple map of the
// wet ground under the rain (its drops, 0.6 a square unit and second), which ripples the puddle on the stage (the
// venue's Z_Club_Puddle, made here), and a rope of bunting sags from a pole at stage left to the hanging lamp's mount,
// a particle chain. The club's ceiling goes, so that the sky is over the stage and the rain
// falls from it.
script zub_outdoor_setup
	Kill name = Z_Club_Ceiling
	EngineWind Wind = (2.0, 0.0, 0.6)
	GPURain enable number = 6144 time = 1.0 range = (24.0, 12.0, 24.0) velocity = (0.0, -11.0, 0.0) size = (0.025, 0.5) Color = (0.75, 0.8, 0.9) #0x65C21703 = 0.55
	CreateCompositeObject components = [ { component = Particle } ] params = { name = zub_outdoor_mist scriptreference = zub_outdoor_mist_particles }
	EngineConfiguration rainripples = 0.6
	SetViewportProperties viewport = bg_viewport #0x3455AB78 = true #0xB65EEBB2 = true
	Create name = Z_Club_Puddle
	if not CompositeObjectExists name = zub_outdoor_rope
		CreateCompositeObject components = $zub_outdoor_rope_components params = { name = zub_outdoor_rope pos = (-6.0, 5.0, 1.5) }
	endif
endscript

// The rope: eight links, 7.2 units from the pole to the lamp's mount (6 apart), so it sags; relaxed 240 times a
// second, drawn in 24 pieces.
zub_outdoor_rope_components = [
	{ component = ParticleChain chains = [
			{ chainid = zub_rope segments = 8 LENGTH = 7.2 bone_end = 0 obj_end = zub_lamp_mount gravity_force = 9.8
				damp_force = 2.0 #0x41E56E7B = 240 splineresolution = 24 }
		] }
]

// The mist: a slow stream along three points from stage left to stage right, over the front of the stage, widening
// and fading as it goes.
zub_outdoor_mist_particles = {
	TYPE = spline
	emitrate = 40.0
	lifetime = 6.0
	Shape = sphere
	blendmode = BLEND
	quickmaterial = { softedge softedgescale = 1.0 }
	#0xCD12DEE7 = 3
	#0xC5D87486 = [
		[ (-7.0, 0.6, 3.0) (-6.0, 0.6, 3.0) (-5.0, 0.8, 3.2) ]
		[ (-1.5, 1.2, 3.6) (0.0, 1.2, 3.6) (1.5, 1.2, 3.6) ]
		[ (5.0, 0.8, 3.2) (6.0, 0.6, 3.0) (7.0, 0.6, 3.0) ]
	]
	sphereradius = [ 0.3 0.6 0.9 ]
	particlesize = [ (0.4, 0.4) (0.7, 0.7) (1.0, 1.0) ]
	particledepth = [ 0.1 0.1 0.1 ]
	particlecolor = [ [ -1061109696 -1061109760 ] [ -1061109712 -1061109760 ] [ -1061109728 -1061109760 ] ]
	segmenttime = [ 3.0 3.0 ]
}
