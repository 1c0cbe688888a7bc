// The game's camera: a composite object with a camera component, standing in the club's audience and looking at the
// stage (the venue's stage stands at the origin, the audience towards +z; a camera looks along the negative z of its
// orientation, so the unturned camera faces the stage). The song puts it on the player's viewport (bg_viewport) as soon
// as its venue has loaded, so every frame of the song shows the venue with the highway and the HUD over it.

// It stands at the front of the audience, about 11 metres from the backdrop, where the viewports' field of view
// (screen_modes.q) takes in the backdrop's whole width, looking a little down at the stage, the club's side walls
// and wings at the picture's edges.
zub_default_camera = {
	name = zub_camera
	pos = (0.0, 2.4, 6.6)
	angles = (-0.1, 0.0, 0.0)
}

// Makes the default camera once and shows it on the player's viewport.
script zub_venue_camera
	if not CompositeObjectExists name = zub_camera
		CreateCompositeObject components = [ { component = Camera far_clip = 100.0 } ] params = $zub_default_camera
		// The viewports' field of view (screen_modes.q).
		RunScriptOnObject id = zub_camera zub_camera_fov
	endif
	SetActiveCamera id = zub_camera viewport = bg_viewport
endscript

script zub_camera_fov
	SetHFov hfov = ($camera_fov)
endscript
