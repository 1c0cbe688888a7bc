// Our sound busses. Every voice plays on one: the buss its play names, else
// "default". A structure makes a buss and holds its children; the names of an
// array are busses without children ("music_frontend" gets a mixer group of
// its own from the start). #0x55103868 is the movie buss: movies play their
// sound on it, so the music level governs them too.
sound_busses = {
	master = {
		music = {
			leaves = [music_frontend song #0x55103868]
		}
		sfx = {
			leaves = [#"default" ui]
			crowd = {}
		}
	}
}

// Starting levels, and a small room around the crowd.
sound_buss_levels = {
	music_BussParams = {vol_percent = 100.0}
	crowd = {vol = -3.0 instance_rule = oldest max_instances = 8}
	ui = {priority = 80}
}

sound_buss_effects = {
	crowd = {
		effect = {effect = Reverb name = crowd_room roomsize = 0.4 wetmix = 0.25 drymix = 0.8}
	}
}

script SetUpSoundBusses
	CreateBussSystem $sound_busses
	SetSoundBussParams $sound_buss_levels
	CreateSoundBussEffects $sound_buss_effects
endscript
