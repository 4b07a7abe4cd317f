#include "model/bodies.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <numbers>
#include <numeric>
#include <optional>
#include <vector>

#include "platform/errors.hpp"
#include "platform/solid.hpp"

namespace brilled {
namespace {

// Face components joined through edges that exactly two faces use.
Components face_bodies(const Mesh& mesh) {
  std::vector<Edge> links;
  for (const FacePair& pair : face_adjacency(mesh)) links.push_back({pair.face_a, pair.face_b});
  return connected_components(static_cast<std::int32_t>(mesh.faces.size()), links);
}

double signed_volume(const Mesh& mesh) {
  double six = 0.0;
  for (const Tri& f : mesh.faces) {
    six += vec_dot(mesh.vertices[f[0]], vec_cross(mesh.vertices[f[1]], mesh.vertices[f[2]]));
  }
  return six / 6.0;
}

// The faces `faces` of `mesh` over their own vertices, in the order of first use; `renumber`
// (one entry per vertex of `mesh`, all -1) is scratch space, left all -1 again.
Mesh sub_mesh(const Mesh& mesh, const std::vector<std::int32_t>& faces,
              std::vector<std::int32_t>& renumber) {
  Mesh out;
  std::vector<std::int32_t> used;
  for (std::int32_t f : faces) {
    Tri t = mesh.faces[f];
    for (std::int32_t& i : t) {
      if (renumber[i] < 0) {
        renumber[i] = static_cast<std::int32_t>(out.vertices.size());
        out.vertices.push_back(mesh.vertices[i]);
        used.push_back(i);
      }
      i = renumber[i];
    }
    out.faces.push_back(t);
  }
  for (std::int32_t i : used) renumber[i] = -1;
  return out;
}

struct Body {
  Mesh mesh;  // its faces, over its own vertices
  bool closed = false;
  bool inside_out = false;
  MeshBounds box;
};

std::int32_t find(std::vector<std::int32_t>& parent, std::int32_t i) {
  while (parent[i] != i) {
    parent[i] = parent[parent[i]];
    i = parent[i];
  }
  return i;
}

// Groups of closed bodies whose boxes, grown by `tolerance`, overlap (transitively): a label
// per body, -1 for the bodies that take no part.
std::vector<std::int32_t> overlap_groups(const std::vector<Body>& bodies, double tolerance) {
  const auto n = static_cast<std::int32_t>(bodies.size());
  std::vector<std::int32_t> parent(n);
  std::iota(parent.begin(), parent.end(), 0);
  std::vector<std::int32_t> order;
  for (std::int32_t i = 0; i < n; ++i) {
    if (bodies[i].closed) order.push_back(i);
  }
  std::sort(order.begin(), order.end(), [&](std::int32_t a, std::int32_t b) {
    return bodies[a].box.min[0] < bodies[b].box.min[0];
  });
  const auto apart = [&](const MeshBounds& a, const MeshBounds& b) {
    for (int k = 0; k < 3; ++k) {
      if (a.min[k] > b.max[k] + 2.0 * tolerance || b.min[k] > a.max[k] + 2.0 * tolerance) {
        return true;
      }
    }
    return false;
  };
  // Sweep along x: only bodies that start before this one ends can meet it.
  for (std::size_t a = 0; a < order.size(); ++a) {
    const MeshBounds& box = bodies[order[a]].box;
    for (std::size_t b = a + 1; b < order.size(); ++b) {
      const MeshBounds& other = bodies[order[b]].box;
      if (other.min[0] > box.max[0] + 2.0 * tolerance) break;
      if (!apart(box, other)) parent[find(parent, order[a])] = find(parent, order[b]);
    }
  }
  std::vector<std::int32_t> size(n, 0);
  for (std::int32_t i : order) ++size[find(parent, i)];
  std::vector<std::int32_t> label(n, -1);
  for (std::int32_t i : order) {
    const std::int32_t root = find(parent, i);
    if (size[root] > 1) label[i] = root;
  }
  return label;
}

// The bodies of a mesh, each over its own vertices, with how many are open or wound inward.
struct ReadBodies {
  Components components;
  std::vector<Body> bodies;
  std::int64_t open = 0;
  std::int64_t inside_out = 0;
};

ReadBodies read_bodies(const Mesh& mesh) {
  ReadBodies out;
  out.components = face_bodies(mesh);
  const Components& components = out.components;
  out.bodies.resize(components.count);
  std::vector<std::vector<std::int32_t>> faces(components.count);
  for (std::size_t f = 0; f < mesh.faces.size(); ++f) {
    faces[components.labels[f]].push_back(static_cast<std::int32_t>(f));
  }
  std::vector<std::int32_t> renumber(mesh.vertices.size(), -1);
  for (std::int32_t b = 0; b < components.count; ++b) {
    Body& body = out.bodies[b];
    body.mesh = sub_mesh(mesh, faces[b], renumber);
    const MeshValidation v = mesh_validation(body.mesh);
    body.box = bounding_box(body.mesh);
    if (!v.watertight || !v.winding_consistent) {
      ++out.open;
      continue;
    }
    body.inside_out = signed_volume(body.mesh) < 0.0;
    if (body.inside_out) {
      ++out.inside_out;
    } else {
      body.closed = true;
    }
  }
  return out;
}

// A body of the result as the count of bodies apart sees it.
struct Lump {
  Mesh mesh;
  MeshBounds box;
  // Its surface is known: a closed body, or a body of a union. Open bodies and bodies whose
  // union failed are not, and are taken to touch whatever their box meets.
  bool settled = false;
};

bool has_area(const Mesh& mesh) {
  const std::vector<double> areas = face_areas(mesh);
  return std::any_of(areas.begin(), areas.end(), [](double a) { return a > 0.0; });
}

// Distance from `p` to the triangle (a, b, c), by the closest point's region.
double point_triangle_distance(const Vec3& p, const Vec3& a, const Vec3& b, const Vec3& c) {
  const Vec3 ab = vec_sub(b, a), ac = vec_sub(c, a), ap = vec_sub(p, a);
  const double d1 = vec_dot(ab, ap), d2 = vec_dot(ac, ap);
  if (d1 <= 0.0 && d2 <= 0.0) return vec_norm(ap);
  const Vec3 bp = vec_sub(p, b);
  const double d3 = vec_dot(ab, bp), d4 = vec_dot(ac, bp);
  if (d3 >= 0.0 && d4 <= d3) return vec_norm(bp);
  const double vc = d1 * d4 - d3 * d2;
  if (vc <= 0.0 && d1 >= 0.0 && d3 <= 0.0) {
    return vec_norm(vec_sub(ap, vec_scale(ab, d1 / (d1 - d3))));
  }
  const Vec3 cp = vec_sub(p, c);
  const double d5 = vec_dot(ab, cp), d6 = vec_dot(ac, cp);
  if (d6 >= 0.0 && d5 <= d6) return vec_norm(cp);
  const double vb = d5 * d2 - d1 * d6;
  if (vb <= 0.0 && d2 >= 0.0 && d6 <= 0.0) {
    return vec_norm(vec_sub(ap, vec_scale(ac, d2 / (d2 - d6))));
  }
  const double va = d3 * d6 - d5 * d4;
  if (va <= 0.0 && d4 - d3 >= 0.0 && d5 - d6 >= 0.0) {
    const double w = (d4 - d3) / ((d4 - d3) + (d5 - d6));
    return vec_norm(vec_sub(bp, vec_scale(vec_sub(c, b), w)));
  }
  const double den = 1.0 / (va + vb + vc);
  const Vec3 q = vec_add(a, vec_add(vec_scale(ab, vb * den), vec_scale(ac, vc * den)));
  return vec_norm(vec_sub(p, q));
}

// Whether a corner of `a` lies within `reach` of a face of `b`: bodies that rest on one another
// (a letter's foot on the plate, its corners on the plate's face) do, though a union keeps them
// as bodies of their own where they meet only along edges and corners. The faces of `b` are
// filed in a grid of cells, each corner looks only at the faces filed in its own cell.
bool corner_on_faces(const Mesh& a, const Mesh& b, const MeshBounds& box, double reach) {
  const std::size_t n = b.faces.size();
  if (n == 0) return false;
  double extent = 0.0;
  for (int k = 0; k < 3; ++k) extent = std::max(extent, box.max[k] - box.min[k]);
  const double cell = std::max(extent / std::cbrt(static_cast<double>(n)), 4.0 * reach);
  const auto index = [&](const Vec3& p, int k) {
    return static_cast<std::int64_t>(std::floor((p[k] - box.min[k]) / cell));
  };
  const auto key = [](std::int64_t x, std::int64_t y, std::int64_t z) {
    return std::array<std::int64_t, 3>{x, y, z};
  };
  std::map<std::array<std::int64_t, 3>, std::vector<std::int32_t>> cells;
  for (std::size_t f = 0; f < n; ++f) {
    Vec3 lo = b.vertices[b.faces[f][0]], hi = lo;
    for (int j = 1; j < 3; ++j) {
      const Vec3& p = b.vertices[b.faces[f][j]];
      for (int k = 0; k < 3; ++k) lo[k] = std::min(lo[k], p[k]), hi[k] = std::max(hi[k], p[k]);
    }
    for (int k = 0; k < 3; ++k) lo[k] -= reach, hi[k] += reach;
    for (std::int64_t x = index(lo, 0); x <= index(hi, 0); ++x)
      for (std::int64_t y = index(lo, 1); y <= index(hi, 1); ++y)
        for (std::int64_t z = index(lo, 2); z <= index(hi, 2); ++z)
          cells[key(x, y, z)].push_back(static_cast<std::int32_t>(f));
  }
  for (const Vec3& p : a.vertices) {
    const auto it = cells.find(key(index(p, 0), index(p, 1), index(p, 2)));
    if (it == cells.end()) continue;
    for (const std::int32_t f : it->second) {
      const Tri& t = b.faces[f];
      if (point_triangle_distance(p, b.vertices[t[0]], b.vertices[t[1]], b.vertices[t[2]]) <= reach)
        return true;
    }
  }
  return false;
}

// How many groups of lumps stay apart: two lumps are together when their boxes, grown by
// `tolerance`, overlap and one of them is not settled, or a corner of one lies within two
// tolerances of the other's surface.
std::int64_t apart_groups(const std::vector<Lump>& lumps, double tolerance) {
  const auto n = static_cast<std::int32_t>(lumps.size());
  std::vector<std::int32_t> parent(n);
  std::iota(parent.begin(), parent.end(), 0);
  std::vector<std::int32_t> order(n);
  std::iota(order.begin(), order.end(), 0);
  std::sort(order.begin(), order.end(), [&](std::int32_t a, std::int32_t b) {
    return lumps[a].box.min[0] < lumps[b].box.min[0];
  });
  const double grow = 2.0 * tolerance;
  for (std::size_t a = 0; a < order.size(); ++a) {
    const Lump& p = lumps[order[a]];
    for (std::size_t b = a + 1; b < order.size(); ++b) {
      const Lump& q = lumps[order[b]];
      if (q.box.min[0] > p.box.max[0] + grow) break;
      bool overlap = true;
      for (int k = 1; k < 3; ++k) {
        if (p.box.min[k] > q.box.max[k] + grow || q.box.min[k] > p.box.max[k] + grow) {
          overlap = false;
        }
      }
      if (!overlap || find(parent, order[a]) == find(parent, order[b])) continue;
      if ((!p.settled || !q.settled) || corner_on_faces(p.mesh, q.mesh, q.box, grow) ||
          corner_on_faces(q.mesh, p.mesh, p.box, grow)) {
        parent[find(parent, order[a])] = find(parent, order[b]);
      }
    }
  }
  std::int64_t groups = 0;
  for (std::int32_t i = 0; i < n; ++i) groups += find(parent, i) == i ? 1 : 0;
  return groups;
}

// The lumps of the bodies that stay as loaded (`label`: their union groups, none when no union
// was tried): every body with area but the voids. A closed body that joined no union is
// settled; one whose union failed is not.
std::vector<Lump> kept_lumps(const std::vector<Body>& bodies, const std::vector<bool>& replaced,
                             const std::vector<std::int32_t>* label) {
  std::vector<Lump> lumps;
  for (std::size_t b = 0; b < bodies.size(); ++b) {
    if (replaced[b] || bodies[b].inside_out || !has_area(bodies[b].mesh)) continue;
    lumps.push_back({bodies[b].mesh, bodies[b].box, label && bodies[b].closed && (*label)[b] < 0});
  }
  return lumps;
}

// The bodies of a union with volume (a union's own voids lie inside its other bodies).
std::vector<Lump> union_lumps(const Mesh& united) {
  const Components shells = face_bodies(united);
  std::vector<std::vector<std::int32_t>> faces(shells.count);
  for (std::size_t f = 0; f < united.faces.size(); ++f) {
    faces[shells.labels[f]].push_back(static_cast<std::int32_t>(f));
  }
  std::vector<std::int32_t> renumber(united.vertices.size(), -1);
  std::vector<Lump> lumps;
  for (const std::vector<std::int32_t>& shell : faces) {
    Mesh body = sub_mesh(united, shell, renumber);
    if (!(signed_volume(body) > 0.0)) continue;
    const MeshBounds box = bounding_box(body);
    lumps.push_back({std::move(body), box, true});
  }
  return lumps;
}

}  // namespace

BodyUnion united_bodies(const Mesh& given, double tolerance) {
  BodyUnion out;
  if (const std::int32_t count = face_bodies(given).count; count < 2) {
    out.bodies = out.result_bodies = out.separate = count;
    return out;
  }
  ReadBodies read = read_bodies(given);
  // Bodies that touch along an edge (a rim whose outer wall goes on from the plate's) share
  // its vertices in the file, and the faces there join no body: those left open are read again
  // with the sheets parted along such edges, each body then closed on its own.
  std::optional<Mesh> parted;
  if (read.open > 0) {
    parted = parted_sheets(given);
    if (parted) {
      ReadBodies again = read_bodies(*parted);
      if (again.open < read.open) {
        read = std::move(again);
      } else {
        parted.reset();
      }
    }
  }
  const Mesh& mesh = parted ? *parted : given;
  const Components& components = read.components;
  std::vector<Body>& bodies = read.bodies;
  out.bodies = components.count;
  out.result_bodies = components.count;
  out.open = read.open;
  out.inside_out = read.inside_out;
  out.separate = components.count;
  if (components.count < 2) return out;
  std::vector<bool> replaced(bodies.size(), false);
  if (out.inside_out > 0) {
    out.separate = apart_groups(kept_lumps(bodies, replaced, nullptr), tolerance);
    return out;
  }

  // Groups in order of their root, each listing its bodies ascending.
  const std::vector<std::int32_t> label = overlap_groups(bodies, tolerance);
  std::map<std::int32_t, std::vector<std::int32_t>> groups;
  for (std::size_t b = 0; b < bodies.size(); ++b) {
    if (label[b] >= 0) groups[label[b]].push_back(static_cast<std::int32_t>(b));
  }
  std::vector<Mesh> unions;
  for (const auto& [root, members] : groups) {
    std::vector<Solid> solids;
    for (std::int32_t b : members) solids.push_back(Solid::from_mesh(bodies[b].mesh));
    Mesh united;
    try {
      const bool all_solid = std::all_of(solids.begin(), solids.end(), [](const Solid& s) {
        return s.status() == SolidStatus::NoError && !s.is_empty();
      });
      if (all_solid) united = Solid::batch_union(solids).to_mesh();
    } catch (const RuntimeError&) {
      united = Mesh{};
    }
    const MeshValidation v = mesh_validation(united);
    if (united.faces.empty() || !v.watertight || !v.winding_consistent) {
      out.failed += static_cast<std::int64_t>(members.size());
      continue;
    }
    out.united += static_cast<std::int64_t>(members.size());
    for (std::int32_t b : members) replaced[b] = true;
    unions.push_back(std::move(united));
  }
  std::vector<Lump> lumps = kept_lumps(bodies, replaced, &label);
  for (const Mesh& united : unions) {
    for (Lump& lump : union_lumps(united)) lumps.push_back(std::move(lump));
  }
  out.separate = apart_groups(lumps, tolerance);
  if (unions.empty()) return out;

  std::vector<bool> keep(mesh.faces.size());
  for (std::size_t f = 0; f < mesh.faces.size(); ++f) keep[f] = !replaced[components.labels[f]];
  out.mesh = remove_unused_vertices(select_faces(mesh, keep));
  for (const Mesh& united : unions) append_mesh(out.mesh, united);
  out.result_bodies = face_bodies(out.mesh).count;
  return out;
}

Json to_json(const BodyUnion& record) {
  Json out = Json::object();
  out["bodies"] = record.bodies;
  out["open"] = record.open;
  out["inside_out"] = record.inside_out;
  out["united"] = record.united;
  out["failed"] = record.failed;
  out["result_bodies"] = record.result_bodies;
  return out;
}

namespace {

// The share of the full solid angle that triangle (a, b, c) fills seen from q, signed by its
// winding; over a closed surface the shares sum to its winding number about q.
double solid_angle_share(const Vec3& q, const Vec3& a, const Vec3& b, const Vec3& c) {
  const Vec3 u = vec_sub(a, q), v = vec_sub(b, q), w = vec_sub(c, q);
  const double lu = vec_norm(u), lv = vec_norm(v), lw = vec_norm(w);
  const double det = vec_dot(u, vec_cross(v, w));
  const double den = lu * lv * lw + vec_dot(u, v) * lw + vec_dot(u, w) * lv + vec_dot(v, w) * lu;
  return std::atan2(det, den) / (2.0 * std::numbers::pi);
}

// One shell of a mesh: its faces and, per face, whether it must turn to run its shared edges
// against the shell's first face.
struct Shell {
  std::vector<std::int32_t> faces;
  bool closed = true;       // every edge of its faces is used by exactly two faces
  bool orientable = true;   // no loop of neighbours asks a face to turn both ways
  double six_volume = 0.0;  // 6 x the signed volume, faces wound as the first face
  MeshBounds box;
  std::int32_t depth = 0;   // closed shells it lies wholly inside
  Shell* parent = nullptr;  // the innermost of them
  bool reversed = false;    // wound against most of its faces: the shell was turned whole
};

bool box_inside(const MeshBounds& inner, const MeshBounds& outer) {
  for (int k = 0; k < 3; ++k) {
    if (inner.min[k] < outer.min[k] || inner.max[k] > outer.max[k]) return false;
  }
  return true;
}

// Whether the vertices are numbered in order of their first use by the faces, every one used.
bool numbered_by_first_use(const Mesh& mesh) {
  std::int32_t next = 0;
  for (const Tri& t : mesh.faces) {
    for (std::int32_t i : t) {
      if (i > next) return false;
      if (i == next) ++next;
    }
  }
  return next == static_cast<std::int32_t>(mesh.vertices.size());
}

Mesh renumbered_by_first_use(const Mesh& mesh) {
  Mesh out;
  std::vector<std::int32_t> renumber(mesh.vertices.size(), -1);
  out.faces = mesh.faces;
  for (Tri& t : out.faces) {
    for (std::int32_t& i : t) {
      if (renumber[i] < 0) {
        renumber[i] = static_cast<std::int32_t>(out.vertices.size());
        out.vertices.push_back(mesh.vertices[i]);
      }
      i = renumber[i];
    }
  }
  return out;
}

}  // namespace

WindingRepair repaired_winding(const Mesh& mesh) {
  WindingRepair out;
  const std::size_t m = mesh.faces.size();
  if (m == 0) return out;
  const EdgeUses uses = unique_edges(mesh);
  // The faces of each edge used exactly twice, and whether both run it the same way.
  std::vector<std::array<std::int32_t, 2>> edge_faces(uses.edges.size(), {-1, -1});
  std::vector<std::array<bool, 2>> edge_forward(uses.edges.size());
  for (std::size_t s = 0; s < uses.side_edge.size(); ++s) {
    const std::int32_t e = uses.side_edge[s];
    const Tri& t = mesh.faces[s / 3];
    const bool forward = t[s % 3] == uses.edges[e][0];
    const int slot = edge_faces[e][0] < 0 ? 0 : 1;
    if (uses.counts[e] != 2) continue;
    edge_faces[e][slot] = static_cast<std::int32_t>(s / 3);
    edge_forward[e][slot] = forward;
  }

  std::vector<std::int32_t> shell_of(m, -1);
  std::vector<char> turn(m, 0);  // relative to the shell's first face
  std::vector<Shell> shells;
  for (std::size_t seed = 0; seed < m; ++seed) {
    if (shell_of[seed] >= 0) continue;
    Shell shell;
    const auto id = static_cast<std::int32_t>(shells.size());
    std::vector<std::int32_t> stack{static_cast<std::int32_t>(seed)};
    shell_of[seed] = id;
    while (!stack.empty()) {
      const std::int32_t f = stack.back();
      stack.pop_back();
      shell.faces.push_back(f);
      for (int k = 0; k < 3; ++k) {
        const std::int32_t e = uses.side_edge[3 * f + k];
        if (uses.counts[e] != 2 || edge_faces[e][0] == edge_faces[e][1]) {
          shell.closed = false;
          continue;
        }
        const int own = edge_faces[e][0] == f ? 0 : 1;
        const std::int32_t g = edge_faces[e][1 - own];
        // Neighbours that run the shared edge the same way as given need opposite turns.
        const char wanted =
            static_cast<char>(turn[f] ^ (edge_forward[e][own] == edge_forward[e][1 - own] ? 1 : 0));
        if (shell_of[g] < 0) {
          shell_of[g] = id;
          turn[g] = wanted;
          stack.push_back(g);
        } else if (turn[g] != wanted) {
          shell.orientable = false;
        }
      }
    }
    std::sort(shell.faces.begin(), shell.faces.end());
    MeshBounds box{mesh.vertices[mesh.faces[shell.faces[0]][0]],
                   mesh.vertices[mesh.faces[shell.faces[0]][0]]};
    for (std::int32_t f : shell.faces) {
      const Tri& t = mesh.faces[f];
      const Vec3& a = mesh.vertices[t[0]];
      const Vec3& b = mesh.vertices[t[1]];
      const Vec3& c = mesh.vertices[t[2]];
      const double six = vec_dot(a, vec_cross(b, c));
      shell.six_volume += turn[f] ? -six : six;
      for (const Vec3* p : {&a, &b, &c}) {
        for (int k = 0; k < 3; ++k) {
          box.min[k] = std::min(box.min[k], (*p)[k]);
          box.max[k] = std::max(box.max[k], (*p)[k]);
        }
      }
    }
    shell.box = box;
    shells.push_back(std::move(shell));
  }

  // Which closed shells lie wholly inside others, every corner of them (a body that only
  // overlaps another lies inside none). Only where one's box holds another's are the corners
  // tested against the outer one's faces.
  std::vector<Shell*> solids;
  for (Shell& shell : shells) {
    if (shell.closed && shell.orientable) solids.push_back(&shell);
  }
  const auto inside = [&](const Vec3& q, const Shell& outer) {
    double winding = 0.0;
    for (std::int32_t f : outer.faces) {
      const Tri& t = mesh.faces[f];
      const double share =
          solid_angle_share(q, mesh.vertices[t[0]], mesh.vertices[t[1]], mesh.vertices[t[2]]);
      winding += turn[f] ? -share : share;
    }
    return std::fabs(winding) > 0.5;
  };
  std::vector<std::vector<Shell*>> containers(solids.size());
  std::vector<char> seen(mesh.vertices.size(), 0);
  for (std::size_t k = 0; k < solids.size(); ++k) {
    Shell* inner = solids[k];
    std::vector<std::int32_t> corners;
    for (std::int32_t f : inner->faces) {
      for (std::int32_t i : mesh.faces[f]) {
        if (!seen[i]) corners.push_back(i);
        seen[i] = 1;
      }
    }
    for (std::int32_t i : corners) seen[i] = 0;
    for (Shell* outer : solids) {
      if (outer == inner || !box_inside(inner->box, outer->box)) continue;
      const bool wholly = std::all_of(corners.begin(), corners.end(), [&](std::int32_t i) {
        return inside(mesh.vertices[i], *outer);
      });
      if (wholly) containers[k].push_back(outer);
    }
    inner->depth = static_cast<std::int32_t>(containers[k].size());
  }
  for (std::size_t k = 0; k < solids.size(); ++k) {
    for (Shell* outer : containers[k]) {
      if (outer->depth == solids[k]->depth - 1) solids[k]->parent = outer;
    }
  }

  // Each shell is wound as most of its faces are; a closed shell inside no other then outward
  // by its signed volume, and one inside another turned whole exactly when its container was
  // (a model exported mirrored), since a shell inside another may be a void, wound inward, or
  // a body overlapping it, wound outward.
  std::vector<Shell*> order;
  for (Shell& shell : shells) order.push_back(&shell);
  std::stable_sort(order.begin(), order.end(),
                   [](const Shell* a, const Shell* b) { return a->depth < b->depth; });
  std::vector<char> turned(m, 0);
  for (Shell* shell : order) {
    if (!shell->orientable) continue;
    std::size_t against_first = 0;
    for (std::int32_t f : shell->faces) against_first += turn[f] ? 1 : 0;
    const bool most = 2 * against_first > shell->faces.size();  // most faces run against the first
    bool flip_all = most;  // wind the shell opposite to its first face
    if (shell->closed && shell->parent) {
      flip_all = most != shell->parent->reversed;
    } else if (shell->closed && shell->six_volume != 0.0) {
      flip_all = shell->six_volume < 0.0;
    }
    shell->reversed = flip_all != most;
    for (std::int32_t f : shell->faces) turned[f] = static_cast<char>(turn[f] ^ (flip_all ? 1 : 0));
  }
  out.turned_faces = std::count(turned.begin(), turned.end(), 1);
  if (out.turned_faces == 0) return out;

  out.mesh = mesh;
  for (std::size_t f = 0; f < m; ++f) {
    if (turned[f]) std::swap(out.mesh.faces[f][1], out.mesh.faces[f][2]);
  }
  if (numbered_by_first_use(mesh)) out.mesh = renumbered_by_first_use(out.mesh);
  return out;
}

}  // namespace brilled
