# Tests of the core facades.
