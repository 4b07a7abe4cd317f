# Benchmarks of platform.
