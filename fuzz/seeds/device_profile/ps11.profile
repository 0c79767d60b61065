# Too old: pixel shaders 1.1.
vertex shader = 1.1
pixel shader = 1.1
