// In-game cameras (PlayIGCCam): each is a camera object made from the component list below and moved by the camera
// script below, which runs on it one step a frame until it ends; the viewport it named shows the object's camera
// meanwhile and gets its own camera back afterwards. The play structure reaches both: `start` (a morph the camera
// jumps to) and `path` (a flight it then makes, as the cinematic camera's CCam_SplineMorph takes it).

// The camera objects: a cinematic camera that flies the flight, and the camera the viewport shows. The game-time
// boolean (0x7A53CCE0) comes with the play structure: a camera that pauses with the game runs on game time.
#0xDC732BD1 = [
	{ component = CinematicCamera enabled = TRUE #0x919F2C20 = FALSE viewport = bg_viewport }
	{ component = Camera far_clip = 100.0 }
]

// The camera script: the jump, then the flight, to its end.
script #0x569E7B64
	if GotParam start
		CCam_DoMorph <start>
	endif
	if GotParam path
		CCam_SplineMorph <path>
		CCam_WaitMorph
	endif
endscript

// After a kill of the camera animations: the game's camera on the player's viewport again (camera.q).
script restore_skater_camera
	if CompositeObjectExists name = zub_camera
		SetActiveCamera id = zub_camera viewport = bg_viewport
	endif
endscript

// A sweep over the stage from stage right to stage left, looking at the riser, that song scripts may play on the
// player's viewport (WaitMovie name = zub_stage_sweep waits for its end; KillCamAnim name = zub_stage_sweep ends it).
zub_stage_sweep_start = { pos = (5.0, 3.5, 8.0) facing = (-5.0, -2.5, -8.0) fov = 60.0 }
zub_stage_sweep_path = {
	keyFrames = [
		{ pos = (5.0, 3.5, 8.0) facing = (-5.0, -2.5, -8.0) fov = 60.0 }
		{ pos = (0.0, 2.2, 5.5) facing = (0.0, -1.2, -5.5) fov = 52.0 }
		{ pos = (-5.0, 3.5, 8.0) facing = (5.0, -2.5, -8.0) fov = 60.0 }
	]
	total_time = 4.0
	motion = smooth
}

script zub_stage_sweep
	PlayIGCCam name = zub_stage_sweep Viewport = bg_viewport start = $zub_stage_sweep_start path = $zub_stage_sweep_path
endscript
