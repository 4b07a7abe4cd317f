# Targets of the solid facade.
