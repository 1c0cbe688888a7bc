// Each player's score HUD, right of the player's highway: the note-streak counter (shown from a streak of 25), the
// multiplier tube, the score counter and five streak lights; left of it the rock meter (the crowd's needle over a
// red, yellow and green dial, with a lamp) and the six star-power bulbs. The program finds the elements by name once the song starts
// (UpdateScoreFastInit) and redraws what changed once a frame (UpdateScoreFastPerFrame, from zub_hud_update).

// The widest the score counter is drawn once it has more than five digits (six in co-op).
#0x32DBFA3E = { #0x7576BD67 = 150.0 }
#0xD732CD25 = { #0x7576BD67 = 150.0 }
// The bulbs' width scale: a full bulb is its 32 x 8 image scaled by (this x 0.8, 3).
#0xD469BCB6 = { #0x3BA8536B = 1.25 }
// The star power each player's bulbs last showed.
#0x884DB458 = 0.0
#0x1144E5E2 = 0.0
// The colour of the star-power band while star power is on (R, G, B, A).
#0x7FD3D839 = [ 125 211 252 200 ]
// Set while the rock meter's red dial flashes (the crowd is about to leave).
g_flash_red_going_p1 = 0
g_flash_red_going_p2 = 0
// Two-player games: the player whose crowd is ahead (-1 none) and when the lead began.
#0x821A11A0 = -1
#0xA0A47A62 = 0.0

