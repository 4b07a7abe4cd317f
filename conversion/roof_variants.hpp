#pragma once
// What the conversion driver runs around the roof kernel for each converted feature: slit
// closing, the upward roof retried on nudged outlines when the kernel fails, the downward
// chamfer with its foot and record, pedestal walls, one-layer FDM walls widened on stretches
// narrower than a line, the emboss mirror, and the choice of junction search.
//
// Everything is in the processed frame (floor at base_z, plan in XY), in model units. Nothing
// keeps state; the only argument changed is the roof list of `fdm_walls`. User-facing failures
// carry the origin `origin::BUILD_GENERAL`.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "conversion/build_general_v7.hpp"
#include "conversion/conversion_driver.hpp"
#include "platform/json.hpp"
#include "platform/polygons.hpp"
#include "platform/solid.hpp"
#include "primitives/brill_v2.hpp"
#include "roofs/brilled_kernel.hpp"

namespace brilled {

// ---------------------------------------------------------------------------------------------
// Junction-search switch

// The fast junction search when `enabled`, else the reference search of primitive
// construction. The driver puts the result into every kernel call of a conversion.
JunctionSearch use_fast_junctions(bool enabled);
// Whether the fast search is built into this engine (false: `use_fast_junctions(true)` gives
// the reference search).
bool fast_junctions_available();

// ---------------------------------------------------------------------------------------------
// Slit closing

// `poly` with its slits filled: the parts of its morphological closing by width / 2 (mitre
// joins, limit 1e6) outside it whose mean width 2 area / perimeter is at least SLIT_WIDTH.
// Returns `poly` itself (same object) when there is no slit or the filled outline is not one
// valid polygon.
Polygon closed_slits(const Polygon& poly, double width);

// ---------------------------------------------------------------------------------------------
// Recovering roof builder

// The per-feature kernel arguments the driver derives (the slope is passed on its own).
struct FeatureRoofOptions {
  std::vector<HeightRegion> source_height_regions;
  bool preserve_source_boundary = true;
  bool height_cap = true;
  double height_offset = 0.0;
  std::optional<double> cap_height;
  // The junction search of every kernel call (see use_fast_junctions).
  JunctionSearch solve_junctions = &brilled::solve_junctions;
};

// The roof kernel as called by `resolved_roof`: outline and full kernel options.
using RoofKernel = std::function<RoofResult(const Polygon& poly, const RoofOptions& options)>;
// One progress line (no line end).
using ProgressLine = std::function<void(const std::string& line)>;

struct ResolveHooks {
  RoofKernel kernel;      // empty: build_roof
  ProgressLine progress;  // empty: standard output, flushed
};

// The kernel options of one call: base_z, slope and the feature options.
RoofOptions kernel_options(double base_z, double slope, const FeatureRoofOptions& options);

// The roof of feature `index` by the kernel. On a RuntimeError (unless its text holds "cannot
// change slope exactly") prints "Complex geometry in feature N: resolving" and retries on
// nudged(poly, max(NUDGE_STEPS[k] x tolerance, floor), k) for k = 0, 1, 2, floor being 8 float32
// spacings at the outline's largest bound; the first success gets `complex_geometry` as its
// last stats key and prints "...: resolved". When every attempt fails the first error is
// rethrown unchanged. Other errors pass through.
RoofResult resolved_roof(int index, const Polygon& poly, double base_z, double slope,
                         const FeatureRoofOptions& options, double tolerance,
                         const ResolveHooks& hooks = {});

// `poly` shrunk inward by `distance` (mitre joins) with every vertex moved by a seeded random
// offset within distance / 2; absent when the shrunk outline is not one polygon, or the moved
// one is invalid, empty or not within `poly`. The same arguments always give the same outline.
std::optional<Polygon> nudged(const Polygon& poly, double distance, std::uint64_t seed);

// ---------------------------------------------------------------------------------------------
// Downward chamfer

// One flat top: a plan region and its height above base_z.
struct ChamferTop {
  Geometry top;
  double height = 0.0;
};

struct ChamferDown {
  Solid solid;   // columns with their flares, standing on base_z - 10 x step
  Polygon foot;  // section one tolerance below base_z
  // ChamferDownStats: "component", "method" ("chamfer_down"), "flare_width",
  // "clipped_at_base_edge", "variable_profile" {"slope_degrees"}, "tops".
  Json stats;
};

// The natural 45-degree roof of a canonical region (floor at BASE with its 0.05 slab).
using NaturalRoof = std::function<Solid(const Polygon& region)>;

// Every top kept flat at its height with sides sloping down and outward at `slope` degrees to
// the floor, clipped where the flare would leave `backing`. ValueError for an empty `tops`, no
// top large enough, a slope outside (0, 90) or a height not above the floor.
ChamferDown chamfer_down(int index, const std::vector<ChamferTop>& tops, double base_z,
                         double slope, double step, const Polygon& backing, double tolerance,
                         const NaturalRoof& natural_roof = {});

// ---------------------------------------------------------------------------------------------
// Pedestal walls and emboss mirror

// The roof trimmed above base_z, raised by `lift` and stood on vertical walls along its floor's
// outline down to base_z - sink. Where the walls built along the floor's edges would meet in
// edges of four faces (parts of the floor that touch or nearly touch), the raised roof united
// with a prism over its floor instead. RuntimeError "Manifold conversion: ..." when the
// rebuilt mesh is not a solid otherwise.
Solid on_walls(const Solid& roof, double base_z, double lift, double sink);

// The solid reflected through the plane z = base_z.
Solid below_floor(const Solid& solid, double base_z);

// ---------------------------------------------------------------------------------------------
// Narrow stretches and FDM walls

struct NarrowStretches {
  Geometry lines;          // merged centre lines of the stretches narrower than the width
  double narrowest = 0.0;  // 2 x the smallest clearance over the kept ridges
};

// Centre lines of the stretches of `poly` narrower than `width`, from the Voronoi diagram of
// its boundary sampled every width / 20; absent when there is none. Only the samples within two
// widths of a bend in the boundary are made and built (the rest cannot take part), so the cost
// follows the bends, not the length of straight sides: any width is handled. ValueError for a
// width that is not positive and finite.
std::optional<NarrowStretches> narrow_centreline(const Polygon& poly, double width);

struct FdmWalls {
  // FdmWallReport: "layer_height", "line_width", "walls", "widened", "raised", "rule".
  Json report;
  std::optional<Geometry> added;  // union of the band areas added outside the outlines
};

// Joins every roofed feature's roof (in `roofs`, replaced in place) with a wall one layer above
// the floor over polygons[i], widened by a band one line wide on stretches narrower than
// `line_width` (clipped to `backing`). The wall stands from 10 steps below the floor, or from
// the roof's own foot when that is deeper (at most 20 steps); of the roof only what stands above
// the wall is kept, and roof vertices within `tolerance` of the wall's top count as on it, so a
// feature one layer tall becomes its wall. On a pedestal only the bands are added.
FdmWalls fdm_walls(std::vector<std::optional<Solid>>& roofs, const std::vector<Polygon>& polygons,
                   const std::vector<bool>& roofed, double base_z, double step, double layer,
                   std::optional<double> line_width, double tolerance, const Polygon& backing,
                   bool on_pedestal);

}  // namespace brilled
