# Tests of the straight_skeleton facades.
