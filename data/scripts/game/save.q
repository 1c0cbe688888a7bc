// Keeping the career from one run to the next. The game has one save folder, "Zub" (its content folder "Zub}{Zub"
// under the save root), made at the first start with one slot kept for the career; the career is the file "career"
// of the type `progress` in it: the global tags (career.q's `zub_career` and `zub_career_wins`, and the progression
// version), which the save system gathers and applies whole.
//
// At start (the guitar module's start, guitar.q, after the career is registered) zub_save_boot finds the folder (or
// makes it), reads its table and loads the career from it, then brings the career's atoms up to date with the loaded
// wins. After each song that counts for the career (zub_career_song_done, career.q) zub_save_progress writes the
// career again. A missing, damaged or other-version save leaves the career as it starts; the save system says why
// on its log, and the next save writes the career anew. A save that fails changes nothing on disk.

// The file types of the save folder. A career saved by another file-type version is not read.
memcard_file_types = [
	{ name = progress fixed_size = 16384 version = 1 }
]

// The save folder's description: one slot kept for the career from the start.
memcard_folder_desc = {
	zub_save_desc = { file_types = [ { name = progress slots_reserve = 1 } ] }
}

zub_save_folder = "Zub"
zub_save_file = "career"
// 1 once the start's load has ended, whatever its outcome (the shell flow waits for it before a song can start).
zub_save_booted = 0
// 1 while the save folder's table is in memory: only then can the career be saved.
zub_save_ready = 0

script zub_save_boot
	MemCardSystemInitialize
	MC_EnumerateFolders
	if (<result> = true)
		if MC_FolderExists foldername = $zub_save_folder
			MC_SetActiveFolder foldername = $zub_save_folder
			MC_LoadTOCInActiveFolder
			if (<result> = true)
				Change zub_save_ready = 1
				// A folder without the career (made, then no song finished) says so and loads nothing.
				LoadFromMemoryCard filename = $zub_save_file filetype = progress
				if (<result> = true)
					UpdateAtoms name = zub_career
				endif
			else
				// A table that cannot be read holds nothing the game can use: the folder is made anew, so that
				// the career can be kept again.
				zub_save_make_folder
			endif
		else
			zub_save_make_folder
		endif
	endif
	Change zub_save_booted = 1
endscript

script zub_save_make_folder
	MC_CreateFolder name = $zub_save_folder desc = zub_save_desc
	if (<result> = true)
		Change zub_save_ready = 1
	endif
endscript

// The career as it stands now, into its file (the table and the file are replaced whole, or not at all). Spawned at
// once by the song's end, so that the song's script goes on to its results while the file is written.
script zub_save_progress
	if not ($zub_save_ready = 1)
		return
	endif
	MC_WaitAsyncOpsFinished
	SaveToMemoryCard filename = $zub_save_file filetype = progress
endscript
