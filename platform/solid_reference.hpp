#pragma once
// Raw CGAL corefinement on prepared exact meshes, without the solid facade's checks, clusters
// or fallback: the yardstick that the benchmarks hold the facade against. Not for the engine.

#include <cstddef>
#include <memory>
#include <vector>

#include "platform/mesh.hpp"

namespace brilled {

class ReferenceMeshes {
 public:
  // Converts each closed mesh once into CGAL's exact surface mesh.
  explicit ReferenceMeshes(const std::vector<Mesh>& meshes);
  ~ReferenceMeshes();

  // Union (op 0), difference (1) or intersection (2) of meshes i and j, both copied first as
  // corefinement changes its inputs. Returns the result's triangle count (0 when refused).
  // `check` asks corefinement to look for self-intersections, as the facade does.
  std::size_t boolean(std::size_t i, std::size_t j, int op, bool check = false) const;
  // Union of all meshes as a balanced pairwise tree; `refused` counts the pairs corefinement
  // would not form (their left operand is carried on).
  std::size_t tree_union(std::size_t& refused, bool check = false) const;
  // Mesh `first` minus the tree union of all later meshes.
  std::size_t difference_of_rest(std::size_t& refused, bool check = false) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace brilled
