# Tests of the polygon-face export.
