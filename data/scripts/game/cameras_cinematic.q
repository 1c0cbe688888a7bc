// The song's cinematic camera: a composite object with a cinematic camera and a camera component that flies over the
// stage while the song starts, then gives the player's viewport back to the game's camera (camera.q). The camera
// object is zub_cam_intro; zub_cinematic_intro makes it, shows it on the player's viewport and flies it; the camera
// cuts may show it again by its name.
//
// The stage stands at the origin and the audience towards +z; a keyframe's `facing` is the direction the camera looks.
// The cinematic camera comes first in the object's components, so the camera component copies the pose it computes in
// the same update.

zub_cinematic_camera_components = [
	// Game time (0x7A53CCE0 FALSE), so the flight keeps step with the song; it stands still while no viewport shows
	// it (0x919F2C20 not TRUE); it snaps from the camera of the player's viewport.
	{ component = CinematicCamera enabled = TRUE #0x919F2C20 = FALSE #0x7A53CCE0 = FALSE viewport = bg_viewport }
	{ component = Camera far_clip = 100.0 }
]

// A slow dolly from high stage left, down over the front of the stage, up to stage right, looking at the riser.
zub_cinematic_intro_start = { pos = (-5.0, 4.5, 9.0) facing = (5.0, -3.5, -9.0) fov = 64.0 }
zub_cinematic_intro_path = {
	keyFrames = [
		{ pos = (-5.0, 4.5, 9.0) facing = (5.0, -3.5, -9.0) fov = 64.0 }
		{ pos = (-1.5, 2.8, 6.5) facing = (1.5, -1.8, -7.0) fov = 56.0 }
		{ pos = (2.0, 2.6, 6.0) facing = (-2.0, -1.6, -6.5) fov = 54.0 }
		{ pos = (5.0, 4.0, 9.0) facing = (-5.0, -3.0, -9.0) fov = 62.0 }
	]
	total_time = 6.0
	motion = smooth
}

// Makes the cinematic camera once; it shows only on a viewport that is given it.
script zub_cinematic_camera_create
	if not CompositeObjectExists name = zub_cam_intro
		CreateCompositeObject components = $zub_cinematic_camera_components params = { name = zub_cam_intro }
	endif
endscript

// The intro flight: the camera jumps to the path's start, is shown on the player's viewport, flies the path and hands the
// viewport to the song's first shot.
script zub_cinematic_intro
	zub_cinematic_camera_create
	zub_cam_intro:CCam_DoMorph $zub_cinematic_intro_start
	SetActiveCamera id = zub_cam_intro viewport = bg_viewport
	zub_cam_intro:CCam_SplineMorph $zub_cinematic_intro_path
	zub_cam_intro:CCam_WaitMorph
	// The song's first cut (camera_cuts.q): the high shot over the audience, which shows the guitarist above the
	// highway; the game's camera when the cuts have not made it.
	if CompositeObjectExists name = zub_cam_high
		SetActiveCamera id = zub_cam_high viewport = bg_viewport
	else
		zub_venue_camera
	endif
endscript
