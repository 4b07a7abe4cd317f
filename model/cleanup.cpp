// Float32 clean-up of a restored result before its binary-STL round trip.
#include "model/orientation.hpp"
#include "roofs/native_mesh_conformity.hpp"

namespace brilled {

Float32Cleanup float32_cleanup(Mesh mesh) {
  mesh = float32_rounded(mesh);
  const auto before = static_cast<std::int64_t>(mesh.faces.size());
  mesh = remove_repeated_vertex_faces(merge_vertices(mesh));
  // Removing the triangles that the rounding flattened opens cracks; conform them closed.
  const double tolerance = 4.0 * float32_spacing(largest_abs_coordinate(mesh));
  mesh = conform_flat_triangles(mesh, tolerance).mesh;
  mesh = remove_unused_vertices(remove_duplicate_faces(mesh));
  Float32Cleanup out;
  out.record.collapsed_faces = before - static_cast<std::int64_t>(mesh.faces.size());
  MeshRepair fins = remove_open_fins(mesh);
  out.record.removed_zero_volume_fins = fins.removed;
  MeshRepair flips = repair_zero_area_faces(fins.mesh, 4.0 * tolerance);  // 16 spacings
  out.mesh = std::move(flips.mesh);
  out.record.repaired_zero_area_faces = flips.removed;
  return out;
}

}  // namespace brilled
