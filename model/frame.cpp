// Tolerances, frame arithmetic, the alignment and processed frame, and the roofs-file
// restoration of the orientation module.
#include <algorithm>
#include <cmath>
#include <system_error>

#include "model/file_bytes.hpp"
#include "model/orientation.hpp"
#include "platform/errors.hpp"

namespace brilled {

Tolerances tolerances(const Mesh& mesh) {
  if (mesh.vertices.empty()) {
    throw ValueError("The model has no vertices, so it has no tolerances.", origin::ORIENTATION);
  }
  // The relative part scales with the model, and the floor of 1e-8 keeps the tolerance above zero
  // when all vertices coincide.
  const double tolerance = std::max(bounding_box_diagonal(mesh) * 1e-6, 1e-8);
  const double ulp = float32_spacing(largest_abs_coordinate(mesh));
  // Sixteen float32 steps at the largest coordinate can exceed the size-based tolerance, so the
  // snap limit takes the larger. With a diagonal of 100 and a largest coordinate of 100, the
  // tolerance is 1e-4, one step about 7.6e-6, and the limit about 1.2e-4.
  return {tolerance, std::max(tolerance, 16.0 * ulp)};
}

// The length is not checked: a zero vector divides to NaN components, so callers must rule it out,
// as convert does for the picked normal.
Vec3 unit(const Vec3& v) {
  const double length = vec_norm(v);
  return {v[0] / length, v[1] / length, v[2] / length};
}

// Large faces outweigh small ones because each cross product carries its triangle's area. The
// faces must not be empty or cancel out, since a zero sum has no direction to normalize.
Vec3 area_normal(const Mesh& mesh, const std::vector<std::int32_t>& faces) {
  // The cross product is area x unit normal, doubled: the factor drops out in `unit`.
  Vec3 sum{0, 0, 0};
  for (std::int32_t f : faces) {
    const Tri& t = mesh.faces[f];
    const Vec3& a = mesh.vertices[t[0]];
    const Vec3 cross = vec_cross(vec_sub(mesh.vertices[t[1]], a), vec_sub(mesh.vertices[t[2]], a));
    sum = vec_add(sum, vec_scale(cross, 0.5));
  }
  return unit(sum);
}

namespace {

// The pivot is the fixed point of this map. mapped_point holds its inverse, so a change to one
// must be mirrored in the other.
Vec3 forward(const Vec3& p, const Mat3& R, const Vec3& pivot) {
  return vec_add(mat_vec(R, vec_sub(p, pivot)), pivot);
}

}  // namespace

double processed_z(const Vec3& point, const Mat3& R, const Vec3& pivot) {
  return forward(point, R, pivot)[2];
}

// Keeps the input order and drops the height, which is why a floor point goes through processed_z
// instead.
std::vector<std::array<double, 2>> to_processed(const std::vector<Vec3>& points, const Mat3& R,
                                                const Vec3& pivot) {
  std::vector<std::array<double, 2>> out;
  out.reserve(points.size());
  for (const Vec3& p : points) {
    const Vec3 q = forward(p, R, pivot);
    out.push_back({q[0], q[1]});
  }
  return out;
}

std::string_view to_string(AlignmentMethod method) {
  switch (method) {
    case AlignmentMethod::Identity:
      return "identity";
    case AlignmentMethod::AxisPermutation:
      return "axis_permutation";
    case AlignmentMethod::Rotation:
      return "rotation";
  }
  return "rotation";
}

// Finds a proper rotation R that takes the normal to +Z. Exact axis directions get fixed matrices
// that just swap and negate coordinates, so they add no rounding; other directions get a computed
// rotation.
Alignment alignment(const Vec3& normal) {
  Vec3 n = unit(normal);
  int k = 0;
  for (int i = 1; i < 3; ++i) {
    if (std::fabs(n[i]) > std::fabs(n[k])) k = i;
  }
  const int nonzero = (n[0] != 0.0) + (n[1] != 0.0) + (n[2] != 0.0);
  // Both tests are exact. A normal such as (1e-20, 0, 1) has a largest component of 1 but two
  // non-zero ones, so it goes to the general rotation.
  if (std::fabs(n[k]) == 1.0 && nonzero == 1) {
    const bool up = n[k] > 0;
    switch (k) {
      case 2:
        if (up) return {{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}, AlignmentMethod::Identity};
        return {{{{1, 0, 0}, {0, -1, 0}, {0, 0, -1}}}, AlignmentMethod::AxisPermutation};
      case 0:
        // This matrix sends (x, y, z) to (-z, y, x), so +X becomes +Z. The sign flip keeps the
        // determinant at +1; a bare swap would mirror the model and reverse its winding.
        if (up) return {{{{0, 0, -1}, {0, 1, 0}, {1, 0, 0}}}, AlignmentMethod::AxisPermutation};
        return {{{{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}}}, AlignmentMethod::AxisPermutation};
      default:
        if (up) return {{{{1, 0, 0}, {0, 0, -1}, {0, 1, 0}}}, AlignmentMethod::AxisPermutation};
        return {{{{1, 0, 0}, {0, 0, 1}, {0, -1, 0}}}, AlignmentMethod::AxisPermutation};
    }
  }
  // A downward normal is first turned half-way about x, keeping 1 + c away from zero.
  Mat3 F{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
  if (n[2] < 0) {
    F = {{{1, 0, 0}, {0, -1, 0}, {0, 0, -1}}};
    n = {n[0], -n[1], -n[2]};
  }
  // This is the cross product of the normal with +Z: its direction is the turning axis, its length
  // the sine of the angle, and c is the cosine.
  const Vec3 v{n[1], -n[0], 0.0};
  const double c = n[2];
  const Mat3 K{{{0, -v[2], v[1]}, {v[2], 0, -v[0]}, {-v[1], v[0], 0}}};
  Mat3 A{};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      double kk = 0.0;
      for (int m = 0; m < 3; ++m) kk += K[i][m] * K[m][j];
      // Rodrigues' formula, I + K + K²/(1 + c). For the normal (0.6, 0, 0.8), c is 0.8 and the
      // rows become (0.8, 0, -0.6), (0, 1, 0) and (0.6, 0, 0.8), which take the normal to (0, 0,
      // 1).
      A[i][j] = (i == j ? 1.0 : 0.0) + K[i][j] + kk / (1.0 + c);
    }
  }
  Mat3 R{};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      double s = 0.0;
      // F stands on the right because the half turn acts first; A was built for the normal after
      // that turn.
      for (int m = 0; m < 3; ++m) s += A[i][m] * F[m][j];
      R[i][j] = s;
    }
  }
  return {R, AlignmentMethod::Rotation};
}

