// Tuning of the demo's judging and scoring. The program has no defaults for these: every value lives here.

// Points for each fret of a note hit, by difficulty.
points_per_note = { easy = 50 medium = 50 hard = 50 expert = 50 }
// Hold ticks earned per beat of a sustained note, by difficulty.
#0x11E418FD = { easy = 12 medium = 12 hard = 12 expert = 12 }
// Part of a beat cut from the end of every sustain before it counts.
#0x2BB5AAC9 = 0.25
// Whammy length per second of trimmed sustain.
#0xB478C206 = 1.0
// Hammer-on window around the strike line, seconds before and after.
hammer_time_early = 0.05
hammer_time_late = 0.08
// How long a strum waits for the right frets, seconds.
#0x910D08B6 = 0.06
// How far back the held-fret history counts at a strum, seconds.
#0xD9BE3B7E = 0.05
// The late window never reaches past this share of the gap to the next note.
#0x8D205267 = 0.9

// Note holds: a hold shorter than the short-hold length (ms) may be let go with up to the first limit (percent) of
// it left, a longer one with up to the second; letting go earlier mutes the guitar track.
#0x8B96B70B = 600.0
#0x98F90B41 = 50.0
#0xBBD4ACF8 = 25.0

// The crowd meter runs from 0 to health_scale; a hit raises the player's value, a miss lowers it, by difficulty.
// Below crowd_poor_medium every change is doubled, at or above crowd_medium_good halved. A newcomer who misses the
// whole first phrase (nine notes) keeps his crowd: from 50 a miss costs 4, and while the song is in its opening (the
// player's health_invincible_time, song.q) misses stop lowering a crowd at or below health_invincible_minimum x 0.02
// (30), so he leaves the phrase at 30. A hit gains as much as a miss costs, in every zone, so from there one note in
// two hit keeps the crowd where it is (below 33 a miss costs 8 and a hit gains 8) and the song is played to its end;
// a player who keeps missing after the opening still empties the crowd four misses later.
health_scale = 100.0
crowd_scale = 1.0
crowd_poor_medium = 33.0
crowd_medium_good = 66.0
health_poor_medium = 33.0
health_medium_good = 66.0
health_change_red_multi = 2.0
health_change_green_multi = 0.5
health_invincible_minimum = 1500.0
health_change_good_easy = 4.0
health_change_good_medium = 4.0
health_change_good_hard = 4.0
health_change_good_expert = 4.0
health_change_star_easy = 4.0
health_change_star_medium = 4.0
health_change_star_hard = 4.0
health_change_star_expert = 4.0
health_change_bad_easy = -4.0
health_change_bad_medium = -4.0
health_change_bad_hard = -4.0
health_change_bad_expert = -4.0
current_crowd = 50.0
total_crowd = 0.0
max_crowd = 0.0
average_crowd = 0.0
