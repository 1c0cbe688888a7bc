// Online from the title: the sign-in to our online service, then the online menu (Host an online match, Find an
// online match, Leaderboards, Sign out, Back) with the message of the day, and the leaderboards. The service is
// where the setting "OnlineService" says (ours on this machine, 127.0.0.1:3074, without it).
//
// The sign-in is the login entry of the session manager's account commands: its two fields (the name, then the
// password, shown as '*') take the keyboard while it runs, Tab and the arrows move between them, Enter signs in
// and Escape goes back. A name the service does not know makes an account. Every refusal says why on the screen,
// with Try again and Back. Every element has a fixed identifier:
//   sign-in       zub_online, zub_online_heading, zub_online_intro, zub_online_name, zub_online_password,
//                 zub_online_status, zub_online_menu, zub_online_retry, zub_online_back
//   online menu   zub_online_home, zub_online_home_heading, zub_online_home_player, zub_online_home_menu,
//                 zub_online_host, zub_online_find, zub_online_boards, zub_online_sign_out, zub_online_leave,
//                 zub_online_motd
//   leaderboards  zub_boards, zub_boards_heading, zub_boards_name, zub_boards_row1 .. zub_boards_row5,
//                 zub_boards_own, zub_boards_hint
//
// The session manager's commands used here by checksum: 0x2F430C1D opens an account entry (mode 0x8C9E6942, the
// login), 0x5E298962 reads a field (before and after its cursor, and whether it has the focus), 0x2EFD514A answers
// the entry's state (0x38A928F5 typing, 0xED87F6B1 finished with Enter), 0x8B0996C8 takes the fields' texts,
// 0x605C9C2E makes the request, 0x65D07030 answers its status ("PENDING", "DONE", "FAILED"), 0xFD3D85D6 its
// refusal's code and 0xB3A02159 stops it and signs out.

zub_online_error_lines = [
	{ error = 703 text = "Wrong password for that name" }
	{ error = 708 text = "Too many failed sign-ins: the service refuses them for a while, try again later" }
	{ error = 667 text = "The online service did not answer: it is not running, out of reach or full" }
	{ error = 670 text = "The setting OnlineService names no service the game can reach" }
	{ error = 668 text = "A name has 6 to 16 letters, digits, '-', '.' or '_'" }
	{ error = 669 text = "A password has 6 to 16 letters, digits, '-', '.' or '_'" }
	{ error = 707 text = "The online service could not store the account: try again later" }
]

// The screens from the title until the player goes back to it.
script zub_online_screen
	begin
		if not CheckForSignIn
			zub_online_sign_in
			if (<signed_in> = 0)
				break
			endif
		endif
		zub_online_menu
		if (<choice> = host)
			zub_net_match_screen role = 3
			zub_venue_camera
			zub_roadie_walk
		elseif (<choice> = find)
			zub_net_match_screen role = 4
			zub_venue_camera
			zub_roadie_walk
		elseif (<choice> = boards)
			zub_boards_screen
		elseif (<choice> = sign_out)
			NetSessionFunc func = #0xB3A02159
			break
		else
			break
		endif
	repeat
endscript

// ---- Sign-in

// Returns signed_in = 1 once signed in, 0 when the player went back.
script zub_online_sign_in
	CreateScreenElement type = ContainerElement parent = root_window id = zub_online pos = (0.0, 0.0) just = [left top]
	CreateScreenElement type = TextElement parent = zub_online id = zub_online_heading font = title text = "Online" pos = (640.0, 150.0) just = [center center]
	CreateScreenElement type = TextElement parent = zub_online id = zub_online_intro font = text text = "Sign in to our online service: a new name makes an account" pos = (640.0, 240.0) just = [center center]
	CreateScreenElement type = TextElement parent = zub_online id = zub_online_name font = text text = "Name:" pos = (640.0, 310.0) just = [center center] rgba = $zub_menu_focus_rgba
	CreateScreenElement type = TextElement parent = zub_online id = zub_online_password font = text text = "Password:" pos = (640.0, 360.0) just = [center center] rgba = $zub_menu_idle_rgba
	CreateScreenElement type = TextElement parent = zub_online id = zub_online_status font = text text = "Tab moves, Enter signs in, Escape goes back" pos = (640.0, 440.0) just = [center center] rgba = $zub_menu_idle_rgba
	signed_in = 0
	begin
		// The fields open once the button that chose this screen (Enter among them) is let go: its release must not
		// reach them as the Enter that signs in.
		begin
			if not ControllerPressed x
				break
			endif
			Wait 1 gameframe
		repeat
		NetSessionFunc func = #0x2F430C1D params = { #0x5B0C5694 = #0x8C9E6942 }
		SetScreenElementProps id = zub_online_status text = "Tab moves, Enter signs in, Escape goes back" rgba = $zub_menu_idle_rgba
		zub_online_type
		if (<entry> = back)
			// The fields go, and what was typed with them.
			NetSessionFunc func = #0xB3A02159
			break
		endif
		NetSessionFunc func = #0x8B0996C8
		NetSessionFunc func = #0x605C9C2E
		zub_online_wait_sign_in
		if (<result> = signed_in)
			signed_in = 1
			break
		endif
		if (<result> = back)
			NetSessionFunc func = #0xB3A02159
			break
		endif
		// Refused: why, then Try again (the name is kept, the password typed anew) or Back.
		zub_online_refusal_line
		SetScreenElementProps id = zub_online_status text = <line> rgba = [ 240 150 120 255 ]
		CreateScreenElement type = VMenu parent = zub_online id = zub_online_menu pos = (640.0, 500.0) just = [center top] internal_just = [center center]
		zub_menu_item parent = zub_online_menu id = zub_online_retry text = "Try again" choice = retry back = back
		zub_menu_item parent = zub_online_menu id = zub_online_back text = "Back" choice = back back = back
		LaunchEvent type = focus target = zub_online_menu
		zub_shell_wait_choice
		DestroyScreenElement id = zub_online_menu
		if ($zub_shell_choice = back)
			break
		endif
	repeat
	Change zub_shell_choice = none
	DestroyScreenElement id = zub_online
	return signed_in = <signed_in>
