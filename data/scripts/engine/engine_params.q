// Engine start-up parameters. The program loads this file once per start, copies the values of the "Xenon" entry
// into its parameter block and unloads it again. Entries of the second list override those of the first.
//
// Keys known only by their checksums are written #0x........ with what the engine does with them beside.

// Base parameters.
#0x08123851 = [
	{
		platform = Xenon

		// Sound system.
		num_sound_instances = 64
		#0x13F3447F = 64           // voices the sound system may reserve (also the default of max_streams)
		max_streams = 8
		max_sound_entries = 512
		max_sound_busses = 64
		max_sound_effects = 64
		sound_memory_size = 16777216

		// Skinning and text.
		#0x80F1090C = 4096         // CPU skinning main buffer, in KB
		#0xE5554469 = 2            // frames of the CPU skinning ring buffers
		#0xE50BACCF = 512          // text objects made at start-up

		// Frame lists of the renderer.
		#0x49836821 = 2048         // instance entries per frame
		#0xF23E8081 = 8192         // mesh entries per frame
		#0x37D88C82 = 8192         // general list nodes
		#0x009EC87A = 256          // extra main list buffer, in KB
		#0x5CA62F8F = 10000.0      // far distance of the spatial structure

		// Job queue (it runs every job at once here).
		#0x91FB0E74 = 0
		#0xF24857EA = [0 0 0 0]

		// Small integer table handed to the engine.
		#0x569A2EF8 = 3
		#0x1681F9C1 = [-1 -1 -1]

		// Kept in the block; nothing else reads them.
		#0x8A15165C = 0
		#0x517643F3 = 0
		#0x85B997F8 = 0
		#0x4B642ED1 = 1.0
		#0x3C57F851 = true
		#0xC1B85902 = 0
		#0x08146F0C = 0
		#0x2066994C = 0
		#0xD79C5CC8 = 0
	}
]

// Display parameters.
#0xAFB711D4 = [
	{
		platform = Xenon
		#0x8F371665 = 1280.0       // screen width
		#0xB1458F5F = 720.0        // screen height
	}
]
