// The fonts' button map: what the "\m" escape of a text shows. For each of the 33 symbol digits it names, in the
// same base-33 digits (0-9, then a-w), the picture of the button font that stands for it. The map is read once,
// when the first font is registered.
//
// The button font's pictures: 0-4 the frets green, red, yellow, blue, orange; 5-9 the same frets held; a, b strum
// up and down; c the open strum; d star power; e the whammy bar; f start; g back; h-q the two-fret chords; r-w the
// three-fret chords.

#0xC3A7145F = [
	// The menus: accept, back, more.
	'0' '1' '3'
	// Strumming: up, down, open.
	'a' 'b' 'c'
	// Star power, whammy, start.
	'd' 'e' 'f'
	// Back, then the green and red frets held.
	'g' '5' '6'
	// The yellow, blue and orange frets held.
	'7' '8' '9'
	// The yellow and orange frets, then the first chord.
	'2' '4' 'h'
	// The other chords, in the button font's order.
	'i' 'j' 'k'
	'l' 'm' 'n'
	'o' 'p' 'q'
	'r' 's' 't'
	'u' 'v' 'w'
]
