// The crowd meter on screen: a dial in the lower right corner (red, yellow and green from left to right, the
// textures crowd_meter and crowd_needle of textures/zub_ui.tex) whose needle follows the crowd, `current_crowd`:
// 42 degrees to the left at 0, straight up half way, 42 degrees to the right at health_scale (score.q).

// The needle's swing either side of straight up, in degrees.
zub_crowd_needle_swing = 42.0

// Made with the highway's screen (song.q): the dial, the needle over it, and the needle's frame loop.
script zub_crowd_meter_setup
	CreateScreenElement type = SpriteElement id = zub_crowd_meter parent = root_window texture = crowd_meter pos = (1150.0, 700.0) just = [center bottom] dims = (128.0, 64.0) z_priority = 5.0
	// Its pivot is the dial's hub, 6 pixels above the dial's foot.
	CreateScreenElement type = SpriteElement id = HUD2D_rock_needlep1 parent = root_window texture = crowd_needle pos = (1150.0, 694.0) just = [center bottom] dims = (16.0, 64.0) z_priority = 6.0
	zub_crowd_needle
	SpawnScriptLater zub_crowd_meter
endscript

// The needle follows the crowd every frame for as long as it stands.
script zub_crowd_meter
	begin
		if not ScreenElementExists id = HUD2D_rock_needlep1
			break
		endif
		zub_crowd_needle
		Wait 1 gameframe
	repeat
endscript

// The needle's angle for the crowd now, held to the dial (the crowd may fall below 0).
script zub_crowd_needle
	swing = ($zub_crowd_needle_swing)
	angle = (((2.0 * <swing>) * (($current_crowd) / ($health_scale))) - <swing>)
	if (<angle> < (0.0 - <swing>))
		angle = (0.0 - <swing>)
	endif
	if (<angle> > <swing>)
		angle = <swing>
	endif
	SetScreenElementProps id = HUD2D_rock_needlep1 rot_angle = <angle>
endscript
