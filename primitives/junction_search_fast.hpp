#pragma once
// The fast junction search: the same placements as the reference search of brill_v2 (each
// over-long line end pulled back along its axis to where its whole tent cross-section lies
// under the highest roof of its neighbours at least as wide), found with less work: parents
// are culled by their roof boxes, the gaps of one end are evaluated in one batch, the scan of
// local minima stops at the first covered sample and no minimisation runs where no parent
// reaches.

#include <array>
#include <vector>

#include "platform/polygons.hpp"
#include "primitives/brill_v2.hpp"
#include "primitives/records.hpp"

namespace brilled::junction_search_fast {

// [xmin, ymin, xmax, ymax] of a record's tent footprint, with H = width / 2: a circle's
// centre +- (radius + H); a line a-b widened by H (|dx| + |dy|) on both axes, (dx, dy) its unit
// vector; a line whose ends coincide, a +- H.
using RoofBox = std::array<double, 4>;
RoofBox roof_bounds(const PrimitiveRecord& record);

struct SearchOptions {
  // Evaluate the gaps of one end's samples in one roof_height call per parent instead of one
  // call per sample; both give the same values.
  bool batched = true;
};

// One end's frame and parents. Positions are outward positions u along the line's axis: they
// grow away from the line's middle beyond this end. The cross-section at u is 81 points
// evenly spread across the width.
class EndSearch {
 public:
  // `parents` are snapshot records (their roofs are read, never changed).
  EndSearch(const PrimitiveRecord& line, LineEnd end, std::vector<PrimitiveRecord> parents);

  // Whether each box touches the sweep box of the cross-section between positions lo and hi
  // (widened by 1e-12; touching counts).
  std::vector<bool> overlaps(const std::vector<RoofBox>& boxes, double lo, double hi) const;
  // Largest excess of the line's own tent over the highest parent roof across the section at u
  // (units): <= 1e-7 means covered.
  double gap(double u) const;
  // gap at every position, with one roof_height call per parent over all sections.
  std::vector<double> gaps(const std::vector<double>& us) const;

  // The axis point at outward position u.
  Point2 axis_point(double u) const;
  // For each section point at u, the index into `parents` of the highest roof (first on a
  // tie), or -1 with no parents.
  std::vector<int> highest_parents(double u) const;
  const std::vector<double>& target() const { return target_; }

 private:
  std::vector<Point2> section_points(const std::vector<double>& us) const;

  Point2 d_, n_, origin_;
  double sign_ = 1.0;
  double h_ = 0.0;
  std::vector<double> v_, target_;
  std::vector<PrimitiveRecord> parents_;
};

// Edits the line records in place: for each end that some position between half a width inside
// its support and its current point covers, the end moves to the innermost such position on its
// axis and gets a search-form join. Circles and other records are parents only, never moved.
// Parents are the other records at least as wide as the line less 1e-5; a line whose start
// equals its end is no parent (its tent has no direction of its own to bound it). `poly` is
// not read. Raises nothing of its own.
void solve_junctions(std::vector<PrimitiveRecord>& records, const Polygon& poly,
                     const SearchOptions& options = {});

// The fast search as a replaceable search of primitive construction.
JunctionSearch search(const SearchOptions& options = {});

}  // namespace brilled::junction_search_fast
