// The test level's node array: where its things stand. It goes into "pak/z_test.pak" as the level's node array
// (".nqb"), beside its node prefix table (".pfx"); the nodes' things are made by their classes' owners once
// those are built. Positions are as authored; the game's space negates z.

z_test_NodeArray = [
	{ name = TRG_Start position = (0.0, 0.0, 0.0) angles = (0.0, 3.1415927, 0.0) class = Restart CreatedAtStart
		links = [1] }
	{ name = TRG_Waypoint_01 position = (0.0, 0.0, 10.0) class = Waypoint CreatedAtStart links = [2] }
	{ name = TRG_Waypoint_02 position = (5.0, 0.0, 10.0) class = Waypoint CreatedAtStart links = [0] }
	{ name = Z_Test_Light_01 position = (-4.0, 6.0, 2.0) class = LevelLight CreatedAtStart }
	{ name = Z_Test_Light_02 position = (4.0, 6.0, 2.0) class = LevelLight #0x3e69df29 = z_test_lights_on }
	{ name = Z_Test_Stage position = (0.0, 0.0, 0.0) class = LevelGeometry CreatedAtStart }
]
