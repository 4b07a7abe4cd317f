#pragma once
// The bodies of a model as loaded, and their union. CAD programs export a plate and its
// lettering as separate bodies (two objects of one 3MF, two shells of one STL) that touch or
// overlap; merged without a union, the plate's top would still run under the features' feet.
// Closed bodies that touch or overlap are united into one, so that the features stand on the
// plate as on one body; every other body stays exactly as it was.

#include <cstdint>

#include "platform/json.hpp"
#include "platform/mesh.hpp"

namespace brilled {

// What `united_bodies` found and did; the counts are bodies (see below).
struct BodyUnion {
  Mesh mesh;                       // the model with its touching or overlapping bodies united;
                                   // empty when nothing was united (the given mesh stands)
  std::int64_t bodies = 0;         // bodies as loaded
  std::int64_t open = 0;           // of them, bodies that bound no solid; left as they are
  std::int64_t inside_out = 0;     // closed bodies wound inward (the voids of other bodies)
  std::int64_t united = 0;         // bodies that went into a union
  std::int64_t failed = 0;         // bodies of groups whose union failed; left as they are
  std::int64_t result_bodies = 0;  // bodies of `mesh`
  std::int64_t separate = 0;       // groups of result bodies that stay apart (see below)
  bool changed() const { return united > 0; }
};

// The bodies of `mesh` are the groups of faces joined through edges that exactly two faces
// use (bodies sharing only a vertex or an edge are apart). Where that leaves bodies open (the
// faces round an edge that touching bodies share join none of them), the bodies are read
// again with the sheets parted along such edges (`parted_sheets`), when that leaves fewer open;
// the bodies that stay then keep the parted copies of their shared vertices. A body is
// closed when, within it,
// every edge is used by two faces running it both ways and its volume is positive. Closed
// bodies whose boxes, grown by `tolerance` (model units), overlap form groups; each group of
// two or more is united (Solid::batch_union) and its bodies are replaced by the union's faces,
// appended after the faces that stay, which keep their order. Left as they are: a model of one
// body, open bodies, closed bodies apart from every other, and
// every body when a closed one is wound inward (a void inside another: uniting would fill it).
// A group whose union fails stays as it was. `separate` counts the groups of the result's
// bodies that stay apart, voids and bodies without area left out: a closed body that joined no
// union and the bodies a union gave are together with another where a corner of one lies within
// two tolerances of the other's surface (a union leaves bodies that rest on one another only
// along edges and corners, or a rounding apart, as bodies of their own); an open body, or one
// whose union failed, is taken to touch whatever its box, grown by `tolerance`, meets. Never
// raises for a mesh with valid indices.
BodyUnion united_bodies(const Mesh& mesh, double tolerance);

// {"bodies": n, "open": n, "inside_out": n, "united": n, "failed": n, "result_bodies": n}
Json to_json(const BodyUnion& record);

// What `repaired_winding` turned.
struct WindingRepair {
  Mesh mesh;                      // the model with its faces turned; empty when none was
  std::int64_t turned_faces = 0;  // faces whose winding was reversed
  bool changed() const { return turned_faces > 0; }
};

// The faces of `mesh` wound as their neighbours and outward, as slicers repair a model on load.
// Within each shell (faces joined through edges that exactly two faces use), faces are turned
// to run every such edge against their neighbour, as most of its faces run. A closed shell
// that lies inside no other is then wound so that its signed volume is positive; one wholly
// inside another (a void wound inward, or a body overlapping it wound outward) is turned whole
// exactly when the innermost shell holding it was. A shell that cannot be wound consistently
// (a one-sided surface) stays as it was. A face is turned by swapping its
// last two corners, so its first corner stays first; when faces were turned and the vertices
// were numbered in order of first use (as an STL's are read), they are numbered so again, so
// that a file wound wrongly gives the mesh its rightly wound twin gives. Never raises for a
// mesh with valid indices.
WindingRepair repaired_winding(const Mesh& mesh);

}  // namespace brilled
