// The song's camera cuts. Our club has five shots, each framing the stage and our guitarist (stage left of the mic) in
// the part of the picture the highway and the score display leave free, the upper half and the left: the default
// camera in the audience (camera.q), a high shot over the audience, a shot from the left of the room, a close-up of
// the guitarist and a low shot of him from the front of stage left. Each entry of the camera array gives the cut filter
// its `type` (and, for close-ups, `lookat` and the `player` it shows) and the camera object's structure in `params`
// (`angles`: the pitch, then the heading, in radians). The cut track names, for each song time (ms), the type of the
// next shot and which of the cameras of that type (`pick`, counted among those the filter keeps) to cut to.

zub_venue_cameras = [
	{ type = long params = { name = zub_camera } }
	{ type = closeup lookat = guitarist player = 1 params = { name = zub_cam_guitarist pos = (0.6, 2.0, 6.5) angles = (-0.2286, 0.2557, 0.0) } }
	{ type = long params = { name = zub_cam_left pos = (-3.0, 2.6, 9.5) angles = (-0.281, -0.2339, 0.0) } }
	{ type = closeup lookat = guitarist player = 1 params = { name = zub_cam_side pos = (-4.8, 1.6, 6.0) angles = (-0.1676, -0.6728, 0.0) } }
	{ type = long params = { name = zub_cam_high pos = (0.8, 4.2, 11.5) angles = (-0.3927, 0.0881, 0.0) } }
]

// The shot after the intro's flight (cameras_cinematic.q) and the cuts that follow it. A cut of type sweep plays the
// in-game camera zub_stage_sweep over the stage (cameras_igc.q); when its 4 s flight ends the viewport shows again
// the shot it showed before, until the next cut.
zub_camera_cut_track = [
	{ time = 0 type = long pick = 2 }
	{ time = 8000 type = closeup pick = 0 }
	{ time = 14000 type = long pick = 1 }
	{ time = 20000 type = closeup pick = 1 }
	{ time = 24000 type = closeup pick = 0 }
	{ time = 25000 type = sweep pick = 0 }
	{ time = 30000 type = long pick = 2 }
]

// The song's cut cameras see 58 degrees across, narrower than the viewports' field of view (screen_modes.q): from
// where they stand in the audience that frames the stage, the backdrop about edge to edge, where a wider lens shows
// more of the club's walls than of the band.
zub_cut_camera_hfov = 58.0

script zub_cut_camera_fov
	SetHFov hfov = ($zub_cut_camera_hfov)
endscript

// Makes the cameras of the array that do not exist yet (the default one is camera.q's), each with the cut cameras'
// field of view.
script zub_venue_cut_cameras
	cameras = ($zub_venue_cameras)
	GetArraySize cameras
	count = <array_size>
	entry = 0
	begin
		if not (<entry> < <count>)
			break
		endif
		camera = (<cameras>[<entry>])
		object = (<camera>.params)
		if not CompositeObjectExists name = (<object>.name)
			CreateCompositeObject components = [ { component = Camera far_clip = 100.0 } ] params = <object>
			RunScriptOnObject id = (<object>.name) zub_cut_camera_fov
		endif
		entry = (<entry> + 1)
	repeat
endscript

// Puts the `pick`th camera of `type` on the player's viewport; the shot stays when there is no such camera.
script zub_camera_cut type = long pick = 0
	if (<type> = sweep)
		zub_stage_sweep
		return
	endif
	CameraCut_GetArraySize camera_array = zub_venue_cameras includetype = <type>
	if (<pick> < <array_size>)
		CameraCut_GetCameraIndex newindex = <pick>
		cameras = ($zub_venue_cameras)
		camera = (<cameras>[<newindex>])
		object = (<camera>.params)
		SetActiveCamera id = (<object>.name) viewport = bg_viewport
	endif
endscript

// Walks the cut track while the song plays: each cut is taken on the first frame at or after its time.
script zub_camera_cuts
	zub_venue_cut_cameras
	cuts = ($zub_camera_cut_track)
	GetArraySize cuts
	count = <array_size>
	cut = 0
	begin
		if not ($song_state = playing)
			break
		endif
		if not (<cut> < <count>)
			break
		endif
		shot = (<cuts>[<cut>])
		GetSongTimeMs
		if not ((<shot>.time) > <time>)
			zub_camera_cut type = (<shot>.type) pick = (<shot>.pick)
			cut = (<cut> + 1)
		else
			Wait 1 gameframe
		endif
	repeat
endscript