ProcessedFrame processed_frame(const Mesh& source, const Vec3& normal, double snap_limit) {
  const Alignment a = alignment(normal);
  Vec3 pivot{0, 0, 0};
  // Only a general rotation turns about the box centre; the exact turns keep the origin as pivot.
  // convert works out the same pivot for the include points, so both places must follow one rule.
  if (a.method == AlignmentMethod::Rotation && !source.vertices.empty()) {
    const MeshBounds b = bounding_box(source);
    pivot = vec_scale(vec_add(b.min, b.max), 0.5);
  }
  ProcessedFrame out{source, a.R, pivot, a.method, std::nullopt};
  for (Vec3& v : out.processed.vertices) v = forward(v, a.R, pivot);
  // Conditioning moves vertices after the turn, levels before walls, so the processed mesh is no
  // longer an exact image of the source. An identity turn skips it and leaves the record absent.
  if (a.method != AlignmentMethod::Identity) {
    PlaneConditioning conditioning;
    conditioning.levels = flatten_levels(out.processed, snap_limit);
    conditioning.walls = straighten_walls(out.processed, snap_limit);
    out.conditioning = conditioning;
  }
  return out;
}

namespace {

// Returns a reference into the object, which must outlive its use.
const Json& member(const Json& object, const char* key, const std::string& where) {
  if (!object.is_object()) throw TypeError(where + " is not a JSON object.", origin::ORIENTATION);
  const auto found = object.find(key);
  if (found == object.end())
    throw KeyError(where + " has no key '" + key + "'.", origin::ORIENTATION);
  return *found;
}

Json mapped_point(const Json& point, const Mat3& R, const Vec3& pivot, const std::string& where) {
  if (!point.is_array() || point.size() != 3) {
    throw TypeError(where + " holds a point that is not three numbers.", origin::ORIENTATION);
  }
  Vec3 q{};
  for (int k = 0; k < 3; ++k) {
    if (!point[k].is_number())
      throw TypeError(where + " holds a point that is not three numbers.", origin::ORIENTATION);
    q[k] = point[k].get<double>();
  }
  // The transpose of a rotation is its inverse. If R sends (x, y, z) to (z, y, -x) about the
  // origin, (2, 3, 4) was stored as (4, 3, -2) and comes back as (2, 3, 4).
  const Vec3 p = vec_add(mat_t_vec(R, vec_sub(q, pivot)), pivot);
  return Json::array({p[0], p[1], p[2]});
}

}  // namespace

