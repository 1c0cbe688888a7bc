// Player 1's score HUD, right of the highway: the note-streak counter (shown from a streak of 25), the multiplier
// tube, the score counter and five streak lights; left of it the rock meter (the crowd's needle over a red, yellow and
// green dial, with a lamp) and the six star-power bulbs. The program finds the elements by name once the song starts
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

// The frames, digit backs and the star-power band lie at z-priority 5.0 and the numbers and bulbs over them at 5.5: of two sprites with the same
// priority the one made later is drawn first, so a number made after its frame at the frame's priority would be
// drawn under it, dimmed by the frame's dark fill.
script zub_hud_setup
	CreateScreenElement type = ContainerElement id = zub_hudp1 parent = root_window pos = (0.0, 0.0) just = [left top] z_priority = 5.0

	// The note-streak counter: four digits and the note icon, hidden until a streak of 25.
	CreateScreenElement type = ContainerElement id = zub_hud_streakp1 parent = zub_hudp1 pos = (1080.0, 420.0) just = [center center] alpha = 0.0
	CreateScreenElement type = SpriteElement parent = zub_hud_streakp1 id = HUD2D_counter_drum_iconp1 texture = hud_streak_icon pos = (-80.0, 0.0) just = [center center]
	CreateScreenElement type = SpriteElement parent = zub_hud_streakp1 texture = hud_digit_back pos = (-45.0, 0.0) just = [center center] z_priority = 5.0
	CreateScreenElement type = SpriteElement parent = zub_hud_streakp1 texture = hud_digit_back pos = (-11.0, 0.0) just = [center center] z_priority = 5.0
	CreateScreenElement type = SpriteElement parent = zub_hud_streakp1 texture = hud_digit_back pos = (23.0, 0.0) just = [center center] z_priority = 5.0
	CreateScreenElement type = SpriteElement parent = zub_hud_streakp1 texture = hud_digit_back pos = (57.0, 0.0) just = [center center] z_priority = 5.0
	CreateScreenElement type = TextElement parent = zub_hud_streakp1 id = HUD2D_Note_Streak_Text_4p1 font = text text = "0" pos = (-45.0, 0.0) just = [center center] z_priority = 5.5
	CreateScreenElement type = TextElement parent = zub_hud_streakp1 id = HUD2D_Note_Streak_Text_3p1 font = text text = "0" pos = (-11.0, 0.0) just = [center center] z_priority = 5.5
	CreateScreenElement type = TextElement parent = zub_hud_streakp1 id = HUD2D_Note_Streak_Text_2p1 font = text text = "0" pos = (23.0, 0.0) just = [center center] z_priority = 5.5
	CreateScreenElement type = TextElement parent = zub_hud_streakp1 id = HUD2D_Note_Streak_Text_1p1 font = text text = "0" pos = (57.0, 0.0) just = [center center] z_priority = 5.5

	// The multiplier tube: one text per multiplier, the one in play shown; star power's in blue.
	CreateScreenElement type = SpriteElement parent = zub_hudp1 texture = hud_multiplier_frame pos = (1080.0, 520.0) just = [center center] dims = (80.0, 80.0) z_priority = 5.0
	CreateScreenElement type = TextElement parent = zub_hudp1 id = HUD2D_score_nixie_1ap1 font = text text = "x1" pos = (1080.0, 520.0) just = [center center] z_priority = 5.5
	CreateScreenElement type = TextElement parent = zub_hudp1 id = HUD2D_score_nixie_2ap1 font = text text = "x2" pos = (1080.0, 520.0) just = [center center] alpha = 0.0 z_priority = 5.5
	CreateScreenElement type = TextElement parent = zub_hudp1 id = HUD2D_score_nixie_3ap1 font = text text = "x3" pos = (1080.0, 520.0) just = [center center] alpha = 0.0 z_priority = 5.5
	CreateScreenElement type = TextElement parent = zub_hudp1 id = HUD2D_score_nixie_4ap1 font = text text = "x4" pos = (1080.0, 520.0) just = [center center] alpha = 0.0 z_priority = 5.5
	CreateScreenElement type = TextElement parent = zub_hudp1 id = HUD2D_score_nixie_2bp1 font = text text = "x2" pos = (1080.0, 520.0) just = [center center] alpha = 0.0 rgba = [ 125 211 252 255 ] z_priority = 5.5
	CreateScreenElement type = TextElement parent = zub_hudp1 id = HUD2D_score_nixie_4bp1 font = text text = "x4" pos = (1080.0, 520.0) just = [center center] alpha = 0.0 rgba = [ 125 211 252 255 ] z_priority = 5.5
	CreateScreenElement type = TextElement parent = zub_hudp1 id = HUD2D_score_nixie_6bp1 font = text text = "x6" pos = (1080.0, 520.0) just = [center center] alpha = 0.0 rgba = [ 125 211 252 255 ] z_priority = 5.5
	CreateScreenElement type = TextElement parent = zub_hudp1 id = HUD2D_score_nixie_8bp1 font = text text = "x8" pos = (1080.0, 520.0) just = [center center] alpha = 0.0 rgba = [ 125 211 252 255 ] z_priority = 5.5

	// The score counter.
	CreateScreenElement type = SpriteElement parent = zub_hudp1 texture = hud_score_frame pos = (1080.0, 615.0) just = [center center] dims = (200.0, 80.0) z_priority = 5.0
	CreateScreenElement type = TextElement parent = zub_hudp1 id = HUD2D_Score_Textp1 font = text text = "0" pos = (1080.0, 615.0) just = [center center] z_priority = 5.5

	// The streak lights: each an unlit lamp with its half-lit and lit looks over it (the program picks the colours);
	// each look lies a step above the one before, so a shown lit look is drawn over the opaque unlit lamp.
	zub_hud_streak_light n = 1 pos = (1010.0, 670.0)
	zub_hud_streak_light n = 2 pos = (1045.0, 670.0)
	zub_hud_streak_light n = 3 pos = (1080.0, 670.0)
	zub_hud_streak_light n = 4 pos = (1115.0, 670.0)
	zub_hud_streak_light n = 5 pos = (1150.0, 670.0)

	// The rock meter: the red dial under the yellow under the green, the needle and one lamp.
	CreateScreenElement type = SpriteElement parent = zub_hudp1 id = HUD2D_rock_BG_redp1 texture = hud_rock_red pos = (200.0, 610.0) just = [center bottom] dims = (192.0, 96.0)
	CreateScreenElement type = SpriteElement parent = zub_hudp1 id = HUD2D_rock_BG_yellowp1 texture = hud_rock_yellow pos = (200.0, 610.0) just = [center bottom] dims = (192.0, 96.0)
	CreateScreenElement type = SpriteElement parent = zub_hudp1 id = HUD2D_rock_BG_greenp1 texture = hud_rock_green pos = (200.0, 610.0) just = [center bottom] dims = (192.0, 96.0) alpha = 0.0
	CreateScreenElement type = SpriteElement parent = zub_hudp1 id = HUD2D_rock_needlep1 texture = crowd_needle pos = (200.0, 604.0) just = [center bottom] dims = (12.0, 72.0)
	CreateScreenElement type = SpriteElement parent = zub_hudp1 id = HUD2D_rock_lights_redp1 texture = hud_lamp_red pos = (200.0, 630.0) just = [center center] alpha = 0.0
	CreateScreenElement type = SpriteElement parent = zub_hudp1 id = HUD2D_rock_lights_yellowp1 texture = hud_lamp_yellow pos = (200.0, 630.0) just = [center center]
	CreateScreenElement type = SpriteElement parent = zub_hudp1 id = HUD2D_rock_lights_greenp1 texture = hud_lamp_green pos = (200.0, 630.0) just = [center center] alpha = 0.0

	// Star power: the band lit while it is on (its colour comes with StarPowerOn), the ready glow, the six bulbs
	// (a star that glows as the bulb fills, and the fill growing up from the bulb's foot) and the on-screen word.
	CreateScreenElement type = SpriteElement parent = zub_hudp1 id = #0x234A46BF texture = starpower_fill pos = (200.0, 680.0) just = [center center] dims = (260.0, 44.0) rgba = [ 255 255 255 0 ] z_priority = 5.0
	CreateScreenElement type = SpriteElement parent = zub_hudp1 id = #0xBAFCC40E texture = starpower_frame pos = (200.0, 680.0) just = [center center] dims = (260.0, 44.0) alpha = 0.0 z_priority = 5.0
	CreateScreenElement type = SpriteElement parent = zub_hudp1 id = #0xD8C30F80 texture = starpower_frame pos = (200.0, 680.0) just = [center center] dims = (260.0, 44.0) alpha = 0.0 z_priority = 5.0
	zub_hud_bulb fill = #0x90523438 glow = #0x8D1D3E06 glow_pos = (100.0, 680.0) fill_pos = (100.0, 692.0)
	zub_hud_bulb fill = #0xA1BA2EA5 glow = #0xBCF5249B glow_pos = (140.0, 680.0) fill_pos = (140.0, 692.0)
	zub_hud_bulb fill = #0x07CD2511 glow = #0x1A822F2F glow_pos = (180.0, 680.0) fill_pos = (180.0, 692.0)
	zub_hud_bulb fill = #0xC26A1B9F glow = #0xDF2511A1 glow_pos = (220.0, 680.0) fill_pos = (220.0, 692.0)
	zub_hud_bulb fill = #0x641D102B glow = #0x79521A15 glow_pos = (260.0, 680.0) fill_pos = (260.0, 692.0)
	zub_hud_bulb fill = #0x55F50AB6 glow = #0x48BA0088 glow_pos = (300.0, 680.0) fill_pos = (300.0, 692.0)
	CreateScreenElement type = TextElement parent = zub_hudp1 id = #0xFA3F5D00 font = text text = "STAR POWER" pos = (640.0, 270.0) just = [center center] alpha = 0.0 rgba = [ 125 211 252 255 ] z_priority = 5.5

	UpdateScoreFastInit player_status = player1_status
