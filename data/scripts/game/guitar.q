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
	// The animation system, before anything loads an animation: the compression tables the guitarist's animations
	// are written against (their palette keys and small components index them), then the cache of decoded keys:
	// 2 MiB of buffers rounded to 1 KiB blocks, and a 64 KiB scratch buffer. The last three values are read and
	// have no effect.
	InitAnimCompressTable "anims/zub_q48" q48
	InitAnimCompressTable "anims/zub_t48" t48
	InitAnimSystem AnimHeapSize = 2097152 #0x7AA8C11C = 1024 #0x599D67C7 = 65536 #0x5F63F886 = 0 #0xD14E9A11 = 0 #0x416BC96B = 0
	// The world's lights: room for the venue's lights and their groups.
	InitLightManager max_lights = 64 max_groups = 8
	// The career (career.q), the save that carries it from the last run (save.q), then the song (song.q).
	zub_career_start
	SpawnScriptLater zub_save_boot
	zub_song_start
endscript

// The zones whose "Restart" nodes a network game keeps as restart points; a restart node of any other zone loses its
// class when the node array is parsed in a connected game. Empty: every zone keeps its restart nodes (our venue's
// TRG_Z_Club_Start among them), as in a game alone.
#0x77682BEB = []
