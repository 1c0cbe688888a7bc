// The objects of 3D elements (screen elements that show models): the element's properties come with both scripts.
// The first gives the object its components (a skeleton when the element names one, and a model from the element's
// model keys and light group), the second sets the object up once it is finalized: a character put together from
// the appearance the element names as its profile.

script #0xDF835908
	if GotParam skeletonname
		#0x406998A5 component = Skeleton skeletonname = <skeletonname>
	endif
	#0x406998A5 component = Model <...>
endscript

script #0xFA03586F
	if GotParam profile
		Obj_InitModelFromProfile struct = <profile>
	endif
endscript
