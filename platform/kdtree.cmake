# k-d tree over points (nanoflann).
