// Settings the main loop reads every frame.

// Focus handling. While either hold is set, losing the focus is not handled
// yet; it is handled in the first frame both are clear again.
#0x225DE110 = 0
#0xB77117CF = 0
// Losing the focus pauses the game through a script instead of pausing the
// sounds and the movie.
#0x31BD7C36 = 0
// Losing the focus pauses every sound and runs a script.
#0x2668C071 = 0
// While the focus pause is on and the game is paused, the keyboard keeps Escape on Start (1) rather than moving it to
// Select (0). The song's pause watch sets it: Escape is Start while the song plays, so a press that pauses or resumes
// the song stays one held Start for as long as the key is down, never a Select that turns into a new Start press when
// the pause ends. Change only sets a global that exists, so it is declared here.
#0x267CE131 = 0

// The boot screen: the game's title in the title font and a loading line in the text font, in a container below
// the root window, until the song's data has loaded (zub_song_session takes it down). The UI textures' package
// holds the images that the sprite elements of the HUD, the highway and the menus name.
script zub_boot_screen
	LoadPak "pak/fonts.pak"
	LoadPak "pak/zub_ui.pak"
	ScreenElementSystemInit
	CreateScreenElement type = ContainerElement parent = root_window id = zub_boot_text
	CreateScreenElement type = TextElement parent = zub_boot_text id = zub_boot_title font = title text = "Zub" pos = (640.0, 300.0) just = [center center]
	CreateScreenElement type = TextElement parent = zub_boot_text id = zub_boot_loading font = text text = "Loading..." pos = (640.0, 400.0) just = [center center]
endscript

// The start scripts of the command line: "-n" runs the first, "-nc" both.
// A quick start shows our logo movie once over the screen, sets up the sound
// busses, plays the demo song from our own stream set on the song buss, and
// the click of the demo sound package.
script #0x33522008
	PlayMovie textureslot = 0 movie = "zub_logo" no_looping no_hold nowait
	// The package loads behind our loading screen.
	DisplayLoadingScreen "loadscrn" localized spin_texture = "spinner" spin_x = 1180.0 spin_y = 380.0
	SetUpSoundBusses
	if LoadFSB filename = "streams\demo" numstreams = 2 nowait
		PlayStream song_demo buss = song
	endif
	LoadPak "pak/sfx_demo.pak"
	HideLoadingScreen
	PlaySound demo_click
endscript

script #0x3A2866B7
endscript
