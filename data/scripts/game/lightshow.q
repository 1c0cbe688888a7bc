// The club's light show: the song's light-show track (zubdemo_lightshow in songs/zubdemo.q) and the crowd drive the
// stage lamps and the coloured spots' beams.
//
// The track is pairs of [time ms, note]. Each note is mapped (zub_lightshow_notes): 60 is a beat and 61 a flash, both
// events for the current event processor; 70 runs a script that plays a snapshot of its own. The crowd meter gives
// the show its performance (poor, medium, good) at every change of the crowd; each performance has its processor and
// its snapshots (zub_lightshow_mapping): a cold blue wash while the crowd is poor, warm washes cycled on the beat
// while it is medium, and hot washes with white flashes while it is good.

// The light volumes' drawing in the club (the light-volume pass reads these every frame; each is optional): the noise
// scroll speeds of the beams; the height of the floor their spots lie on, the stage's top; and which values of a
// beam's shape keep their size in its dense inner core (start radius, end radius, length, strength; not 0: kept, the
// others scaled by the beam's density): the coloured spots' cores run the whole way down to the stage.
// LightCone_FixedSpot could pin the spots' corner coordinates (per corner, for x, y and z: a switch and the value);
// the club's spots follow their beams.
LightCone_ScrollSpeeds = [0.35 0.55 0.8 1.1]
LightCone_GroundHeight = [0.0]
LightCone_InsideKeeps = [0 0 1 0]

