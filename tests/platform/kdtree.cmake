# Tests of the k-d tree.
