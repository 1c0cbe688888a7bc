// Our venue's node array: where the club's things stand. It goes into "pak/z_club.pak" as the level's node array
// (".nqb"), beside its node prefix table (".pfx"), the scene and the scene collision that zub-scene builds from
// z_club.gltf. Each "LevelGeometry" node names a sector of the scene by the glTF node's name; the geometry is
// authored in place, so those nodes stand at the origin. The sectors and the props gather their lights by the stage's
// light group, where the club's lamps are. Positions are as authored; the game's space negates z.

z_club_NodeArray = [
	{ name = TRG_Z_Club_Start position = (0.0, 0.0, 1.0) angles = (0.0, 3.1415927, 0.0) class = Restart
		CreatedAtStart }
	// Where the guitarist plays and the front of the stage facing the crowd, for scripts that walk or aim at them.
	{ name = Z_Club_WP_Guitarist position = (-2.0, 0.0, 1.0) class = Waypoint }
	{ name = Z_Club_WP_Stage_Front position = (0.0, 0.0, 3.0) angles = (0.0, 3.1415927, 0.0) class = Waypoint }
	{ name = Z_Club_Stage position = (0.0, 0.0, 0.0) class = LevelGeometry CreatedAtStart
		LightGroup = z_club_stage_lights }
	{ name = Z_Club_Floor position = (0.0, 0.0, 0.0) class = LevelGeometry CreatedAtStart
		LightGroup = z_club_stage_lights }
	// The backdrop is an occluder too: what stands behind it need not be drawn.
	{ name = Z_Club_Backdrop position = (0.0, 0.0, 0.0) class = LevelGeometry CreatedAtStart Occluder
		LightGroup = z_club_stage_lights }
	{ name = Z_Club_Riser position = (0.0, 0.0, 0.0) class = LevelGeometry CreatedAtStart
		LightGroup = z_club_stage_lights }
	// The props: game objects drawn by their models, each standing on its foot; the monitors face the band. The left
	// amp is a rigid body (the flag RigidBody) over its model's own collision (amp.hkc: its cabinet, grille and panel),
	// heavy, its centre of mass at its foot, where its model's origin is: it rests on the stage unless pushed.
	{ name = Z_Club_Amp_Left position = (-4.0, 0.0, -3.0) class = GameObject CreatedAtStart Model = "z_club\amp.mdl"
		lightgroup = z_club_stage_lights RigidBody mass = 30.0 friction = 0.8 }
	{ name = Z_Club_Amp_Right position = (4.0, 0.0, -3.0) class = GameObject CreatedAtStart Model = "z_club\amp.mdl"
		lightgroup = z_club_stage_lights }
	{ name = Z_Club_Monitor_Left position = (-1.5, 0.0, 3.4) angles = (0.0, 3.1415927, 0.0) class = GameObject
		CreatedAtStart Model = "z_club\monitor.mdl" lightgroup = z_club_stage_lights }
	{ name = Z_Club_Monitor_Right position = (1.5, 0.0, 3.4) angles = (0.0, 3.1415927, 0.0) class = GameObject
		CreatedAtStart Model = "z_club\monitor.mdl" lightgroup = z_club_stage_lights }
	// The guitarist's mic stand, just in front of him: a rigid body of the physics world (the flag RigidBody) over
	// the hull of its model's foot and pole, so that when he steps up to it in the song (band.q) his body knocks it
	// over. A body's centre of mass is its object's position, so the stand's model has its origin at its middle,
	// 0.78 m up; the hull's points lie 5 cm inside the model, which the hull's rounding makes up.
	{ name = Z_Club_Mic_Stand position = (-2.0, 0.78, 0.2) class = GameObject CreatedAtStart
		Model = "z_club\mic_stand.mdl" lightgroup = z_club_stage_lights RigidBody mass = 4.0 friction = 0.8
		contacts = [ (-0.15, -0.73, -0.15) (0.15, -0.73, -0.15) (-0.15, -0.73, 0.15) (0.15, -0.73, 0.15)
			(-0.02, 0.73, -0.02) (0.02, 0.73, -0.02) (-0.02, 0.73, 0.02) (0.02, 0.73, 0.02) ] }
	// Our guitarist, stage left of the mic, facing the audience: a game object with its skeleton (the SkeletonName flag
	// asks for the component, skeletonName names the asset) and its skinned model, standing in its bind pose. His
	// ragdoll (ragdollName) waits empty, out of the physics world, until a script lets him go limp (ragdoll.q).
	{ name = Z_Club_Guitarist position = (-2.0, 0.0, 1.0) class = GameObject CreatedAtStart SkeletonName
		skeletonName = #"models\z_club\guitarist.ske" Model = "z_club\guitarist.mdl" lightgroup = z_club_stage_lights
		ragdollName = #"models\z_club\guitarist.rag" }
	{ name = Z_Club_Truss position = (0.0, 0.0, 0.0) class = LevelGeometry CreatedAtStart
		LightGroup = z_club_stage_lights }
	{ name = Z_Club_Light_01 position = (0.0, 0.0, 0.0) class = LevelGeometry CreatedAtStart
		LightGroup = z_club_stage_lights }
	{ name = Z_Club_Light_02 position = (0.0, 0.0, 0.0) class = LevelGeometry CreatedAtStart
		LightGroup = z_club_stage_lights }
	{ name = Z_Club_Light_03 position = (0.0, 0.0, 0.0) class = LevelGeometry CreatedAtStart
		LightGroup = z_club_stage_lights }
	{ name = Z_Club_Light_04 position = (0.0, 0.0, 0.0) class = LevelGeometry CreatedAtStart
		LightGroup = z_club_stage_lights }
	// The lamps' light, just below each lamp on the truss, all shining down (no "rotationquat") in the stage's light
	// group: a red and a blue spot at the ends, two warm spots in the middle. #0x75de1f8b is the light colour.
	{ name = Z_Club_Lamp_01 position = (-4.0, 5.2, 2.0) class = LevelLight CreatedAtStart type = Spot
		#0x75de1f8b = (1.0, 0.2, 0.15) attenstart = 3.0 attenend = 9.0 hotspot = 20.0 field = 50.0
		lightgroup = z_club_stage_lights }
	{ name = Z_Club_Lamp_02 position = (-1.3, 5.2, 2.0) class = LevelLight CreatedAtStart type = Spot
		#0x75de1f8b = (1.0, 0.85, 0.6) attenstart = 3.0 attenend = 9.0 hotspot = 25.0 field = 60.0 intensity = 0.8
		lightgroup = z_club_stage_lights }
	{ name = Z_Club_Lamp_03 position = (1.3, 5.2, 2.0) class = LevelLight CreatedAtStart type = Spot
		#0x75de1f8b = (1.0, 0.85, 0.6) attenstart = 3.0 attenend = 9.0 hotspot = 25.0 field = 60.0 intensity = 0.8
		lightgroup = z_club_stage_lights }
	{ name = Z_Club_Lamp_04 position = (4.0, 5.2, 2.0) class = LevelLight CreatedAtStart type = Spot
		#0x75de1f8b = (0.2, 0.4, 1.0) attenstart = 3.0 attenend = 9.0 hotspot = 20.0 field = 50.0
		lightgroup = z_club_stage_lights }
	// The beams of the two coloured spots: a visible cone of light from each end lamp down to the stage, in the
	// lamp's colour. #0x17F21AA9 marks a node as a light volume; its z axis, turned straight down, is the beam's.
	// Of the "volume" kind, each is drawn as its own cone; projector type #0x50BDE7E9 lights a spot on the floor where
	// the beam meets it, the club's gobo (the image asset z_club_gobo) cast across it. #0x8D2C287F is the beam's
	// strength (0: no beam is drawn, only its spot); #0x0FCA8BFB gives the beam a dense inner core (lightshow.q says which
// of its values the core keeps); the projector colour is the spot's.
	{ name = Z_Club_Beam_01 position = (-4.0, 5.2, 2.0) angles = (1.5707964, 0.0, 0.0) class = GameObject
		CreatedAtStart #0x17F21AA9 lightvolumetype = volume projectortype = #0x50BDE7E9 volumecolor = [255 51 38]
		projectorcolor = [255 51 38] volumedensity = 0.0 startradius = 0.1 endradius = 1.6 range = 5.2 #0x8D2C287F = 0.8
		#0x0FCA8BFB projectortexture projectortexturename = z_club_gobo }
	{ name = Z_Club_Beam_04 position = (4.0, 5.2, 2.0) angles = (1.5707964, 0.0, 0.0) class = GameObject
		CreatedAtStart #0x17F21AA9 lightvolumetype = volume projectortype = #0x50BDE7E9 volumecolor = [51 102 255]
		projectorcolor = [51 102 255] volumedensity = 0.0 startradius = 0.1 endradius = 1.6 range = 5.2 #0x8D2C287F = 0.8
		#0x0FCA8BFB projectortexture projectortexturename = z_club_gobo }
	// The warm key light over the stage, which also casts the band's shadow; at half strength, so that with the
	// lamps above it the stage's wood is not lit past white.
	{ name = Z_Club_Key_Light position = (0.0, 7.0, 1.0) class = LevelLight CreatedAtStart type = Directional
		#0x75de1f8b = (1.0, 0.8, 0.6) intensity = 0.5 attenend = 20.0 lightgroup = z_club_stage_lights shadow }
	// The room's dim ambient light, so what no lamp reaches is not black.
	{ name = Z_Club_Ambient_Light position = (0.0, 3.0, 4.0) class = LevelLight CreatedAtStart type = Ambient
		#0x75de1f8b = (0.3, 0.28, 0.32) attenend = 30.0 lightgroup = z_club_stage_lights }
	// The roadie's stage positions between songs: across the front of the stage from stage left to stage right, past
	// the two amps (the scene's z 3.0 and 3.5: nodes negate z). He walks from each to the next on a route found
	// through the club's region, round the amps (objects.q).
	{ name = Z_Club_Roadie_Path_01 position = (-5.5, 0.0, -3.0) class = Waypoint links = [27] }
	{ name = Z_Club_Roadie_Path_02 position = (0.0, 0.0, -3.5) class = Waypoint links = [28] }
	{ name = Z_Club_Roadie_Path_03 position = (5.5, 0.0, -3.0) class = Waypoint }
	// The glass pane stage right, shattered when a song is played to its end (song.q). New nodes go at the end, so
	// the links above keep their indices.
	{ name = Z_Club_Pane position = (0.0, 0.0, 0.0) class = LevelGeometry CreatedAtStart
		LightGroup = z_club_stage_lights }
	// The billboard on the backdrop (the scene's sector of the same name, whose box impressions are measured by):
	// its object takes the advertising components (#0xCD190EAE, objects.q) and so subscribes to the advertising
	// client as "venue_billboard", whose poster replaces the level texture "tex/ads/venue_billboard.dds".
	// #0xC4845086 is the subscriber's name.
	{ name = Z_Club_Billboard position = (-4.5, 4.2, 3.95) class = GameObject CreatedAtStart #0xCD190EAE
		#0xC4845086 = "venue_billboard" adtexture = "venue_billboard" }
	// The puddle on the stage, stage right beside the right pyro jet: not made at start; the outdoor variant makes it
	// (song.q), where the rain ripples it.
	{ name = Z_Club_Puddle position = (0.0, 0.0, 0.0) class = LevelGeometry
		LightGroup = z_club_stage_lights }
	// The road cases at the sides of the stage: clones of the scene's case (authored at the origin, never shown),
	// each turned about y by its "angles", the right one stretched upwards by its "scale", put in place by "pos";
	// each collides where it stands.
	{ name = Z_Club_Case position = (0.0, 0.0, 0.0) class = LevelGeometry LightGroup = z_club_stage_lights }
	{ name = Z_Club_Case_Left position = (-5.3, 0.0, 0.4) class = LevelGeometry CreatedAtStart
		MasterName = Z_Club_Case angles = (0.0, 0.5, 0.0) pos = (-5.3, 0.0, 0.4) LightGroup = z_club_stage_lights }
	{ name = Z_Club_Case_Right position = (5.3, 0.0, -0.4) class = LevelGeometry CreatedAtStart
		MasterName = Z_Club_Case angles = (0.0, -0.3, 0.0) scale = (1.0, 1.4, 1.0) pos = (5.3, 0.0, -0.4)
		LightGroup = z_club_stage_lights }
	// The room round the set: the side walls, the back wall, the ceiling, the floor under the wings and the wings'
	// drapes, lit by the stage's lights as the set is.
	{ name = Z_Club_Wall_Left position = (0.0, 0.0, 0.0) class = LevelGeometry CreatedAtStart
		LightGroup = z_club_stage_lights }
	{ name = Z_Club_Wall_Right position = (0.0, 0.0, 0.0) class = LevelGeometry CreatedAtStart
		LightGroup = z_club_stage_lights }
	{ name = Z_Club_Wall_Back position = (0.0, 0.0, 0.0) class = LevelGeometry CreatedAtStart
		LightGroup = z_club_stage_lights }
	{ name = Z_Club_Ceiling position = (0.0, 0.0, 0.0) class = LevelGeometry CreatedAtStart
		LightGroup = z_club_stage_lights }
	{ name = Z_Club_Wing_Floor position = (0.0, 0.0, 0.0) class = LevelGeometry CreatedAtStart
		LightGroup = z_club_stage_lights }
	{ name = Z_Club_Drape_Left_Back position = (0.0, 0.0, 0.0) class = LevelGeometry CreatedAtStart
		LightGroup = z_club_stage_lights }
	{ name = Z_Club_Drape_Right_Back position = (0.0, 0.0, 0.0) class = LevelGeometry CreatedAtStart
		LightGroup = z_club_stage_lights }
	{ name = Z_Club_Drape_Left_Front position = (0.0, 0.0, 0.0) class = LevelGeometry CreatedAtStart
		LightGroup = z_club_stage_lights }
	{ name = Z_Club_Drape_Right_Front position = (0.0, 0.0, 0.0) class = LevelGeometry CreatedAtStart
		LightGroup = z_club_stage_lights }
]
