/* nested /* comments */ */
useheap ScriptHeap
Table = { name = 'text' wide = "wide" hex = 0xFF dollar = $ab neg = -12 f = -.5 v = (1, 2, 3) }
List = [ <a> <...> $<b> $#"face" ]
#pragma CheckObjectNames off
