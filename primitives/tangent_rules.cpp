// Ridge spacing classes, parallel stroke flats and the tangent rules that rebuild a feature from
// its strokes.
#include <algorithm>
#include <cmath>
#include <iterator>
#include <map>
#include <optional>
#include <string>

#include "platform/errors.hpp"
#include "primitives/brill_v2.hpp"
#include "primitives/plane_vectors.hpp"
#include "primitives/tangent_roofs.hpp"

namespace brilled {
namespace {

using namespace plane_vectors;
Json xy(Point2 p) {
  return Json::array({p.x, p.y});
}

// One outline prism per height, built on first use.
class PrismCache {
 public:
  // The cache keeps a reference, so the polygon must outlive it.
  explicit PrismCache(const Polygon& poly) : poly_(poly) {}
  // The key is the exact double: equal heights share one prism, while heights that differ by a
  // rounding error each build their own.
  Solid operator()(double height) {
    auto it = prisms_.find(height);
    if (it == prisms_.end())
      it = prisms_.emplace(height, poly_solid(poly_, BASE, BASE + height)).first;
    return it->second;
  }

 private:
  const Polygon& poly_;
  std::map<double, Solid> prisms_;
};

// The bridge cut to the outline prism from BASE to BASE + height. Where the outline covers the
// bridge's shadow and the bridge stays under the prism's top, the prism only cuts below BASE: a
// plane trim gives the same solid with far fewer exact cut points for the union that follows.
Solid clipped_bridge(const Solid& flat, const Polygon& poly, double height, PrismCache& prism) {
  const Box3 box = flat.bounding_box();
  std::vector<Point2> shadow;
  // The hull of the projected vertices contains the whole shadow, so covering the hull is a
  // sufficient test. A curved bridge whose hull leaves the outline takes the full intersection
  // below, even if its own shadow stays inside.
  for (const Vec3& v : flat.to_mesh().vertices) shadow.push_back({v[0], v[1]});
  if (box.max[2] <= BASE + height && covers(poly, convex_hull(multi_point(shadow)))) {
    return box.min[2] >= BASE ? flat : flat.trim_by_plane({0.0, 0.0, 1.0}, BASE);
  }
  return flat.intersection(prism(height));
}

// The solid rebuilt from its coordinates rounded to doubles. Points made by earlier booleans
// carry deep exact constructions that slow every later corefinement; the shape moves by at
// most a rounding error. Where the rounded mesh bounds no solid, the solid stays as it is.
Solid rounded_solid(const Solid& solid) {
  const Solid rounded = Solid::from_mesh(solid.to_mesh());
  return rounded.status() == SolidStatus::NoError ? rounded : solid;
}

bool boxes_meet(const Box3& a, const Box3& b) {
  for (int k = 0; k < 3; ++k) {
    // The comparisons are strict, so boxes that merely touch count as meeting. Callers rely on
    // this to treat bridges with a common face as dependent.
    if (a.max[k] < b.min[k] || b.max[k] < a.min[k]) return false;
  }
  return true;
}

// A bridge waiting to be added: what builds it and cuts it to the outline, and its row.
struct PlannedBridge {
  std::size_t row;
  std::function<Solid()> build;
  std::function<Solid(const Solid&)> clip;
};

// Adds the bridges in order, each to the roof left by the ones before. Each union runs on
// the inputs rounded to doubles first, and where that fails on the inputs as they are.
void bridges_one_by_one(Solid& roof, const std::vector<PlannedBridge>& planned,
                        std::vector<TangencyRow>& rows) {
  for (const PlannedBridge& p : planned) {
    // Build and clip run again in the second attempt, so both callables must be repeatable. When
    // both attempts are rejected, the roof that comes back is the one passed in, not its rounded
    // copy.
    BridgeOutcome o = add_bridge(rounded_solid(roof), p.build,
                                 [&p](const Solid& flat) { return rounded_solid(p.clip(flat)); });
    if (o.rejected) o = add_bridge(roof, p.build, p.clip);
    roof = std::move(o.roof);
    TangencyRow& row = rows[p.row];
    row.bridge_added_volume = o.added;
    row.bridge_rejected = std::move(o.rejected);
    // Subtracting from 0.0 instead of negating keeps a zero volume at plain 0, where negation
    // would put -0.0 into the report.
    row.net_removed_volume = 0.0 - o.added;
  }
}

// A triangle by its corner coordinates, turned to start at its least corner; winding kept.
using TriangleKey = std::array<double, 9>;
std::vector<TriangleKey> triangle_keys(const Mesh& mesh) {
  std::vector<TriangleKey> keys;
  keys.reserve(mesh.faces.size());
  for (const Tri& t : mesh.faces) {
    const std::array<Vec3, 3> c{mesh.vertices[t[0]], mesh.vertices[t[1]], mesh.vertices[t[2]]};
    // Two meshes may number their vertices differently and start the same triangle at another
    // corner. Corners C, A, B with A the least become A, B, C, so equal triangles get equal keys;
    // a flipped triangle gets a different one.
    const int first = static_cast<int>(std::min_element(c.begin(), c.end()) - c.begin());
    TriangleKey key;
    for (int k = 0; k < 3; ++k) {
      for (int a = 0; a < 3; ++a) key[3 * k + a] = c[(first + k) % 3][a];
    }
    keys.push_back(key);
  }
  // The set differences taken over these lists require sorted input.
  std::sort(keys.begin(), keys.end());
  return keys;
}

// What each bridge added, read from the triangles in which `after` differs from `before`:
// groups of changed triangles that share corners are closed surfaces, and a group's signed
// volume is the change it makes. Each group must lie at one bridge's box; nullopt otherwise
// (bridges close enough to share a changed triangle).
std::optional<std::vector<double>> added_by_box(const Solid& before, const Solid& after,
                                                const std::vector<Box3>& boxes) {
  // Coordinates are compared exactly, so a triangle the union left alone drops out of both lists.
  // This works because both meshes come out as doubles and `before` was itself rounded; a region
  // merely cut into other triangles stays in, but its old and new parts cancel in the volume.
  const std::vector<TriangleKey> old_keys = triangle_keys(before.to_mesh());
  const std::vector<TriangleKey> new_keys = triangle_keys(after.to_mesh());
  std::vector<std::pair<TriangleKey, double>> changed;  // with +1 for new, -1 for gone
  {
    std::vector<TriangleKey> gone, made;
    std::set_difference(old_keys.begin(), old_keys.end(), new_keys.begin(), new_keys.end(),
                        std::back_inserter(gone));
    std::set_difference(new_keys.begin(), new_keys.end(), old_keys.begin(), old_keys.end(),
                        std::back_inserter(made));
    for (const TriangleKey& k : gone) changed.push_back({k, -1.0});
    for (const TriangleKey& k : made) changed.push_back({k, 1.0});
  }
  // Corners told apart by coordinates; groups by union-find over the triangles' corners.
  std::map<Vec3, int> corner_id;
  std::vector<int> parent;
  // Path halving: each step points a node at its grandparent, which keeps later lookups short.
  auto find = [&](int x) {
    while (parent[x] != x) x = parent[x] = parent[parent[x]];
    return x;
  };
  std::vector<std::array<int, 3>> corners;
  for (const auto& [key, sign] : changed) {
    std::array<int, 3> ids{};
    for (int k = 0; k < 3; ++k) {
      const Vec3 p{key[3 * k], key[3 * k + 1], key[3 * k + 2]};
      // The new id equals the current size of `parent`, and the push that follows makes the corner
      // its own root. Ids and positions in `parent` must stay in step.
      auto [it, made] = corner_id.emplace(p, static_cast<int>(parent.size()));
      if (made) parent.push_back(it->second);
      ids[k] = it->second;
    }
    // All three corners of a triangle join one set, so afterwards any one of them identifies the
    // group; the grouping below uses the first.
    parent[find(ids[1])] = find(ids[0]);
    parent[find(ids[2])] = find(ids[0]);
    corners.push_back(ids);
  }
  struct Group {
    // The box starts inside out, so the first corner sets both its bounds.
    Box3 box{{INFINITY, INFINITY, INFINITY}, {-INFINITY, -INFINITY, -INFINITY}};
    std::vector<std::size_t> triangles;
  };
  std::map<int, Group> groups;
  for (std::size_t i = 0; i < changed.size(); ++i) {
    Group& g = groups[find(corners[i][0])];
    g.triangles.push_back(i);
    for (int k = 0; k < 9; ++k) {
      g.box.min[k % 3] = std::min(g.box.min[k % 3], changed[i].first[k]);
      g.box.max[k % 3] = std::max(g.box.max[k % 3], changed[i].first[k]);
    }
  }
  std::vector<double> added(boxes.size(), 0.0);
  for (const auto& [root, g] : groups) {
    std::optional<std::size_t> owner;
    for (std::size_t b = 0; b < boxes.size(); ++b) {
      if (!boxes_meet(g.box, boxes[b])) continue;
      // A group that meets two boxes cannot be split between two bridges, and one that meets none
      // has no bridge to explain it. Either case gives up on the whole reading. Several groups at
      // one box are fine and add up.
      if (owner) return std::nullopt;
      owner = b;
    }
    if (!owner) return std::nullopt;
    // Signed tetrahedra from the group's own corner, so that the sum keeps its digits.
    const Vec3 o = g.box.min;
    double volume = 0.0;
    for (std::size_t i : g.triangles) {
      const TriangleKey& k = changed[i].first;
      const double ax = k[0] - o[0], ay = k[1] - o[1], az = k[2] - o[2];
      const double bx = k[3] - o[0], by = k[4] - o[1], bz = k[5] - o[2];
      const double cx = k[6] - o[0], cy = k[7] - o[1], cz = k[8] - o[2];
      // Each term is six times the signed volume of the tetrahedron from `o` to the triangle, for
      // example 1 for unit edges along the three axes, hence 1/6 after the division. Over a closed
      // surface the choice of `o` cancels out; triangles that disappeared count with the opposite
      // sign.
      volume += changed[i].second *
                (ax * (by * cz - bz * cy) - ay * (bx * cz - bz * cx) + az * (bx * cy - by * cx));
    }
    added[*owner] += volume / 6.0;
  }
  return added;
}

// The same bridges in one union with the roof, each added volume read from the changed
// triangles at its own box. False, with `roof` and `rows` untouched, where a boolean fails or
// the bridges come too close to tell their volumes apart, so that the caller adds them one by
// one instead (and reports each failure where it happens).
bool bridges_at_once(Solid& roof, const std::vector<PlannedBridge>& planned,
                     std::vector<TangencyRow>& rows) {
  // One outcome per planned bridge, in the same order. `bridge` stays empty for an empty flat and
  // for a rejected one, which is why `bridges` can be shorter than `planned`.
  struct Outcome {
    std::optional<std::size_t> bridge;  // index in `bridges`
    std::optional<std::string> rejected;
  };
  std::vector<Outcome> outcomes;
  std::vector<Solid> bridges;
  std::vector<Box3> boxes;
  std::vector<double> added;
  try {
    for (const PlannedBridge& p : planned) {
      Outcome& o = outcomes.emplace_back();
      // The inner handlers reject a single bridge and let the others continue. A failure in the
      // shared union reaches the outer handlers instead and sends the whole batch back to the
      // caller.
      try {
        const Solid flat = p.build();
        if (flat.is_empty()) continue;
        bridges.push_back(rounded_solid(p.clip(flat)));
      } catch (const ValueError& e) {
        o.rejected = e.what();
        continue;
      } catch (const RuntimeError& e) {
        o.rejected = e.what();
        continue;
      }
      const Box3 box = bridges.back().bounding_box();
      // Bridges that meet change the roof together: their volumes depend on their order.
      for (const Box3& other : boxes) {
        if (boxes_meet(box, other)) return false;
      }
      o.bridge = boxes.size();
      boxes.push_back(box);
    }
    // With nothing to add, the roof is left exactly as given, without even the rounding, and the
    // rows still get their zeros and rejection texts below.
    if (!bridges.empty()) {
      const Solid before = rounded_solid(roof);
      const Solid after = before.union_with(Solid::batch_union(bridges));
      const auto by_box = added_by_box(before, after, boxes);
      if (!by_box) return false;
      added = *by_box;
      // The roof is replaced last, after everything that can fail, so each `return false` leaves
      // it as it was.
      roof = after;
    }
  } catch (const ValueError&) {
    return false;
  } catch (const RuntimeError&) {
    return false;
  }
  // Rows are written after the batch has succeeded; a bridge without an index in `bridges` reports
  // 0 added.
  for (std::size_t i = 0; i < planned.size(); ++i) {
    TangencyRow& row = rows[planned[i].row];
    row.bridge_added_volume = outcomes[i].bridge ? added[*outcomes[i].bridge] : 0.0;
    row.bridge_rejected = std::move(outcomes[i].rejected);
    row.net_removed_volume = 0.0 - row.bridge_added_volume;
  }
  return true;
}

// The positive length matters to the pair search, which divides by it to get unit directions.
bool pairable(const PrimitiveRecord& q) {
  return q.type == PrimitiveType::Line && norm(sub(q.end, q.start)) > 0.0 && !fully_covered(q);
}

}  // namespace

std::string_view to_string(SpacingClass kind) {
  switch (kind) {
    case SpacingClass::CoincidentPeak:
      return "coincident_peak";
    case SpacingClass::LowerHeightFlat:
      return "lower_height_flat";
    case SpacingClass::TwoPeaks:
      return "two_peaks";
  }
  return "two_peaks";
}

SpacingClass spacing_class(double distance, double feature_height1, double feature_height2,
                           double epsilon) {
  // The lower feature decides. With heights 1.0 and 1.2 the flat reaches up to a spacing of 0.707,
  // so ridges 0.5 apart get a flat and ridges 0.8 apart remain two peaks. Both limits belong to
  // the lower class.
  const double h = std::min(feature_height1, feature_height2);
  if (distance <= epsilon * h) return SpacingClass::CoincidentPeak;
  if (distance <= std::sqrt(0.5) * h) return SpacingClass::LowerHeightFlat;
  return SpacingClass::TwoPeaks;
}

std::vector<double> transverse_profile(std::span<const double> x, double d, double h1, double h2,
                                       std::optional<double> feature_height1,
                                       std::optional<double> feature_height2) {
  const double f1 = feature_height1.value_or(0.0) != 0.0 ? *feature_height1 : h1;
  const double f2 = feature_height2.value_or(0.0) != 0.0 ? *feature_height2 : h2;
  const bool fill = spacing_class(d, f1, f2) == SpacingClass::LowerHeightFlat;
  std::vector<double> z;
  z.reserve(x.size());
  for (double v : x) {
    // The profile is the upper envelope of both tents and the floor at 0. For d = 0.5 and peaks
    // 1.0 and 0.8 the pair is filled: at v = 0.3 the tents give 0.7 and the fill lifts it to 0.8,
    // while at v = 0.1 the tent's 0.9 stands.
    double height = std::max({0.0, h1 - std::fabs(v), h2 - std::fabs(v - d)});
    if (fill && 0.0 <= v && v <= d) height = std::max(height, std::min(h1, h2));
    z.push_back(height);
  }
  return z;
}

Json to_json(const ParallelPairRow& row) {
  Json j = Json::object();
  j["features"] = Json::array({row.features[0], row.features[1]});
  j["classification"] = to_string(row.classification);
  j["centerline_distance"] = row.centerline_distance;
  j["original_feature_heights"] =
      Json::array({row.original_feature_heights[0], row.original_feature_heights[1]});
  j["roof_peak_heights"] = Json::array({row.roof_peak_heights[0], row.roof_peak_heights[1]});
  j["bridge_added_volume"] = row.bridge_added_volume;
  if (row.bridge_rejected) j["bridge_rejected"] = *row.bridge_rejected;
  return j;
}

Json to_json(const TangencyRow& row) {
  Json j = Json::object();
  j["models"] = Json::array({row.models[0], row.models[1]});
  if (row.centerline_distance > 0.0) {
    j["centerline_distance"] = row.centerline_distance;
  } else {
    j["centerline_distance"] = 0;
  }
  j["roof_peak_heights"] = Json::array({row.roof_peak_heights[0], row.roof_peak_heights[1]});
  j["original_feature_heights"] =
      Json::array({row.original_feature_heights[0], row.original_feature_heights[1]});
  j["coincidence_tolerance"] = row.coincidence_tolerance;
  j["endpoint_limited"] = row.endpoint_limited;
  j["classification"] = to_string(row.classification);
  j["points"] = Json::array({xy(row.points[0]), xy(row.points[1])});
  j["net_removed_volume"] = row.net_removed_volume;
  j["bridge_added_volume"] = row.bridge_added_volume;
  if (row.bridge_rejected) j["bridge_rejected"] = *row.bridge_rejected;
  return j;
}

Json to_json(const EndCapRow& row) {
  Json j = Json::object();
  j["model"] = row.model;
  j["point"] = xy(row.point);
  j["inward"] = xy(row.inward);
  j["roof_peak_height"] = row.roof_peak_height;
  j["original_feature_height"] = row.original_feature_height;
  return j;
}

Json to_json(const TangentRulesReport& report) {
  Json j = Json::object();
  j["models"] = Json::array();
  for (const ArcModel& m : report.models) j["models"].push_back(to_json(m));
  j["tangencies"] = Json::array();
  for (const TangencyRow& r : report.tangencies) j["tangencies"].push_back(to_json(r));
  j["endcaps"] = Json::array();
  for (const EndCapRow& r : report.endcaps) j["endcaps"].push_back(to_json(r));
  if (report.replacement_fit) {
    const ReplacementFit& f = *report.replacement_fit;
    Json fit = Json::object();
    fit["missing_fraction"] = f.missing_fraction;
    fit["extra_fraction"] = f.extra_fraction;
    fit["boundary_error"] = f.boundary_error;
    j["replacement_fit"] = fit;
  }
  if (report.replacement_rejected) j["replacement_rejected"] = *report.replacement_rejected;
  if (report.reconstructed) j["reconstructed"] = true;
  // An empty list is written as an empty array, which keeps "examined, none found" distinct from
  // the absent key on the paths that stop before the pairs are handled.
  if (report.parallel_pairs) {
    j["parallel_pairs"] = Json::array();
    for (const ParallelPairRow& r : *report.parallel_pairs)
      j["parallel_pairs"].push_back(to_json(r));
  }
  return j;
}

std::vector<ParallelPair> parallel_pairs(const std::vector<PrimitiveRecord>& records) {
  std::vector<ParallelPair> pairs;
  for (std::size_t i = 0; i < records.size(); ++i) {
    const PrimitiveRecord& a = records[i];
    if (!pairable(a)) continue;
    const Point2 t = mul(sub(a.end, a.start), 1.0 / norm(sub(a.end, a.start)));
    const Point2 n{-t.y, t.x};
    // Starting at i + 1 visits each pair once with the lower position first, and positions count
    // the skipped records too.
    for (std::size_t k = i + 1; k < records.size(); ++k) {
      const PrimitiveRecord& b = records[k];
      if (!pairable(b)) continue;
      const Point2 bt = mul(sub(b.end, b.start), 1.0 / norm(sub(b.end, b.start)));
      // The cross product of unit vectors is the sine of their angle, so about 0.057 degrees is
      // tolerated. The absolute value lets lines drawn in opposite directions pair as well.
      if (std::fabs(cross(t, bt)) > 0.001) continue;
      const double d = std::fabs(dot(sub(b.start, a.start), n));
      const double h = std::min(a.width, b.width) / 2.0;
      // Centre lines this close are one line, with no valley between them to fill. The next test
      // drops pairs whose bands do not reach each other: widths 2 and 1 may be at most 1.5 apart.
      if (d < 1e-07 * h) continue;
      if (d > (a.width + b.width) / 2.0) continue;
      // Both lines are projected on the first one's direction. The inner min and max order each
      // line's ends, as the second may run backwards; the outer ones intersect the two intervals.
      const double lo = std::max(std::min(dot(a.start, t), dot(a.end, t)),
                                 std::min(dot(b.start, t), dot(b.end, t)));
      const double hi = std::min(std::max(dot(a.start, t), dot(a.end, t)),
                                 std::max(dot(b.start, t), dot(b.end, t)));
      // A negative difference means the lines do not overlap along t, so this one test removes
      // both disjoint and barely overlapping pairs. With h = 0.5 the overlap must reach 0.05.
      if (hi - lo < 0.1 * h) continue;
      pairs.push_back({{static_cast<int>(i), static_cast<int>(k)}, t, n, d, lo, hi});
    }
  }
  return pairs;
}

BridgeOutcome add_bridge(const Solid& roof, const std::function<Solid()>& build,
                         const std::function<Solid(const Solid&)>& clip) {
  try {
    const Solid flat = build();
    // An empty flat is no failure: the roof is returned with 0 added and no text, and `clip` is
    // not called.
    if (flat.is_empty()) return {roof, 0.0, std::nullopt};
    const Solid bridge = clip(flat);
    const double old_volume = roof.volume();
    // The union goes into a separate solid and the given roof is const, so a throw at any step
    // still leaves it available for the handlers to return.
    Solid candidate = roof.union_with(bridge);
    const double added = candidate.volume() - old_volume;
    return {std::move(candidate), added, std::nullopt};
  } catch (const ValueError& e) {
    return {roof, 0.0, std::string(e.what())};
  } catch (const RuntimeError& e) {
    return {roof, 0.0, std::string(e.what())};
  }
}

ParallelFlats apply_parallel_flats(const Solid& roof, const Polygon& poly,
                                   const std::vector<PrimitiveRecord>& records,
                                   const std::vector<ParallelPair>& pairs,
                                   const HeightAt& height_at) {
  ParallelFlats out{roof, {}};
  PrismCache prism(poly);
  for (const ParallelPair& pair : pairs) {
    const PrimitiveRecord& a = records[static_cast<std::size_t>(pair.indices[0])];
    const PrimitiveRecord& b = records[static_cast<std::size_t>(pair.indices[1])];
    const double mid = (pair.lo + pair.hi) / 2.0;
    // Both points sit at the middle of the common interval, each shifted along n to its own centre
    // line. The segment between them crosses the valley at right angles to the first line.
    const Point2 pa = add(mul(pair.t, mid), mul(pair.n, dot(a.start, pair.n)));
    const Point2 pb = add(mul(pair.t, mid), mul(pair.n, dot(b.start, pair.n)));
    // A pair whose cross segment leaves the outline produces no row. The check comes before the
    // one for heights, so such pairs need no height source.
    if (!covers(poly, line_string({pa, pb}))) continue;
    if (!height_at) {
      throw ValueError("Parallel stroke flats need the original top-minus-base feature heights.");
    }
    ParallelPairRow row;
    row.features = pair.indices;
    row.original_feature_heights = {height_at(pa), height_at(pb)};
    row.classification = spacing_class(pair.distance, row.original_feature_heights[0],
                                       row.original_feature_heights[1]);
    row.centerline_distance = pair.distance;
    row.roof_peak_heights = {a.width / 2.0, b.width / 2.0};
    if (row.classification == SpacingClass::LowerHeightFlat) {
      // Height and plateau are chosen so that plateau plus 45-degree fall equals half the common
      // interval. With half = 2 and h = 0.5 the top is 0.5 high with half length 1.5; with half =
      // 0.3 the height drops to 0.3 and the plateau to 0.
      const double h = std::min(a.width, b.width) / 2.0;
      const double half = (pair.hi - pair.lo) / 2.0;
      BridgeOutcome o = add_bridge(
          out.roof,
          [&] {
            return flat_connector(pa, pb, pair.t, std::min(h, half), std::max(0.0, half - h));
          },
          [&](const Solid& flat) { return clipped_bridge(flat, poly, h, prism); });
      // The next pair builds on this roof, so where flats overlap, the volume is credited to the
      // earlier pair.
      out.roof = std::move(o.roof);
      row.bridge_added_volume = o.added;
      row.bridge_rejected = std::move(o.rejected);
    }
    out.rows.push_back(std::move(row));
  }
  return out;
}

TangentRulesResult apply_tangent_rules(const Solid& roof, const Polygon& poly,
                                       const SourceGeometry& data,
                                       const std::vector<PrimitiveRecord>& line_records,
                                       const HeightAt& height_at) {
  std::vector<ArcModel> models = arc_models(poly, data);
  const std::vector<ParallelPair> linear_pairs = parallel_pairs(line_records);
  TangentRulesResult result{roof, {}};
  TangentRulesReport& report = result.report;
  if (models.empty() && linear_pairs.empty()) {
    report.parallel_pairs.emplace();
    return result;
  }
  std::vector<std::vector<EndCap>> caps;
  for (const ArcModel& m : models) caps.push_back(model_caps(poly, m, data));
  report.models = models;  // copied before any ridge polyline is written
  if (!height_at) {
    report.replacement_rejected = "Original top-minus-base feature heights were not supplied";
    return result;
  }
  bool near_tangent = false;
  for (std::size_t i = 0; i < models.size() && !near_tangent; ++i) {
    for (std::size_t k = i + 1; k < models.size(); ++k) {
      const ArcModel &a = models[i], &b = models[k];
      // This is the gap between the two ridge circles on the line of centres. Radii 5 and 4 with
      // centres 9.6 apart give 0.6, near-tangent for half widths 0.5 and 0.4 because it is below
      // 0.9. An overlap of up to 4% of the smaller half width is accepted too.
      const double d = norm(sub(b.center, a.center)) - a.radius - b.radius;
      if (-0.04 * std::min(a.height, b.height) <= d && d < a.height + b.height) {
        near_tangent = true;
        break;
      }
    }
  }
  const bool free_cap =
      std::any_of(caps.begin(), caps.end(), [](const auto& c) { return !c.empty(); });
  // One reason suffices to rebuild. Linear pairs count even when no arc model was found.
  if (!near_tangent && !free_cap && linear_pairs.empty()) {
    report.replacement_rejected = "No near-tangent pair or supported free cap requires rebuilding";
    return result;
  }

  Solid replacement;
  try {
    std::vector<Solid> solids;
    for (std::size_t i = 0; i < models.size(); ++i) {
      // This call also stores the ridge polyline in `models[i]`, which the curved connectors read
      // later. They must therefore get these same models, not the copies in the report.
      solids.push_back(finite_arc_solid(poly, models[i], caps[i]));
    }
    if (!line_records.empty()) {
      for (Solid& s : build_joined_lines(line_records)) solids.push_back(std::move(s));
    }
    replacement = Solid::batch_union(solids);
    const Polygon outline = projected(replacement);
    if (outline.is_empty()) throw ValueError("Empty reconstructed curved stroke footprint");
    const double total = area(poly);
    ReplacementFit fit;
    // Both fractions are relative to the source outline's area: with an area of 20, up to 0.3 may
    // be missing and up to 0.3 extra. The boundary distance catches narrow spikes and gaps whose
    // area is too small to show.
    fit.missing_fraction = area(difference(poly, outline)) / total;
    fit.extra_fraction = area(difference(outline, poly)) / total;
    fit.boundary_error = hausdorff_distance(boundary(poly), boundary(outline));
    // The fit is stored before the gate is applied, so a rejected rebuild still reports the
    // numbers that rejected it.
    report.replacement_fit = fit;
    if (fit.missing_fraction > 0.015 || fit.extra_fraction > 0.015 || fit.boundary_error > 0.08) {
      throw ValueError("Complete stroke reconstruction did not pass the footprint gate");
    }
  } catch (const ValueError& e) {
    // `result.roof` has not been touched yet, so a rejected rebuild hands back the given roof.
    report.replacement_rejected = e.what();
    return result;
  } catch (const RuntimeError& e) {
    report.replacement_rejected = e.what();
    return result;
  }
  Solid current = replacement;
  report.reconstructed = true;

  for (std::size_t i = 0; i < models.size(); ++i) {
    const double h = models[i].height;
    for (const EndCap& cap : caps[i]) {
      report.endcaps.push_back({static_cast<int>(i), cap.point, cap.inward, h,
                                height_at(add(cap.point, mul(cap.inward, h)))});
    }
  }

  PrismCache prism(poly);
  // The planned bridges hold references to `models`, `poly` and `prism`. They run within this
  // function, and `models` must not be resized before then.
  std::vector<PlannedBridge> planned;
  for (std::size_t i = 0; i < models.size(); ++i) {
    for (std::size_t k = i + 1; k < models.size(); ++k) {
      const ArcModel &a = models[i], &b = models[k];
      const Point2 delta = sub(b.center, a.center);
      const double length = norm(delta);
      // Concentric arcs have no line of centres, so no direction for a bridge exists.
      if (length < 1e-08) continue;
      const Point2 n = mul(delta, 1.0 / length);
      const Point2 t{-n.y, n.x};
      // p1 and p2 are the points where the two ridge circles face each other on the line of
      // centres. Their signed gap turns negative when the circles overlap.
      const Point2 p1 = add(a.center, mul(n, a.radius));
      const Point2 p2 = sub(b.center, mul(n, b.radius));
      const double signed_gap = dot(sub(p2, p1), n);
      double h = std::min(a.height, b.height);
      if (signed_gap < -0.04 * h || signed_gap > a.height + b.height) continue;
      if (!covers(poly, point(p1)) || !covers(poly, point(p2)) ||
          !covers(poly, line_string({p1, p2}))) {
        continue;
      }
      TangencyRow row;
      row.models = {static_cast<int>(i), static_cast<int>(k)};
      row.original_feature_heights = {height_at(p1), height_at(p2)};
      const double h1 = row.original_feature_heights[0], h2 = row.original_feature_heights[1];
      const double d = std::max(0.0, signed_gap);
      row.centerline_distance = d;
      row.roof_peak_heights = {a.height, b.height};
      // The arcs' own fit errors widen the tolerance, as a smaller gap cannot be told from none.
      // With fit errors 0.01 and 0.02, ridges 0.025 apart count as coincident.
      row.coincidence_tolerance = std::max(1e-07 * std::min(h1, h2), a.fit_error + b.fit_error);
      row.classification =
          d <= row.coincidence_tolerance ? SpacingClass::CoincidentPeak : spacing_class(d, h1, h2);
      // Near the facing points the gap at offset y along t is about d + y^2 / (2 R), with R this
      // combined radius; two radii of 4 give R = 2.
      const double effective_radius = 1.0 / (1.0 / a.radius + 1.0 / b.radius);
      // The offset at which the gap reaches the sum of the half widths and the bands part. For R =
      // 2, half widths of 0.5 and d = 0.2 it is sqrt(4 x 0.8) = 1.79, then limited to 3 h = 1.5.
      double core = std::sqrt(std::max(0.0, 2.0 * effective_radius * (a.height + b.height - d)));
      core = std::max(0.3 * h, std::min(core, 3.0 * h));
      std::vector<EndCap> nearby;
      for (auto [m, q] : {std::pair{i, p1}, std::pair{k, p2}}) {
        for (const EndCap& cap : caps[m]) {
          if (norm(sub(q, cap.point)) < 2.0 * models[m].height) {
            nearby.push_back(cap);
            // Under a cap's 45-degree hip the roof at q is no higher than q's depth behind the
            // cap, so the bridge is lowered to that depth. A point on or outside the cap line
            // gives 0, and the bridge is then skipped while its row remains.
            h = std::min(h, std::max(0.0, dot(sub(q, cap.point), cap.inward)));
          }
        }
      }
      row.endpoint_limited = !nearby.empty();
      row.points = {p1, p2};
      if (row.classification == SpacingClass::LowerHeightFlat && h > 1e-07) {
        // The same parabola gives the offset where the gap outgrows the flat's class limit.
        // Continuing the example with feature heights of 1: sqrt(4 x 0.507) = 1.42, then cut to
        // core - h = 1.0 so that the 45-degree fall also ends within the core.
        double flat_length = std::sqrt(
            std::max(0.0, 2.0 * effective_radius * (std::sqrt(0.5) * std::min(h1, h2) - d)));
        flat_length = std::min(flat_length, std::max(0.0, core - h));
        const Point2 origin = mul(add(p1, p2), 0.5);
        planned.push_back(
            {report.tangencies.size(),
             [&a, &b, origin, n, t, h, flat_length, nearby] {
               // The top stays a hair below the ridges, so that its edges run inside the arc
               // solids: edges exactly on a ridge leave slivers too thin for doubles in the union.
               Solid flat = curved_flat_connector(a, b, origin, n, t, h - 1e-9, flat_length);
               const double root = std::sqrt(2.0);
               for (const EndCap& cap : nearby) {
                 // The kept side satisfies (p - cap) . inward >= z - BASE, a plane rising at 45
                 // degrees from the cap line. A point 0.3 inside the cap can stand at most 0.3
                 // above BASE, so the flat does not stick out through the hip.
                 flat = flat.trim_by_plane({cap.inward.x / root, cap.inward.y / root, -1.0 / root},
                                           (dot(cap.point, cap.inward) - BASE) / root);
               }
               return flat;
             },
             [&poly, &prism, h](const Solid& flat) {
               return clipped_bridge(flat, poly, h, prism);
             }});
      }
      report.tangencies.push_back(std::move(row));
    }
  }
  // A false return leaves roof and rows unchanged, so the sequential path starts from the same
  // state.
  if (!bridges_at_once(current, planned, report.tangencies)) {
    bridges_one_by_one(current, planned, report.tangencies);
  }

  // The straight-stroke flats come last and go on the roof that already carries the arc bridges,
  // so their added volumes exclude what those bridges filled.
  ParallelFlats flats = apply_parallel_flats(current, poly, line_records, linear_pairs, height_at);
  report.parallel_pairs = std::move(flats.rows);
  result.roof = std::move(flats.roof);
  return result;
}

}  // namespace brilled
