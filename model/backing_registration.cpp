// Whether the backing of a restored result still lies on the source's own vertices.
#include <algorithm>

#include "model/model_convert.hpp"
#include "platform/errors.hpp"
#include "platform/kdtree.hpp"

namespace brilled {

Json to_json(const BackingRegistration& r) {
  Json out = Json::object();
  out["checked_vertices"] = r.checked_vertices;
  if (r.checked_vertices == 0) return out;
  out["matched_vertices"] = r.matched_vertices;
  out["unmatched_vertices"] = r.unmatched_vertices;
  out["maximum_deviation"] = r.maximum_deviation;
  out["tolerance"] = r.tolerance;
  return out;
}

bool registration_passes(const BackingRegistration& r) {
  return r.checked_vertices == 0 || (r.matched_vertices > 0 && r.maximum_deviation <= r.tolerance);
}

BackingRegistration backing_registration(const Mesh& saved, const Mesh& source, const Mat3& R,
                                         const Vec3& pivot, double base_z,
                                         const std::vector<double>& feature_heights,
                                         double tolerance) {
  if (feature_heights.empty()) {
    throw ValueError(
        "The conversion report lists no feature heights, so the backing cannot be "
        "checked.",
        origin::ORIENTATION);
  }
  const double hmin = *std::min_element(feature_heights.begin(), feature_heights.end());
  const double step = std::max(10.0 * tolerance, 0.001 * hmin);
  const double threshold = base_z - std::max(40.0 * step, 0.05 * hmin);

  std::vector<Vec3> checked;
  for (const Vec3& v : saved.vertices) {
    if (processed_z(v, R, pivot) < threshold) checked.push_back(v);
  }
  BackingRegistration record;
  record.tolerance = tolerance;
  record.checked_vertices = static_cast<std::int64_t>(checked.size());
  if (checked.empty()) return record;
  if (source.vertices.empty()) {
    throw ValueError("The source model has no vertices to register the backing against.",
                     origin::ORIENTATION);
  }
  const KdTree tree(source.vertices);
  const double radius = 10.0 * tolerance;
  for (const Neighbour& n : tree.nearest(checked)) {
    if (n.distance <= radius) {
      ++record.matched_vertices;
      record.maximum_deviation = std::max(record.maximum_deviation, n.distance);
    }
  }
  record.unmatched_vertices = record.checked_vertices - record.matched_vertices;
  return record;
}

}  // namespace brilled
