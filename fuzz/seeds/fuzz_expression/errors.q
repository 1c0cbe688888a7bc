script t
(1 , 2)
(1 ^ 2)
(not 1)
(1 / 0 + 5)
(a b c)
({a = 1}.b)
(<arr>[3])
endscript
