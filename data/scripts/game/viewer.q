// The model viewer (Zub --viewer NAME): the program sets zub_viewer to 1 and fills zub_viewer_switch with the
// package that holds NAME ("pak"), and for a model its name below "models\" ("model") and its skeleton
// ("skeletonname"), or the flag "scene" for a scene, and the asset context its package loads into ("assetcontext"). The shell flow (menus.q) then shows it here instead of the game.
zub_viewer = 0
zub_viewer_switch = { pak = "" }

// The viewer's camera object, "viewer_cam" (LaunchViewer makes it with these components).
#0xF8C09B21 = [
	{ component = Camera far_clip = 200.0 }
]
// The viewer object: the object under inspection with its skeleton (when the model names one) and its model.
#0x34D6E197 = [
	{ component = ViewerObj }
	{ component = Skeleton }
	{ component = Model }
]
// The auto-repeat of the viewer object's buttons: the first repeat after 20 frames, then one every 5.
#0xE60442D5 = 20
#0x2DA212E5 = 5

script zub_viewer_flow
	// What is shown stands in our club, lit by its stage lamps.
	zub_venue_load
	zub_stage_lamps_up
	LoadPak <pak>
	LaunchViewer
	DestroyScreenElement id = zub_boot_text
	// The viewer's camera on the player's viewport (frames are presented once a viewport shows through a camera).
	SetActiveCamera id = viewer_cam viewport = bg_viewport
	if GotParam scene
		SetViewMode 1
		CenterCamera
	else
		SetViewerModel model = <model> skeletonname = <skeletonname> assetcontext = <assetcontext> lightgroup = z_club_stage_lights
		// In front of the model, a little above its middle, looking at it.
		viewer_cam:Obj_SetPosition Position = (0.0, 1.2, 3.5)
	endif
endscript
