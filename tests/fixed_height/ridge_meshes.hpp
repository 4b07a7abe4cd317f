#pragma once
// Roof meshes with known ridges for the continuity check: a closed hip roof over a bar, and
// open tent strips along any polyline (every ridge edge between two creased slopes).

#include <cmath>
#include <vector>

#include "platform/mesh.hpp"
#include "platform/rings.hpp"
#include "primitives/brill_primitives.hpp"

namespace brilled::test {

// Faces that run counter-clockwise seen from above (the roof sides of a strip).
inline void add_up(Mesh& m, std::int32_t a, std::int32_t b, std::int32_t c) {
  const Vec3 &A = m.vertices[a], &B = m.vertices[b], &C = m.vertices[c];
  const double z = (B[0] - A[0]) * (C[1] - A[1]) - (B[1] - A[1]) * (C[0] - A[0]);
  if (z < 0) std::swap(b, c);
  m.faces.push_back({a, b, c});
}

// The 45-degree hip roof over [0, 10] x [-0.5, 0.5] at BASE, closed by its floor: eave
// vertices 0..10 south, 11..21 north (x = 0..10), ridge vertices 22..31 at x = 0.5 .. 9.5,
// y 0, z BASE + 0.5.
inline Mesh hip_roof() {
  Mesh m;
  for (int i = 0; i <= 10; ++i) m.vertices.push_back({double(i), -0.5, BASE});
  for (int i = 0; i <= 10; ++i) m.vertices.push_back({double(i), 0.5, BASE});
  for (int j = 0; j < 10; ++j) m.vertices.push_back({j + 0.5, 0.0, BASE + 0.5});
  auto s = [](int i) { return i; };
  auto n = [](int i) { return 11 + i; };
  auto r = [](int j) { return 22 + j; };
  for (int i = 0; i < 10; ++i) {
    m.faces.push_back({s(i), s(i + 1), r(i)});
    m.faces.push_back({n(i + 1), n(i), r(i)});
    m.faces.push_back({s(i), n(i), n(i + 1)});  // floor
    m.faces.push_back({s(i), n(i + 1), s(i + 1)});
  }
  for (int i = 0; i < 9; ++i) {
    m.faces.push_back({s(i + 1), r(i + 1), r(i)});
    m.faces.push_back({n(i + 1), r(i), r(i + 1)});
  }
  m.faces.push_back({n(0), s(0), r(0)});
  m.faces.push_back({s(10), n(10), r(9)});
  return m;
}

// A ridge along `ridge` at z `top` with eaves `reach` to either side at z `eave` (mitred at the
// inner vertices), as an open strip; `closed` joins the last ridge point to the first.
inline Mesh tent_mesh(const std::vector<Point2>& ridge, double reach, double top, double eave,
                      bool closed = false) {
  Mesh m;
  const int k = static_cast<int>(ridge.size());
  for (int i = 0; i < k; ++i) {
    const Point2 prev = ridge[closed ? (i + k - 1) % k : std::max(i - 1, 0)];
    const Point2 next = ridge[closed ? (i + 1) % k : std::min(i + 1, k - 1)];
    double tx = next.x - prev.x, ty = next.y - prev.y;
    const double len = std::hypot(tx, ty);
    tx /= len;
    ty /= len;
    m.vertices.push_back({ridge[i].x, ridge[i].y, top});
    m.vertices.push_back({ridge[i].x - reach * ty, ridge[i].y + reach * tx, eave});
    m.vertices.push_back({ridge[i].x + reach * ty, ridge[i].y - reach * tx, eave});
  }
  const int segments = closed ? k : k - 1;
  for (int i = 0; i < segments; ++i) {
    const int j = (i + 1) % k;
    const int r0 = 3 * i, r1 = 3 * j;
    add_up(m, r0 + 1, r1 + 1, r1);
    add_up(m, r0 + 1, r1, r0);
    add_up(m, r0 + 2, r1, r1 + 2);
    add_up(m, r0 + 2, r0, r1);
  }
  return m;
}

// The meshes side by side in one vertex and face list (the open strips of several ridges).
inline Mesh joined(const std::vector<Mesh>& parts) {
  Mesh out;
  for (const Mesh& part : parts) {
    const auto shift = static_cast<std::int32_t>(out.vertices.size());
    out.vertices.insert(out.vertices.end(), part.vertices.begin(), part.vertices.end());
    for (const Tri& t : part.faces) out.faces.push_back({t[0] + shift, t[1] + shift, t[2] + shift});
  }
  return out;
}

}  // namespace brilled::test
