count = 7
settings = { volume = 80 loud list = [1 2 3] wide = "AB" }
script s a = 1
	Printf "x"
endscript
