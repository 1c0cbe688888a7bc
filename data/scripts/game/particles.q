// The venue's particles: sparks from the guitarist's guitar on every hit note, pyro jets and smoke at the front of
// the stage when star power is deployed, and dust drifting in the beams of the two coloured spots. Each is a
// particle object that CreateParticleSystem makes at its emitter's position from one of the structures below.
// Colours are 0xRRGGBBAA written as signed integers; "particlecolor" gives each key's colour A and B, and
// "vertexweight" the fraction of a particle's life each key lasts.

// The particle systems' pool in bytes (every system's particles and trails count against it): room for about 4,000
// particles, the venue's systems with room to spare.
#0x91CB7552 = 327680

// Sparks: bursts of small hot particles thrown up and out, falling back under gravity and fading in half a second.
zub_spark_particles = {
	emit_rate = 0.0
	Max = 64
	liferange = (0.3, 0.6)
	speedrange = (2.0, 4.5)
	anglespread = 50.0
	emit_target = (0.3, 1.0, 0.4)
	force = (0.0, -9.0, 0.0)
	sizerange = [ 0.05 0.02 ]
	particlecolor = [ -12033 -1007361 -4177696 -10477568 ]
	vertexweight = [ 1.0 ]
	blendmode = ADD
	groupid = zub_sparks
}

// Dust in a lamp's beam: slow motes in a tall box under the lamp, faint and long-lived, soft round specks lit by the
// lamps.
zub_dust_particles = {
	emit_rate = 8.0
	Max = 96
	liferange = (5.0, 8.0)
	speedrange = (0.02, 0.08)
	anglespread = 180.0
	#0x36322E0F = (0.6, 2.0, 0.6)
	force = (0.0, -0.01, 0.0)
	sizerange = [ 0.025 0.025 ]
	particlecolor = [ 1077952512 1077952512 -1523712 -1523712 ]
	vertexweight = [ 0.5 ]
	blendmode = ADD
	quickmaterial = { lighting softedge softedgescale = 1.0 }
	groupid = zub_dust
	timeseed = 6.0
}

// A pyro jet: a tall column of fire for a second and a half, yellow at the base turning orange and dark red. Each
// particle is a soft round sprite (its alpha fading from the middle to the rim), added over the stage, so that the
// many overlapping puffs of the column read as one flame, brightest in its core; the puffs swell as they rise and
// burn out.
zub_pyro_particles = {
	emit_rate = 240.0
	Max = 300
	lifetime = 1.5
	liferange = (0.5, 0.9)
	speedrange = (5.0, 8.0)
	anglespread = 10.0
	emit_target = (0.0, 1.0, 0.0)
	force = (0.0, -2.0, 0.0)
	sizerange = [ 0.2 0.45 ]
	particlecolor = [ -12033 -1007361 -4177696 -8380224 -10477568 -12578816 ]
	vertexweight = [ 0.3 0.7 ]
	blendmode = ADD
	quickmaterial = { softedge softedgescale = 1.0 }
	groupid = zub_pyro
}

// Smoke after the pyro: grey puffs rising slowly and spreading, blended over the stage, each a soft round puff.
zub_smoke_particles = {
	emit_rate = 24.0
	Max = 80
	lifetime = 2.5
	liferange = (2.0, 3.0)
	speedrange = (0.6, 1.4)
	anglespread = 35.0
	emit_target = (0.0, 1.0, 0.0)
	force = (0.0, 0.3, 0.0)
	sizerange = [ 0.5 1.6 ]
	particlecolor = [ -2139590496 1616400480 1077952512 1077952512 ]
	vertexweight = [ 1.0 ]
	blendmode = BLEND
	quickmaterial = { softedge softedgescale = 0.8 }
	groupid = zub_smoke
}

// One particle object at `pos` for the structure `particles`.
script zub_make_particles name = zub_particles pos = (0.0, 0.0, 0.0)
	if CompositeObjectExists <name>
		return
	endif
	CreateParticleSystem name = <name> pos = <pos> #0x96CE2EA5 = <particles>
endscript

// The dust in the two coloured beams and the spark emitter, once the stage is lit.
script zub_venue_particles_on
	zub_make_particles name = zub_dust_01 particles = $zub_dust_particles pos = (-4.0, 2.4, 2.0)
	zub_make_particles name = zub_dust_04 particles = $zub_dust_particles pos = (4.0, 2.4, 2.0)
	zub_make_particles name = zub_sparks particles = $zub_spark_particles pos = (-1.7, 1.1, 1.4)
endscript

// A hit note throws a burst of sparks from the guitar.
script zub_sparks_on_hit
	if CompositeObjectExists zub_sparks
		zub_sparks:Emit Num = 10
	endif
endscript

// Star power deployed: two pyro jets at the front corners of the stage, each with its smoke.
script zub_pyro_on
	DestroyParticlesByGroupID groupid = zub_pyro
	DestroyParticlesByGroupID groupid = zub_smoke #0x0CF50F29 = 1
	zub_make_particles name = zub_pyro_left particles = $zub_pyro_particles pos = (-3.0, 0.2, 3.0)
	zub_make_particles name = zub_pyro_right particles = $zub_pyro_particles pos = (3.0, 0.2, 3.0)
	zub_make_particles name = zub_smoke_left particles = $zub_smoke_particles pos = (-3.0, 0.4, 3.0)
	zub_make_particles name = zub_smoke_right particles = $zub_smoke_particles pos = (3.0, 0.4, 3.0)
	zub_pyro_scorch name = zub_scorch_left pos = (-3.0, 0.5, 3.0)
	zub_pyro_scorch name = zub_scorch_right pos = (3.0, 0.5, 3.0)
	// Outdoors the right jet's blast shakes the puddle beside it (the venue's Z_Club_Puddle): a splash on the ripple
	// map, which the rain's drops ripple too.
	if ($outdoor_venue = 1)
		EngineCreateWaterRipple position = (3.8, 0.0, 1.9) force = 1.6
	endif
endscript

// Where a jet fired, a scorch mark: a dark splat projected straight down onto the stage (faces turned more than 60
// degrees from it are left clean), kept until the level goes. The splat is made by a small object standing over the
// jet whose only component is a skeleton (splats are the skeleton's): the guitarist's, which is loaded with the
// venue. The object stands where it is made (`pos`), so the mark falls under its own jet; the mark is the jet's
// footprint, no larger than its base. It draws with the material zub_scorch (materials/scorch.mats): a soft round
// soot mark, darkest in the middle and fading to nothing at its rim, blended over the floor.
zub_scorch_components = [
	{ component = Skeleton skeletonName = #"models\z_club\guitarist.ske" }
]

script zub_pyro_scorch name = zub_scorch pos = (0.0, 0.0, 0.0)
	if not CompositeObjectExists <name>
		CreateCompositeObject components = $zub_scorch_components params = { name = <name> pos = <pos> assetcontext = z_club }
	endif
	<name>:TextureSplat size = 0.8 lifetime = 0 material = zub_scorch #0x7EE6C892 #0x12C62572 = 1.0 #0x78AAF97F = 60.0
endscript