// Lamps are dynamic lights (#0x7CE4D954 names the object), beams light volumes (#0xEC25A2D0). Colours are 0-255.
// A beam's projector colour is its floor spot's.
zub_lightshow_snapshots = {
	zub_ls_warm_a = [
		{ #0x7CE4D954 = Z_Club_Lamp_01 r = 255 g = 120 b = 60 intensity = 0.5 time = 0.4 }
		{ #0x7CE4D954 = Z_Club_Lamp_02 r = 255 g = 200 b = 140 intensity = 0.4 time = 0.4 }
		{ #0x7CE4D954 = Z_Club_Lamp_03 r = 255 g = 200 b = 140 intensity = 0.3 time = 0.4 }
		{ #0x7CE4D954 = Z_Club_Lamp_04 r = 255 g = 160 b = 80 intensity = 0.4 time = 0.4 }
		{ #0xEC25A2D0 = Z_Club_Beam_01 volumecolor = [255 120 60] volumedensity = 0.35 time = 0.4
			projectorcolor = [255 120 60] }
		{ #0xEC25A2D0 = Z_Club_Beam_04 volumecolor = [255 160 80] volumedensity = 0.3 time = 0.4
			projectorcolor = [255 160 80] }
	]
	zub_ls_warm_b = [
		{ #0x7CE4D954 = Z_Club_Lamp_01 r = 255 g = 170 b = 90 intensity = 0.4 time = 0.4 }
		{ #0x7CE4D954 = Z_Club_Lamp_02 r = 255 g = 190 b = 120 intensity = 0.3 time = 0.4 }
		{ #0x7CE4D954 = Z_Club_Lamp_03 r = 255 g = 190 b = 120 intensity = 0.4 time = 0.4 }
		{ #0x7CE4D954 = Z_Club_Lamp_04 r = 255 g = 110 b = 50 intensity = 0.5 time = 0.4 }
		{ #0xEC25A2D0 = Z_Club_Beam_01 volumecolor = [255 170 90] volumedensity = 0.3 time = 0.4
			projectorcolor = [255 170 90] }
		{ #0xEC25A2D0 = Z_Club_Beam_04 volumecolor = [255 110 50] volumedensity = 0.35 time = 0.4
			projectorcolor = [255 110 50] }
	]
	zub_ls_cold = [
		{ #0x7CE4D954 = Z_Club_Lamp_01 r = 60 g = 90 b = 255 intensity = 0.3 time = 1.0 }
		{ #0x7CE4D954 = Z_Club_Lamp_02 r = 140 g = 170 b = 255 intensity = 0.2 time = 1.0 }
		{ #0x7CE4D954 = Z_Club_Lamp_03 r = 140 g = 170 b = 255 intensity = 0.2 time = 1.0 }
		{ #0x7CE4D954 = Z_Club_Lamp_04 r = 60 g = 90 b = 255 intensity = 0.3 time = 1.0 }
		{ #0xEC25A2D0 = Z_Club_Beam_01 volumecolor = [60 90 255] volumedensity = 0.2 time = 1.0
			projectorcolor = [60 90 255] }
		{ #0xEC25A2D0 = Z_Club_Beam_04 volumecolor = [60 90 255] volumedensity = 0.2 time = 1.0
			projectorcolor = [60 90 255] }
	]
	zub_ls_hot = [
		{ #0x7CE4D954 = Z_Club_Lamp_01 r = 255 g = 40 b = 30 intensity = 0.5 time = 0.2 }
		{ #0x7CE4D954 = Z_Club_Lamp_02 r = 255 g = 150 b = 60 intensity = 0.4 time = 0.2 }
		{ #0x7CE4D954 = Z_Club_Lamp_03 r = 255 g = 150 b = 60 intensity = 0.4 time = 0.2 }
		{ #0x7CE4D954 = Z_Club_Lamp_04 r = 255 g = 40 b = 180 intensity = 0.5 time = 0.2 }
		{ #0xEC25A2D0 = Z_Club_Beam_01 volumecolor = [255 40 30] volumedensity = 0.45 time = 0.2
			projectorcolor = [255 40 30] }
		{ #0xEC25A2D0 = Z_Club_Beam_04 volumecolor = [255 40 180] volumedensity = 0.45 time = 0.2
			projectorcolor = [255 40 180] }
	]
	// The strobe: every lamp white at once, the beams thick.
	zub_ls_flash = [
		{ #0x7CE4D954 = Z_Club_Lamp_01 r = 255 g = 255 b = 255 intensity = 0.6 time = 0.0 }
		{ #0x7CE4D954 = Z_Club_Lamp_02 r = 255 g = 255 b = 255 intensity = 0.5 time = 0.0 }
		{ #0x7CE4D954 = Z_Club_Lamp_03 r = 255 g = 255 b = 255 intensity = 0.5 time = 0.0 }
		{ #0x7CE4D954 = Z_Club_Lamp_04 r = 255 g = 255 b = 255 intensity = 0.6 time = 0.0 }
		{ #0xEC25A2D0 = Z_Club_Beam_01 volumecolor = [255 255 255] volumedensity = 0.5 time = 0.0
			projectorcolor = [255 255 255] }
		{ #0xEC25A2D0 = Z_Club_Beam_04 volumecolor = [255 255 255] volumedensity = 0.5 time = 0.0
			projectorcolor = [255 255 255] }
	]
	// The middle lamps down, the ends up: a sweep the track's script notes play.
	zub_ls_sweep = [
		{ #0x7CE4D954 = Z_Club_Lamp_01 intensity = 0.5 time = 0.3 }
		{ #0x7CE4D954 = Z_Club_Lamp_02 intensity = 0.1 time = 0.3 }
		{ #0x7CE4D954 = Z_Club_Lamp_03 intensity = 0.1 time = 0.3 }
		{ #0x7CE4D954 = Z_Club_Lamp_04 intensity = 0.5 time = 0.3 }
	]
}

// The track's notes: events for the processor, or a script with its parameters.
zub_lightshow_notes = [
	{ MidiNote = 60 event = beat params = { } }
	{ MidiNote = 61 event = flash params = { } }
	{ MidiNote = 70 scr = zub_ls_play params = { snapshot = zub_ls_sweep } }
]

// One processor per performance, so that a change of performance starts its own (whose enter script plays the
// first snapshot of the new list at once).
zub_lightshow_processors = [
	{ name = zub_ls_calm ScrEnter = zub_ls_cycle_enter ScrEvent = zub_ls_cycle_events ScrExit = zub_ls_nothing }
	{ name = zub_ls_cycle ScrEnter = zub_ls_cycle_enter ScrEvent = zub_ls_cycle_events ScrExit = zub_ls_nothing }
	{ name = zub_ls_strobe ScrEnter = zub_ls_cycle_enter ScrEvent = zub_ls_strobe_events ScrExit = zub_ls_nothing }
]

// One mood, the club's; the crowd's performance chooses within it.
zub_lightshow_mapping = {
	zub_club = {
		#"default" = { processor = zub_ls_cycle snapshots = [ zub_ls_warm_a zub_ls_warm_b ] }
		poor = { processor = zub_ls_calm snapshots = [ zub_ls_cold ] }
		medium = { processor = zub_ls_cycle snapshots = [ zub_ls_warm_a zub_ls_warm_b ] }
		good = { processor = zub_ls_strobe snapshots = [ zub_ls_hot zub_ls_warm_a zub_ls_hot zub_ls_warm_b ] }
	}
}

// Sets the show up for the song once the venue's nodes are queued: its notes, processors and mapping, the
// snapshots, and the club's mood; the crowd gives the performance from the first hit or miss on.
script zub_lightshow_setup
	LightShow_SetActive active = false
	LightShow_Init notes = ($zub_lightshow_notes) NodeFlags = [ ]
	LightShow_SetProcessors shared = ($zub_lightshow_processors) clear
	LightShow_SetMapping ($zub_lightshow_mapping)
	LightShow_AppendSnapshotParams clear
	LightShow_SetTime enable = false time = 0.0
	LightShow_OverrideColor off
	LightShow_SetParams VenueSnapshots = ($zub_lightshow_snapshots)
	LightShow_SetActive active = true
	LightShow_SetParams mood = zub_club
endscript

// The show ends with the song.
script zub_lightshow_end
	LightShow_SetActive active = false
endscript

// Walks the light-show track while the song plays: each note is taken on the first frame at or after its time.
script zub_lightshow_track
	track = ($zubdemo_lightshow)
	GetArraySize track
	count = <array_size>
	entry = 0
	begin
		if not ($song_state = playing)
			break
		endif
		if not ((<entry> + 1) < <count>)
			break
		endif
		GetSongTimeMs
		if not ((<track>[<entry>]) > <time>)
			zub_lightshow_note note = (<track>[(<entry> + 1)])
			entry = (<entry> + 2)
		else
			Wait 1 gameframe
		endif
	repeat
endscript

// One note of the track: an event goes to the processor, a script note runs its script at once.
script zub_lightshow_note note = 0
	if LightShow_BeginProcessBlock note = <note>
		if (<process_mode> = event)
			LightShow_PassEvent
		else
			SpawnScriptNow <EventScr> params = <EventParams>
		endif
		LightShow_EndProcessBlock
	endif
endscript

script zub_ls_play snapshot = zub_ls_sweep
	LightShow_PlaySnapshot name = <snapshot>
endscript

script zub_ls_nothing
endscript

// A processor starts on the next snapshot of its list.
script zub_ls_cycle_enter
	LightShow_CycleNextSnapshot save #0xD6F41E9A = true
endscript

// Each beat moves on to the next snapshot of the list; a flash is taken as a beat.
// The queue holds 16 events, so after 16 in a row (or with no processor to wait on) the script gives up the frame:
// it never spins within one, whatever the wait answers.
script zub_ls_cycle_events
	handled = 0
	begin
		if LightShow_WaitForNextEvent events = [ beat flash ]
			LightShow_CycleNextSnapshot save #0xD6F41E9A = true
			handled = (<handled> + 1)
		else
			handled = 16
		endif
		if (<handled> > 15)
			handled = 0
			Wait 1 gameframe
		endif
	repeat
endscript

// Beats cycle the hot washes; a flash whitens every lamp for three frames, then the next wash comes.
script zub_ls_strobe_events
	handled = 0
	begin
		if LightShow_WaitForNextEvent events = [ beat flash ]
			if (<event> = flash)
				LightShow_PlaySnapshot name = zub_ls_flash
				Wait 3 gameframes
			endif
			LightShow_CycleNextSnapshot save #0xD6F41E9A = true
			handled = (<handled> + 1)
		else
			handled = 16
		endif
		if (<handled> > 15)
			handled = 0
			Wait 1 gameframe
		endif
	repeat
endscript
