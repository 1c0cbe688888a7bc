// Our guitarist's ragdoll (models/z_club/guitarist.ragdoll, made by zub-ragdoll): his level node gives him the
// ragdoll component, which waits empty until one of these runs on him (RunScriptOnObject id = Z_Club_Guitarist ...).

// The bodies of a ragdoll in one group collide with the world but not with each other (layer 16).
#0x2E0CB1D9 = [
	[ hips chest head arm_l forearm_l arm_r forearm_r thigh_l shin_l thigh_r shin_r ]
]

// His animation tree while the ragdoll holds him: the ragdoll node over the idle sway (the bones his ragdoll lacks
// keep the sway's turns under their moved parents).
zub_guitarist_ragdoll_tree = {
	type = Ragdoll
	[ { type = Source anim = #"anims\guitarist_idle.ska" } ]
}

// He goes limp: his bones follow the ragdoll through his tree, every body simulated (member 0x641A9173 with the bone
// list 0xA0DC0274), the ragdoll built in the world where he stands and let fall (state 0x20FA4E83); his object
// follows his hips.
script zub_guitarist_go_limp
	if not #0x2BFFEAA3 name = AnimTree
		#0x406998A5 component = AnimTree
	endif
	Anim_InitTree tree = zub_guitarist_ragdoll_tree
	#0x641A9173 #0xA0DC0274 = [ hips chest head arm_l forearm_l arm_r forearm_r thigh_l shin_l thigh_r shin_r ]
	Ragdoll_SetState state = #0x20FA4E83
endscript

// He stands up again: the ragdoll leaves the world (the empty state 0x9738C23B) and he is put back on his spot (his
// level node's position).
script zub_guitarist_stand_up
	Ragdoll_SetState state = #0x9738C23B
	Obj_SetPosition position = (-2.0, 0.0, 1.0)
endscript
