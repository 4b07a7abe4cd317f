# Tests of the solid facade.
