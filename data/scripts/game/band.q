// Our guitarist plays along with the song: his animation tree lays a strum and a fret-hand shape (partial
// animations of his arms) over an idle sway whose animation and length follow the song's tempo. The fret-finger
// iterator walks the expert chart and sends him pose_fingers for each note: a chord strums and shapes the fret
// hand, "none" lets the hand go back.

// Tempo classes: a song below 100 beats a minute is slow, from 140 on fast.
slow_tempo = 80.0
med_tempo = 120.0
fast_tempo = 160.0
// The colours' names as text, continued into chord names (green_red).
gem_colors_text = [ "green" "red" "yellow" "blue" "orange" ]
// A chord's pose holds a quarter of a second past the end of its note.
#0x91D3E157 = 0.25

// The guitarist's animation set: by stance, animation, playing level and tempo class.
guitarist_anim_set = {
	stance_play = {
		IDLE = {
			bad = { slow = [ #"anims\guitarist_idle.ska" ] med = [ #"anims\guitarist_idle.ska" ] fast = [ #"anims\guitarist_idle.ska" ] }
			normal = { slow = [ #"anims\guitarist_idle.ska" ] med = [ #"anims\guitarist_idle.ska" ] fast = [ #"anims\guitarist_idle.ska" ] }
			good = { slow = [ #"anims\guitarist_idle.ska" ] med = [ #"anims\guitarist_idle.ska" ] fast = [ #"anims\guitarist_idle.ska" ] }
		}
	}
}
Z_Club_Guitarist_Info = {
	anim_set = guitarist_anim_set
	stance = stance_play
	last_anim_name = none
}

// The tree: the fret-hand shape over the strum over the idle. The fret timer stands still (speed 0): a chord seeks it
// to the chord's shape; the strum timer starts at its end (the arm at rest) and a strum plays it again from the start.
// Over it all, the IK node brings the left hand onto the fret target, the place on the neck the fret-hand shape moves.
guitarist_fret_chain = [
	{ bone0 = arm_l bone1 = forearm_l bone2 = hand_l bonetarget = fret_target hingeaxis = (1.0, 0.0, 0.0) strength = 1.0 }
]
// His head follows the camera: the camera's bearing (degrees, + to his left), held within 60 degrees either way, turns
// the look joint about his up axis by as much (the curve, whose points are one minus its result, makes the reader's
// 0..1 a sixth of a turn either way, a pose turning the other way round from the model); the head then takes three
// quarters of the look joint's turn, at most 45 degrees.
guitarist_look = [
	{ type = Split bone = head target = look amount = 0.75 }
]
// At the top, the ragdoll node: while his ragdoll is in the animated state its bodies are keyframed after the pose
// below each frame (they push what they walk into, as his mic stand); the pose itself is not changed. Below it, a
// cutscene that plays him lays its pose over his own.
guitarist_tree = {
	type = Ragdoll
	[
		{
			type = CutsceneOverlay
			[
				{
					type = ConstraintBones ConstraintBones = guitarist_look
					[
						{
							type = ApplyPartial
							[
								{
									type = TimeOnActiveValue active_value_source = camera_bearing active_value_lower_bound = -60.0
									active_value_upper_bound = 60.0 active_value_curve = [ 0.8333333 1.1666667 ]
									[ { type = BoneRotate bone = look axis = y } ]
								}
								{
									type = IK #0x6C6DCAE9 = guitarist_fret_chain
									[
										{
											type = ApplyPartial
											[
												{
													type = Play id = guitarist_fret_timer anim = #"anims\guitarist_fret.ska" speed = 0.0
													[ { type = Source anim = #"anims\guitarist_fret.ska" } ]
												}
												{
													type = ApplyPartial
													[
														{
															type = Play id = guitarist_strum_timer anim = #"anims\guitarist_strum.ska" start = 1.0
															[ { type = Source anim = #"anims\guitarist_strum.ska" } ]
														}
														{
															type = Cycle id = guitarist_idle_timer anim = idle_anim cycle_length = sway_length
															[ { type = Source anim = idle_anim } ]
														}
													]
												}
											]
										}
									]
								}
							]
						}
					]
				}
			]
		}
	]
}

// The song plays: the guitarist's own script, which receives the events sent to him, plays along.
script zub_guitarist_start
	Obj_SwitchScript zub_guitarist_play
endscript

// Run on the guitarist once the song plays: his tree, then the chart's chords until the song's notes are done.
script zub_guitarist_play
	// A dark toon outline around him while he plays: colour slot 0 drawn over the scene (blend mode 1.0), about two
	// to five centimetres wide as he stands farther away.
	SetOutlineShaderColor index = 0 red = 16 green = 8 blue = 24 alpha = 255
	SetOutlineShaderParams min = 0.02 max = 0.05 rate = 1.0 zscale = 0.003 blendmode = 1.0
	Obj_SetOutlineFlag on
	if not #0x2BFFEAA3 name = AnimTree
		#0x406998A5 component = AnimTree
	endif
	get_song_tempo_cfunc
	vore_play_tempo_anim_cfunc anim = IDLE
	// One sway every four beats.
	Anim_InitTree tree = guitarist_tree params = { idle_anim = <#0x1337E58E> sway_length = (240.0 / <tempo>) } #0xC050664C = [ guitarist_fret_timer guitarist_strum_timer guitarist_idle_timer ]
	SetEventHandler event = pose_fingers scr = zub_guitarist_pose_fingers
	// His body in the physics world, keyframed after his animation (ragdoll.q: the animated state #0x13F3D4B6).
	Ragdoll_SetState state = #0x13F3D4B6
	Obj_SpawnScript zub_guitarist_step_to_mic
	FretFingers_iterator_CFunc_Setup
	begin
		if not ($song_state = playing)
			break
		endif
		if FretFingers_iterator_CFunc Target = Z_Club_Guitarist song_name = zubdemo part = "" time_offset = 0.0 skipleadin = 0.0
			break
		endif
		Wait 1 gameframe
	repeat
	FretFingers_iterator_CFunc_Cleanup
endscript

// Past the middle of the song he steps up to his mic stand, 0.7 m towards the crowd, knocks it over with his body,
// and steps back to his place. Timed by the song's clock, so a replay sees the same fall.
zub_guitarist_mic_time_ms = 14000
script zub_guitarist_step_to_mic
	if not #0x2BFFEAA3 name = Motion
		#0x406998A5 component = Motion
	endif
	begin
		if not ($song_state = playing)
			return
		endif
		GetSongTimeMs
		if (<time> > $zub_guitarist_mic_time_ms)
			break
		endif
		Wait 1 gameframe
	repeat
	Obj_MoveToRelPos (0.0, 0.0, 0.7) time = 0.8
	Obj_WaitMove
	Wait 30 gameframes
	Obj_MoveToRelPos (0.0, 0.0, -0.7) time = 1.2
	Obj_WaitMove
endscript

// A chord strums and shapes the fret hand: the fret timer is sought to the chord's shape, which grows with the
// chord's lowest colour (0.5 is the full shape; a chord of several frets takes the widest); "none" lets the hand go
// back.
script zub_guitarist_pose_fingers
	shape = 0.45
	switch <chord>
		case none
			shape = 0.0
		case green
			shape = 0.12
		case red
			shape = 0.18
		case yellow
			shape = 0.24
		case blue
			shape = 0.3
		case orange
			shape = 0.36
	endswitch
	Anim_Command target = guitarist_fret_timer command = timer_Seek params = { time = <shape> }
	if not (<chord> = none)
		Anim_Command target = guitarist_strum_timer command = timer_Reset
	endif
endscript
