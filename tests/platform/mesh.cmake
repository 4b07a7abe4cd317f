# Tests of the mesh facades.
