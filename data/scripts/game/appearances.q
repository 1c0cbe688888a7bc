// Characters put together from appearances: each part of a character names one desc of the part's table, and the
// build script adds every part's meshes to the character's model (Obj_InitModelFromProfile). Our guitarist comes in
// parts on his skeleton: the body, a dark or a red shirt, a red or a big blue guitar.

zub_body = [
	{ desc_id = plain mesh = "models\z_club\guitarist_body.mdl" }
]
zub_shirt = [
	{ desc_id = dark_tee mesh = "models\z_club\guitarist_shirt_dark.mdl" }
	{ desc_id = red_tee mesh = "models\z_club\guitarist_shirt_red.mdl" }
]
zub_guitar = [
	{ desc_id = red_flat mesh = "models\z_club\guitarist_guitar_red.mdl" }
	{ desc_id = blue_big mesh = "models\z_club\guitarist_guitar_blue.mdl" }
]

// Our guitarist as he plays in the club, and dressed for the title.
zub_guitarist_club = {
	zub_body = { desc_id = plain }
	zub_shirt = { desc_id = dark_tee }
	zub_guitar = { desc_id = red_flat }
}
zub_guitarist_title = {
	zub_body = { desc_id = plain }
	zub_shirt = { desc_id = red_tee }
	zub_guitar = { desc_id = blue_big }
}

// The build script a character's model is made by when its caller names none: every part, then the geoms are
// finished.
script #0x91C1EC93
	ModelAddGeom part = zub_body
	ModelAddGeom part = zub_shirt
	ModelAddGeom part = zub_guitar
	ModelFinalize
endscript
