// The feature preview over the source analysis and the selection plan.
#include "conversion/feature_preview.hpp"

#include <algorithm>
#include <cmath>
#include <set>

#include "conversion/build_general_v7.hpp"
#include "conversion/feature_selection.hpp"
#include "model/face_labels.hpp"
#include "model/orientation.hpp"

namespace brilled {

namespace {

// Per face of a set in the processed frame: the XY of its centre and whether it is raised.
struct FaceSet {
  std::vector<Point2> centres;
  std::vector<bool> raised;
};

FaceSet face_set(const Mesh& mesh, double base_z, double t) {
  std::vector<std::array<Vec3, 3>> triangles;
  triangles.reserve(mesh.faces.size());
  for (const Tri& tri : mesh.faces) {
    triangles.push_back({mesh.vertices[tri[0]], mesh.vertices[tri[1]], mesh.vertices[tri[2]]});
  }
  FaceCentres faces = faces_of(triangles, base_z, t);
  FaceSet set;
  set.centres.reserve(faces.centers.size());
  for (const Vec3& c : faces.centers) set.centres.push_back({c[0], c[1]});
  set.raised = std::move(faces.raised);
  return set;
}

Vec3 to_source(const Vec3& p, const Mat3& R, const Vec3& pivot) {
  return vec_add(mat_t_vec(R, vec_sub(p, pivot)), pivot);
}

Json labels_json(const std::vector<std::int32_t>& labels) {
  Json out = Json::array();
  for (std::int32_t label : labels) out.push_back(label);
  return out;
}

Json plan_json(const FeatureMapPlan& plan) {
  Json out = Json::object();
  out["labels"] = labels_json(plan.labels);
  out["targets"] = Json::array();
  for (const auto& target : plan.targets) out["targets"].push_back(labels_json(target));
  out["locked"] = plan.locked;
  out["pieces"] = Json::array();
  for (const FeatureMapPiece& piece : plan.pieces) {
    Json p = Json::object();
    p["point"] = Json::array({piece.point[0], piece.point[1], piece.point[2]});
    p["area"] = piece.area;
    p["component"] = piece.component;
    p["height"] = piece.height;
    p["width"] = piece.width;
    out["pieces"].push_back(std::move(p));
  }
  out["band_area"] = plan.band_area;
  out["border_runs"] = plan.border_runs;
  return out;
}

}  // namespace

Json to_json(const FeatureMap& map) {
  Json out = Json::object();
  out["base_z"] = map.base_z;
  out["heights"] = map.heights;
  out["too_detailed"] = map.too_detailed ? Json(*map.too_detailed) : Json(nullptr);
  out["all"] = plan_json(map.all);
  out["border"] = plan_json(map.border);
  out["attached"] = plan_json(map.attached);
  return out;
}

FeatureMap feature_map(const Mesh& source, const Vec3& normal, bool edit,
                       const std::vector<Mesh>& targets, const std::optional<Vec3>& floor_point) {
  const double snap_limit = tolerances(source).snap_limit;
  const ProcessedFrame frame = processed_frame(source, unit(normal), snap_limit);
  const Mat3& R = frame.R;
  const Vec3& pivot = frame.pivot;
  const std::optional<double> base_arg =
      floor_point ? std::optional<double>(processed_z(*floor_point, R, pivot)) : std::nullopt;
  const SourceAnalysis a = extract(frame.processed, base_arg);
  const double t = a.tolerance;
  const double tol = selection_tolerance(frame.processed);

  std::vector<Polygon> regions;
  std::vector<double> region_heights;
  for (const HeightRegion& region : a.source_height_regions) {
    regions.push_back(region.region);
    region_heights.push_back(region.height);
  }

  std::vector<FaceSet> sets{face_set(frame.processed, a.base_z, t)};
  for (const Mesh& target : targets) {
    Mesh turned = target;
    for (Vec3& v : turned.vertices) v = vec_add(mat_vec(R, vec_sub(v, pivot)), pivot);
    sets.push_back(face_set(turned, a.base_z, t));
  }

  FeatureMap map;
  map.base_z = a.base_z;
  map.heights = a.heights;
  map.too_detailed = too_detailed(a);

  std::set<int> locked;
  if (edit && mesh_validation(frame.processed).watertight) {
    locked = converted_features(frame.processed, a.polygons, a.base_z, tol);
  }
  // Grown outlines of the locked features, shared by the three options.
  std::vector<PreparedGeometry> locked_zones;
  for (int i : locked) locked_zones.emplace_back(buffer(a.polygons[i], 4.0 * tol));

  const struct {
    FeatureMapPlan* out;
    bool exclude_border;
    bool attached;
  } options[] = {{&map.all, false, false}, {&map.border, true, false}, {&map.attached, true, true}};
  for (const auto& option : options) {
    const SelectionPlan selection =
        plan(a.polygons, a.footprint, a.backing, tol, option.exclude_border, std::nullopt, locked,
             option.attached);
    FeatureMapPlan& out = *option.out;
    std::vector<Polygon> polygons;
    for (const SelectionPiece& piece : selection.pieces) {
      polygons.push_back(piece.polygon);
      const std::vector<double> found =
          region_heights_at(regions, region_heights, {piece.point[0], piece.point[1]}, tol);
      const double height = found.empty() ? 0.0 : *std::max_element(found.begin(), found.end());
      const double area_value = area(piece.polygon);
      const Point2 centre = polylabel(piece.polygon, std::max(tol, 0.001 * std::sqrt(area_value)));
      FeatureMapPiece entry;
      entry.point = to_source({piece.point[0], piece.point[1], a.base_z + height}, R, pivot);
      entry.area = area_value;
      entry.component = piece.component;
      entry.height = height;
      entry.width = 2.0 * distance(point(centre), boundary(piece.polygon));
      out.pieces.push_back(entry);
    }
    std::vector<std::vector<std::int32_t>> labelled;
    for (const FaceSet& set : sets) {
      std::vector<std::int32_t> labels =
          label_faces(set.centres, set.raised, polygons, selection.band, tol);
      for (const PreparedGeometry& zone : locked_zones) {
        const std::vector<bool> inside = zone.contains(set.centres);
        for (std::size_t f = 0; f < labels.size(); ++f) {
          if (set.raised[f] && labels[f] < 0 && inside[f]) labels[f] = LOCKED;
        }
      }
      labelled.push_back(std::move(labels));
    }
    out.labels = std::move(labelled.front());
    out.targets.assign(std::make_move_iterator(labelled.begin() + 1),
                       std::make_move_iterator(labelled.end()));
    out.locked = static_cast<std::int64_t>(locked.size());
    out.band_area = selection.band.is_empty() ? 0.0 : area(selection.band);
    for (const BorderRow& row : selection.runs) {
      if (row.border) out.border_runs.push_back(to_json(row));
    }
  }
  return map;
}

}  // namespace brilled
