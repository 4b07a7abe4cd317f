// Reading a converted model back exactly, its checks, and the verdict on a run.
#include "soak/soak_checks.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <numeric>
#include <unordered_map>

#include "engine/messages.hpp"
#include "model/model_files.hpp"
#include "platform/errors.hpp"

namespace brilled::soak {
namespace {

// The singular form is for exactly 1, so 0 takes the plural too: "1 open edge", "0 open edges".
std::string count_text(std::int64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Six significant digits, so 1234.5678 reads "1234.57" and 1234567.8 reads "1.23457e+06".
std::string figure(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", v);
  return text;
}

// Hashes the bit patterns of the three coordinates, while the map compares them as floats. Keys
// that compare equal must therefore have equal bits: -0 and +0 have to be made one before a
// lookup, or the same position could land in two buckets.
struct PositionHash {
  std::size_t operator()(const std::array<float, 3>& p) const {
    std::uint32_t bits[3];
    std::memcpy(bits, p.data(), sizeof bits);
    std::uint64_t h = 1469598103934665603ULL;
    for (std::uint32_t b : bits) h = (h ^ b) * 1099511628211ULL;
    return static_cast<std::size_t>(h);
  }
};

// Union-find lookup that also shortens the path: every step points a node at its grandparent, so
// later lookups are quicker. It writes to `parent` even when called just to read a root.
std::int32_t find_root(std::vector<std::int32_t>& parent, std::int32_t i) {
  while (parent[static_cast<std::size_t>(i)] != i) {
    parent[static_cast<std::size_t>(i)] =
        parent[static_cast<std::size_t>(parent[static_cast<std::size_t>(i)])];
    i = parent[static_cast<std::size_t>(i)];
  }
  return i;
}

}  // namespace

// Collects counts and the signed volume without judging them; failed_checks turns them into
// sentences. Edges are matched by vertex index, not by position, so corners at one place must
// already share an index or their edges count as open.
SurfaceFigures surface_figures(const Mesh& mesh) {
  SurfaceFigures s;
  s.faces = static_cast<std::int64_t>(mesh.faces.size());
  s.vertices = static_cast<std::int64_t>(mesh.vertices.size());
  // Sides as (low, high, face, forward); sorted, equal (low, high) runs are one edge.
  struct Side {
    std::int32_t low, high, face;
    bool forward;
  };
  std::vector<Side> sides;
  sides.reserve(3 * mesh.faces.size());
  std::vector<std::array<std::int32_t, 3>> sorted_faces;
  // Volumes are summed from a point of the mesh itself, which keeps the terms small for a model
  // far from the origin. For a closed surface the choice of point does not change the sum.
  const Vec3 origin = mesh.vertices.empty() ? Vec3{0, 0, 0} : mesh.vertices.front();
  double largest = 0.0;
  for (const Vec3& v : mesh.vertices)
    for (const double c : v) largest = std::max(largest, std::abs(c));
  const float top = static_cast<float>(largest);
  // Twice the gap between neighbouring floats at the largest coordinate. With a largest coordinate
  // of 100 the gap is about 7.6e-6, so sides under about 1.5e-5 count as short: they are barely
  // longer than the rounding of a float position.
  const double shortest = 2.0 * (static_cast<double>(std::nextafter(top, INFINITY)) - top);
  for (std::size_t f = 0; f < mesh.faces.size(); ++f) {
    const Tri& t = mesh.faces[f];
    const Vec3& a = mesh.vertices[static_cast<std::size_t>(t[0])];
    const Vec3& b = mesh.vertices[static_cast<std::size_t>(t[1])];
    const Vec3& c = mesh.vertices[static_cast<std::size_t>(t[2])];
    const Vec3 cross = vec_cross(vec_sub(b, a), vec_sub(c, a));
    // Catches both a corner index used twice and three distinct corners on one line, whose cross
    // product is exactly zero. Such a face is not skipped afterwards: its sides still enter the
    // edge count below.
    if (t[0] == t[1] || t[1] == t[2] || t[0] == t[2] ||
        (cross[0] == 0 && cross[1] == 0 && cross[2] == 0))
      ++s.degenerate_faces;
    // Written as a negated >= so that an area that is not a number counts as tiny too.
    if (!(vec_norm(cross) / 2.0 >= TINY_AREA)) ++s.tiny_faces;
    if (std::min({vec_norm(vec_sub(b, a)), vec_norm(vec_sub(c, b)), vec_norm(vec_sub(a, c))}) <
        shortest)
      ++s.short_sided_faces;
    // Signed volume of the tetrahedron from `origin` to this face. Faces wound counter-clockwise
    // seen from outside add up to a positive volume.
    s.volume +=
        vec_dot(vec_sub(a, origin), vec_cross(vec_sub(b, origin), vec_sub(c, origin))) / 6.0;
    for (int k = 0; k < 3; ++k) {
      // `forward` records whether the face runs the side from the lower index to the higher one.
      // Faces (0, 1, 2) and (2, 1, 3) share side 1-2: the first runs it forward, the second
      // backward, as consistent winding requires.
      const std::int32_t u = t[k], v = t[(k + 1) % 3];
      sides.push_back({std::min(u, v), std::max(u, v), static_cast<std::int32_t>(f), u < v});
    }
    // Sorting the corners drops start and direction, so a copy of a face with the opposite winding
    // is a repeat as well. Three copies of one face count as two repeats.
    std::array<std::int32_t, 3> key = t;
    std::sort(key.begin(), key.end());
    sorted_faces.push_back(key);
  }
  std::sort(sorted_faces.begin(), sorted_faces.end());
  for (std::size_t i = 1; i < sorted_faces.size(); ++i)
    if (sorted_faces[i] == sorted_faces[i - 1]) ++s.repeated_faces;

  // The order within one (low, high) run does not matter, since the loop below just counts its
  // sides and joins their faces.
  std::sort(sides.begin(), sides.end(), [](const Side& x, const Side& y) {
    return x.low != y.low ? x.low < y.low : x.high < y.high;
  });
  // One union-find node per face; faces sharing an edge are joined into one body.
  std::vector<std::int32_t> parent(mesh.faces.size());
  std::iota(parent.begin(), parent.end(), 0);
  for (std::size_t i = 0; i < sides.size();) {
    std::size_t j = i;
    int forward = 0;
    // Starts at j = i, so the first pass joins a face with itself, which changes nothing. Every
    // further side of the run links its face to the first one, also on edges with more than two
    // faces.
    while (j < sides.size() && sides[j].low == sides[i].low && sides[j].high == sides[i].high) {
      forward += sides[j].forward ? 1 : 0;
      const std::int32_t a = find_root(parent, sides[i].face), b = find_root(parent, sides[j].face);
      parent[static_cast<std::size_t>(a)] = b;
      ++j;
    }
    const std::size_t uses = j - i;
    if (uses == 1) ++s.open_edges;
    if (uses > 2) ++s.overused_edges;
    // With two uses, exactly one has to be forward; 0 or 2 means both faces run the edge the same
    // way. Other use counts are reported as open or overused instead.
    if (uses == 2 && forward != 1) ++s.misoriented_edges;
    i = j;
  }
  // Each set of joined faces has one root, so roots are bodies. Parts that touch just at a vertex
  // share no edge and count as separate bodies.
  for (std::size_t f = 0; f < parent.size(); ++f)
    if (find_root(parent, static_cast<std::int32_t>(f)) == static_cast<std::int32_t>(f)) ++s.bodies;
  return s;
}

// Counts how many times each edge is run by the face loops, ignoring direction. Corners are
// compared by exact position, so a roof that lists a vertex twice can still be closed. A missing
// key or an index out of range throws.
RoofFigures roof_figures(const Json& roof) {
  // Corners by position: the first vertex at each.
  std::map<std::array<double, 3>, std::int64_t> first_at;
  std::vector<std::int64_t> corner;
  for (const Json& v : roof.at("vertices")) {
    const std::array<double, 3> p = {v.at(0).get<double>(), v.at(1).get<double>(),
                                     v.at(2).get<double>()};
    // emplace keeps an existing entry, so a repeated position yields the earlier index: if vertex
    // 5 lies where vertex 0 does, corner[5] is 0.
    corner.push_back(first_at.emplace(p, static_cast<std::int64_t>(corner.size())).first->second);
  }
  RoofFigures r;
  std::map<std::pair<std::int64_t, std::int64_t>, std::int64_t> runs;
  for (const Json& face : roof.at("faces")) {
    ++r.faces;
    for (const Json& loop : face.at("loops")) {
      const std::size_t n = loop.size();
      for (std::size_t j = 0; j < n; ++j) {
        const std::int64_t a = corner.at(loop.at(j).get<std::size_t>());
        const std::int64_t b = corner.at(loop.at((j + 1) % n).get<std::size_t>());
        // An edge between two vertices at one position has no length and is left out, or it would
        // show up as open.
        if (a != b) ++runs[{std::min(a, b), std::max(a, b)}];
      }
    }
  }
  for (const auto& [edge, n] : runs) {
    // The comparisons add 0 or 1. An edge run exactly twice adds to neither count.
    r.open_edges += n == 1;
    r.shared_edges += n > 2;
  }
  return r;
}

// `figures` is emptied first and gets one entry per roof, in the order of the result, whether or
// not the roof fails. A result without roofs gives no figures and no failures.
std::vector<std::string> failed_roof_checks(const Json& result, std::vector<RoofFigures>& figures) {
  std::vector<std::string> failed;
  figures.clear();
  if (!result.is_object() || !result.contains("roofs")) return failed;
  std::size_t k = 0;
  for (const Json& roof : result.at("roofs")) {
    const RoofFigures r = roof_figures(roof);
    figures.push_back(r);
    const std::string which = "roof " + std::to_string(k++) + " handed on";
    if (r.shared_edges)
      failed.push_back(which + " with " + count_text(r.shared_edges, "edge", "edges") +
                       " of more than two faces");
    if (r.open_edges)
      failed.push_back(which +
                       " not closed: " + count_text(r.open_edges, "open edge", "open edges"));
  }
  return failed;
}

// Welds the loose triangles of a binary STL into an indexed mesh, giving corners with identical
// coordinates one index. Without this no two faces would share an edge in surface_figures. No
// distance tolerance is used: corners one float step apart stay separate.
Mesh binary_stl_mesh(std::string_view bytes) {
  std::uint32_t count = 0;
  if (bytes.size() >= 84) std::memcpy(&count, bytes.data() + 80, 4);
  // The layout is an 80-byte header, a 4-byte count and 50 bytes per triangle, so two triangles
  // make exactly 184 bytes. Cut-off files and trailing bytes are refused, and the reads below stay
  // within `bytes`.
  if (bytes.size() < 84 || bytes.size() != 84 + 50 * static_cast<std::size_t>(count))
    throw ValueError("The converted model is not a binary STL (" + std::to_string(bytes.size()) +
                     " bytes).");
  Mesh mesh;
  std::unordered_map<std::array<float, 3>, std::int32_t, PositionHash> index;
  for (std::uint32_t f = 0; f < count; ++f) {
    // Skips the 12 bytes of the stored normal; the 36 bytes of corners follow.
    const char* record = bytes.data() + 84 + 50 * static_cast<std::size_t>(f) + 12;
    Tri tri{};
    for (int k = 0; k < 3; ++k) {
      std::array<float, 3> p;
      std::memcpy(p.data(), record + 12 * k, 12);
      for (float& c : p)
        if (c == 0.0f) c = 0.0f;  // -0 and +0 are one position
      // The offered index is the next free place in `vertices`. It is stored just when the
      // position is new, and the vertex has to be appended then, so that map and list stay in
      // step.
      const auto [it, fresh] =
          index.try_emplace(p, static_cast<std::int32_t>(mesh.vertices.size()));
      if (fresh) mesh.vertices.push_back({p[0], p[1], p[2]});
      tri[k] = it->second;
    }
    mesh.faces.push_back(tri);
  }
  return mesh;
}

// Throws ValueError when the file cannot be opened. Any format other than 3MF is read as binary
// STL, whose size check rejects the rest.
Mesh written_mesh(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw ValueError("The converted model " + path.string() + " cannot be opened.");
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (file_format(path) == FileKind::ThreeMf) return deserialize(bytes, FileKind::ThreeMf);
  return binary_stl_mesh(bytes);
}

// `to_plate` has to bring the model into a frame with the plate's underside at z = 0 and its top
// at z = `top`. The volumes hold for a closed, outward-wound surface.
Measures measures(const Mesh& mesh, const std::function<Vec3(const Vec3&)>& to_plate, double top,
                  double tolerance) {
  std::vector<Vec3> points;
  points.reserve(mesh.vertices.size());
  for (const Vec3& v : mesh.vertices) points.push_back(to_plate(v));
  // For a closed surface the volume below the plane z = top is the sum over the surface's part
  // below it of (z - top) n_z dA: the plane's own section adds nothing.
  const auto below = [&](std::array<Vec3, 3> corners) {
    std::vector<Vec3> kept;
    for (int k = 0; k < 3; ++k) {
      const Vec3& a = corners[k];
      const Vec3& b = corners[(k + 1) % 3];
      if (a[2] <= top) kept.push_back(a);
      if ((a[2] <= top) != (b[2] <= top)) {
        // The two ends lie on different sides of the plane, so the divisor is not zero. The new
        // point takes `top` itself as its height, free of rounding.
        const double s = (top - a[2]) / (b[2] - a[2]);
        kept.push_back({a[0] + s * (b[0] - a[0]), a[1] + s * (b[1] - a[1]), top});
      }
    }
    double sum = 0.0;
    // Fans the three or four kept corners into triangles; a face wholly above the plane keeps none
    // and adds 0. The mean corner height is exact because height varies linearly over a triangle.
    for (std::size_t i = 1; i + 1 < kept.size(); ++i) {
      const Vec3 &a = kept[0], &b = kept[i], &c = kept[i + 1];
      const double twice_xy = (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]);
      sum += ((a[2] + b[2] + c[2]) / 3.0 - top) * twice_xy / 2.0;
    }
    return sum;
  };
  Measures m;
  double total = 0.0;
  for (const Tri& t : mesh.faces) {
    const std::array<Vec3, 3> corners = {points[static_cast<std::size_t>(t[0])],
                                         points[static_cast<std::size_t>(t[1])],
                                         points[static_cast<std::size_t>(t[2])]};
    const Vec3 &a = corners[0], &b = corners[1], &c = corners[2];
    m.below_top += below(corners);
    total += vec_dot(a, vec_cross(b, c)) / 6.0;
    // The underside takes faces with all three corners within `tolerance` of z = 0; others have
    // already added their volume and are done.
    if (std::abs(a[2]) > tolerance || std::abs(b[2]) > tolerance || std::abs(c[2]) > tolerance)
      continue;
    const Vec3 cross = vec_cross(vec_sub(b, a), vec_sub(c, a));
    const double twice = vec_norm(cross);
    // Requires the normal to be within about 2.6 degrees of straight down, and skips faces without
    // area.
    if (twice > 0.0 && cross[2] < -0.999 * twice) m.underside += twice / 2.0;
  }
  m.above_top = total - m.below_top;
  return m;
}

std::vector<std::string> failed_checks(const SurfaceFigures& s, const Measures& m,
                                       const Expectations& e) {
  std::vector<std::string> failed;
  if (s.faces == 0) failed.push_back("the model has no faces");
  if (s.open_edges)
    failed.push_back("not closed: " + count_text(s.open_edges, "open edge", "open edges"));
  if (s.overused_edges)
    failed.push_back("not closed: " + count_text(s.overused_edges, "edge", "edges") +
                     " used by more than two faces");
  if (s.misoriented_edges)
    failed.push_back(
        "not consistently wound: " + count_text(s.misoriented_edges, "edge runs", "edges run") +
        " the same way in both faces");
  if (s.bodies > 1) failed.push_back(std::to_string(s.bodies) + " bodies");
  if (s.degenerate_faces)
    failed.push_back(count_text(s.degenerate_faces, "degenerate face", "degenerate faces"));
  if (s.repeated_faces)
    failed.push_back(count_text(s.repeated_faces, "face", "faces") + " repeated");
  if (s.tiny_faces)
    failed.push_back(count_text(s.tiny_faces, "triangle", "triangles") + " under 1e-12 mm^2");
  // Material taken out of the plate: with a plate of 1000 mm^3 and 940 left below its top, 60 are
  // carved.
  const double carved = e.plate_volume - m.below_top;
  // The negated range test also fails a volume that is not a number.
  if (!(carved >= e.min_carved - e.tolerance && carved <= e.max_carved + e.tolerance))
    failed.push_back("below the plate's top " + figure(m.below_top) + " mm^3 of " +
                     figure(e.plate_volume) + " are left (" + figure(carved) +
                     " carved, expected " + figure(e.min_carved) + " to " + figure(e.max_carved) +
                     ")");
  if (!(m.above_top >= e.min_raised - e.tolerance && m.above_top <= e.max_raised + e.tolerance))
    failed.push_back("above the plate's top " + figure(m.above_top) + " mm^3 stand, expected " +
                     figure(e.min_raised) + " to " + figure(e.max_raised));
  // The allowance grows with the plate: 5000 mm^2 of floor may be off by 0.501 mm^2.
  if (std::abs(m.underside - e.floor_area) > 1e-4 * e.floor_area + 1e-3)
    failed.push_back("the plate's underside has " + figure(m.underside) + " mm^2 of " +
                     figure(e.floor_area));
  return failed;
}

std::string_view to_string(Outcome outcome) {
  switch (outcome) {
    case Outcome::Clean:
      return "clean";
    case Outcome::Refused:
      return "refused";
    case Outcome::Failed:
      return "failed";
    case Outcome::Flawed:
      return "flawed";
    case Outcome::Crash:
      return "crash";
    case Outcome::Hang:
      return "hang";
    // Leaves the switch for the shared return below, which also serves a value outside the
    // enumeration.
    case Outcome::NoResult:
      break;
  }
  return "no result";
}

// Tells general sentences from those that name a specific reason; judge counts exit 3 with a
// general one as failed, not refused. The first three must match whole, the others by their
// beginning.
bool catch_all_sentence(std::string_view sentence) {
  if (sentence == CONVERT || sentence == NO_FEATURES || sentence == NOT_CLOSED) return true;
  for (std::string_view start :
       {"The features' walls aren't square", "The computer ran out of memory"})
    if (sentence.substr(0, start.size()) == start) return true;
  return false;
}

// The order of the tests matters: a run stopped for its time may also have ended by a signal, and
// has to count as a hang, not a crash. `checks` is called just for exit 0 with a result that says
// ok, so it may rely on that. `impossible` is passed on with a refusal alone.
Verdict judge(const ProcessRecord& run, const std::optional<Json>& result,
              const std::function<std::vector<std::string>()>& checks, bool impossible) {
  // Gives an empty string for a missing key or a value that is not a string, so a malformed result
  // does not throw here.
  const auto text = [&](const char* key) {
    if (!result || !result->is_object() || !result->contains(key) || !(*result)[key].is_string())
      return std::string();
    return (*result)[key].get<std::string>();
  };
  if (run.timed_out) {
    char line[160];
    // `seconds` includes the wait after SIGTERM, so that is taken off: 130 s in all with 10 s to
    // answer reads "still running after 120 s".
    std::snprintf(line, sizeof line, "still running after %.0f s; %s %.1f s after SIGTERM",
                  run.seconds - run.answer_seconds, run.killed ? "killed" : "ended",
                  run.answer_seconds);
    return {Outcome::Hang, false, line};
  }
  if (run.signal != 0) return {Outcome::Crash, false, "ended by " + signal_name(run.signal)};
  if (!result || !result->is_object())
    return {Outcome::NoResult, false,
            "exit " + std::to_string(run.exit_code) + " without a result file"};
  if (run.exit_code == 0) {
    // The key is checked before it is read, since reading a missing key of a const Json is not
    // allowed. An "ok" that is not the boolean true counts as flawed.
    if (!result->contains("ok") || (*result)["ok"] != true)
      return {Outcome::Flawed, false, "exit 0 but the result does not say ok"};
    const std::vector<std::string> failed = checks();
    if (failed.empty()) return {Outcome::Clean, false, ""};
    std::string detail;
    for (const std::string& f : failed) detail += (detail.empty() ? "" : "; ") + f;
    return {Outcome::Flawed, false, detail};
  }
  const std::string sentence = text("error");
  const std::string detail = text("detail").empty() ? sentence : text("detail");
  // Exit 2 is a refusal whatever the sentence; exit 3 is one just when its sentence is present and
  // specific. Every other exit code falls through to failed.
  if (run.exit_code == 2 ||
      (run.exit_code == 3 && !sentence.empty() && !catch_all_sentence(sentence)))
    return {Outcome::Refused, impossible,
            sentence + (detail == sentence ? "" : " (" + detail + ")")};
  return {Outcome::Failed, false, "exit " + std::to_string(run.exit_code) + ": " + detail};
}

}  // namespace brilled::soak
