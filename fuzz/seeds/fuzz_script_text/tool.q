a = ($b + 1)
b = 2
useheap DebugHeap
c = [(1.0, 2.0) (3.0, 4.0)]
useheap ScriptHeap
script t
	if (<x> > 1)
		Printf 1
	endif
endscript
