// Star power, player 1's. Star phrases played whole fill the bar (highway.q's bonus, 25 a phrase); from half a bar on
// the player deploys it by tilting the guitar up (on the keyboard guitar: holding its star-power binding, the middle
// mouse button, for star_power_trigger_frames frames) or pressing Select. While it is deployed the multiplier is
// doubled, the gems and sustains on the highway take the star-power look, the HUD lights its band and the highway
// turns blue; the bar drains by song time and star power ends when it is empty.

// Frames the guitar must stay tilted past the status's star_tilt_threshold before star power goes off.
star_power_trigger_frames = 3
// Both players ready within this long (ms) deploy together in co-op; with one player nobody waits.
#0x6EB607CE = 500.0
#0xAB963A80 = 0
p1_star_ready = 0
p2_star_ready = 0
// A full bar lasts 16 seconds of song time (32 beats at 120 a minute): half a bar, the least that can be deployed,
// 8 seconds.
zub_star_power_drain_per_ms = 0.00625

// Every frame of the song, player 1's controller is watched for the deploying gesture; the check names the script
// that deploys (in `scripttorun`) once the player has half a bar and tilts or presses Select.
script zub_star_power_check
	player_status = player1_status
	player_text = "p1"
	check_for_star_power_CFunc_Setup
	begin
		if not ($song_state = playing)
			break
		endif
		check_for_star_power_CFunc
		if GotParam scripttorun
			if ScriptExists <scripttorun>
				SpawnScriptNow <scripttorun> params = <scripttorun_params>
			endif
		endif
		Wait 1 gameframe
	repeat
	check_for_star_power_CFunc_Cleanup
endscript

// Deploys the player's star power, unless it is already deployed.
script #0x74B936AB
	if not (<player> = 1)
		return
	endif
	if ($player1_status.star_power_used = 1)
		return
	endif
	Change structurename = player1_status star_power_used = 1
	LaunchGemEvent event = star_power_on player = 1
	StarPowerOn player = 1
	zub_star_power_looks_on
	zub_pyro_on
	// The multiplier tube and the streak lights take their star-power looks at once.
	UpdateNixie player = 1
	SpawnScriptLater zub_star_power_drain
endscript

// One player deployed star power: the highway strip turns blue while it lasts.
script #0xDFF7E48B
	if ScreenElementExists id = zub_highway_strip
		SetScreenElementProps id = zub_highway_strip rgba = [ 120 190 255 255 ]
	endif
endscript

// The bar drains by song time from the moment star power is deployed; when it is empty star power ends and
// everything it lit goes back. At the song's results it stops where it stands.
script zub_star_power_drain
	GetSongTimeMs
	start_ms = <time>
	start_amount = ($player1_status.star_power_amount)
	begin
		Wait 1 gameframe
		if not ($song_state = playing)
			zub_star_power_looks_off
			return
		endif
		GetSongTimeMs
		left = (<start_amount> - ((<time> - <start_ms>) * ($zub_star_power_drain_per_ms)))
		if not (<left> > 0.0)
			break
		endif
		Change structurename = player1_status star_power_amount = <left>
	repeat
	Change structurename = player1_status star_power_amount = 0.0
	Change structurename = player1_status star_power_used = 0
	LaunchGemEvent event = star_power_off player = 1
	zub_star_power_looks_off
	KillPulsateStarPowerBulbs player = 1
	UpdateNixie player = 1
	if ScreenElementExists id = #0xFA3F5D00
		SetScreenElementProps id = #0xFA3F5D00 alpha = 0.0
	endif
	if ScreenElementExists id = #0xD8C30F80
		SetScreenElementProps id = #0xD8C30F80 alpha = 0.0
	endif
	if ScreenElementExists id = #0x234A46BF
		SetScreenElementProps id = #0x234A46BF rgba = [ 255 255 255 0 ]
	endif
	if ScreenElementExists id = zub_highway_strip
		SetScreenElementProps id = zub_highway_strip rgba = [ 255 255 255 255 ]
	endif
endscript

// While star power is deployed the player's view glows and turns blue: a bloom and a colour transform on the main
// viewport, and an electric arc between the amps, shown at once and gone when star power ends. The colour transform's type is #0x90258C6A; its mixing rows
// (#0x146FC080, #0x51B4CB31, #0x77B8ABE9) give the share of red, green and blue that each of red, green and blue
// becomes. The bloom's two levels (#0xF68014D9, #0x6F894563) say how much of the bright parts glows.
script zub_star_power_looks_on
	zub_star_power_looks_off
	// Lightning crackles between the tops of the two amps (the registered prims it is drawn as must be on).
	Change #0xA71270E3 = 1
	CreateTeslaEffectObject name = zub_amp_arc start = (-4.0, 1.4, 3.0) end = (4.0, 1.4, 3.0) width = 0.6 Color = (0.55, 0.75, 1.0)
	ScreenFX_AddFXInstance viewport = bg_viewport type = Bloom name = zub_star_bloom on = 1 #0xF68014D9 = 0.6 #0x6F894563 = 0.6
	ScreenFX_AddFXInstance viewport = bg_viewport type = #0x90258C6A name = zub_star_blue on = 1 #0x146FC080 = [ 0.7 0.05 0.25 ] #0x51B4CB31 = [ 0.0 0.8 0.3 ] #0x77B8ABE9 = [ 0.0 0.05 1.0 ]
endscript

script zub_star_power_looks_off
	DeleteTeslaEffectObject name = zub_amp_arc
	ScreenFX_RemoveFXInstance viewport = bg_viewport name = zub_star_bloom
	ScreenFX_RemoveFXInstance viewport = bg_viewport name = zub_star_blue
endscript
