// Float32 clean-up of a restored result before its binary-STL round trip.
#include "model/orientation.hpp"
#include "roofs/native_mesh_conformity.hpp"

namespace brilled {

namespace {

// The clean-up's steps; with `part_sheets`, also those for sheets that rounding laid on one
// another: parted again, and faces left twice, wound both ways, dropped with bodies of no
// thickness.
Float32Cleanup cleaned(Mesh mesh, bool part_sheets) {
  const auto before = static_cast<std::int64_t>(mesh.faces.size());
  mesh = remove_repeated_vertex_faces(merge_vertices(float32_rounded(mesh)));
  std::int64_t sheets = 0;
  if (part_sheets) {
    if (mesh_validation(mesh).nonmanifold_edges > 0) {
      mesh = remove_repeated_vertex_faces(
          merge_vertices(float32_rounded(opened_touching_sheets(mesh))));
    }
    const std::size_t before_sheets = mesh.faces.size();
    mesh = cancel_opposite_faces(mesh);
    sheets = static_cast<std::int64_t>(before_sheets - mesh.faces.size());
  }
  // Removing the triangles that the rounding flattened opens cracks; conform them closed.
  const double tolerance = 4.0 * float32_spacing(largest_abs_coordinate(mesh));
  mesh = conform_flat_triangles(mesh, tolerance).mesh;
  mesh = remove_unused_vertices(remove_duplicate_faces(mesh));
  Float32Cleanup out;
  out.record.collapsed_faces = before - sheets - static_cast<std::int64_t>(mesh.faces.size());
  MeshRepair fins = remove_open_fins(mesh);
  MeshRepair flips = repair_zero_area_faces(fins.mesh, 4.0 * tolerance);  // 16 spacings
  out.mesh = part_sheets ? drop_flat_bodies(flips.mesh, 4.0 * tolerance) : flips.mesh;
  const auto flat_bodies =
      static_cast<std::int64_t>(flips.mesh.faces.size() - out.mesh.faces.size());
  out.record.removed_zero_volume_fins = fins.removed + sheets + flat_bodies;
  out.record.repaired_zero_area_faces = flips.removed;
  // Corners that the turn and the rounding left within two float32 steps of each other.
  const MeshRepair welds = without_slivers(out.mesh, 0.5 * tolerance);
  out.mesh = remove_unused_vertices(welds.mesh);
  out.record.repaired_slivers = welds.removed;
  return out;
}

bool clean(const Mesh& mesh) {
  return is_clean_export(mesh_validation(mesh)) && one_part(mesh);
}

}  // namespace

Float32Cleanup float32_cleanup(Mesh mesh) {
  Float32Cleanup plain = cleaned(mesh, false);
  if (clean(plain.mesh)) return plain;
  // Where the result touched itself, or rounding in this frame brought its sheets together.
  Float32Cleanup parted = cleaned(std::move(mesh), true);
  return clean(parted.mesh) ? parted : plain;
}

}  // namespace brilled
