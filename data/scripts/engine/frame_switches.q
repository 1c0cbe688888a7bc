// What the render core lists into each viewport's frame, read from these integers every frame (a missing one reads 0,
// off). The world's lists are on: the visible meshes of the loaded scenes (our venue) and the render instances of
// the objects' models, each viewport seen through its camera.
//
// Keys known only by their checksums are written #0x........ with what the engine does with them beside.

#0x6BA059A2 = 1 // the world's lists (0 turns the two below off)
#0x27A244F7 = 1 // the scenes' visible meshes
#0x1ED88CE0 = 1 // the render instances
#0xA71270E3 = 0 // the registered prims, drawn into the main viewports (the region visualizer turns it on)
#0x521DA69E = 1 // the viewports' screen effects, drawn at the end of each viewport (0 draws none)
