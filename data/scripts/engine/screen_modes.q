// The screen: the modes that place its viewports, the viewports made at the engine's start and the styles that
// size them. The engine makes the initial viewports with what the default mode gives them; the script function
// SetScreenMode switches to another mode, which sizes and switches on or off the viewports it lists.
//
// Keys known only by their checksums are written #0x........ with what the engine does with them beside.

// The horizontal field of view of the viewports' cameras, in degrees; a style's FOV multiplier scales it.
camera_fov = 72.0

#0xAE1FCC20 = {
	// The mode the engine starts in: the whole 16:9 screen.
	default_screen_mode = wide

	// The initial viewports: their id, their priority (#0x9D5923D8: a frame draws the higher first and the lower over
	// it) and their properties.
	#0x00D03D85 = [
		// The player's view, the main view (#0x9905D0B1).
		{ id = bg_viewport #0x9D5923D8 = 0 #0x9905D0B1 = true }
		// The second player's view, shown by the split modes.
		{ id = 1 #0x9D5923D8 = 1 #0x9905D0B1 = true }
	]

	// The modes: an id, the two resolution values of the shaders (#0x0320A750) and, per viewport id, its style and
	// whether it is shown.
	screen_modes = [
		{
			id = wide
			#0x0320A750 = (1.0, 1.0)
			viewports = [
				{ id = bg_viewport style = full_screen active = true }
				{ id = 1 style = full_screen active = false }
			]
		}
		{
			// A 4:3 picture in the middle of the wide screen, for players who keep the old shape.
			id = four_three
			#0x0320A750 = (0.75, 1.0)
			viewports = [
				{ id = bg_viewport style = four_three_screen active = true }
				{ id = 1 style = four_three_screen active = false }
			]
		}
		{
			// Two players side by side.
			id = split
			#0x0320A750 = (0.5, 1.0)
			viewports = [
				{ id = bg_viewport style = left_half active = true }
				{ id = 1 style = right_half active = true }
			]
		}
	]

	// The styles: the rectangle as parts of the screen (x, y, width, height); the rest keeps its default (full
	// resolution, the back buffer as target, FOV multiplier #0x399A505A of 1).
	styles = {
		full_screen = { rect = [0.0 0.0 1.0 1.0] }
		four_three_screen = { rect = [0.125 0.0 0.75 1.0] }
		left_half = { rect = [0.0 0.0 0.5 1.0] #0x399A505A = 0.5 }
		right_half = { rect = [0.5 0.0 0.5 1.0] #0x399A505A = 0.5 }
		// The shadow maps: a viewport's first child viewport (#0x888CE782) draws map 0, later ones (#0x6CF85991)
		// map 1, each into a depth texture of its own. 512 texels a side give about one texel per screen pixel of
		// the near cascade in a window of 800 x 600 to 1280 x 720; larger maps cost each frame four times the
		// drawing and clearing for shadow edges nobody sees.
		#0x888CE782 = { depth_only width = 512 height = 512 }
		#0x6CF85991 = { depth_only width = 512 height = 512 }
	}
}
