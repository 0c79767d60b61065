# Offers three display modes only.
modes = 1280x720 1280x1024 1024x768
