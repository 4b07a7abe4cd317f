#pragma once
// Face labels of the feature preview: which planned piece, the border band, or nothing, each
// raised triangle of a model belongs to. The analysis figures arrive as plain values, so that
// the preview can take them from whichever analysis it ran.

#include <array>
#include <cstdint>
#include <vector>

#include "platform/mesh.hpp"
#include "platform/polygons.hpp"
#include "platform/rings.hpp"

namespace brilled {

// Centres (mean of the three corners, processed frame) and raised flags of m triangles.
struct FaceCentres {
  std::vector<Vec3> centers;
  std::vector<bool> raised;
};

// A triangle is raised when its centre lies more than 10 x `tolerance` above `base_z` and its
// lowest corner no more than 10 x `tolerance` below it (`base_z` and `tolerance` of the source
// analysis, model units).
FaceCentres faces_of(const std::vector<std::array<Vec3, 3>>& triangles, double base_z,
                     double tolerance);

// One label per centre: NOT_RAISED for faces not raised; a raised face within a piece (interior)
// gets the piece's index in `pieces`, else BORDER inside `band`, else BORDER when the band is at
// most 4 x `tolerance` away and strictly nearer than every piece within that reach, else the
// nearest piece within 4 x `tolerance` (ties to the lower index), else NOT_RAISED. Of
// overlapping pieces the one with the highest index wins. `band` may be empty.
std::vector<std::int32_t> label_faces(const std::vector<Point2>& centers,
                                      const std::vector<bool>& raised,
                                      const std::vector<Polygon>& pieces, const Polygon& band,
                                      double tolerance);

// The float32 spacing of each value (2^-23 at 1 and -1, 2^-149 at 0), in input order.
std::vector<double> float32_spacings(const std::vector<double>& values);

// The heights of the regions that, grown by `tolerance` (round joins, 16 segments per quarter
// circle), contain `point` in their interior; in region order, once per containing region.
// `regions` and `heights` pair by index.
std::vector<double> region_heights_at(const std::vector<Polygon>& regions,
                                      const std::vector<double>& heights, Point2 point,
                                      double tolerance);

}  // namespace brilled
