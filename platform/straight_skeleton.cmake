# Targets of the straight_skeleton facades.
