// Each player's 2D highway: the gems of the notes move from the far end of the highway down to the strike line and
// on past it, along one perspective curve, and leave the screen. Each note's gems are made a scroll time before the
// note (GemStep with create_gem, from the input array), hit gems are taken off at once, missed ones by the judging.
// The beat lines travel the same way, each made a scroll time before its beat, and leave the screen at the end.
//
// The gems' looks are the UI texture dictionary's images named by the materials below (textures/zub_ui.tex); the
// beat lines' are its images under the checksums of their materials (thick, medium, thin).

// A travel of the highway lasts 1.2 s at highway speed 1: one scroll time (1.0 s) to the strike line, then 0.2 s to
// the near end (the destroy time is that part, negative).
#0x763CF0A8 = 1.2
destroy_time = -0.2
// The gems are made this far ahead of their notes (ms): one scroll time.
zub_highway_lead_ms = 1000.0
// A whammy bar starts with its gem; a held note's bar keeps its head at the strike line's curve sample.
#0x6F8241BB = 0.0
whammy_cutoff = 853.0
// The gem materials' two shader values.
#0x8011391A = 1.0
#0x716D6A56 = 0.0
// Gems grow from the far end to the near end; star gems are a little larger.
gem_start_scale = 0.35
gem_end_scale = 1.0
gem_star_scale = 1.15
gem_y_just = 0.0
star_y_just = 0.0
// Blinking gems stay hidden, and shown, this many gem events at least (players 1 and 2).
#0x8CB939E7 = 10
#0x15B0685D = 10

// The beat lines, on the middle fret's path: their images are 512 x 8, the highway's width at either end (160 and
// 520) with their faded ends a little past the rails.
fretbar_start_scale = 0.33
fretbar_end_scale = 1.06
// A beat line starts where the time already passed since its beat puts it, with no lead of its own (ms).
#0x8E23AC7B = 0.0
// Thin lines half way between the beats of a slow 4/4 (between 40 and 90 beats a minute).
thin_fretbar_timesigs = {
	t4d4 = { low_bpm = 40.0 high_bpm = 90.0 }
}

// The players' whammy waves (newest value first): 1.0 is a bar at rest, and each frame of a hold enters one value
// from the whammy (song.q), up to 2.0 with the whammy pressed all the way.
#0x41FC685A = 1
#0xB955C5BF = [
	1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0
	1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0
	1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0
	1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0
	1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0
	1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0
	1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0
	1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0
]
#0xCE52F529 = [
	1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0
	1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0
	1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0
	1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0
	1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0
	1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0
	1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0
	1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0
]

// Star power earned by a star phrase played whole.
star_power_sequence_bonus = 25.0

// The fret colours, green to orange: a hit presses the buttons of the struck frets among them.
gem_colors = [green red yellow blue orange]

