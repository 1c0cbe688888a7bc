// The components a level's plain game object starts with, before those its node's keys add (a "Model" key adds its
// model). Our venue's props need nothing else.
#0x735A20BA = []

// The components of a level's game object flagged #0xCD190EAE: an advertising billboard, which subscribes to the
// advertising client under its node's subscriber name (our venue's billboard, z_club.q). The advertising
// component's type is #0x5AFE844E (the registry's "OrbelanAd").
#0x51C7B9E6 = [
	{ component = #0x5AFE844E }
]

// A level light's object stands at its node and owns the node's light, so that scripts can fade its colour and
// intensities (SetLightColor, SetLightIntensity, ...) and move it.
LevelLight_Composite_Structure = [
	{ component = PositionMorph }
	{ component = DynamicLight }
]

// Bone volumes: a capsule about each listed bone of a skinned character, for line tests against its body. A capsule
// runs from the bone's parent to the bone ("Offset" moves the bone's end, in the bone's frame); "Radius" in metres.
// Every skeleton of one bone count shares the set made from these when the first character of that count is set up,
// which #0x74FF5CB4 = 1 asks for. Our guitarist's body, limbs and guitar:
#0x74FF5CB4 = 1
#0x00E7085E = [
	{ bone = spine Radius = 0.17 }
	{ bone = chest Radius = 0.2 }
	{ bone = head Radius = 0.13 Offset = (0.0, 0.15, 0.0) }
	{ bone = forearm_l Radius = 0.06 }
	{ bone = forearm_r Radius = 0.06 }
	{ bone = hand_l Radius = 0.06 }
	{ bone = hand_r Radius = 0.06 }
	{ bone = shin_l Radius = 0.08 }
	{ bone = shin_r Radius = 0.08 }
	{ bone = foot_l Radius = 0.07 }
	{ bone = foot_r Radius = 0.07 }
	{ bone = guitar Radius = 0.2 }
]

