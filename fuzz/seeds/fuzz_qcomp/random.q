script Randoms
	Random (
		@ PlaySound a
		@*3 PlaySound #"b c"
		@*0 PlaySound #0x1234ABCD
	)
	value = RandomPermute (@ 1 @ Random2 (@ 2 @ 3)) + RandomRange (0.0, 10.0)
endscript
