# The demo's machine: a plain card whose display offers the demo's
# preferred size.
modes = 800x450 1024x768 1280x720 1920x1080
