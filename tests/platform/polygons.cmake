# Tests of the geometry facades.
