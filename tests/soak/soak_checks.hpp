#pragma once
// What a soak run ends as: the converted model read back from its file and checked (closed,
// consistently wound, one body, no degenerate or repeated face, the volume in its range, the
// plate's underside whole), and the run's outcome from its exit, its result file and those
// checks.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json.hpp"
#include "platform/mesh.hpp"
#include "soak/soak_models.hpp"
#include "soak/soak_process.hpp"

namespace brilled::soak {

// The topology and volume of a triangle mesh, counted by vertex index.
struct SurfaceFigures {
  std::int64_t faces = 0;
  std::int64_t vertices = 0;
  std::int64_t open_edges = 0;         // used by one face only
  std::int64_t overused_edges = 0;     // used by more than two faces
  std::int64_t misoriented_edges = 0;  // used by two faces running it the same way
  std::int64_t bodies = 0;             // sets of faces joined through shared edges
  std::int64_t degenerate_faces = 0;   // of zero area, or naming a vertex twice
  std::int64_t repeated_faces = 0;     // naming the same three vertices as an earlier face
  double volume = 0.0;                 // signed, by the winding (model units cubed)
  std::int64_t tiny_faces = 0;         // of an area under TINY_AREA (degenerate ones included)
  // With a side shorter than two float32 steps (the spacing at the largest |coordinate|).
  std::int64_t short_sided_faces = 0;
};
// The area under which a written triangle is a sliver no modeller writes (mm^2).
inline constexpr double TINY_AREA = 1e-12;
SurfaceFigures surface_figures(const Mesh& mesh);

// The edges of one roof of a result's `roofs` ({"vertices", "faces": [{"loops"}]}), counted
// over the loops of its faces between positions (vertices at one position are one corner, as to
// a CAD program), both directions together.
struct RoofFigures {
  std::int64_t faces = 0;
  std::int64_t open_edges = 0;    // run by one loop only
  std::int64_t shared_edges = 0;  // run by the loops of more than two faces
};
// TypeError or a JSON error when the roof is not of that form.
RoofFigures roof_figures(const Json& roof);

// The triangles of a binary STL, their corners merged by exact position (+0 and -0 alike).
// ValueError when the length does not match a binary STL's.
Mesh binary_stl_mesh(std::string_view bytes);

// The converted model at `path` as written: a binary STL merged by exact position, or a 3MF as
// the engine's reader reads it (merged on its 1e-8 grid). ValueError when it cannot be read.
Mesh written_mesh(const std::filesystem::path& path);

// Where a written model's material lies in the plate frame (`to_plate` maps a file point
// there).
struct Measures {
  double below_top = 0.0;  // volume below the plane of the plate's top (mm^3)
  double above_top = 0.0;  // volume above it
  // Area of the faces that face down on z = 0 within the tolerance: the plate's underside.
  double underside = 0.0;
};
Measures measures(const Mesh& mesh, const std::function<Vec3(const Vec3&)>& to_plate, double top,
                  double tolerance);

// The checks a converted model fails, one sentence each; none when it passes.
std::vector<std::string> failed_checks(const SurfaceFigures& figures, const Measures& measures,
                                       const Expectations& expected);

// The checks the roofs of a result fail (each roof a closed surface with no edge of more than
// two faces), one sentence per roof; `figures` gets each roof's figures in order.
std::vector<std::string> failed_roof_checks(const Json& result, std::vector<RoofFigures>& figures);

enum class Outcome { Clean, Refused, Failed, Flawed, Crash, Hang, NoResult };
inline constexpr Outcome OUTCOMES[] = {Outcome::Clean,   Outcome::Refused, Outcome::Failed,
                                       Outcome::Flawed,  Outcome::Crash,   Outcome::Hang,
                                       Outcome::NoResult};
std::string_view to_string(Outcome outcome);

struct Verdict {
  Outcome outcome = Outcome::NoResult;
  // A refusal of a request that cannot be honoured as asked: a right answer.
  bool expected = false;
  std::string detail;
};

// Whether a user sentence is one of the engine's catch-all failures (the generic sentence,
// "no raised features", "not a closed solid", "walls aren't square", "out of memory"): none
// of them is a true answer for a closed plate whose raised features have vertical walls.
bool catch_all_sentence(std::string_view sentence);

// The verdict on one run, from how the process ended, the result file (none when absent or
// not JSON), the checks the written model failed (asked only after exit 0) and whether the
// request cannot be honoured as asked. A hang or a crash outranks everything; exit 0 is clean
// only when the result says ok and every check passes; exit 2, and exit 3 with a sentence that
// is not a catch-all one, are refusals (expected when the request cannot be honoured); any
// other exit is a failure.
Verdict judge(const ProcessRecord& run, const std::optional<Json>& result,
              const std::function<std::vector<std::string>()>& checks, bool impossible);

}  // namespace brilled::soak
