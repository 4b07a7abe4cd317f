// Whether the backing of a restored result still lies on the source's own vertices.
#include <algorithm>

#include "model/model_convert.hpp"
#include "platform/errors.hpp"
#include "platform/kdtree.hpp"

namespace brilled {

namespace {

// The point of triangle abc nearest to p (by its regions of vertices, edges and face).
Vec3 nearest_on_triangle(const Vec3& p, const Vec3& a, const Vec3& b, const Vec3& c) {
  const Vec3 ab = vec_sub(b, a), ac = vec_sub(c, a), ap = vec_sub(p, a);
  const double d1 = vec_dot(ab, ap), d2 = vec_dot(ac, ap);
  if (d1 <= 0.0 && d2 <= 0.0) return a;
  const Vec3 bp = vec_sub(p, b);
  const double d3 = vec_dot(ab, bp), d4 = vec_dot(ac, bp);
  if (d3 >= 0.0 && d4 <= d3) return b;
  const double vc = d1 * d4 - d3 * d2;
  if (vc <= 0.0 && d1 >= 0.0 && d3 <= 0.0) return vec_add(a, vec_scale(ab, d1 / (d1 - d3)));
  const Vec3 cp = vec_sub(p, c);
  const double d5 = vec_dot(ab, cp), d6 = vec_dot(ac, cp);
  if (d6 >= 0.0 && d5 <= d6) return c;
  const double vb = d5 * d2 - d1 * d6;
  if (vb <= 0.0 && d2 >= 0.0 && d6 <= 0.0) return vec_add(a, vec_scale(ac, d2 / (d2 - d6)));
  const double va = d3 * d6 - d5 * d4;
  if (va <= 0.0 && d4 - d3 >= 0.0 && d5 - d6 >= 0.0) {
    return vec_add(b, vec_scale(vec_sub(c, b), (d4 - d3) / ((d4 - d3) + (d5 - d6))));
  }
  const double sum = va + vb + vc;
  if (!(sum > 0.0)) return a;  // no area: its corner stands for it
  return vec_add(a, vec_add(vec_scale(ab, vb / sum), vec_scale(ac, vc / sum)));
}

// The faces round each source vertex, as offsets into one list.
struct FacesAround {
  std::vector<std::int64_t> start;
  std::vector<std::int32_t> faces;
};

FacesAround faces_around(const Mesh& mesh) {
  FacesAround out;
  out.start.assign(mesh.vertices.size() + 1, 0);
  for (const Tri& t : mesh.faces) {
    for (const std::int32_t v : t) ++out.start[v + 1];
  }
  for (std::size_t v = 0; v < mesh.vertices.size(); ++v) out.start[v + 1] += out.start[v];
  out.faces.resize(static_cast<std::size_t>(out.start.back()));
  std::vector<std::int64_t> next(out.start.begin(), out.start.end() - 1);
  for (std::size_t f = 0; f < mesh.faces.size(); ++f) {
    for (const std::int32_t v : mesh.faces[f]) out.faces[next[v]++] = static_cast<std::int32_t>(f);
  }
  return out;
}

}  // namespace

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
  const FacesAround around = faces_around(source);
  const double radius = 10.0 * tolerance;
  const std::vector<Neighbour> nearest = tree.nearest(checked);
  for (std::size_t i = 0; i < checked.size(); ++i) {
    if (!(nearest[i].distance <= radius)) continue;
    ++record.matched_vertices;
    // A vertex the conversion made on the source's surface near a source corner (where a
    // roof's foot meets the rim) coincides with the backing as much as the corner does: the
    // deviation is the distance to the surface round the source vertices in reach.
    const Vec3& p = checked[i];
    double deviation = nearest[i].distance;
    for (const std::int64_t v : tree.within(p, radius)) {
      for (std::int64_t k = around.start[v]; k < around.start[v + 1]; ++k) {
        const Tri& t = source.faces[around.faces[k]];
        const Vec3 q = nearest_on_triangle(p, source.vertices[t[0]], source.vertices[t[1]],
                                           source.vertices[t[2]]);
        deviation = std::min(deviation, vec_norm(vec_sub(p, q)));
      }
    }
    record.maximum_deviation = std::max(record.maximum_deviation, deviation);
  }
  record.unmatched_vertices = record.checked_vertices - record.matched_vertices;
  return record;
}

}  // namespace brilled
