# Two texture stages, no luminance bump mapping, no anisotropic filtering,
# no mip interpolation, no packed vertex types.
pixel shader = 2.0
max texture blend stages = 2
max simultaneous textures = 2
texture op caps = modulate2x bumpenvmap
filter caps = minlinear maglinear mippoint
decl types =
