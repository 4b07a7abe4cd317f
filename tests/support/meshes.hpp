#pragma once
// Small fixture meshes and mesh assertions shared by the test suites.
//
// Builders give closed, outward-wound solids: a box, a prism over a convex ring, and a
// height-field solid (a grid of columns on a flat bottom) of which a plate with bosses is
// the common case. Assertions print the first index at which two meshes differ.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "platform/mesh.hpp"

namespace brilled::test {

// An axis-aligned box, 8 vertices and 12 outward triangles (two per side).
inline Mesh box_mesh(const Vec3& lo, const Vec3& hi) {
  Mesh m;
  for (int k = 0; k < 8; ++k) {
    m.vertices.push_back(
        {(k & 1) ? hi[0] : lo[0], (k & 2) ? hi[1] : lo[1], (k & 4) ? hi[2] : lo[2]});
  }
  m.faces = {{0, 2, 1}, {1, 2, 3},   // bottom (-z)
             {4, 5, 6}, {5, 7, 6},   // top (+z)
             {0, 1, 4}, {1, 5, 4},   // front (-y)
             {2, 6, 3}, {3, 6, 7},   // back (+y)
             {0, 4, 2}, {2, 4, 6},   // left (-x)
             {1, 3, 5}, {3, 7, 5}};  // right (+x)
  return m;
}

// The tetrahedron A (0, 0, 0), B (10, 0, 0), C (0, 10, 0), D (3, 3, 10) with its edge B D split
// at E = D + (hair, hair, -hair): the faces (A, E, D) and (E, C, D) are needles on the short
// side E D, which a weld of E onto D takes back to the tetrahedron.
inline Mesh tetra_with_short_side(double hair) {
  Mesh mesh;
  mesh.vertices = {{0, 0, 0}, {10, 0, 0}, {0, 10, 0}, {3, 3, 10}, {3 + hair, 3 + hair, 10 - hair}};
  enum { A, B, C, D, E };
  mesh.faces = {{A, C, B}, {A, B, E}, {A, E, D}, {B, C, E}, {E, C, D}, {C, A, D}};
  return mesh;
}

// A prism over a convex counter-clockwise ring (no closing point) from z0 to z1 > z0: the
// ends are fans from the first point, each side two triangles.
inline Mesh prism_mesh(const std::vector<std::array<double, 2>>& ring, double z0, double z1) {
  Mesh m;
  const auto n = static_cast<std::int32_t>(ring.size());
  for (const auto& p : ring) m.vertices.push_back({p[0], p[1], z0});
  for (const auto& p : ring) m.vertices.push_back({p[0], p[1], z1});
  for (std::int32_t i = 1; i + 1 < n; ++i) {
    m.faces.push_back({0, i + 1, i});          // bottom, seen from below counter-clockwise
    m.faces.push_back({n, n + i, n + i + 1});  // top
  }
  for (std::int32_t i = 0; i < n; ++i) {
    const std::int32_t j = (i + 1) % n;
    m.faces.push_back({i, j, n + j});
    m.faces.push_back({i, n + j, n + i});
  }
  return m;
}

// A closed solid over a grid of cells: cell (i, j) spans xs[i]..xs[i+1] by ys[j]..ys[j+1] and
// rises from `bottom` to heights[j * (xs.size() - 1) + i] (every height above `bottom`). Walls
// between columns are split at every height that meets their vertical edges, so the mesh has
// no T-junction: watertight, consistently wound, one body.
inline Mesh heightfield_solid(const std::vector<double>& xs, const std::vector<double>& ys,
                              const std::vector<double>& heights, double bottom = 0.0) {
  const int nx = static_cast<int>(xs.size()) - 1, ny = static_cast<int>(ys.size()) - 1;
  const auto h = [&](int i, int j) {
    return (i < 0 || j < 0 || i >= nx || j >= ny) ? bottom : heights[j * nx + i];
  };
  // Heights meeting each grid corner (the four cells around it and the bottom).
  std::vector<std::set<double>> corner_heights((nx + 1) * (ny + 1));
  for (int j = 0; j <= ny; ++j) {
    for (int i = 0; i <= nx; ++i) {
      auto& s = corner_heights[j * (nx + 1) + i];
      s = {bottom, h(i - 1, j - 1), h(i, j - 1), h(i - 1, j), h(i, j)};
    }
  }
  Mesh m;
  std::map<std::tuple<int, int, double>, std::int32_t> index;
  const auto vertex = [&](int i, int j, double z) {
    auto [it, fresh] = index.try_emplace({i, j, z}, static_cast<std::int32_t>(m.vertices.size()));
    if (fresh) m.vertices.push_back({xs[i], ys[j], z});
    return it->second;
  };
  const auto quad = [&](std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d) {
    m.faces.push_back({a, b, c});
    m.faces.push_back({a, c, d});
  };
  // Wall on the grid segment from corner P to corner Q between heights lo < hi, facing the
  // right of P->Q; each vertical side is split at the heights of its corner.
  const auto wall = [&](int pi, int pj, int qi, int qj, double lo, double hi) {
    if (!(lo < hi)) return;
    const auto chain = [&](int i, int j) {
      std::vector<std::int32_t> c;
      for (double z : corner_heights[j * (nx + 1) + i]) {
        if (z >= lo && z <= hi) c.push_back(vertex(i, j, z));
      }
      return c;
    };
    const std::vector<std::int32_t> p = chain(pi, pj), q = chain(qi, qj);
    std::size_t a = 0, b = 0;
    while (a + 1 < p.size() || b + 1 < q.size()) {
      const bool step_q = a + 1 >= p.size() ||
                          (b + 1 < q.size() && m.vertices[q[b + 1]][2] <= m.vertices[p[a + 1]][2]);
      if (step_q) {
        m.faces.push_back({p[a], q[b], q[b + 1]});
        ++b;
      } else {
        m.faces.push_back({p[a], q[b], p[a + 1]});
        ++a;
      }
    }
  };
  for (int j = 0; j < ny; ++j) {
    for (int i = 0; i < nx; ++i) {
      const double z = h(i, j);
      quad(vertex(i, j, z), vertex(i + 1, j, z), vertex(i + 1, j + 1, z), vertex(i, j + 1, z));
      quad(vertex(i, j, bottom), vertex(i, j + 1, bottom), vertex(i + 1, j + 1, bottom),
           vertex(i + 1, j, bottom));
    }
  }
  // Vertical segments x = xs[i] between cells (i-1, j) and (i, j); horizontal ones likewise.
  for (int j = 0; j < ny; ++j) {
    for (int i = 0; i <= nx; ++i) {
      const double left = h(i - 1, j), right = h(i, j);
      if (left > right) wall(i, j, i, j + 1, right, left);  // faces +x
      if (right > left) wall(i, j + 1, i, j, left, right);  // faces -x
    }
  }
  for (int j = 0; j <= ny; ++j) {
    for (int i = 0; i < nx; ++i) {
      const double below = h(i, j - 1), above = h(i, j);
      if (below > above) wall(i + 1, j, i, j, above, below);  // faces +y
      if (above > below) wall(i, j, i + 1, j, below, above);  // faces -y
    }
  }
  return m;
}

// A plate of `size_x` x `size_y` x `thickness` on z = 0 with square bosses of side `boss`
// and height `boss_height` standing on its top, one per centre given.
inline Mesh plate_with_bosses(double size_x, double size_y, double thickness, double boss,
                              double boss_height,
                              const std::vector<std::array<double, 2>>& centres) {
  std::set<double> xs_set{0.0, size_x}, ys_set{0.0, size_y};
  for (const auto& c : centres) {
    xs_set.insert({c[0] - boss / 2, c[0] + boss / 2});
    ys_set.insert({c[1] - boss / 2, c[1] + boss / 2});
  }
  const std::vector<double> xs(xs_set.begin(), xs_set.end()), ys(ys_set.begin(), ys_set.end());
  std::vector<double> heights;
  for (std::size_t j = 0; j + 1 < ys.size(); ++j) {
    for (std::size_t i = 0; i + 1 < xs.size(); ++i) {
      const double cx = (xs[i] + xs[i + 1]) / 2, cy = (ys[j] + ys[j + 1]) / 2;
      bool raised = false;
      for (const auto& c : centres) {
        raised |= std::fabs(cx - c[0]) < boss / 2 && std::fabs(cy - c[1]) < boss / 2;
      }
      heights.push_back(raised ? thickness + boss_height : thickness);
    }
  }
  return heightfield_solid(xs, ys, heights);
}

// The mesh with a zero-area filler at a T-junction, as CAD exports leave them: a new vertex at
// fraction `at` along side k of face f (from its corner k) splits the face in two, and the flat
// triangle (a, b, new) closes the gap against the face across that side. `at` 0 repeats the
// corner's point. Closed and consistently wound when the input is; on an axis-aligned side the
// filler's area is exactly zero in doubles.
inline Mesh with_filler(const Mesh& mesh, std::size_t f, int k, double at = 0.5) {
  Mesh out = mesh;
  const Tri t = mesh.faces[f];
  const std::int32_t a = t[k], b = t[(k + 1) % 3], c = t[(k + 2) % 3];
  const Vec3& pa = mesh.vertices[a];
  const Vec3& pb = mesh.vertices[b];
  const auto m = static_cast<std::int32_t>(out.vertices.size());
  out.vertices.push_back(
      {pa[0] + at * (pb[0] - pa[0]), pa[1] + at * (pb[1] - pa[1]), pa[2] + at * (pb[2] - pa[2])});
  out.faces[f] = {a, m, c};
  out.faces.push_back({m, b, c});
  out.faces.push_back({a, b, m});
  return out;
}

// Every vertex moved by p -> R p + t (R as rows).
inline Mesh transformed(const Mesh& mesh, const std::array<Vec3, 3>& R, const Vec3& t = {0, 0, 0}) {
  Mesh out = mesh;
  for (Vec3& v : out.vertices) {
    const Vec3 p = v;
    for (int r = 0; r < 3; ++r) v[r] = vec_dot(R[r], p) + t[r];
  }
  return out;
}

// Closed, consistently wound, one body; otherwise the figures that fail.
inline ::testing::AssertionResult valid_solid(const Mesh& mesh) {
  const MeshValidation v = mesh_validation(mesh);
  if (is_valid_solid(v)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "not a valid solid: watertight " << v.watertight << ", winding_consistent "
         << v.winding_consistent << ", body_count " << v.body_count << ", boundary_edges "
         << v.boundary_edges << ", nonmanifold_edges " << v.nonmanifold_edges << ", faces "
         << v.faces;
}

// Same vertex and face counts, vertices within `tolerance` per coordinate, identical faces;
// otherwise the first index that differs.
inline ::testing::AssertionResult same_mesh(const Mesh& a, const Mesh& b, double tolerance = 0.0) {
  if (a.vertices.size() != b.vertices.size()) {
    return ::testing::AssertionFailure()
           << "vertex counts differ: " << a.vertices.size() << " vs " << b.vertices.size();
  }
  if (a.faces.size() != b.faces.size()) {
    return ::testing::AssertionFailure()
           << "face counts differ: " << a.faces.size() << " vs " << b.faces.size();
  }
  for (std::size_t i = 0; i < a.vertices.size(); ++i) {
    for (int k = 0; k < 3; ++k) {
      if (!(std::fabs(a.vertices[i][k] - b.vertices[i][k]) <= tolerance)) {
        std::ostringstream s;
        s.precision(17);
        s << "vertex " << i << " differs: (" << a.vertices[i][0] << ", " << a.vertices[i][1] << ", "
          << a.vertices[i][2] << ") vs (" << b.vertices[i][0] << ", " << b.vertices[i][1] << ", "
          << b.vertices[i][2] << ")";
        return ::testing::AssertionFailure() << s.str();
      }
    }
  }
  for (std::size_t f = 0; f < a.faces.size(); ++f) {
    if (a.faces[f] != b.faces[f]) {
      return ::testing::AssertionFailure()
             << "face " << f << " differs: (" << a.faces[f][0] << ", " << a.faces[f][1] << ", "
             << a.faces[f][2] << ") vs (" << b.faces[f][0] << ", " << b.faces[f][1] << ", "
             << b.faces[f][2] << ")";
    }
  }
  return ::testing::AssertionSuccess();
}

// Same number of triangles with the same corner positions, triangle by triangle and corner by
// corner (within `tolerance`), whatever the vertex numbering; otherwise the first difference.
inline ::testing::AssertionResult same_triangles(const Mesh& a, const Mesh& b,
                                                 double tolerance = 0.0) {
  if (a.faces.size() != b.faces.size()) {
    return ::testing::AssertionFailure()
           << "face counts differ: " << a.faces.size() << " vs " << b.faces.size();
  }
  for (std::size_t f = 0; f < a.faces.size(); ++f) {
    for (int k = 0; k < 3; ++k) {
      const Vec3& p = a.vertices[a.faces[f][k]];
      const Vec3& q = b.vertices[b.faces[f][k]];
      for (int c = 0; c < 3; ++c) {
        if (!(std::fabs(p[c] - q[c]) <= tolerance)) {
          std::ostringstream s;
          s.precision(17);
          s << "face " << f << " corner " << k << " differs: (" << p[0] << ", " << p[1] << ", "
            << p[2] << ") vs (" << q[0] << ", " << q[1] << ", " << q[2] << ")";
          return ::testing::AssertionFailure() << s.str();
        }
      }
    }
  }
  return ::testing::AssertionSuccess();
}

// Volume enclosed by a closed mesh (positive when wound outward).
inline double signed_volume(const Mesh& mesh) {
  double v = 0.0;
  for (const Tri& t : mesh.faces) {
    v += vec_dot(mesh.vertices[t[0]], vec_cross(mesh.vertices[t[1]], mesh.vertices[t[2]]));
  }
  return v / 6.0;
}

// The folder of the shared fixture models, or empty when it is missing.
inline std::string fixtures_folder() {
#ifdef BRILLED_FIXTURES
  return BRILLED_FIXTURES;
#else
  return {};
#endif
}

// Whether the shared fixture models are there.
inline bool have_fixtures() {
  const std::string folder = fixtures_folder();
  return !folder.empty() && std::filesystem::is_directory(folder);
}

}  // namespace brilled::test

// Skips the test it stands in (at its start) when the shared fixture models are absent.
#define BRILLED_SKIP_WITHOUT_FIXTURES()  \
  if (!::brilled::test::have_fixtures()) \
  GTEST_SKIP() << "the shared fixtures folder is absent: " << ::brilled::test::fixtures_folder()
