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
