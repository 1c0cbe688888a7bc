// The spatial regions: their settings, read by ss_InitRegions, and the venue's region.
#0xac8857ca = 1  // region slots (only the first is ever loaded)
#0xd0f85a87 = 64 // kilobytes of a region file's buffer: the largest region file that loads
#0x0f32f22e = 5.0 // seconds a node's use status outlives its last user

// The terrain costs, read by ss_InitRegions: per movable type (id), a list (#0x50e2a857) pricing terrain names
// (#0xade193ca = #0x5e11e590) by a cost per unit of edge (#0xe7d96b03). A path's cost is the sum over the edges it
// crosses of the edge's length times the cost of the ground it leaves; ground a type has no cost for is impassable
// to it. Our venue is all indoors (#0x0feadb14); the sidewalk (#0x526b906b) is the plain ground of small test
// regions. The first two movable types walk both.
#0xf19aaca5 = [
	{ id = #0x72e0930a #0xade193ca = #0x5e11e590 #0x50e2a857 = [ { id = #0x0feadb14 #0xe7d96b03 = 1.0 } { id = #0x526b906b #0xe7d96b03 = 1.0 } ] }
	{ id = #0x646571e8 #0xade193ca = #0x5e11e590 #0x50e2a857 = [ { id = #0x0feadb14 #0xe7d96b03 = 1.0 } { id = #0x526b906b #0xe7d96b03 = 1.0 } ] }
]

// The region visualizer's switch: 1 draws the venue's navigation mesh over the stage (each cell's edges, walls dark,
// the others in their terrain's colour). Off by default.
zub_show_region = 0

// The club's region from the venue's package (pak/z_club.pak, loaded before): its navigation mesh over the stage, the
// riser and the floor, walled round the two amps, and the stage positions.
script zub_venue_region
	ss_InitRegions
	ss_LoadRegion filename = "z_club"
	if ($zub_show_region = 1)
		ss_DisplayShapes
		// The visualizer's prim is a registered prim: the frames draw those only with this switch on.
		Change #0xA71270E3 = 1
		SpawnScriptLater zub_region_display
	endif
endscript

// Once a frame while the mesh is shown: the visualizer's draw pass.
script zub_region_display
	begin
		ss_UpdateRegions
		Wait 1 gameframe
	repeat
endscript
