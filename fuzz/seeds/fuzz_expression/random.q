script t
a = random(@ 1 @*3 (2 + 3) @*0 4)
b = randomnorepeat(@ {x = 1} @ [1 2])
c = randompermute(@ randomrange (1, 6) @ randomrange2 (0.5, 1.5) @ 3)
d = (random2(@ 1 @ 2) * 5)
endscript
