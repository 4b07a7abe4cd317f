# Targets of the geometry facades.
