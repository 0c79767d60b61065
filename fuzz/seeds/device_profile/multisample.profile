# No non-maskable type; 2, 4 and 8 samples with 1, 3 and 2 quality levels.
multisample = 2:1 4:3 8:2