// The strike-line buttons (each player's: pieces A, C and D of each fret, made by zub_highway_setup). A struck or held fret's
// button sinks by the press value (in pixels) and rises back over the decay time (s); the pieces are drawn at the
// scales below, the stem under a button stretching with the press: its height scale is (press + bias) / divisor,
// its top the offset above the button's centre.
#0xBDA1D29B = 8.0
#0x4A285245 = 0.15
#0xDF3E6155 = 0.85
#0xA83951C3 = 0.85
#0x0720D051 = 4.0
#0x80F61688 = 12.0
#0x304E3DF6 = 0.0
// Each player's press offsets, one a fret: the hits and holds raise them, the button update lets them fall.
button_up_pixel_arrayp1 = [0.0 0.0 0.0 0.0 0.0]
button_up_pixel_arrayp2 = [0.0 0.0 0.0 0.0 0.0]
// The fret layout: each fret's strike-line position (right- and left-handed, filled by zub_highway_setup with
// SetButtonData) and its light's three materials: lit and pressed, pressed, and off.
#0x9766DE59 = {
	green = { #0x986B9971 = button_light_green_lit #0xB76802F1 = button_light_green #0x0C646456 = button_light_off }
	red = { #0x986B9971 = button_light_red_lit #0xB76802F1 = button_light_red #0x0C646456 = button_light_off }
	yellow = { #0x986B9971 = button_light_yellow_lit #0xB76802F1 = button_light_yellow #0x0C646456 = button_light_off }
	blue = { #0x986B9971 = button_light_blue_lit #0xB76802F1 = button_light_blue #0x0C646456 = button_light_off }
	orange = { #0x986B9971 = button_light_orange_lit #0xB76802F1 = button_light_orange #0x0C646456 = button_light_off }
}

// Where each fret's gems start and end (right- and left-handed), the angle of its whammy bars, and its materials.
// The paths are the lanes of the highway strip (zub_highway_setup: 520 x 430 from (640, 300) down, 160 wide at the far
// end): the far ends 32 apart, the near ends 104 apart, all on lines from one vanishing point, so a gem rides the
// middle of its lane all the way down; a whammy bar leans by its lane's angle (atan of 144 / 430 and of 72 / 430).
button_models = {
	green = {
		start_pos = (576.0, 300.0) end_pos = (432.0, 730.0)
		left_start_pos = (704.0, 300.0) left_end_pos = (848.0, 730.0)
		angle = 18.51 left_angle = -18.51
		gem_material = gem_green gem_hammer_material = gem_green_hammer
		star_material = gem_green_star star_hammer_material = gem_green_star_hammer
		star_power_material = gem_starpower star_power_hammer_material = gem_starpower_hammer
		battle_star_material = gem_green_star battle_star_hammer_material = gem_green_star_hammer
		whammy_material = sustain_green star_power_whammy_material = sustain_starpower
		dead_whammy = sustain_dead
	}
	red = {
		start_pos = (608.0, 300.0) end_pos = (536.0, 730.0)
		left_start_pos = (672.0, 300.0) left_end_pos = (744.0, 730.0)
		angle = 9.51 left_angle = -9.51
		gem_material = gem_red gem_hammer_material = gem_red_hammer
		star_material = gem_red_star star_hammer_material = gem_red_star_hammer
		star_power_material = gem_starpower star_power_hammer_material = gem_starpower_hammer
		battle_star_material = gem_red_star battle_star_hammer_material = gem_red_star_hammer
		whammy_material = sustain_red star_power_whammy_material = sustain_starpower
		dead_whammy = sustain_dead
	}
	yellow = {
		start_pos = (640.0, 300.0) end_pos = (640.0, 730.0)
		left_start_pos = (640.0, 300.0) left_end_pos = (640.0, 730.0)
		angle = 0.00 left_angle = 0.00
		gem_material = gem_yellow gem_hammer_material = gem_yellow_hammer
		star_material = gem_yellow_star star_hammer_material = gem_yellow_star_hammer
		star_power_material = gem_starpower star_power_hammer_material = gem_starpower_hammer
		battle_star_material = gem_yellow_star battle_star_hammer_material = gem_yellow_star_hammer
		whammy_material = sustain_yellow star_power_whammy_material = sustain_starpower
		dead_whammy = sustain_dead
	}
	blue = {
		start_pos = (672.0, 300.0) end_pos = (744.0, 730.0)
		left_start_pos = (608.0, 300.0) left_end_pos = (536.0, 730.0)
		angle = -9.51 left_angle = 9.51
		gem_material = gem_blue gem_hammer_material = gem_blue_hammer
		star_material = gem_blue_star star_hammer_material = gem_blue_star_hammer
		star_power_material = gem_starpower star_power_hammer_material = gem_starpower_hammer
		battle_star_material = gem_blue_star battle_star_hammer_material = gem_blue_star_hammer
		whammy_material = sustain_blue star_power_whammy_material = sustain_starpower
		dead_whammy = sustain_dead
	}
	orange = {
		start_pos = (704.0, 300.0) end_pos = (848.0, 730.0)
		left_start_pos = (576.0, 300.0) left_end_pos = (432.0, 730.0)
		angle = -18.51 left_angle = 18.51
		gem_material = gem_orange gem_hammer_material = gem_orange_hammer
		star_material = gem_orange_star star_hammer_material = gem_orange_star_hammer
		star_power_material = gem_starpower star_power_hammer_material = gem_starpower_hammer
		battle_star_material = gem_orange_star battle_star_hammer_material = gem_orange_star_hammer
		whammy_material = sustain_orange star_power_whammy_material = sustain_starpower
		dead_whammy = sustain_dead
	}
}

// The perspective curve: 1,024 samples of one travel, the screen share of the way from the far end to the near end
// (p / (2 - p) for the share p of the travel: slow far away, fast near). Both arrays hold the same samples.
#0x1BF47D6B = [
	0.00000 0.00049 0.00098 0.00147 0.00196 0.00245 0.00294 0.00343 0.00392 0.00441 0.00491 0.00540 0.00589 0.00639 0.00688 0.00738
	0.00787 0.00837 0.00887 0.00936 0.00986 0.01036 0.01086 0.01136 0.01186 0.01236 0.01286 0.01336 0.01386 0.01436 0.01487 0.01537
	0.01587 0.01638 0.01688 0.01739 0.01789 0.01840 0.01891 0.01941 0.01992 0.02043 0.02094 0.02145 0.02196 0.02247 0.02298 0.02349
	0.02400 0.02451 0.02503 0.02554 0.02605 0.02657 0.02708 0.02760 0.02811 0.02863 0.02915 0.02966 0.03018 0.03070 0.03122 0.03174
	0.03226 0.03278 0.03330 0.03382 0.03434 0.03487 0.03539 0.03591 0.03644 0.03696 0.03749 0.03801 0.03854 0.03907 0.03959 0.04012
	0.04065 0.04118 0.04171 0.04224 0.04277 0.04330 0.04383 0.04437 0.04490 0.04543 0.04597 0.04650 0.04703 0.04757 0.04811 0.04864
	0.04918 0.04972 0.05026 0.05080 0.05133 0.05187 0.05242 0.05296 0.05350 0.05404 0.05458 0.05513 0.05567 0.05621 0.05676 0.05731
	0.05785 0.05840 0.05895 0.05949 0.06004 0.06059 0.06114 0.06169 0.06224 0.06279 0.06334 0.06390 0.06445 0.06500 0.06556 0.06611
	0.06667 0.06722 0.06778 0.06834 0.06889 0.06945 0.07001 0.07057 0.07113 0.07169 0.07225 0.07281 0.07338 0.07394 0.07450 0.07507
	0.07563 0.07620 0.07676 0.07733 0.07789 0.07846 0.07903 0.07960 0.08017 0.08074 0.08131 0.08188 0.08245 0.08302 0.08360 0.08417
	0.08475 0.08532 0.08590 0.08647 0.08705 0.08763 0.08820 0.08878 0.08936 0.08994 0.09052 0.09110 0.09168 0.09227 0.09285 0.09343
	0.09402 0.09460 0.09519 0.09577 0.09636 0.09695 0.09753 0.09812 0.09871 0.09930 0.09989 0.10048 0.10108 0.10167 0.10226 0.10285
	0.10345 0.10404 0.10464 0.10523 0.10583 0.10643 0.10703 0.10763 0.10823 0.10883 0.10943 0.11003 0.11063 0.11123 0.11183 0.11244
	0.11304 0.11365 0.11425 0.11486 0.11547 0.11608 0.11668 0.11729 0.11790 0.11851 0.11913 0.11974 0.12035 0.12096 0.12158 0.12219
	0.12281 0.12342 0.12404 0.12466 0.12527 0.12589 0.12651 0.12713 0.12775 0.12837 0.12900 0.12962 0.13024 0.13087 0.13149 0.13212
	0.13274 0.13337 0.13400 0.13463 0.13525 0.13588 0.13651 0.13715 0.13778 0.13841 0.13904 0.13968 0.14031 0.14095 0.14158 0.14222
	0.14286 0.14350 0.14413 0.14477 0.14541 0.14605 0.14670 0.14734 0.14798 0.14863 0.14927 0.14992 0.15056 0.15121 0.15186 0.15250
	0.15315 0.15380 0.15445 0.15510 0.15576 0.15641 0.15706 0.15772 0.15837 0.15903 0.15968 0.16034 0.16100 0.16166 0.16232 0.16298
	0.16364 0.16430 0.16496 0.16562 0.16629 0.16695 0.16762 0.16828 0.16895 0.16962 0.17029 0.17095 0.17162 0.17230 0.17297 0.17364
	0.17431 0.17499 0.17566 0.17634 0.17701 0.17769 0.17837 0.17904 0.17972 0.18040 0.18108 0.18177 0.18245 0.18313 0.18382 0.18450
	0.18519 0.18587 0.18656 0.18725 0.18794 0.18862 0.18931 0.19001 0.19070 0.19139 0.19208 0.19278 0.19347 0.19417 0.19487 0.19556
	0.19626 0.19696 0.19766 0.19836 0.19906 0.19977 0.20047 0.20117 0.20188 0.20258 0.20329 0.20400 0.20471 0.20541 0.20612 0.20684
	0.20755 0.20826 0.20897 0.20969 0.21040 0.21112 0.21183 0.21255 0.21327 0.21399 0.21471 0.21543 0.21615 0.21687 0.21760 0.21832
	0.21905 0.21977 0.22050 0.22123 0.22196 0.22269 0.22342 0.22415 0.22488 0.22561 0.22635 0.22708 0.22782 0.22855 0.22929 0.23003
	0.23077 0.23151 0.23225 0.23299 0.23373 0.23448 0.23522 0.23597 0.23671 0.23746 0.23821 0.23896 0.23971 0.24046 0.24121 0.24196
	0.24272 0.24347 0.24423 0.24498 0.24574 0.24650 0.24726 0.24802 0.24878 0.24954 0.25031 0.25107 0.25183 0.25260 0.25337 0.25413
	0.25490 0.25567 0.25644 0.25721 0.25799 0.25876 0.25953 0.26031 0.26108 0.26186 0.26264 0.26342 0.26420 0.26498 0.26576 0.26654
	0.26733 0.26811 0.26890 0.26968 0.27047 0.27126 0.27205 0.27284 0.27363 0.27442 0.27522 0.27601 0.27681 0.27760 0.27840 0.27920
	0.28000 0.28080 0.28160 0.28240 0.28321 0.28401 0.28482 0.28562 0.28643 0.28724 0.28805 0.28886 0.28967 0.29049 0.29130 0.29211
	0.29293 0.29375 0.29456 0.29538 0.29620 0.29702 0.29785 0.29867 0.29949 0.30032 0.30114 0.30197 0.30280 0.30363 0.30446 0.30529
	0.30612 0.30696 0.30779 0.30863 0.30946 0.31030 0.31114 0.31198 0.31282 0.31366 0.31451 0.31535 0.31620 0.31704 0.31789 0.31874
	0.31959 0.32044 0.32129 0.32214 0.32300 0.32385 0.32471 0.32557 0.32642 0.32728 0.32815 0.32901 0.32987 0.33073 0.33160 0.33247
	0.33333 0.33420 0.33507 0.33594 0.33681 0.33769 0.33856 0.33944 0.34031 0.34119 0.34207 0.34295 0.34383 0.34471 0.34560 0.34648
	0.34737 0.34826 0.34914 0.35003 0.35092 0.35182 0.35271 0.35360 0.35450 0.35539 0.35629 0.35719 0.35809 0.35899 0.35989 0.36080
	0.36170 0.36261 0.36352 0.36442 0.36533 0.36624 0.36716 0.36807 0.36898 0.36990 0.37082 0.37173 0.37265 0.37357 0.37450 0.37542
	0.37634 0.37727 0.37820 0.37912 0.38005 0.38098 0.38192 0.38285 0.38378 0.38472 0.38566 0.38659 0.38753 0.38847 0.38942 0.39036
	0.39130 0.39225 0.39320 0.39415 0.39510 0.39605 0.39700 0.39795 0.39891 0.39986 0.40082 0.40178 0.40274 0.40370 0.40466 0.40563
	0.40659 0.40756 0.40853 0.40950 0.41047 0.41144 0.41241 0.41339 0.41436 0.41534 0.41632 0.41730 0.41828 0.41927 0.42025 0.42124
	0.42222 0.42321 0.42420 0.42519 0.42618 0.42718 0.42817 0.42917 0.43017 0.43117 0.43217 0.43317 0.43417 0.43518 0.43619 0.43719
	0.43820 0.43921 0.44023 0.44124 0.44225 0.44327 0.44429 0.44531 0.44633 0.44735 0.44837 0.44940 0.45042 0.45145 0.45248 0.45351
	0.45455 0.45558 0.45661 0.45765 0.45869 0.45973 0.46077 0.46181 0.46286 0.46390 0.46495 0.46600 0.46705 0.46810 0.46915 0.47021
	0.47126 0.47232 0.47338 0.47444 0.47550 0.47657 0.47763 0.47870 0.47977 0.48084 0.48191 0.48298 0.48406 0.48513 0.48621 0.48729
	0.48837 0.48945 0.49054 0.49162 0.49271 0.49380 0.49489 0.49598 0.49708 0.49817 0.49927 0.50037 0.50147 0.50257 0.50367 0.50478
	0.50588 0.50699 0.50810 0.50921 0.51032 0.51144 0.51256 0.51367 0.51479 0.51591 0.51704 0.51816 0.51929 0.52042 0.52155 0.52268
	0.52381 0.52494 0.52608 0.52722 0.52836 0.52950 0.53064 0.53179 0.53293 0.53408 0.53523 0.53638 0.53754 0.53869 0.53985 0.54101
	0.54217 0.54333 0.54449 0.54566 0.54683 0.54800 0.54917 0.55034 0.55152 0.55269 0.55387 0.55505 0.55623 0.55741 0.55860 0.55979
	0.56098 0.56217 0.56336 0.56455 0.56575 0.56695 0.56815 0.56935 0.57055 0.57176 0.57296 0.57417 0.57538 0.57660 0.57781 0.57903
	0.58025 0.58147 0.58269 0.58391 0.58514 0.58637 0.58760 0.58883 0.59006 0.59130 0.59253 0.59377 0.59502 0.59626 0.59750 0.59875
	0.60000 0.60125 0.60250 0.60376 0.60502 0.60627 0.60754 0.60880 0.61006 0.61133 0.61260 0.61387 0.61514 0.61642 0.61769 0.61897
	0.62025 0.62154 0.62282 0.62411 0.62540 0.62669 0.62798 0.62928 0.63057 0.63187 0.63317 0.63448 0.63578 0.63709 0.63840 0.63971
	0.64103 0.64234 0.64366 0.64498 0.64630 0.64763 0.64895 0.65028 0.65161 0.65295 0.65428 0.65562 0.65696 0.65830 0.65964 0.66099
	0.66234 0.66369 0.66504 0.66640 0.66775 0.66911 0.67047 0.67184 0.67320 0.67457 0.67594 0.67731 0.67869 0.68007 0.68144 0.68283
	0.68421 0.68560 0.68699 0.68838 0.68977 0.69116 0.69256 0.69396 0.69536 0.69677 0.69818 0.69959 0.70100 0.70241 0.70383 0.70525
	0.70667 0.70809 0.70952 0.71094 0.71237 0.71381 0.71524 0.71668 0.71812 0.71956 0.72101 0.72246 0.72391 0.72536 0.72681 0.72827
	0.72973 0.73119 0.73266 0.73412 0.73559 0.73707 0.73854 0.74002 0.74150 0.74298 0.74446 0.74595 0.74744 0.74893 0.75043 0.75192
	0.75342 0.75493 0.75643 0.75794 0.75945 0.76096 0.76248 0.76400 0.76552 0.76704 0.76857 0.77010 0.77163 0.77316 0.77470 0.77624
	0.77778 0.77932 0.78087 0.78242 0.78397 0.78553 0.78709 0.78865 0.79021 0.79178 0.79335 0.79492 0.79649 0.79807 0.79965 0.80123
	0.80282 0.80441 0.80600 0.80759 0.80919 0.81079 0.81239 0.81399 0.81560 0.81721 0.81883 0.82044 0.82206 0.82369 0.82531 0.82694
	0.82857 0.83021 0.83184 0.83348 0.83513 0.83677 0.83842 0.84007 0.84173 0.84338 0.84505 0.84671 0.84838 0.85005 0.85172 0.85339
	0.85507 0.85675 0.85844 0.86013 0.86182 0.86351 0.86521 0.86691 0.86861 0.87032 0.87203 0.87374 0.87546 0.87718 0.87890 0.88062
	0.88235 0.88408 0.88582 0.88756 0.88930 0.89104 0.89279 0.89454 0.89630 0.89805 0.89981 0.90158 0.90335 0.90512 0.90689 0.90867
	0.91045 0.91223 0.91402 0.91581 0.91760 0.91940 0.92120 0.92300 0.92481 0.92662 0.92844 0.93025 0.93208 0.93390 0.93573 0.93756
	0.93939 0.94123 0.94307 0.94492 0.94677 0.94862 0.95048 0.95234 0.95420 0.95606 0.95793 0.95981 0.96169 0.96357 0.96545 0.96734
	0.96923 0.97113 0.97303 0.97493 0.97683 0.97874 0.98066 0.98258 0.98450 0.98642 0.98835 0.99028 0.99222 0.99416 0.99610 0.99805
]
#0x472D71B8 = [
	0.00000 0.00049 0.00098 0.00147 0.00196 0.00245 0.00294 0.00343 0.00392 0.00441 0.00491 0.00540 0.00589 0.00639 0.00688 0.00738
	0.00787 0.00837 0.00887 0.00936 0.00986 0.01036 0.01086 0.01136 0.01186 0.01236 0.01286 0.01336 0.01386 0.01436 0.01487 0.01537
	0.01587 0.01638 0.01688 0.01739 0.01789 0.01840 0.01891 0.01941 0.01992 0.02043 0.02094 0.02145 0.02196 0.02247 0.02298 0.02349
	0.02400 0.02451 0.02503 0.02554 0.02605 0.02657 0.02708 0.02760 0.02811 0.02863 0.02915 0.02966 0.03018 0.03070 0.03122 0.03174
	0.03226 0.03278 0.03330 0.03382 0.03434 0.03487 0.03539 0.03591 0.03644 0.03696 0.03749 0.03801 0.03854 0.03907 0.03959 0.04012
	0.04065 0.04118 0.04171 0.04224 0.04277 0.04330 0.04383 0.04437 0.04490 0.04543 0.04597 0.04650 0.04703 0.04757 0.04811 0.04864
	0.04918 0.04972 0.05026 0.05080 0.05133 0.05187 0.05242 0.05296 0.05350 0.05404 0.05458 0.05513 0.05567 0.05621 0.05676 0.05731
	0.05785 0.05840 0.05895 0.05949 0.06004 0.06059 0.06114 0.06169 0.06224 0.06279 0.06334 0.06390 0.06445 0.06500 0.06556 0.06611
	0.06667 0.06722 0.06778 0.06834 0.06889 0.06945 0.07001 0.07057 0.07113 0.07169 0.07225 0.07281 0.07338 0.07394 0.07450 0.07507
	0.07563 0.07620 0.07676 0.07733 0.07789 0.07846 0.07903 0.07960 0.08017 0.08074 0.08131 0.08188 0.08245 0.08302 0.08360 0.08417
	0.08475 0.08532 0.08590 0.08647 0.08705 0.08763 0.08820 0.08878 0.08936 0.08994 0.09052 0.09110 0.09168 0.09227 0.09285 0.09343
	0.09402 0.09460 0.09519 0.09577 0.09636 0.09695 0.09753 0.09812 0.09871 0.09930 0.09989 0.10048 0.10108 0.10167 0.10226 0.10285
	0.10345 0.10404 0.10464 0.10523 0.10583 0.10643 0.10703 0.10763 0.10823 0.10883 0.10943 0.11003 0.11063 0.11123 0.11183 0.11244
	0.11304 0.11365 0.11425 0.11486 0.11547 0.11608 0.11668 0.11729 0.11790 0.11851 0.11913 0.11974 0.12035 0.12096 0.12158 0.12219
	0.12281 0.12342 0.12404 0.12466 0.12527 0.12589 0.12651 0.12713 0.12775 0.12837 0.12900 0.12962 0.13024 0.13087 0.13149 0.13212
	0.13274 0.13337 0.13400 0.13463 0.13525 0.13588 0.13651 0.13715 0.13778 0.13841 0.13904 0.13968 0.14031 0.14095 0.14158 0.14222
	0.14286 0.14350 0.14413 0.14477 0.14541 0.14605 0.14670 0.14734 0.14798 0.14863 0.14927 0.14992 0.15056 0.15121 0.15186 0.15250
	0.15315 0.15380 0.15445 0.15510 0.15576 0.15641 0.15706 0.15772 0.15837 0.15903 0.15968 0.16034 0.16100 0.16166 0.16232 0.16298
	0.16364 0.16430 0.16496 0.16562 0.16629 0.16695 0.16762 0.16828 0.16895 0.16962 0.17029 0.17095 0.17162 0.17230 0.17297 0.17364
	0.17431 0.17499 0.17566 0.17634 0.17701 0.17769 0.17837 0.17904 0.17972 0.18040 0.18108 0.18177 0.18245 0.18313 0.18382 0.18450
	0.18519 0.18587 0.18656 0.18725 0.18794 0.18862 0.18931 0.19001 0.19070 0.19139 0.19208 0.19278 0.19347 0.19417 0.19487 0.19556
	0.19626 0.19696 0.19766 0.19836 0.19906 0.19977 0.20047 0.20117 0.20188 0.20258 0.20329 0.20400 0.20471 0.20541 0.20612 0.20684
	0.20755 0.20826 0.20897 0.20969 0.21040 0.21112 0.21183 0.21255 0.21327 0.21399 0.21471 0.21543 0.21615 0.21687 0.21760 0.21832
	0.21905 0.21977 0.22050 0.22123 0.22196 0.22269 0.22342 0.22415 0.22488 0.22561 0.22635 0.22708 0.22782 0.22855 0.22929 0.23003
	0.23077 0.23151 0.23225 0.23299 0.23373 0.23448 0.23522 0.23597 0.23671 0.23746 0.23821 0.23896 0.23971 0.24046 0.24121 0.24196
	0.24272 0.24347 0.24423 0.24498 0.24574 0.24650 0.24726 0.24802 0.24878 0.24954 0.25031 0.25107 0.25183 0.25260 0.25337 0.25413
	0.25490 0.25567 0.25644 0.25721 0.25799 0.25876 0.25953 0.26031 0.26108 0.26186 0.26264 0.26342 0.26420 0.26498 0.26576 0.26654
	0.26733 0.26811 0.26890 0.26968 0.27047 0.27126 0.27205 0.27284 0.27363 0.27442 0.27522 0.27601 0.27681 0.27760 0.27840 0.27920
	0.28000 0.28080 0.28160 0.28240 0.28321 0.28401 0.28482 0.28562 0.28643 0.28724 0.28805 0.28886 0.28967 0.29049 0.29130 0.29211
	0.29293 0.29375 0.29456 0.29538 0.29620 0.29702 0.29785 0.29867 0.29949 0.30032 0.30114 0.30197 0.30280 0.30363 0.30446 0.30529
	0.30612 0.30696 0.30779 0.30863 0.30946 0.31030 0.31114 0.31198 0.31282 0.31366 0.31451 0.31535 0.31620 0.31704 0.31789 0.31874
	0.31959 0.32044 0.32129 0.32214 0.32300 0.32385 0.32471 0.32557 0.32642 0.32728 0.32815 0.32901 0.32987 0.33073 0.33160 0.33247
	0.33333 0.33420 0.33507 0.33594 0.33681 0.33769 0.33856 0.33944 0.34031 0.34119 0.34207 0.34295 0.34383 0.34471 0.34560 0.34648
	0.34737 0.34826 0.34914 0.35003 0.35092 0.35182 0.35271 0.35360 0.35450 0.35539 0.35629 0.35719 0.35809 0.35899 0.35989 0.36080
	0.36170 0.36261 0.36352 0.36442 0.36533 0.36624 0.36716 0.36807 0.36898 0.36990 0.37082 0.37173 0.37265 0.37357 0.37450 0.37542
	0.37634 0.37727 0.37820 0.37912 0.38005 0.38098 0.38192 0.38285 0.38378 0.38472 0.38566 0.38659 0.38753 0.38847 0.38942 0.39036
	0.39130 0.39225 0.39320 0.39415 0.39510 0.39605 0.39700 0.39795 0.39891 0.39986 0.40082 0.40178 0.40274 0.40370 0.40466 0.40563
	0.40659 0.40756 0.40853 0.40950 0.41047 0.41144 0.41241 0.41339 0.41436 0.41534 0.41632 0.41730 0.41828 0.41927 0.42025 0.42124
	0.42222 0.42321 0.42420 0.42519 0.42618 0.42718 0.42817 0.42917 0.43017 0.43117 0.43217 0.43317 0.43417 0.43518 0.43619 0.43719
	0.43820 0.43921 0.44023 0.44124 0.44225 0.44327 0.44429 0.44531 0.44633 0.44735 0.44837 0.44940 0.45042 0.45145 0.45248 0.45351
	0.45455 0.45558 0.45661 0.45765 0.45869 0.45973 0.46077 0.46181 0.46286 0.46390 0.46495 0.46600 0.46705 0.46810 0.46915 0.47021
	0.47126 0.47232 0.47338 0.47444 0.47550 0.47657 0.47763 0.47870 0.47977 0.48084 0.48191 0.48298 0.48406 0.48513 0.48621 0.48729
	0.48837 0.48945 0.49054 0.49162 0.49271 0.49380 0.49489 0.49598 0.49708 0.49817 0.49927 0.50037 0.50147 0.50257 0.50367 0.50478
	0.50588 0.50699 0.50810 0.50921 0.51032 0.51144 0.51256 0.51367 0.51479 0.51591 0.51704 0.51816 0.51929 0.52042 0.52155 0.52268
	0.52381 0.52494 0.52608 0.52722 0.52836 0.52950 0.53064 0.53179 0.53293 0.53408 0.53523 0.53638 0.53754 0.53869 0.53985 0.54101
	0.54217 0.54333 0.54449 0.54566 0.54683 0.54800 0.54917 0.55034 0.55152 0.55269 0.55387 0.55505 0.55623 0.55741 0.55860 0.55979
	0.56098 0.56217 0.56336 0.56455 0.56575 0.56695 0.56815 0.56935 0.57055 0.57176 0.57296 0.57417 0.57538 0.57660 0.57781 0.57903
	0.58025 0.58147 0.58269 0.58391 0.58514 0.58637 0.58760 0.58883 0.59006 0.59130 0.59253 0.59377 0.59502 0.59626 0.59750 0.59875
	0.60000 0.60125 0.60250 0.60376 0.60502 0.60627 0.60754 0.60880 0.61006 0.61133 0.61260 0.61387 0.61514 0.61642 0.61769 0.61897
	0.62025 0.62154 0.62282 0.62411 0.62540 0.62669 0.62798 0.62928 0.63057 0.63187 0.63317 0.63448 0.63578 0.63709 0.63840 0.63971
	0.64103 0.64234 0.64366 0.64498 0.64630 0.64763 0.64895 0.65028 0.65161 0.65295 0.65428 0.65562 0.65696 0.65830 0.65964 0.66099
	0.66234 0.66369 0.66504 0.66640 0.66775 0.66911 0.67047 0.67184 0.67320 0.67457 0.67594 0.67731 0.67869 0.68007 0.68144 0.68283
	0.68421 0.68560 0.68699 0.68838 0.68977 0.69116 0.69256 0.69396 0.69536 0.69677 0.69818 0.69959 0.70100 0.70241 0.70383 0.70525
	0.70667 0.70809 0.70952 0.71094 0.71237 0.71381 0.71524 0.71668 0.71812 0.71956 0.72101 0.72246 0.72391 0.72536 0.72681 0.72827
	0.72973 0.73119 0.73266 0.73412 0.73559 0.73707 0.73854 0.74002 0.74150 0.74298 0.74446 0.74595 0.74744 0.74893 0.75043 0.75192
	0.75342 0.75493 0.75643 0.75794 0.75945 0.76096 0.76248 0.76400 0.76552 0.76704 0.76857 0.77010 0.77163 0.77316 0.77470 0.77624
	0.77778 0.77932 0.78087 0.78242 0.78397 0.78553 0.78709 0.78865 0.79021 0.79178 0.79335 0.79492 0.79649 0.79807 0.79965 0.80123
	0.80282 0.80441 0.80600 0.80759 0.80919 0.81079 0.81239 0.81399 0.81560 0.81721 0.81883 0.82044 0.82206 0.82369 0.82531 0.82694
	0.82857 0.83021 0.83184 0.83348 0.83513 0.83677 0.83842 0.84007 0.84173 0.84338 0.84505 0.84671 0.84838 0.85005 0.85172 0.85339
	0.85507 0.85675 0.85844 0.86013 0.86182 0.86351 0.86521 0.86691 0.86861 0.87032 0.87203 0.87374 0.87546 0.87718 0.87890 0.88062
	0.88235 0.88408 0.88582 0.88756 0.88930 0.89104 0.89279 0.89454 0.89630 0.89805 0.89981 0.90158 0.90335 0.90512 0.90689 0.90867
	0.91045 0.91223 0.91402 0.91581 0.91760 0.91940 0.92120 0.92300 0.92481 0.92662 0.92844 0.93025 0.93208 0.93390 0.93573 0.93756
	0.93939 0.94123 0.94307 0.94492 0.94677 0.94862 0.95048 0.95234 0.95420 0.95606 0.95793 0.95981 0.96169 0.96357 0.96545 0.96734
	0.96923 0.97113 0.97303 0.97493 0.97683 0.97874 0.98066 0.98258 0.98450 0.98642 0.98835 0.99028 0.99222 0.99416 0.99610 0.99805
]

// The highway strip: the middle of its far end, and its near end's width and its height (the picture narrows to
// zub_highway_far_width at the far end, zub-texgen's share 160 / 520). Below the far end the stage stays in view.
zub_highway_pos = (640.0, 300.0)
zub_highway_dims = (520.0, 430.0)
zub_highway_far_width = 160.0

// Each player's strike-line button pieces, green to orange: the ring (piece A), the stem under it (piece C) and the
// light (piece D), under the fixed ids the button update finds them by.
zub_highway_buttons_p1 = [
	{ ring = button_green stem = sustain_green a = #0x36E58660 c = #0x2FDF024A d = #0x58D36EE1 }
	{ ring = button_red stem = sustain_red a = #0x03033509 c = #0x1B843D05 d = #0x6C8851AE }
	{ ring = button_yellow stem = sustain_yellow a = #0x010461F3 c = #0x46EE2153 d = #0x31E24DF8 }
	{ ring = button_blue stem = sustain_blue a = #0x64DDA9C7 c = #0x673F0C2E d = #0x10336085 }
	{ ring = button_orange stem = sustain_orange a = #0x050AC807 c = #0xFC3A19FF d = #0x8B367554 }
]
zub_highway_buttons_p2 = [
	{ ring = button_green stem = sustain_green a = #0xAFECD7DA c = #0xB6D653F0 d = #0xC1DA3F5B }
	{ ring = button_red stem = sustain_red a = #0x9A0A64B3 c = #0x828D6CBF d = #0xF5810014 }
	{ ring = button_yellow stem = sustain_yellow a = #0x980D3049 c = #0xDFE770E9 d = #0xA8EB1C42 }
	{ ring = button_blue stem = sustain_blue a = #0xFDD4F87D c = #0xFE365D94 d = #0x893A313F }
	{ ring = button_orange stem = sustain_orange a = #0x9C0399BD c = #0x65334845 d = #0x123F24EE }
]

// The two-player screen (player 1's `highway_layout` default_highway: a match, a boss battle): each player's highway
// fills the height of that player's half of the screen, player 1 on the left, and the player's HUD sits above it,
// drawn at half its size over the stage on either side of the highway's far end. Each frame gives the top-left corner
// and the scale of the player's gem container ("highway") and of the HUD container ("hud"), both in the one-player
// screen's frame. The highway at 0.85 keeps its strike line where the one-player screen has it (y 624 against 607)
// and its near end reaches the bottom edge, 442 wide (x 103 to 537 for player 1, 743 to 1177 for player 2), so it
// shows as much of the song's time as the one-player highway; the HUD's rock meter and star-power bulbs (x 75 to 205
// for player 1) and its score, multiplier and streak lights (530 to 630) lie beside the highway's far end (236 to
// 404 at the HUD's foot, y 401), the same for player 2 570 to the right, all inside the middle 1136 of the 1280 that
// a 4:3 window shows. One player alone keeps the whole screen (the containers at the origin, unscaled).
zub_two_player_frames = {
	p1 = { highway = { pos = (-224.0, 108.0) scale = 0.85 } hud = { pos = (40.0, 50.0) scale = 0.5 } }
	p2 = { highway = { pos = (416.0, 108.0) scale = 0.85 } hud = { pos = (610.0, 50.0) scale = 0.5 } }
}

// Places the players' highways and HUDs by the screen's layout, once they are made.
script zub_screen_layout
	if ($player1_status.highway_layout = default_highway)
		frames = ($zub_two_player_frames)
		p1 = (<frames>.p1)
		p2 = (<frames>.p2)
		zub_screen_frame highway = gem_containerp1 hud = zub_hudp1 highway_frame = (<p1>.highway) hud_frame = (<p1>.hud)
		zub_screen_frame highway = gem_containerp2 hud = zub_hudp2 highway_frame = (<p2>.highway) hud_frame = (<p2>.hud)
	endif
endscript

script zub_screen_frame
	if ScreenElementExists id = <highway>
		SetScreenElementProps id = <highway> pos = (<highway_frame>.pos) scale = (<highway_frame>.scale)
	endif
	if ScreenElementExists id = <hud>
		SetScreenElementProps id = <hud> pos = (<hud_frame>.pos) scale = (<hud_frame>.scale)
	endif
endscript

// A player's highway screen: the root window when there is none yet, the player's gem container and its highway
// strip and strike-line buttons. Every piece lies in the container's own frame, the one-player screen's: the
// screen's layout (zub_screen_layout) then places and scales each player's container as a whole.
script zub_highway_setup player = 1
	if not ScreenElementExists id = root_window
		ScreenElementSystemInit
	endif
	if (<player> = 2)
		container = gem_containerp2
		strip = zub_highway_strip_p2
		buttons = ($zub_highway_buttons_p2)
	else
		container = gem_containerp1
		strip = zub_highway_strip
		buttons = ($zub_highway_buttons_p1)
	endif
	CreateScreenElement type = ContainerElement id = <container> parent = root_window pos = (0.0, 0.0) just = [left top]
	CreateScreenElement type = SpriteElement id = <strip> parent = <container> texture = highway pos = ($zub_highway_pos) just = [center top] dims = ($zub_highway_dims) z_priority = 0.5
	if (<player> = 1)
		SetGemConstants
		// The hit sparks' sprites, under the highway's container while they fly (each spark system names its own).
		Init2DParticles parent = gem_containerp1
		zub_highway_strike_line
	endif
	fret = 0
	begin
		if not (<fret> < 5)
			break
		endif
		piece = (<buttons>[<fret>])
		zub_highway_button parent = <container> ring = (<piece>.ring) stem = (<piece>.stem) a = (<piece>.a) c = (<piece>.c) d = (<piece>.d)
		fret = (<fret> + 1)
	repeat
endscript

// The strike-line buttons' places, right- and left-handed. The strike line lies where the gems are a scroll time into
// their travel, 0.714 of the way down the highway: each button on its fret's path there.
script zub_highway_strike_line
	SetButtonData color = green array = #0x9766DE59 pos_x = 473.1 pos_y = 607.1 left_pos_x = 806.9
	SetButtonData color = red array = #0x9766DE59 pos_x = 556.6 pos_y = 607.1 left_pos_x = 723.4
	SetButtonData color = yellow array = #0x9766DE59 pos_x = 640.0 pos_y = 607.1 left_pos_x = 640.0
	SetButtonData color = blue array = #0x9766DE59 pos_x = 723.4 pos_y = 607.1 left_pos_x = 556.6
	SetButtonData color = orange array = #0x9766DE59 pos_x = 806.9 pos_y = 607.1 left_pos_x = 473.1
endscript

// One fret's button: its ring (piece A), the stem under it (piece C, stretching as it is pressed) and its light
// (piece D). The button update places them from the next frame on.
script zub_highway_button parent = gem_containerp1
	CreateScreenElement type = SpriteElement id = <a> parent = <parent> texture = <ring> pos = (0.0, 0.0) just = [center center] z_priority = 3.9
	CreateScreenElement type = SpriteElement id = <c> parent = <parent> texture = <stem> pos = (0.0, 0.0) just = [center top] z_priority = 3.7
	CreateScreenElement type = SpriteElement id = <d> parent = <parent> texture = button_light_off pos = (0.0, 0.0) just = [center center] z_priority = 3.8
endscript

// A player's strike-line buttons follow the frets held and struck, every frame until the song's results. Player
// 1's update also moves every hit spark on with the frame (both players' sparks are one set of systems).
script zub_highway_buttons player = 1
	if (<player> = 2)
		ButtonCheckerInit player_status = player2_status
	else
		ButtonCheckerInit player_status = player1_status
	endif
	begin
		if not ($song_state = playing)
			break
		endif
		ButtonCheckerPerFrame
		if (<player> = 1)
			Update2DParticleSystems delta_time = ($current_deltatime)
		endif
		Wait 1 gameframe
	repeat
	ButtonCheckerCleanup
endscript

// The gems of a player's input array, each made a scroll time before its note, until the last note's.
script zub_highway_gems player = 1
	if (<player> = 2)
		notes = input_arrayp2
		status = player2_status
		text = "p2"
	else
		notes = input_arrayp1
		status = player1_status
		text = "p1"
	endif
	array_size = 0
	GetArraySize <notes> globalarray
	entry = 0
	begin
		if not (<entry> < <array_size>)
			break
		endif
		if not ($song_state = playing)
			break
		endif
		if not Get2DArrayData arrayname = <notes> index1 = <entry> index2 = 0
			break
		endif
		GetSongTimeMs
		lead_time = (<time> + ($zub_highway_lead_ms))
		if (<val> > <lead_time>)
			Wait 1 gameframe
		else
			GemStep song = <notes> array_entry = <entry> gem_function = create_gem player_status = <status> player = <player> player_text = <text> time = <lead_time> #0xA4BF357E = "input_array"
			entry = (<entry> + 1)
		endif
	repeat
endscript

// The beat lines of a player's highway, each made a scroll time ahead of its beat (the fretbar iterator spawns
// create_fretbar for it), from the first line still to come to the first line at or after the last note's end.
script zub_highway_fretbars player = 1
	if (<player> = 2)
		status = player2_status
		text = "p2"
	else
		status = player1_status
		text = "p1"
	endif
	fretbar_iterator_CFunc_Setup
	begin
		if not ($song_state = playing)
			break
		endif
		if fretbar_iterator_CFunc song_name = zubdemo difficulty = expert thin_fretbars fretbar_function = create_fretbar time_offset = ($zub_highway_lead_ms) skipleadin = ($zub_highway_lead_ms) player = <player> player_status = <status> player_text = <text>
			break
		endif
		Wait 1 gameframe
	repeat
	fretbar_iterator_CFunc_Cleanup
endscript

// One beat line: the iterator hands it the line's time, type, entry and player.
script create_fretbar
	Create2DFretbar <...>
endscript

// A hit's sparks: small flashes thrown up from the strike line, falling back and fading to orange as they go.
hit_particle_params = {
	z_priority = 4.5
	material = hit_flash
	start_color = [255 240 180 255]
	end_color = [255 120 0 0]
	start_scale = (0.12, 0.12)
	end_scale = (0.04, 0.04)
	min_rotation = -180.0
	max_rotation = 180.0
	start_angle_spread = 360.0
	emit_start_radius = 4.0
	emit_radius = 8.0
	emit_rate = 0.02
	emit_dir = 0.0
	emit_spread = 100.0
	velocity = 4.0
	friction = (0.0, 30.0)
	time = 0.25
}

// A hit gem leaves the highway at once, with a flash where it was hit that lasts a few frames, on the highway the
// gem rides (its container says whose it is).
script #0x88A9FE8C
	player = 1
	parent_id = none
	if ScreenElementExists id = <gem_id>
		<gem_id>:GetParentID
	endif
	if (<parent_id> = gem_containerp2)
		player = 2
	endif
	if GetScreenElementPosition id = <gem_id> local
		NoteFX star = 0 player = <player> name = <gem_id> pos = <ScreenElementPos>
	endif
	DestroyGem name = <gem_id>
	if GotParam fx_id
		Wait 8 gameframes
		DestroyScreenElement id = <fx_id>
		Destroy2DParticleSystem id = <particle_id>
	endif
endscript
