# Targets of the mesh facades.
