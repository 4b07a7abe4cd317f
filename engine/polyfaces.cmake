# The polygon-face export of roof meshes.
