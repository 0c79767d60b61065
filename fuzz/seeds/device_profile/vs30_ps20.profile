# A card with vertex shaders 3.0 but pixel shaders 2.0.
vertex shader = 3.0
pixel shader = 2.0