void restore_roofs(const std::filesystem::path& processed_path, const std::filesystem::path& target,
                   const Mat3& R, const Vec3& pivot) {
  Json file = parse_json(read_file_bytes(processed_path));
  const std::string name = "The roofs file " + processed_path.string();
  const Json& roofs = member(file, "roofs", name);
  if (!roofs.is_array())
    throw TypeError(name + " has a 'roofs' entry that is not a list.", origin::ORIENTATION);
  // Results go into a copy, so the references into the parsed file stay valid while entries are
  // replaced, and other keys carry over unchanged.
  Json mapped = file;
  for (std::size_t i = 0; i < roofs.size(); ++i) {
    const std::string where = name + " roof " + std::to_string(i);
    const Json& vertices = member(roofs[i], "vertices", where);
    const Json& top = member(roofs[i], "top_point", where);
    if (!vertices.is_array())
      throw TypeError(where + " has 'vertices' that are not a list.", origin::ORIENTATION);
    Json back = Json::array();
    for (const Json& v : vertices) back.push_back(mapped_point(v, R, pivot, where));
    mapped["roofs"][i]["vertices"] = std::move(back);
    mapped["roofs"][i]["top_point"] = mapped_point(top, R, pivot, where);
  }
  mapped["frame"] = "source";
  // The last row of R is the source direction that R takes to +Z, so it serves as the normal in
  // source coordinates.
  mapped["normal"] = Json::array({R[2][0], R[2][1], R[2][2]});
  write_file_bytes(target, json_text(mapped, JsonStyle::Compact));
  std::error_code error;
  // A processed file that is already gone returns false without an error and is accepted. The
  // target has been written by this point, so a failure here still leaves it on disk for the
  // caller to handle.
  if (!std::filesystem::remove(processed_path, error) && error) {
    throw_os_error(error.value(), "Cannot delete the processed roofs file", processed_path);
  }
}

Json to_json(const MeshValidation& v) {
  Json out = Json::object();
  out["watertight"] = v.watertight;
  out["winding_consistent"] = v.winding_consistent;
  out["body_count"] = v.body_count;
  out["boundary_edges"] = v.boundary_edges;
  out["nonmanifold_edges"] = v.nonmanifold_edges;
  out["faces"] = v.faces;
  out["degenerate_faces"] = v.degenerate_faces;
  out["repeated_faces"] = v.repeated_faces;
  return out;
}

Json to_json(const PlaneConditioning& c) {
  Json out = Json::object();
  out["snapped_vertices"] = c.levels.snapped_vertices;
  out["maximum_displacement"] = c.levels.maximum_displacement;
  out["snap_limit"] = c.levels.snap_limit;
  out["conflicting_vertices"] = c.levels.conflicting_vertices;
  out["wall_columns"] = c.walls.wall_columns;
  out["maximum_xy_displacement"] = c.walls.maximum_xy_displacement;
  out["narrow_walls_kept"] = c.walls.narrow_walls_kept;
  return out;
}

Json to_json(const CleanupRecord& r) {
  Json out = Json::object();
  out["collapsed_faces"] = r.collapsed_faces;
  out["removed_zero_volume_fins"] = r.removed_zero_volume_fins;
  out["repaired_zero_area_faces"] = r.repaired_zero_area_faces;
  out["repaired_slivers"] = r.repaired_slivers;
  return out;
}

// An absent height or role drops its key from the row, whereas an absent floor offset is written
// as null.
Json to_json(const LevelDescription& d) {
  Json levels = Json::array();
  for (const LevelRow& row : d.levels) {
    Json r = Json::object();
    r["offset"] = row.offset;
    r["area"] = row.area;
    if (row.height) r["height"] = *row.height;
    if (row.role) r["role"] = std::string(to_string(*row.role));
    levels.push_back(std::move(r));
  }
  Json out = Json::object();
  out["levels"] = std::move(levels);
  out["floor_offset"] = d.floor_offset ? Json(*d.floor_offset) : Json(nullptr);
  out["warnings"] = d.warnings;
  return out;
}

}  // namespace brilled
