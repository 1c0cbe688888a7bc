// Proximity nodes test their volumes themselves (volume mode) rather than through physics overlap reports.
#0x31F67113 = 1
