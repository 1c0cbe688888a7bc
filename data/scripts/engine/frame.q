// The scripts the front end runs every frame, around the update of the spawned scripts.

// Before the spawned scripts.
script script_callback_script
endscript

// After the spawned scripts.
script #0xEF54EC55
endscript
