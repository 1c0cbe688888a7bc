// The scripts the front end runs every frame, around the update of the spawned scripts.

// Before the spawned scripts: the song's frame (clock and music sync, face-off, input overrides).
script script_callback_script
	script_callback_script_cfunc
endscript

// After the spawned scripts.
script #0xEF54EC55
endscript
