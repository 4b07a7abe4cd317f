// One roof per converted feature, merged in feature order (built on a pool of threads when the
// settings ask for more than one), and the relief kept as original.
#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

#include "conversion/driver_stages.hpp"
#include "platform/interrupt.hpp"
#include "primitives/brill_v2.hpp"

namespace brilled {

namespace driver {

Solid on_pedestal(const Conversion& c, const Solid& roof, bool clip) {
  if (c.pedestal == 0.0) return roof;
  if (clip) {
    // A downward chamfer is clipped to its foot, the section one tolerance above the floor:
    // inside the foot's prisms it is that section stood on vertical walls below, and above it
    // the chamfer as it is. Cutting the chamfer at that height and walling it from there gives
    // the same solid without uniting the prisms' walls with the chamfer's own edges through the
    // foot's corners, whose crossings round to pairs of vertices an ulp apart.
    const double foot_z = c.x.base_z + c.x.tolerance;
    return walled_pedestal(roof.trim_by_plane({0.0, 0.0, 1.0}, foot_z), foot_z, c.pedestal,
                           c.x.step + c.x.tolerance);
  }
  return walled_pedestal(roof, c.x.base_z, c.pedestal, c.x.step);
}

namespace {

// What one feature's roof step gives the conversion, kept until the features before it are
// merged, so that the merged result and the progress lines do not depend on the threads.
struct FeatureRoof {
  std::optional<Solid> roof;
  Json detail;
  std::optional<Polygon> foot;
  std::optional<Polygon> slits;    // floor the roof covers where it closed the outline's slits
  std::vector<std::string> lines;  // progress, in the order the step printed it
};

// A height region as its parts and their bounds: a feature reads only the parts near it, so
// that the roofs of a plate of many letters do not each overlay every letter's top.
struct RegionParts {
  Polygon whole;
  std::vector<Geometry> parts;
  std::vector<Bounds> boxes;
  double height = 0.0;
};

// The inputs that every feature reads; copied for each thread, so that no geometry is read by
// two threads at once.
struct SharedInputs {
  std::vector<RegionParts> regions;
  Polygon backing;
};

SharedInputs shared_inputs(const SourceAnalysis& x, bool own) {
  SharedInputs out;
  for (const HeightRegion& r : x.source_height_regions) {
    RegionParts parts{own ? copy(r.region) : r.region, {}, {}, r.height};
    parts.parts = polygon_parts(parts.whole);
    for (const Geometry& g : parts.parts) parts.boxes.push_back(bounds(g));
    out.regions.push_back(std::move(parts));
  }
  out.backing = own ? copy(x.backing) : x.backing;
  return out;
}

// The height regions as the feature over `poly` sees them: each cut down to its parts whose
// bounds meet the outline's, widened a little. Overlays and distances with the outline come
// out as with the whole region; a region with no part near keeps all of them.
std::vector<HeightRegion> near_regions(const SharedInputs& shared, const Polygon& poly) {
  const Bounds b = bounds(poly);
  const double margin = 0.01 * std::max(b.max_x - b.min_x, b.max_y - b.min_y) + 1e-9;
  const auto meets = [&](const Bounds& p) {
    return p.max_x >= b.min_x - margin && p.min_x <= b.max_x + margin &&
           p.max_y >= b.min_y - margin && p.min_y <= b.max_y + margin;
  };
  std::vector<HeightRegion> out;
  for (const RegionParts& r : shared.regions) {
    std::vector<Geometry> near;
    for (std::size_t k = 0; k < r.parts.size(); ++k)
      if (meets(r.boxes[k])) near.push_back(r.parts[k]);
    const bool all = near.empty() || near.size() == r.parts.size();
    out.push_back({all ? r.whole : multi_polygon(near), r.height});
  }
  return out;
}

// The roof of feature i; reads the conversion, changes nothing in it.
FeatureRoof feature_roof(const Conversion& c, int i, const Polygon& outline,
                         const SharedInputs& shared) {
  const ConvertOptions& o = *c.options;
  const SourceAnalysis& x = c.x;
  FeatureRoof out;
  if (!c.roofed[i]) {
    out.detail = {{"component", i}, {"method", "original_relief_kept"}};
    return out;
  }
  const std::vector<HeightRegion> regions = near_regions(shared, outline);
  const auto say = [&out](const std::string& line) { out.lines.push_back(line); };
  const double tol2 = x.tolerance * x.tolerance;
  const Polygon poly = slit_closed(outline, std::max(10.0 * x.tolerance, 0.0001));
  if (!poly.same_as(outline)) out.slits = difference(poly, outline);
  if (o.chamfer == "down") {
    std::vector<HeightRegion> tops;
    for (const HeightRegion& r : regions) {
      const double target =
          (o.cap_height ? *o.cap_height : r.height + o.height_offset) - c.pedestal;
      for (const Polygon& part : polygon_parts(intersection(poly, r.region)))
        if (area(part) > tol2) tops.push_back({part, target});
    }
    DownwardChamfer built =
        downward_chamfer(i, tops, x.base_z, o.slope_degrees, x.step, shared.backing, x.tolerance);
    out.foot = built.foot;
    out.roof = on_pedestal(c, built.solid, true);
    out.detail = built.stats;
    say(std::to_string(i) + " " + built.stats.value("method", std::string("chamfer_down")));
    return out;
  }
  RoofRequest r;
  r.index = i;
  r.poly = poly;
  r.base_z = x.base_z;
  r.slope_degrees = o.slope_degrees;
  r.source_height_regions =
      o.outline == "top" ? regions : outline_height_regions(poly, regions, x.tolerance);
  r.height_cap = o.height_cap;
  r.height_offset = o.cap_height ? o.height_offset : o.height_offset - c.pedestal;
  if (o.cap_height) r.cap_height = *o.cap_height - c.pedestal;
  r.tolerance = x.tolerance;
  r.fast_junctions = o.fast_junctions.value_or(true);
  const BuiltRoof built =
      c.settings->roof_builder ? c.settings->roof_builder(r) : kernel_roof(r, say);
  out.roof = on_pedestal(c, built.roof, false);
  out.detail = {{"component", i}};
  for (const auto& [key, value] : built.stats.items()) out.detail[key] = value;
  const std::string method = built.stats.value("method", std::string());
  say(std::to_string(i) + " " + method + " " + fit_text(built.stats));
  return out;
}

void merge(Conversion& c, int i, FeatureRoof&& done) {
  for (const std::string& line : done.lines) progress(c, line);
  if (done.foot) c.feet[i] = *done.foot;
  if (done.slits) c.slits.push_back(std::move(*done.slits));
  c.roofs.push_back(std::move(done.roof));
  c.details.push_back(std::move(done.detail));
}

// Features on a pool of threads, each taking the next feature not yet taken; the results are
// merged on this thread in feature order as soon as each one's predecessors are in. A feature
// that fails stops the others from taking later features, and the first failure in feature
// order is raised once every thread has stopped, as one thread would have raised it.
void parallel_roofs(Conversion& c, int threads, const std::function<void()>& beside) {
  const int n = static_cast<int>(c.x.polygons.size());
  std::vector<std::optional<FeatureRoof>> results(n);
  std::vector<std::exception_ptr> failures(n);
  std::vector<Polygon> outlines;
  for (const Polygon& p : c.x.polygons) outlines.push_back(copy(p));
  std::vector<SharedInputs> inputs;
  for (int t = 0; t < threads; ++t) inputs.push_back(shared_inputs(c.x, true));
  // Started once the copies above are made: from here on no roof reads the analysis's own
  // geometry, which `beside` may read.
  std::thread side;
  if (beside) side = std::thread(beside);
  struct Joined {
    std::thread& t;
    ~Joined() {
      if (t.joinable()) t.join();
    }
  } side_joined{side};

  std::mutex mutex;
  std::condition_variable finished;
  int next = 0;
  int first_failure = n;
  const auto work = [&](int t) {
    for (;;) {
      int i = 0;
      {
        const std::lock_guard<std::mutex> lock(mutex);
        if (next >= first_failure) return;
        i = next++;
      }
      std::optional<FeatureRoof> done;
      std::exception_ptr failure;
      try {
        throw_if_interrupted();
        done = feature_roof(c, i, outlines[i], inputs[t]);
      } catch (...) {
        failure = std::current_exception();
      }
      {
        const std::lock_guard<std::mutex> lock(mutex);
        results[i] = std::move(done);
        failures[i] = failure;
        if (failure) first_failure = std::min(first_failure, i);
      }
      finished.notify_all();
    }
  };
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) pool.emplace_back(work, t);
  std::exception_ptr raised;
  for (int i = 0; i < n && !raised; ++i) {
    std::unique_lock<std::mutex> lock(mutex);
    finished.wait(lock, [&] { return results[i] || failures[i]; });
    if (failures[i]) {
      raised = failures[i];
      break;
    }
    FeatureRoof done = std::move(*results[i]);
    results[i].reset();
    lock.unlock();
    merge(c, i, std::move(done));
  }
  for (std::thread& t : pool) t.join();
  if (raised) std::rethrow_exception(raised);
}

}  // namespace

void roof_loop(Conversion& c, const std::function<void()>& beside) {
  const int n = static_cast<int>(c.x.polygons.size());
  const int threads = std::min(std::max(c.settings->threads, 1), std::max(n, 1));
  if (threads > 1) {
    parallel_roofs(c, threads, beside);
    return;
  }
  const SharedInputs shared = shared_inputs(c.x, false);
  for (int i = 0; i < n; ++i) {
    throw_if_interrupted();
    merge(c, i, feature_roof(c, i, c.x.polygons[i], shared));
  }
}

void kept_relief(Conversion& c) {
  const ConvertOptions& o = *c.options;
  const SourceAnalysis& x = c.x;
  if (c.selection) {
    std::vector<Polygon> kept;
    for (std::size_t i = 0; i < c.excluded.size(); ++i) {
      if (!c.excluded[i]) continue;
      const Polygon& region = *c.excluded[i];
      kept.push_back(region);
      if (c.roofed[i]) {
        const Solid relief = original_relief(region, x.source_height_regions, x.base_z, x.step,
                                             c.selection_tolerance);
        c.rims[static_cast<int>(i)] = relief;
        c.roofs[i] = c.roofs[i] ? *c.roofs[i] + relief : relief;
        c.details[i]["kept_rim_area"] = area(region);
      } else {
        if (!o.preserve_unselected)
          c.roofs[i] = original_relief(region, x.source_height_regions, x.base_z, x.step,
                                       c.selection_tolerance);
        c.details[i]["kept_original_area"] = area(region);
        if (c.locked.count(static_cast<int>(i))) c.details[i]["method"] = "already_converted_kept";
      }
    }
    const Polygon kept_union = kept.empty() ? empty_polygon() : unary_union(kept);
    Json runs = Json::array();
    for (const BorderRow& row : c.selection->runs) runs.push_back(to_json(row));
    Json pieces = Json::array();
    for (const SelectionPiece& p : c.selection->pieces)
      pieces.push_back({{"component", p.component},
                        {"area", area(p.polygon)},
                        {"point", {p.point[0], p.point[1]}},
                        {"selected", p.selected}});
    Json points = nullptr;
    if (o.include_points) {
      points = Json::array();
      for (const Point2& p : *o.include_points) points.push_back({p.x, p.y});
    }
    const double kept_area = area(kept_union);
    Json report = {
        {"exclude_border", o.exclude_border},
        {"include_attached", o.include_attached},
        {"attached_to_border", Json(c.selection->attached)},
        {"include_points", points},
        {"border_runs", runs},
        {"border_area", area(c.selection->band)},
        {"kept_original_area", kept_area},
        {"pieces", pieces},
        {"rule",
         "Border: a feature sharing the outer edge of all features (holes "
         "filled) whose convex hull holds at least half of the others; kept "
         "whole, or only its rim with include_attached"},
        {"locked_converted_features", Json(std::vector<int>(c.locked.begin(), c.locked.end()))}};
    // The variable-height road has no continuity sites to drop under the kept mask.
    if (kept_area != 0.0) report["skipped_continuity_sites"] = 0;
    c.selection_report = report;
  }
  const double layer = o.fdm_layer_height.value_or(0.0);
  if (layer != 0.0) {
    std::vector<Polygon> outlines;
    for (std::size_t i = 0; i < x.polygons.size(); ++i) {
      const auto foot = c.feet.find(static_cast<int>(i));
      outlines.push_back(foot != c.feet.end() ? foot->second : x.polygons[i]);
    }
    FdmWallPass walls =
        one_layer_walls(c.roofs, outlines, c.roofed, x.base_z, x.step, layer, o.fdm_line_width,
                        x.tolerance, x.backing, c.pedestal != 0.0);
    if (walls.report.contains("raised")) {
      for (const auto& [key, value] : walls.report["raised"].items())
        c.details[std::stoul(key)]["fdm_raised_above_original"] = value;
      walls.report.erase("raised");
    }
    c.fdm_report = walls.report;
    c.fdm_added = walls.added;
  }
  if (!o.emboss) return;
  double top = 0.0;
  for (double h : x.heights) top = std::max(top, h);
  const double above = x.base_z + 10.0 * (top + x.step + layer + 1.0);
  // Whatever is kept of the original relief (a converted feature's rim, a feature left as it
  // was) comes out of every carving it meets by a column a few tolerances wider than it: a
  // pocket under it, as a downward chamfer's flare reaches under a neighbour, would leave it
  // hanging over the hole; cut flush, the pocket's sides along its sides would leave flat
  // slivers a rounding thick.
  std::vector<std::pair<Bounds, Solid>> columns;
  for (std::size_t i = 0; i < c.excluded.size(); ++i) {
    if (!c.excluded[i]) continue;
    const Geometry kept = buffer(*c.excluded[i], EDGE_CLEARANCE * x.tolerance, {JoinStyle::Mitre});
    for (const Polygon& p : polygon_parts(kept))
      if (area(p) > 0.0)
        columns.emplace_back(bounds(p), poly_solid(p, x.base_z - 100.0 * x.step, above));
  }
  std::map<int, Solid> carves;
  for (std::size_t i = 0; i < c.roofed.size(); ++i) {
    if (!c.roofed[i] || !c.roofs[i]) continue;
    const int k = static_cast<int>(i);
    Solid carve = *c.roofs[i];
    const Box3 box = carve.bounding_box();
    std::vector<Solid> meeting;
    for (const auto& [b, column] : columns) {
      if (b.min_x <= box.max[0] && box.min[0] <= b.max_x && b.min_y <= box.max[1] &&
          box.min[1] <= b.max_y)
        meeting.push_back(column);
    }
    if (!meeting.empty()) carve = carve - Solid::batch_union(meeting);
    carves[k] = carve;
  }
  refuse_carving_through(c, carves);
  for (const auto& [k, carve] : carves) {
    c.carves[k] = mirrored_below_floor(carve, x.base_z);
    c.roofs[k] = c.rims.count(k) ? std::optional<Solid>(c.rims.at(k)) : std::nullopt;
  }
}

void refuse_carving_through(const Conversion& c, const std::map<int, Solid>& carves) {
  // A carving as deep as the plate is thick would cut holes through its back (or cut a ring's
  // middle loose); one step of material has to stay under the deepest pocket.
  const double thickness = c.x.base_z - bounding_box(c.source).min[2];
  double deepest = 0.0;
  for (const auto& [k, carve] : carves) {
    if (!carve.is_empty()) deepest = std::max(deepest, carve.bounding_box().max[2] - c.x.base_z);
  }
  if (deepest > thickness - c.x.step) {
    throw ValueError("The emboss would carve " + short_number(deepest) +
                         " mm deep into a plate only " + short_number(thickness) +
                         " mm thick and cut through its back; cap the roofs lower than " +
                         short_number(thickness) + " mm, or emboss a thicker plate",
                     origin::BUILD_GENERAL);
  }
}

}  // namespace driver

}  // namespace brilled
