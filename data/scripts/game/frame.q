// The script the main loop runs once a frame, after the frame is presented.

// Frames seen by the per-frame script since the program started. The program
// prints it when it exits, so a run can be checked against its frame count.
boot_frame_count = 0

script #0xA776F6A8
	Change boot_frame_count = ($boot_frame_count + 1)
endscript

// The front end's script at the end of each frame's update.
script #0x2CF7F9CF
endscript
