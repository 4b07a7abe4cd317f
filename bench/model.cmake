# Benchmarks of model.
