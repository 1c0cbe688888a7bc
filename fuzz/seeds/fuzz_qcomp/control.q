// Conditionals, switches and loops
script Control speed = 1.5
	if GotParam hits
		x = (<hits> + 1)
	elseif not (<speed> > 2.0)
		Printf "\L\F[big]Fast"
	else
		SetVector pos = (1.0, -2.0, 3.5) scale = (0.5, 0.5)
	endif
	begin
		break
	repeat 3
	switch <mode>
		case a b
			obj:Obj_Spin params = { x = 1 y = [ 1 2 3 ] }
		default
			return result = $global
	endswitch
endscript
