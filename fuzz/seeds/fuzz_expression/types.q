script t
v = ((1, 2, 3) * (0, 1, 0) . (1, 1, 1))
p = ((1, 2) / 2.0)
s = ({a = 1 b = 2} - b + {c = 3})
w = ("ab" + "cd") t = ('x' + 'y')
f = (IsTrue 1) g = (IsTrue 0 || 2 && 1)
endscript
