// Pick previews: the level description along a direction and the enclosed-floor test.
#include <algorithm>
#include <cmath>

#include "model/orientation.hpp"

namespace brilled {

std::string_view to_string(LevelRole role) {
  switch (role) {
    case LevelRole::Floor:
      return "floor";
    case LevelRole::Relief:
      return "relief";
    case LevelRole::BelowFloor:
      return "below floor";
  }
  // Reached only by a value outside the enum; it gives every path a return.
  return "below floor";
}

// Works in two passes over the levels facing along `normal`: the first settles the floor height,
// the second measures each row against it. Rows and levels share one order.
LevelDescription describe_levels(const Mesh& mesh, const Vec3& normal, double snap_limit,
                                 std::optional<double> floor_offset) {
  std::vector<PlaneLevel> levels;
  for (PlaneLevel& level : plane_levels(mesh, normal, snap_limit)) {
    if (level.sign > 0) levels.push_back(std::move(level));
  }
  // The code below reads front() as the lowest level and back() as the top.
  std::stable_sort(levels.begin(), levels.end(),
                   [](const PlaneLevel& a, const PlaneLevel& b) { return a.offset < b.offset; });
  LevelDescription out;
  // Rows are filled before the early return, so with fewer than two levels the caller still gets
  // offsets and areas, but no heights, roles or floor offset, even when it passed a floor.
  for (const PlaneLevel& level : levels) out.levels.push_back({level.offset, level.area, {}, {}});
  if (levels.size() < 2) {
    out.warnings.push_back(
        "Fewer than two flat levels face this direction, so there is no raised relief to "
        "convert. Pick the floor or a feature top on the relief side, not the back of the "
        "model.");
    return out;
  }
  const double tolerance = tolerances(mesh).tolerance;
  const double top = levels.back().offset;
  const PlaneLevel* inferred = nullptr;
  for (const PlaneLevel& level : levels) {
    // Levels within 10 tolerances of the top cannot be the floor: for a diagonal of 100 the
    // tolerance is 1e-4 and the margin 1e-3. With heights 0, 2 and 5 and areas 50, 400 and 30, the
    // floor is 2. Equal areas keep the lower level.
    if (level.offset < top - 10.0 * tolerance &&
        (inferred == nullptr || level.area > inferred->area)) {
      inferred = &level;
    }
  }
  double floor = levels.front().offset;
  if (inferred != nullptr) {
    floor = inferred->offset;
  } else if (!floor_offset) {
    // Every level lies practically at the top's height: take the lowest rather than fail.
    out.warnings.push_back(
        "All flat levels facing this direction lie at practically the height of the top, so "
        "the lowest of them is taken as the floor.");
  }
  // A given floor overrides the inferred one but is moved to a real level; on equal distance the
  // lower wins, so 3 between levels 2 and 4 gives 2.
  if (floor_offset) {
    const PlaneLevel* nearest = &levels.front();
    for (const PlaneLevel& level : levels) {
      if (std::fabs(level.offset - *floor_offset) < std::fabs(nearest->offset - *floor_offset)) {
        nearest = &level;
      }
    }
    floor = nearest->offset;
  }
  bool relief = false;
  for (LevelRow& row : out.levels) {
    row.height = row.offset - floor;
    // Exact comparison works here because `floor` is a copy of one of these offsets.
    if (row.offset == floor) {
      row.role = LevelRole::Floor;
    } else if (row.offset > floor + 10.0 * tolerance) {
      row.role = LevelRole::Relief;
      relief = true;
    } else {
      row.role = LevelRole::BelowFloor;
    }
  }
  out.floor_offset = floor;
  if (!relief) out.warnings.push_back("No relief level above the inferred floor.");
  return out;
}

// Measures the region's mean height along `normal`, then classifies the faces across its border.
// An empty region, or one covering a whole closed mesh, has no border and gives false.
bool enclosed_floor(const Mesh& mesh, const std::vector<std::int32_t>& region, const Vec3& normal) {
  std::vector<bool> inside(mesh.faces.size(), false);
  for (std::int32_t f : region) inside[f] = true;
  const std::vector<FacePair> pairs = face_adjacency(mesh);
  const std::vector<Vec3> centroids = face_centroids(mesh);
  const std::vector<double> areas = face_areas(mesh);

  Vec3 sum{0, 0, 0};
  double weight = 0.0;
  for (std::int32_t f : region) {
    sum = vec_add(sum, vec_scale(centroids[f], areas[f] + 1e-300));
    weight += areas[f] + 1e-300;
  }
  const double plane = vec_dot(vec_scale(sum, 1.0 / weight), normal);
  const double threshold = 1e-6 * bounding_box_diagonal(mesh);

  bool border = false, rises = false;
  double total = 0.0, dropping = 0.0;
  for (const FacePair& pair : pairs) {
    // Equal flags mean that the edge lies wholly inside or wholly outside the region, so only true
    // border edges go on.
    if (inside[pair.face_a] == inside[pair.face_b]) continue;
    border = true;
    const std::int32_t outside = inside[pair.face_a] ? pair.face_b : pair.face_a;
    const double length =
        vec_norm(vec_sub(mesh.vertices[pair.edge[1]], mesh.vertices[pair.edge[0]]));
    // The neighbour's centroid decides, since the shared edge itself lies at the floor. A wall
    // triangle with corners at heights 0, 0 and 6 above the plane has its centroid at 2 and counts
    // as rising.
    const double rise = vec_dot(centroids[outside], normal) - plane;
    total += length;
    if (rise > threshold) rises = true;
    if (rise < -threshold) dropping += length;
  }
  if (!border || !rises) return false;
  // Drops are weighed by edge length, not by number of edges: a border 200 long tolerates 0.0002
  // of dropping edge.
  return dropping <= 1e-6 * total;
}

}  // namespace brilled