endscript

// Shows the fields as they are typed until Enter (entry = done) or Escape (entry = back).
script zub_online_type
	begin
		zub_online_show_field id = zub_online_name field = username label = "Name"
		zub_online_show_field id = zub_online_password field = password label = "Password"
		NetSessionFunc func = #0x2EFD514A
		if not (<#0x4F8999D1> = #0x38A928F5)
			if (<#0x4F8999D1> = #0xED87F6B1)
				return entry = done
			endif
			return entry = back
		endif
		Wait 1 gameframe
	repeat
endscript

// One field's line: its label and text, with a bar at the cursor and lit while it has the focus.
script zub_online_show_field
	NetSessionFunc func = #0x5E298962 params = { field = <field> }
	if (<active> = 1)
		FormatText TextName = line "%l: %b|%a" l = <label> b = <#0x6C4E7971> a = <#0x4A4F7821>
		SetScreenElementProps id = <id> text = <line> rgba = $zub_menu_focus_rgba
	else
		FormatText TextName = line "%l: %b" l = <label> b = <#0x6C4E7971>
		SetScreenElementProps id = <id> text = <line> rgba = $zub_menu_idle_rgba
	endif
endscript

// The request under way: "Signing in", Back (Escape) gives up. Returns result = signed_in, refused or back.
script zub_online_wait_sign_in
	SetScreenElementProps id = zub_online_status text = "Signing in..." rgba = $zub_menu_idle_rgba
	CreateScreenElement type = VMenu parent = zub_online id = zub_online_menu pos = (640.0, 500.0) just = [center top] internal_just = [center center]
	zub_menu_item parent = zub_online_menu id = zub_online_back text = "Back" choice = back back = back
	LaunchEvent type = focus target = zub_online_menu
	Change zub_shell_choice = none
	result = refused
	begin
		if CheckForSignIn
			result = signed_in
			break
		endif
		NetSessionFunc func = #0x65D07030
		if not StringEquals a = <#0x65371351> b = "PENDING"
			break
		endif
		if ($zub_shell_choice = back)
			result = back
			break
		endif
		Wait 1 gameframe
	repeat
	DestroyScreenElement id = zub_online_menu
	Change zub_shell_choice = none
	return result = <result>
endscript

// The line that says why the sign-in was refused.
script zub_online_refusal_line
	NetSessionFunc func = #0xFD3D85D6
	error = <#0x9A81BBD2>
	FormatText TextName = line "The online service refused the sign-in (%e)" e = <error>
	lines = ($zub_online_error_lines)
	GetArraySize lines
	entry = 0
	begin
		if not (<entry> < <array_size>)
			break
		endif
		known = (<lines>[<entry>])
		if ((<known>.error) = <error>)
			line = (<known>.text)
			break
		endif
		entry = (<entry> + 1)
	repeat
	return line = <line>
endscript

// ---- The online menu

// The message of the day as it came: waiting for it, shown, or none.
zub_online_motd_state = waiting
zub_online_motd_seconds = 5

// The message of the day's answer (no text: the service holds none).
script zub_online_motd_got
	if GotParam motd_text
		Change zub_online_motd_state = shown
		if ScreenElementExists id = zub_online_motd
			SetScreenElementProps id = zub_online_motd text = <motd_text>
		endif
	else
		Change zub_online_motd_state = none
		if ScreenElementExists id = zub_online_motd
			SetScreenElementProps id = zub_online_motd text = "No message today"
		endif
	endif
endscript

// The signed-in player's menu; returns choice = host, find, boards, sign_out or back.
script zub_online_menu
	CreateScreenElement type = ContainerElement parent = root_window id = zub_online_home pos = (0.0, 0.0) just = [left top]
	CreateScreenElement type = TextElement parent = zub_online_home id = zub_online_home_heading font = title text = "Online" pos = (640.0, 130.0) just = [center center]
	NetSessionFunc func = #0x5E298962 params = { field = username }
	FormatText TextName = line "Signed in as %n" n = <#0x6C4E7971>
	CreateScreenElement type = TextElement parent = zub_online_home id = zub_online_home_player font = text text = <line> pos = (640.0, 200.0) just = [center center]
	CreateScreenElement type = VMenu parent = zub_online_home id = zub_online_home_menu pos = (640.0, 250.0) just = [center top] internal_just = [center center]
	zub_menu_item parent = zub_online_home_menu id = zub_online_host text = "Host an online match" choice = host back = back
	zub_menu_item parent = zub_online_home_menu id = zub_online_find text = "Find an online match" choice = find back = back
	zub_menu_item parent = zub_online_home_menu id = zub_online_boards text = "Leaderboards" choice = boards back = back
	zub_menu_item parent = zub_online_home_menu id = zub_online_sign_out text = "Sign out" choice = sign_out back = back
	zub_menu_item parent = zub_online_home_menu id = zub_online_leave text = "Back" choice = back back = back
	CreateScreenElement type = TextElement parent = zub_online_home id = zub_online_motd font = text text = "Fetching the message of the day..." pos = (640.0, 410.0) just = [center center] rgba = [ 240 232 210 255 ]
	LaunchEvent type = focus target = zub_online_home_menu
	// The newest message of the day, asked for each time the menu shows; a service that does not answer in time
	// leaves a line saying so.
	Change zub_online_motd_state = waiting
	NetSessionFunc func = motd_init
	NetSessionFunc obj = motd func = get_motd params = { callback = zub_online_motd_got }
	GetTrueStartTime
	Change zub_shell_choice = none
	begin
		if not ($zub_shell_choice = none)
			break
		endif
		if ($zub_online_motd_state = waiting)
			GetTrueElapsedTime starttime = <starttime>
			if (<elapsedtime> > ($zub_online_motd_seconds * 1000))
				Change zub_online_motd_state = none
				SetScreenElementProps id = zub_online_motd text = "The message of the day could not be fetched"
			endif
		endif
		Wait 1 gameframe
	repeat
	choice = ($zub_shell_choice)
	Change zub_shell_choice = none
	DestroyScreenElement id = zub_online_home
	return choice = <choice>
endscript

// ---- Leaderboards

// The boards in online_leaderboards' order, with their names on the screen.
zub_boards_names = [ "Zub Demo" "Face-off" "Pro face-off" "Battle" "Co-op" ]
zub_boards_index = 0
// A read's answer: 0 while it runs, 1 once its rows are in zub_boards_data, 2 when the service did not answer it (or
// refused it).
zub_boards_answered = 0
zub_boards_data = []
zub_boards_seconds = 5

// A read's answer (the statistics object runs it from its frame task).
script zub_boards_got
	Change zub_boards_data = <leaderboard_data>
	if GotParam failed
		Change zub_boards_answered = 2
	else
		Change zub_boards_answered = 1
	endif
endscript

// One board on the screen: its top five rows and the player's own; left and right move to the next board, back
// leaves.
script zub_boards_screen
	CreateScreenElement type = ContainerElement parent = root_window id = zub_boards pos = (0.0, 0.0) just = [left top]
	CreateScreenElement type = SpriteElement parent = zub_boards id = zub_boards_panel pos = (640.0, 80.0) just = [center top] dims = (620.0, 580.0) rgba = [ 17 24 39 200 ] z_priority = 5.0
	CreateScreenElement type = TextElement parent = zub_boards id = zub_boards_heading font = title text = "Leaderboards" pos = (640.0, 130.0) just = [center center] z_priority = 5.5
	CreateScreenElement {
		type = TextElement
		parent = zub_boards
		id = zub_boards_name
		font = text
		text = ""
		pos = (640.0, 200.0)
		just = [center center]
		z_priority = 5.5
		rgba = $zub_menu_focus_rgba
		event_handlers = [
			{ pad_left zub_boards_step params = { step = -1 } }
			{ pad_right zub_boards_step params = { step = 1 } }
			{ pad_back zub_menu_choose params = { choice = back } }
			{ pad_start zub_menu_choose params = { choice = back } }
			{ pad_choose zub_menu_choose params = { choice = back } }
		]
	}
	zub_boards_line id = zub_boards_row1 pos = (640.0, 260.0)
	zub_boards_line id = zub_boards_row2 pos = (640.0, 300.0)
	zub_boards_line id = zub_boards_row3 pos = (640.0, 340.0)
	zub_boards_line id = zub_boards_row4 pos = (640.0, 380.0)
	zub_boards_line id = zub_boards_row5 pos = (640.0, 420.0)
	zub_boards_line id = zub_boards_own pos = (640.0, 490.0)
	zub_boards_line id = zub_boards_hint pos = (640.0, 600.0)
	SetScreenElementProps id = zub_boards_hint text = "Left and right change the board, Enter or Escape go back"
	LaunchEvent type = focus target = zub_boards_name
	NetSessionFunc func = stats_init
	Change zub_shell_choice = none
	shown = -1
	begin
		if not ($zub_shell_choice = none)
			break
		endif
		if not (<shown> = $zub_boards_index)
			shown = ($zub_boards_index)
			zub_boards_show index = <shown>
		endif
		Wait 1 gameframe
	repeat
	Change zub_shell_choice = none
	DestroyScreenElement id = zub_boards
endscript

script zub_boards_line
	CreateScreenElement type = TextElement parent = zub_boards id = <id> font = text text = "" pos = <pos> just = [center center] z_priority = 5.5
endscript

script zub_boards_step
	GetArraySize online_leaderboards globalarray
	zub_wrap value = ($zub_boards_index + <step>) count = <array_size>
	Change zub_boards_index = <wrapped>
endscript

// Reads and shows board `index`: the top rows, then the player's own.
script zub_boards_show
	names = ($zub_boards_names)
	boards = ($online_leaderboards)
	FormatText TextName = line "< %n >" n = (<names>[<index>])
	SetScreenElementProps id = zub_boards_name text = <line>
	SetScreenElementProps id = zub_boards_row1 text = "Reading the board..."
	SetScreenElementProps id = zub_boards_row2 text = ""
	SetScreenElementProps id = zub_boards_row3 text = ""
	SetScreenElementProps id = zub_boards_row4 text = ""
	SetScreenElementProps id = zub_boards_row5 text = ""
	SetScreenElementProps id = zub_boards_own text = ""
	zub_boards_read board = (<boards>[<index>]) rows = 5
	if (<read> = 0)
		SetScreenElementProps id = zub_boards_row1 text = "The board could not be read from the online service"
		return
	endif
	rows = ($zub_boards_data)
	GetArraySize rows
	if (<array_size> = 0)
		SetScreenElementProps id = zub_boards_row1 text = "No scores on this board yet"
	endif
	ids = [ zub_boards_row1 zub_boards_row2 zub_boards_row3 zub_boards_row4 zub_boards_row5 ]
	entry = 0
	begin
		if not (<entry> < <array_size>)
			break
		endif
		zub_boards_row_text row = (<rows>[<entry>])
		SetScreenElementProps id = (<ids>[<entry>]) text = <line>
		entry = (<entry> + 1)
	repeat
	zub_boards_read board = (<boards>[<index>]) rows = 1 filter = me
	rows = ($zub_boards_data)
	GetArraySize rows
	if (<read> = 0)
		SetScreenElementProps id = zub_boards_own text = "Your place could not be read"
	elseif (<array_size> = 0)
		SetScreenElementProps id = zub_boards_own text = "You: no score on this board yet"
	else
		zub_boards_row_text row = (<rows>[0])
		FormatText TextName = line "You: %l" l = <line>
		SetScreenElementProps id = zub_boards_own text = <line>
	endif
endscript

// "rank. name  score" of one row of a board.
script zub_boards_row_text
	data = (<row>.data)
	FormatText TextName = line "%r. %n  %s" r = (<data>[0]) n = (<data>[1]) s = (<data>[2])
	return line = <line>
endscript

// One read of a board; returns read = 1 with its rows in zub_boards_data, or 0 when the read failed or none came in
// time. An answer in the frame of the request is a read that was not made (the statistics object was still writing
// a score, say): it is asked again on the next frames.
script zub_boards_read filter = none
	GetTrueStartTime
	begin
		Change zub_boards_answered = 0
		NetSessionFunc obj = stats func = get_stats params = { leaderboard_id = <board> callback = zub_boards_got num_rows = <rows> #0x2FC92D01 = <filter> }
		if ($zub_boards_answered = 0)
			begin
				if ($zub_boards_answered = 1)
					return read = 1
				endif
				if ($zub_boards_answered = 2)
					return read = 0
				endif
				GetTrueElapsedTime starttime = <starttime>
				if (<elapsedtime> > ($zub_boards_seconds * 1000))
					return read = 0
				endif
				Wait 1 gameframe
			repeat
		endif
		GetTrueElapsedTime starttime = <starttime>
		if (<elapsedtime> > ($zub_boards_seconds * 1000))
			return read = 0
		endif
		Wait 1 gameframe
	repeat
endscript
