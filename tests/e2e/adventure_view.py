# The adventure's camera (Adventure.lua: at (0, 2.5, -5) looking along +z
# tilted 10 degrees down, the vertical view of 45 degrees, +x on the left of
# the screen) for the tests that read its frames back: where a world point
# lands in a picture, and the rows of its texts, which stand 2 units in
# front of the camera at a height above the picture's middle.
import math

from mesh_demo_view import FOCAL, H, W

EYE = (0.0, 2.5, -5.0)
PITCH = math.radians(10)


def project(p, width=W, height=H):
    """The pixel a world point lands on (the vertical view stays, a wider
    picture shows more at the sides)."""
    focal = FOCAL * height / H
    x, y, z = (p[i] - EYE[i] for i in range(3))
    c, s = math.cos(PITCH), math.sin(PITCH)
    up, ahead = y * c + z * s, z * c - y * s
    return (int(width / 2 - focal * x / ahead), int(height / 2 - focal * up / ahead))


def in_front(up):
    """The world point of a text standing up above the picture's middle."""
    c, s = math.cos(PITCH), math.sin(PITCH)
    return (EYE[0], EYE[1] + up * c - 2 * s, EYE[2] + up * s + 2 * c)


def text_row(up, height=H):
    return project(in_front(up), W, height)[1]
