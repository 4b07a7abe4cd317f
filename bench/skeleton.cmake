# Benchmarks of skeleton.