endscript

script zub_hud_streak_light
	FormatText ChecksumName = unlit "HUD2D_score_light_unlit_%dp1" d = <n>
	FormatText ChecksumName = half "HUD2D_score_light_halflit_%dp1" d = <n>
	FormatText ChecksumName = lit "HUD2D_score_light_allwaylit_%dp1" d = <n>
	CreateScreenElement type = SpriteElement parent = zub_hudp1 id = <unlit> texture = #0xB2F82657 pos = <pos> just = [center center] z_priority = 5.0
	CreateScreenElement type = SpriteElement parent = zub_hudp1 id = <half> texture = #0xC5FF16C1 pos = <pos> just = [center center] alpha = 0.0 z_priority = 5.5
	CreateScreenElement type = SpriteElement parent = zub_hudp1 id = <lit> texture = #0x5CF6477B pos = <pos> just = [center center] alpha = 0.0 z_priority = 5.6
endscript

script zub_hud_bulb
	CreateScreenElement type = SpriteElement parent = zub_hudp1 id = <glow> texture = starpower_star pos = <glow_pos> just = [center center] dims = (30.0, 30.0) alpha = 0.0 z_priority = 5.5
	CreateScreenElement type = SpriteElement parent = zub_hudp1 id = <fill> texture = starpower_bulb pos = <fill_pos> just = [center bottom] scale = (1.0, 0.0) z_priority = 5.5
