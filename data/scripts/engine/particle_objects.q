// The objects CreateParticleSystem makes for a flexible particle structure. Given a position, it makes an object
// from one of the two archetypes below at that position and hands the structure to its components as
// "scriptreference"; without a position it runs one of the two scripts below, which make an object that follows the
// object objID (at its bone when one is named).

// The archetype of the particle objects, and of the fast kind's (a structure whose ParticleType marks it fast, or
// whose class is ParticleObject).
#0x75BF4923 = [ { component = FlexibleParticle } ]
#0x13AE953B = [ { component = FlexibleParticle } ]

// Their creation priorities (calls with the local flag, others). Composite objects keep no priority order, so these
// only reach the manager's call.
#0xE6FCFCCC = 0
#0xBBF2DDA6 = 0

// A particle object named `name` for the structure #0x96CE2EA5; it follows objID, when given, at its bone.
script zub_particle_object_follow
	if not GotParam objID
		CreateCompositeObject components = [ { component = FlexibleParticle scriptreference = <#0x96CE2EA5> } ] params = { name = <name> object_type = Particle }
		return
	endif
	if GotParam bone
		CreateCompositeObject components = [ { component = LockObj id = <objID> bone = <bone> } { component = FlexibleParticle scriptreference = <#0x96CE2EA5> } ] params = { name = <name> object_type = Particle }
	else
		CreateCompositeObject components = [ { component = LockObj id = <objID> } { component = FlexibleParticle scriptreference = <#0x96CE2EA5> } ] params = { name = <name> object_type = Particle }
	endif
endscript

// A particle system without a position.
script #0x47DD9E09
	zub_particle_object_follow <...>
endscript

// A fast particle system without a position.
script #0x357AD30B
	zub_particle_object_follow <...>
endscript