// Our roadie between songs: when a song is over he walks across the front of the stage between the venue's roadie
// positions (z_club.q) on routes found through the club's region, round the amps, while the title shows, carrying a
// spare guitar, under a hovering spotlight rig, and they leave at the last position or when the next song starts.
// His body is the guitarist's. He sets off with a click heard from where he walks (his sound stops when he leaves).
zub_roadie_components = [
	{ component = Skeleton skeletonName = #"models\z_club\guitarist.ske" }
	{ component = Model Model = "z_club\guitarist.mdl" lightgroup = z_club_stage_lights }
	{ component = Motion }
	{ component = Sound }
]

// The spare guitar he carries, attached to his right hand's bone.
zub_roadie_guitar_components = [
	{ component = Model Model = "z_club\guitar.mdl" lightgroup = z_club_stage_lights }
	{ component = Attach to = zub_roadie bone = hand_r }
]

zub_roadie_guitar_params = { name = zub_roadie_guitar assetcontext = z_club }

// The spotlight rig that hovers over the middle of the stage between songs: a warm beam shining down from a rig
// that bobs on a slow sine. A light volume without a position morph follows its object every frame; #0x8D2C287F is
// the beam's strength (0 would draw no beam).
zub_spot_rig_components = [
	{ component = Hover }
	{ component = LightVolume lightvolumetype = cone projectortype = none volumecolor = [255 220 160]
		volumedensity = 0.6 startradius = 0.1 endradius = 1.2 range = 4.6 #0x8D2C287F = 0.8 }
]

// Above the middle of the stage, its beam's z axis turned straight down.
zub_spot_rig_params = { name = zub_spot_rig pos = (0.0, 4.6, 0.0) angles = (1.5707964, 0.0, 0.0) }

script zub_roadie_walk
	if not CompositeObjectExists name = zub_spot_rig
		CreateCompositeObject components = $zub_spot_rig_components params = $zub_spot_rig_params
		RunScriptOnObject id = zub_spot_rig zub_spot_rig_hover
	endif
	if CompositeObjectExists name = zub_roadie
		return
	endif
	CreateCompositeObject components = $zub_roadie_components params = { name = zub_roadie assetcontext = z_club }
	CreateCompositeObject components = $zub_roadie_guitar_components params = $zub_roadie_guitar_params
	RunScriptOnObject id = zub_roadie zub_roadie_path
endscript

script zub_spot_rig_hover
	Obj_Hover amp = 0.15 freq = 0.5
endscript

// On the roadie: from the first position at a walk to each next one on a route through the region (while he walks
// he is one of its residents), and gone at the last. Where no route is found he stays put, and goes.
script zub_roadie_path
	Obj_PlaySound demo_click vol = 60 dropoff = 30 dropoff_function = linear
	Obj_MoveToNode name = Z_Club_Roadie_Path_01
	Obj_FollowRouteTo name = Z_Club_Roadie_Path_02 speed = 1.2
	Obj_WaitMove
	Obj_FollowRouteTo name = Z_Club_Roadie_Path_03 speed = 1.2
	Obj_WaitMove
	zub_roadie_props_leave
	Die
endscript

script zub_roadie_leave
	zub_roadie_props_leave
	if CompositeObjectExists name = zub_roadie
		RunScriptOnObject id = zub_roadie zub_roadie_gone
	endif
endscript

// The guitar and the rig go with the roadie.
script zub_roadie_props_leave
	if CompositeObjectExists name = zub_roadie_guitar
		RunScriptOnObject id = zub_roadie_guitar zub_roadie_gone
	endif
	if CompositeObjectExists name = zub_spot_rig
		RunScriptOnObject id = zub_spot_rig zub_roadie_gone
	endif
endscript

script zub_roadie_gone
	Die
endscript

// The hanging lamp over the front of the stage: a lamp on a short chain from a mount on the truss, its warm beam
// shining down. The mount is a rigid body held still (RigidBody_Disable); the lamp, a rigid body 0.6 m below it,
// hangs on a limited hinge across the stage that lets it swing 0.35 rad either way (the chain's #0xE8B3ADB0 and
// #0xE6916D23 name the two bodies). Each song's start gives it a push and it sways.
zub_lamp_mount_components = [
	{ component = RigidBody }
]
zub_lamp_mount_params = { name = zub_lamp_mount pos = (0.0, 5.0, 1.5) mass = 1.0 contacts = [ (-0.15, -0.15, -0.15) (0.15, -0.15, -0.15) (-0.15, 0.15, -0.15) (0.15, 0.15, -0.15)
		(-0.15, -0.15, 0.15) (0.15, -0.15, 0.15) (-0.15, 0.15, 0.15) (0.15, 0.15, 0.15) ] }
zub_lamp_components = [
	{ component = RigidBody }
	{ component = LightVolume lightvolumetype = cone projectortype = none volumecolor = [255 214 150]
		volumedensity = 0.3 startradius = 0.08 endradius = 0.9 range = 4.0 }
]
zub_lamp_params = { name = zub_lamp pos = (0.0, 4.4, 1.5) angles = (1.5707964, 0.0, 0.0) mass = 2.0
	contacts = [ (-0.15, -0.15, -0.15) (0.15, -0.15, -0.15) (-0.15, 0.15, -0.15) (0.15, 0.15, -0.15)
		(-0.15, -0.15, 0.15) (0.15, -0.15, 0.15) (-0.15, 0.15, 0.15) (0.15, 0.15, 0.15) ] angular_damping = 0.05 }
zub_lamp_chain_components = [
	{ component = Constraint }
]
zub_lamp_chain_params = { name = zub_lamp_chain constraint_type = limited_hinge #0xE8B3ADB0 = zub_lamp_mount
	#0xE6916D23 = zub_lamp use_world_space = true pivot_pos = (0.0, 5.0, 1.5) axis = (0.0, 0.0, 1.0)
	hinge_min_angular_limit = -0.35 hinge_max_angular_limit = 0.35 }

// At a song's start: the lamp is hung if it is not yet, then pushed across the stage.
script zub_hanging_lamp_sway
	if not CompositeObjectExists name = zub_lamp_chain
		CreateCompositeObject components = $zub_lamp_mount_components params = $zub_lamp_mount_params
		zub_lamp_mount:RigidBody_Disable
		CreateCompositeObject components = $zub_lamp_components params = $zub_lamp_params
		CreateCompositeObject components = $zub_lamp_chain_components params = $zub_lamp_chain_params
	endif
	zub_lamp:RigidBody_LinearImpulse impulse = (3.0, 0.0, 0.0)
endscript

// At a song's start the guitarist's mic stand (a rigid body from its level node, z_club.q) stands again where the
// level put it (the game's space negates the node's z), at rest, however the last song left it.
script zub_mic_stand_stand_up
	if CompositeObjectExists name = Z_Club_Mic_Stand
		Z_Club_Mic_Stand:Obj_SetOrientation y = 0.0
		Z_Club_Mic_Stand:Obj_SetPosition position = (-2.0, 0.78, -0.2)
		Z_Club_Mic_Stand:RigidBody_SetLinearVelocity vel = (0.0, 0.0, 0.0)
		Z_Club_Mic_Stand:RigidBody_SetAngularVelocity vel = (0.0, 0.0, 0.0)
	endif
endscript

// A floating label's text element: made above its object from {id text pos3d pos} (pos, where the point lands on the
// screen, is left out while no viewport shows a camera: the element is then made when it first is), and removed by
// its id when the label goes.
script #0x6A060CF0
	if GotParam pos
		if ScreenElementExists id = root_window
			CreateScreenElement type = TextElement parent = root_window id = <id> font = text text = <text> pos = <pos> just = [center bottom]
		endif
	endif
endscript

script #0x2575B406
	if ScreenElementExists id = <id>
		DestroyScreenElement id = <id>
	endif
endscript
