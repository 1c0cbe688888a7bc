// The model viewer (Zub --viewer NAME): the program sets zub_viewer to 1 and fills zub_viewer_switch with the
// package that holds NAME ("pak"), and for a model its name below "models\" ("model") and its skeleton
// ("skeletonname"), or the flag "scene" for a scene, and the asset context its package loads into ("assetcontext"). The shell flow (menus.q) then shows it here instead of the game.
zub_viewer = 0
zub_viewer_switch = { pak = "" }

// The viewer's camera object, "viewer_cam" (LaunchViewer makes it with these components).
#0xF8C09B21 = [
	{ component = Camera far_clip = 200.0 }
]
// The viewer object: the object under inspection with its skeleton (when the model names one), the animation tree
// SetViewerAnim plays on, and its model.
#0x34D6E197 = [
	{ component = ViewerObj }
	{ component = Skeleton }
	{ component = AnimTree }
	{ component = Model }
]
// The auto-repeat of the viewer object's buttons: the first repeat after 20 frames, then one every 5.
#0xE60442D5 = 20
#0x2DA212E5 = 5

// The viewer menu: shown while Select is held (the viewer runs #0x96539461 then, #0x14B98D41 otherwise); while it
// shows it has the pad (#0xF3E055E1). The left stick picks a speed, Cross puts the object back facing the camera,
// Square plays the idle sway again, Triangle and Circle draw the object only within 6 or within 60 units.
#0xF3E055E1 = 0
script #0x96539461
	if not ScreenElementExists id = #0xFD15CB1C
		CreateScreenElement type = ContainerElement id = #0xFD15CB1C parent = root_window pos = (640.0, 560.0) just = [center center] z_priority = 20.0
		CreateScreenElement type = TextElement parent = #0xFD15CB1C id = viewer_menu_up font = text text = "move faster" pos = (0.0, -60.0) just = [center center] alpha = 0.5
		CreateScreenElement type = TextElement parent = #0xFD15CB1C id = viewer_menu_down font = text text = "move slower" pos = (0.0, 60.0) just = [center center] alpha = 0.5
		CreateScreenElement type = TextElement parent = #0xFD15CB1C id = viewer_menu_left font = text text = "turn slower" pos = (-200.0, 0.0) just = [center center] alpha = 0.5
		CreateScreenElement type = TextElement parent = #0xFD15CB1C id = viewer_menu_right font = text text = "turn faster" pos = (200.0, 0.0) just = [center center] alpha = 0.5
	endif
	Change #0xF3E055E1 = 1
endscript
script #0x14B98D41
	if ScreenElementExists id = #0xFD15CB1C
		DestroyScreenElement id = #0xFD15CB1C
	endif
	Change #0xF3E055E1 = 0
endscript
script viewer_menu_up
	SetMovementVelocity 20.0
endscript
script viewer_menu_down
	SetMovementVelocity 5.0
endscript
script viewer_menu_left
	SetRotateVelocity 60.0
endscript
script viewer_menu_right
	SetRotateVelocity 240.0
endscript
script viewer_menu_press_x
	ResetModelViewerCamera
endscript
script viewer_menu_press_square
	SetViewerAnim #"anims\guitarist_idle.ska"
endscript
script viewer_menu_press_triangle
	SetViewerLODDist (2.0, 6.0)
endscript
script viewer_menu_press_circle
	SetViewerLODDist (20.0, 60.0)
endscript

// View mode 1's own buttons (#0x89BEF647 switches them on): R2 and L3 zoom in and out about the shown scene, R3 orbits
// to its other side and Start steps back to the first view; the face and left shoulder buttons run the player's own
// "UserViewer..." scripts when they are defined.
#0x89BEF647 = 1
script #0xF2F0E8FA
	CenterCamera scale = 0.5
endscript
script zub_viewer_zoom_out
	CenterCamera scale = 1.5
endscript
script zub_viewer_orbit
	CenterCamera x = -30.0 y = 225.0
endscript
script zub_viewer_step_home
	CenterCamera
endscript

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
		// A model with bones sways as our guitarist idles.
		if GotParam skeletonname
			SetViewerAnim #"anims\guitarist_idle.ska"
		endif
		// In front of the model, a little above its middle, looking at it.
		viewer_cam:Obj_SetPosition Position = (0.0, 1.2, 3.5)
	endif
	// The start-up's loading screen (black) stood over every frame until now: the club and what it shows are ready,
	// so the frames are drawn and the window shows them.
	HideLoadingScreen
endscript