// The ids of the star-power parts the program finds per player: the band tinted while star power is on, its frame
// (the ready glow), the frame and word shown while it is on, and the six bulbs' glows and fills.
zub_hud_star_ids_p1 = {
	band = #0x234A46BF ready = #0xBAFCC40E frame = #0xD8C30F80 word = #0xFA3F5D00
	glows = [ #0x8D1D3E06 #0xBCF5249B #0x1A822F2F #0xDF2511A1 #0x79521A15 #0x48BA0088 ]
	fills = [ #0x90523438 #0xA1BA2EA5 #0x07CD2511 #0xC26A1B9F #0x641D102B #0x55F50AB6 ]
}
zub_hud_star_ids_p2 = {
	band = #0xBA431705 ready = #0x23F595B4 frame = #0x41CA5E3A word = #0x63360CBA
	glows = [ #0xCABD44D6 #0xFB555E4B #0x5D2255FF #0x98856B71 #0x3EF260C5 #0x0F1A7A58 ]
	fills = [ #0xD7F24EE8 #0xE61A5475 #0x406D5FC1 #0x85CA614F #0x23BD6AFB #0x12557066 ]
}

// A player's score HUD, in the one-player screen's frame under the player's HUD container (zub_hudp1, zub_hudp2),
// which the screen's layout places (zub_screen_layout). The element names end in the player's text ("p1", "p2").
// The frames, digit backs and the star-power band lie at z-priority 5.0 and the numbers and bulbs over them at 5.5:
// of two sprites with the same priority the one made later is drawn first, so a number made after its frame at the
// frame's priority would be drawn under it, dimmed by the frame's dark fill.
script zub_hud_setup player = 1
	FormatText TextName = p "p%d" d = <player>
	if (<player> = 2)
		ids = ($zub_hud_star_ids_p2)
		hud = zub_hudp2
		streak = zub_hud_streakp2
	else
		ids = ($zub_hud_star_ids_p1)
		hud = zub_hudp1
		streak = zub_hud_streakp1
	endif
	CreateScreenElement type = ContainerElement id = <hud> parent = root_window pos = (0.0, 0.0) just = [left top] z_priority = 5.0

	// The note-streak counter: four digits and the note icon, hidden until a streak of 25.
	CreateScreenElement type = ContainerElement id = <streak> parent = <hud> pos = (1080.0, 420.0) just = [center center] alpha = 0.0
	FormatText ChecksumName = id "HUD2D_counter_drum_icon%s" s = <p>
	CreateScreenElement type = SpriteElement parent = <streak> id = <id> texture = hud_streak_icon pos = (-80.0, 0.0) just = [center center]
	CreateScreenElement type = SpriteElement parent = <streak> texture = hud_digit_back pos = (-45.0, 0.0) just = [center center] z_priority = 5.0
	CreateScreenElement type = SpriteElement parent = <streak> texture = hud_digit_back pos = (-11.0, 0.0) just = [center center] z_priority = 5.0
	CreateScreenElement type = SpriteElement parent = <streak> texture = hud_digit_back pos = (23.0, 0.0) just = [center center] z_priority = 5.0
	CreateScreenElement type = SpriteElement parent = <streak> texture = hud_digit_back pos = (57.0, 0.0) just = [center center] z_priority = 5.0
	zub_hud_streak_digit parent = <streak> p = <p> n = 4 pos = (-45.0, 0.0)
	zub_hud_streak_digit parent = <streak> p = <p> n = 3 pos = (-11.0, 0.0)
	zub_hud_streak_digit parent = <streak> p = <p> n = 2 pos = (23.0, 0.0)
	zub_hud_streak_digit parent = <streak> p = <p> n = 1 pos = (57.0, 0.0)

	// The multiplier tube: one text per multiplier, the one in play shown; star power's in blue.
	CreateScreenElement type = SpriteElement parent = <hud> texture = hud_multiplier_frame pos = (1080.0, 520.0) just = [center center] dims = (80.0, 80.0) z_priority = 5.0
	zub_hud_nixie parent = <hud> p = <p> tube = "1a" text = "x1" alpha = 1.0
	zub_hud_nixie parent = <hud> p = <p> tube = "2a" text = "x2"
	zub_hud_nixie parent = <hud> p = <p> tube = "3a" text = "x3"
	zub_hud_nixie parent = <hud> p = <p> tube = "4a" text = "x4"
	zub_hud_nixie parent = <hud> p = <p> tube = "2b" text = "x2" rgba = [ 125 211 252 255 ]
	zub_hud_nixie parent = <hud> p = <p> tube = "4b" text = "x4" rgba = [ 125 211 252 255 ]
	zub_hud_nixie parent = <hud> p = <p> tube = "6b" text = "x6" rgba = [ 125 211 252 255 ]
	zub_hud_nixie parent = <hud> p = <p> tube = "8b" text = "x8" rgba = [ 125 211 252 255 ]

	// The score counter.
	CreateScreenElement type = SpriteElement parent = <hud> texture = hud_score_frame pos = (1080.0, 615.0) just = [center center] dims = (200.0, 80.0) z_priority = 5.0
	FormatText ChecksumName = id "HUD2D_Score_Text%s" s = <p>
	CreateScreenElement type = TextElement parent = <hud> id = <id> font = text text = "0" pos = (1080.0, 615.0) just = [center center] z_priority = 5.5

	// The streak lights: each an unlit lamp with its half-lit and lit looks over it (the program picks the colours);
	// each look lies a step above the one before, so a shown lit look is drawn over the opaque unlit lamp.
	zub_hud_streak_light parent = <hud> p = <p> n = 1 pos = (1010.0, 670.0)
	zub_hud_streak_light parent = <hud> p = <p> n = 2 pos = (1045.0, 670.0)
	zub_hud_streak_light parent = <hud> p = <p> n = 3 pos = (1080.0, 670.0)
	zub_hud_streak_light parent = <hud> p = <p> n = 4 pos = (1115.0, 670.0)
	zub_hud_streak_light parent = <hud> p = <p> n = 5 pos = (1150.0, 670.0)

	// The rock meter: the red dial under the yellow under the green, the needle and one lamp.
	FormatText ChecksumName = id "HUD2D_rock_BG_red%s" s = <p>
	CreateScreenElement type = SpriteElement parent = <hud> id = <id> texture = hud_rock_red pos = (200.0, 610.0) just = [center bottom] dims = (192.0, 96.0)
	FormatText ChecksumName = id "HUD2D_rock_BG_yellow%s" s = <p>
	CreateScreenElement type = SpriteElement parent = <hud> id = <id> texture = hud_rock_yellow pos = (200.0, 610.0) just = [center bottom] dims = (192.0, 96.0)
	FormatText ChecksumName = id "HUD2D_rock_BG_green%s" s = <p>
	CreateScreenElement type = SpriteElement parent = <hud> id = <id> texture = hud_rock_green pos = (200.0, 610.0) just = [center bottom] dims = (192.0, 96.0) alpha = 0.0
	FormatText ChecksumName = id "HUD2D_rock_needle%s" s = <p>
	CreateScreenElement type = SpriteElement parent = <hud> id = <id> texture = crowd_needle pos = (200.0, 604.0) just = [center bottom] dims = (12.0, 72.0)
	FormatText ChecksumName = id "HUD2D_rock_lights_red%s" s = <p>
	CreateScreenElement type = SpriteElement parent = <hud> id = <id> texture = hud_lamp_red pos = (200.0, 630.0) just = [center center] alpha = 0.0
	FormatText ChecksumName = id "HUD2D_rock_lights_yellow%s" s = <p>
	CreateScreenElement type = SpriteElement parent = <hud> id = <id> texture = hud_lamp_yellow pos = (200.0, 630.0) just = [center center]
	FormatText ChecksumName = id "HUD2D_rock_lights_green%s" s = <p>
	CreateScreenElement type = SpriteElement parent = <hud> id = <id> texture = hud_lamp_green pos = (200.0, 630.0) just = [center center] alpha = 0.0

	// Star power: the band lit while it is on (its colour comes with StarPowerOn), the ready glow, the six bulbs
	// (a star that glows as the bulb fills, and the fill growing up from the bulb's foot) and the on-screen word.
	CreateScreenElement type = SpriteElement parent = <hud> id = (<ids>.band) texture = starpower_fill pos = (200.0, 680.0) just = [center center] dims = (260.0, 44.0) rgba = [ 255 255 255 0 ] z_priority = 5.0
	CreateScreenElement type = SpriteElement parent = <hud> id = (<ids>.ready) texture = starpower_frame pos = (200.0, 680.0) just = [center center] dims = (260.0, 44.0) alpha = 0.0 z_priority = 5.0
	CreateScreenElement type = SpriteElement parent = <hud> id = (<ids>.frame) texture = starpower_frame pos = (200.0, 680.0) just = [center center] dims = (260.0, 44.0) alpha = 0.0 z_priority = 5.0
	glows = (<ids>.glows)
	fills = (<ids>.fills)
	zub_hud_bulb parent = <hud> fill = (<fills>[0]) glow = (<glows>[0]) glow_pos = (100.0, 680.0) fill_pos = (100.0, 692.0)
	zub_hud_bulb parent = <hud> fill = (<fills>[1]) glow = (<glows>[1]) glow_pos = (140.0, 680.0) fill_pos = (140.0, 692.0)
	zub_hud_bulb parent = <hud> fill = (<fills>[2]) glow = (<glows>[2]) glow_pos = (180.0, 680.0) fill_pos = (180.0, 692.0)
	zub_hud_bulb parent = <hud> fill = (<fills>[3]) glow = (<glows>[3]) glow_pos = (220.0, 680.0) fill_pos = (220.0, 692.0)
	zub_hud_bulb parent = <hud> fill = (<fills>[4]) glow = (<glows>[4]) glow_pos = (260.0, 680.0) fill_pos = (260.0, 692.0)
	zub_hud_bulb parent = <hud> fill = (<fills>[5]) glow = (<glows>[5]) glow_pos = (300.0, 680.0) fill_pos = (300.0, 692.0)
	CreateScreenElement type = TextElement parent = <hud> id = (<ids>.word) font = text text = "STAR POWER" pos = (640.0, 270.0) just = [center center] alpha = 0.0 rgba = [ 125 211 252 255 ] z_priority = 5.5

	if (<player> = 2)
		UpdateScoreFastInit player_status = player2_status
	else
		UpdateScoreFastInit player_status = player1_status
	endif
endscript

script zub_hud_streak_digit
	FormatText ChecksumName = id "HUD2D_Note_Streak_Text_%d%s" d = <n> s = <p>
	CreateScreenElement type = TextElement parent = <parent> id = <id> font = text text = "0" pos = <pos> just = [center center] z_priority = 5.5
endscript

// One multiplier of the tube: hidden unless `alpha` is given; star power's in its blue (`rgba`).
script zub_hud_nixie alpha = 0.0
	FormatText ChecksumName = id "HUD2D_score_nixie_%t%s" t = <tube> s = <p>
	if GotParam rgba
		CreateScreenElement type = TextElement parent = <parent> id = <id> font = text text = <text> pos = (1080.0, 520.0) just = [center center] alpha = <alpha> rgba = <rgba> z_priority = 5.5
	else
		CreateScreenElement type = TextElement parent = <parent> id = <id> font = text text = <text> pos = (1080.0, 520.0) just = [center center] alpha = <alpha> z_priority = 5.5
	endif
endscript

script zub_hud_streak_light
	FormatText ChecksumName = unlit "HUD2D_score_light_unlit_%d%s" d = <n> s = <p>
	FormatText ChecksumName = half "HUD2D_score_light_halflit_%d%s" d = <n> s = <p>
	FormatText ChecksumName = lit "HUD2D_score_light_allwaylit_%d%s" d = <n> s = <p>
	CreateScreenElement type = SpriteElement parent = <parent> id = <unlit> texture = #0xB2F82657 pos = <pos> just = [center center] z_priority = 5.0
	CreateScreenElement type = SpriteElement parent = <parent> id = <half> texture = #0xC5FF16C1 pos = <pos> just = [center center] alpha = 0.0 z_priority = 5.5
	CreateScreenElement type = SpriteElement parent = <parent> id = <lit> texture = #0x5CF6477B pos = <pos> just = [center center] alpha = 0.0 z_priority = 5.6
endscript

script zub_hud_bulb
	CreateScreenElement type = SpriteElement parent = <parent> id = <glow> texture = starpower_star pos = <glow_pos> just = [center center] dims = (30.0, 30.0) alpha = 0.0 z_priority = 5.5
	CreateScreenElement type = SpriteElement parent = <parent> id = <fill> texture = starpower_bulb pos = <fill_pos> just = [center bottom] scale = (1.0, 0.0) z_priority = 5.5
endscript

// A player's HUD follows the player's score, streak, star power and crowd every frame of the song, and stays on the
// results.
script zub_hud_update player = 1
	begin
		GetSongTimeMs
		if (<player> = 2)
			UpdateScoreFastPerFrame player_status = player2_status time = <time>
		else
			UpdateScoreFastPerFrame player_status = player1_status time = <time>
		endif
		if not ($song_state = playing)
			break
		endif
		Wait 1 gameframe
	repeat
endscript

// The note-streak counter comes in at a streak of 25 and goes when the streak ends.
script #0x453A9A1A
	if (<player> = 2)
		streak = zub_hud_streakp2
	else
		streak = zub_hud_streakp1
	endif
	if (<in> = 1)
		DoScreenElementMorph id = <streak> alpha = 1.0 time = 0.2
	else
		DoScreenElementMorph id = <streak> alpha = 0.0 time = 0.2
	endif
endscript

// Each new note of a shown streak pops the counter.
script #0x7594995E
	if (<player> = 2)
		streak = zub_hud_streakp2
	else
		streak = zub_hud_streakp1
	endif
	SetScreenElementProps id = <streak> scale = 1.1
	DoScreenElementMorph id = <streak> scale = 1.0 time = 0.15
endscript

// A streak of 50 and every hundred after it are called out over the player's highway for two seconds.
script #0xDE8387AC
	if (<player> = 2)
		hud = zub_hudp2
		combo_id = zub_hud_combop2
	else
		hud = zub_hudp1
		combo_id = zub_hud_combo
	endif
	if ScreenElementExists id = <combo_id>
		DestroyScreenElement id = <combo_id>
	endif
	FormatText TextName = combo_text "%d NOTE STREAK!" d = <combo>
	CreateScreenElement type = TextElement parent = <hud> id = <combo_id> font = title text = <combo_text> pos = (640.0, 300.0) just = [center center]
	Wait 120 gameframes
	if ScreenElementExists id = <combo_id>
		DestroyScreenElement id = <combo_id>
	endif
endscript

// Star power is ready to be used: the player's bulbs' frame lights up.
script show_star_power_ready player_status = player1_status
	if (<player_status> = player2_status)
		ready = #0x23F595B4
	else
		ready = #0xBAFCC40E
	endif
	if ScreenElementExists id = <ready>
		DoScreenElementMorph id = <ready> alpha = 1.0 time = 0.3
	endif
endscript

// The crowd is about to leave: the player's red dial flashes until the crowd comes back (the script after it).
script hud_flash_red_bg_p1
	Change g_flash_red_going_p1 = 1
	begin
		if ($g_flash_red_going_p1 = 0)
			break
		endif
		zub_hud_flash_red id = HUD2D_rock_BG_redp1
	repeat
endscript

script hud_flash_red_bg_p2
	Change g_flash_red_going_p2 = 1
	begin
		if ($g_flash_red_going_p2 = 0)
			break
		endif
		zub_hud_flash_red id = HUD2D_rock_BG_redp2
	repeat
endscript

// One flash of a red dial: half a second.
script zub_hud_flash_red
	DoScreenElementMorph id = <id> alpha = 0.35 time = 0.25
	Wait 15 gameframes
	DoScreenElementMorph id = <id> alpha = 1.0 time = 0.25
	Wait 15 gameframes
endscript

script #0x484413D5
	if (<player> = 1)
		Change g_flash_red_going_p1 = 0
	else
		Change g_flash_red_going_p2 = 0
	endif
endscript
