# A card without vertex shaders (processed in software) and pixel shaders 3.0.
vertex shader = none
pixel shader = 3.0