endscript

// The HUD follows player 1's score, streak, star power and crowd every frame of the song, and stays on the results.
script zub_hud_update
	begin
		GetSongTimeMs
		UpdateScoreFastPerFrame player_status = player1_status time = <time>
		if not ($song_state = playing)
			break
		endif
		Wait 1 gameframe
	repeat
endscript

// The note-streak counter comes in at a streak of 25 and goes when the streak ends.
script #0x453A9A1A
	if (<player> = 1)
		if (<in> = 1)
			DoScreenElementMorph id = zub_hud_streakp1 alpha = 1.0 time = 0.2
		else
			DoScreenElementMorph id = zub_hud_streakp1 alpha = 0.0 time = 0.2
		endif
	endif
endscript

// Each new note of a shown streak pops the counter.
script #0x7594995E
	if (<player> = 1)
		SetScreenElementProps id = zub_hud_streakp1 scale = 1.1
		DoScreenElementMorph id = zub_hud_streakp1 scale = 1.0 time = 0.15
	endif
endscript

// A streak of 50 and every hundred after it are called out over the highway for two seconds.
script #0xDE8387AC
	if ScreenElementExists id = zub_hud_combo
		DestroyScreenElement id = zub_hud_combo
	endif
	FormatText TextName = combo_text "%d NOTE STREAK!" d = <combo>
	CreateScreenElement type = TextElement parent = zub_hudp1 id = zub_hud_combo font = title text = <combo_text> pos = (640.0, 300.0) just = [center center]
	Wait 120 gameframes
	if ScreenElementExists id = zub_hud_combo
		DestroyScreenElement id = zub_hud_combo
	endif
endscript

// Star power is ready to be used: the bulbs' frame lights up.
script show_star_power_ready
	if ScreenElementExists id = #0xBAFCC40E
		DoScreenElementMorph id = #0xBAFCC40E alpha = 1.0 time = 0.3
	endif
endscript

// The crowd is about to leave: the red dial flashes until the crowd comes back (the script after it).
script hud_flash_red_bg_p1
	Change g_flash_red_going_p1 = 1
	begin
		if ($g_flash_red_going_p1 = 0)
			break
		endif
		DoScreenElementMorph id = HUD2D_rock_BG_redp1 alpha = 0.35 time = 0.25
		Wait 15 gameframes
		DoScreenElementMorph id = HUD2D_rock_BG_redp1 alpha = 1.0 time = 0.25
		Wait 15 gameframes
	repeat
endscript

script #0x484413D5
	if (<player> = 1)
		Change g_flash_red_going_p1 = 0
	else
		Change g_flash_red_going_p2 = 0
	endif
endscript
