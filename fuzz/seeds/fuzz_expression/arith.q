script t
(1 + 2 * 3)
a = 1 flag {b = 2} <...> c = [1, 2.5, 3] d = $g e = $<n>
if ((<x> + 1) * 2 = 10)
endif
x = (<s>.y - 0.5)
endscript
