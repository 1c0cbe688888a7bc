// The guitar module runs this when it starts: the update schedule of the game's
// objects. Objects whose description names no passes take part in
// "pass_default", which runs their scripts and then their components.
script #0x8E1BF151
	RegisterProcessorGroupDesc {
		name = game_processors
		processors = [
			{ name = object_scripts task = { name = #0x2E298711 } }  // runs each object's script
			{ name = object_components task = { name = #0xCD1529A3 } }  // updates each object's components
		]
	}
	ProcessorMgr_Init group = game_processors
	RegisterPassGroupDesc {
		name = game_passes
		passes = [
			{ name = pass_default processors = [ object_scripts object_components ] }
		]
	}
	PassMgr_Init group = game_passes
	// The world's lights: room for the venue's lights and their groups.
	InitLightManager max_lights = 64 max_groups = 8
	// The career (career.q), then the song (song.q).
	zub_career_start
	zub_song_start
endscript
