#include "model/bodies.hpp"

#include <algorithm>
#include <map>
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

}  // namespace

BodyUnion united_bodies(const Mesh& given, double tolerance) {
  BodyUnion out;
  if (const std::int32_t count = face_bodies(given).count; count < 2) {
    out.bodies = out.result_bodies = count;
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
  if (components.count < 2) return out;
  if (out.inside_out > 0) return out;

  // Groups in order of their root, each listing its bodies ascending.
  const std::vector<std::int32_t> label = overlap_groups(bodies, tolerance);
  std::map<std::int32_t, std::vector<std::int32_t>> groups;
  for (std::size_t b = 0; b < bodies.size(); ++b) {
    if (label[b] >= 0) groups[label[b]].push_back(static_cast<std::int32_t>(b));
  }
  std::vector<bool> replaced(bodies.size(), false);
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

}  // namespace brilled
