# A non-maskable type with four quality levels, and 2 samples.
multisample = 1:4 2:1
