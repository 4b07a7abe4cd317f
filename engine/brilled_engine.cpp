#include "engine/brilled_engine.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <iostream>

#include <CLI/CLI.hpp>

#include "conversion/conversion_driver.hpp"
#include "engine/convert_command.hpp"
#include "engine/messages.hpp"
#include "engine/polyfaces.hpp"
#include "engine/run_files.hpp"
#include "model/model_convert.hpp"
#include "model/output_files.hpp"
#include "platform/errors.hpp"
#include "platform/interrupt.hpp"
#include "roofs/native_mesh_conformity.hpp"

namespace brilled {
namespace {

// Request bytes that are not UTF-8.
class UnicodeDecodeError : public ValueError {
 public:
  using ValueError::ValueError;
  // Gives the error its own kind, while handlers for ValueError still catch it.
  std::string_view kind() const noexcept override { return "UnicodeDecodeError"; }
};

// Reads the whole file as raw bytes in blocks of 65536, without checking the encoding; an empty
// file gives an empty string. Both cad_roofs and run read through here.
std::string read_text(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw_os_error(errno, "Cannot open", path);
  std::string text;
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      // A signal that arrives before any byte is read ends the call with EINTR; nothing was lost,
      // so the read is simply repeated.
      if (errno == EINTR) continue;
      // errno is saved before the close, which may overwrite it.
      const int error = errno;
      ::close(fd);
      throw_os_error(error, "Cannot read", path);
    }
    // Zero means end of file; a short read is not the end, so the loop goes on until this.
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return text;
}

// Walks the text one character at a time: the lead byte gives the length, then the following bytes
// are checked against it. For example, e2 82 ac passes as one three-byte character and i moves on
// by 3. Empty text passes.
void check_utf8(std::string_view text, const std::filesystem::path& path) {
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // A length of 0 marks a byte that cannot start a character: a continuation byte (80 to bf), c0
    // and c1, which could only begin overlong forms, or f5 and above, which lie beyond U+10FFFF.
    std::size_t length = 0;
    if (lead < 0x80) {
      length = 1;
    } else if (lead >= 0xc2 && lead <= 0xdf) {
      length = 2;
    } else if (lead >= 0xe0 && lead <= 0xef) {
      length = 3;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
      length = 4;
    }
    // The length is tested against the end of the text first, so that the loop below never reads
    // past it when a character is cut off.
    bool valid = length > 0 && i + length <= text.size();
    for (std::size_t k = 1; valid && k < length; ++k) {
      valid = (static_cast<unsigned char>(text[i + k]) & 0xc0) == 0x80;
    }
    if (valid && length == 3) {
      const auto second = static_cast<unsigned char>(text[i + 1]);
      // After e0, a second byte below a0 would be an overlong form of a shorter character; after
      // ed, one from a0 up would encode a surrogate (U+D800 to U+DFFF), which UTF-8 forbids.
      valid = !(lead == 0xe0 && second < 0xa0) && !(lead == 0xed && second >= 0xa0);
    } else if (valid && length == 4) {
      const auto second = static_cast<unsigned char>(text[i + 1]);
      // The same for four bytes: f0 with a second byte below 90 is overlong, and f4 with 90 or
      // more exceeds U+10FFFF.
      valid = !(lead == 0xf0 && second < 0x90) && !(lead == 0xf4 && second >= 0x90);
    }
    if (!valid) {
      char where[64];
      // The offset is that of the character's lead byte, even when a later byte of it is the wrong
      // one.
      std::snprintf(where, sizeof where, "byte 0x%02x at offset %zu", lead, i);
      throw UnicodeDecodeError("The request file " + path.string() + " is not UTF-8 text (" +
                               where + ").");
    }
    i += length;
  }
}

// Sends standard output to standard error while it lives.
class StdoutToStderr {
 public:
  // Works on the file descriptor, so it catches output from C stdio and C++ streams alike. Both
  // buffers are flushed first; otherwise text printed earlier would come out on standard error.
  StdoutToStderr() {
    std::cout.flush();
    std::fflush(stdout);
    saved_ = ::dup(STDOUT_FILENO);
    // If the descriptor could not be duplicated, output is left where it was, because there would
    // be no way to restore it; the destructor then has nothing to undo.
    if (saved_ >= 0) ::dup2(STDERR_FILENO, STDOUT_FILENO);
  }
  ~StdoutToStderr() {
    // Text still buffered belongs to the diverted period and must leave before the descriptor is
    // switched back.
    std::cout.flush();
    std::fflush(stdout);
    if (saved_ >= 0) {
      ::dup2(saved_, STDOUT_FILENO);
      ::close(saved_);
    }
  }
  // A copy would restore and close the same saved descriptor a second time.
  StdoutToStderr(const StdoutToStderr&) = delete;
  StdoutToStderr& operator=(const StdoutToStderr&) = delete;

 private:
  int saved_ = -1;
};

// Returns a reference into `entry`, so the entry must outlive its use. A value that is not an
// object and a missing key raise different errors; a key holding null counts as present.
const Json& field(const Json& entry, const char* name) {
  if (!entry.is_object()) throw TypeError("A roofs-file entry is not a record.");
  const auto it = entry.find(name);
  if (it == entry.end()) throw KeyError(std::string("'") + name + "'");
  return *it;
}

double json_number(const Json& value, const char* what) {
  if (!value.is_number())
    throw TypeError(std::string("The roofs file's ") + what + " is not a number.");
  return value.get<double>();
}

// Checks the shape of each row before indexing it, so one malformed row refuses the whole roof. An
// empty list is accepted here and gives no vertices.
std::vector<Vec3> roof_vertices(const Json& value) {
  if (!value.is_array()) throw TypeError("A roof's vertices are not a list.");
  std::vector<Vec3> vertices;
  vertices.reserve(value.size());
  for (const Json& row : value) {
    if (!row.is_array() || row.size() != 3) {
      throw TypeError("A roof vertex is not a list of three numbers.");
    }
    vertices.push_back({json_number(row[0], "vertex coordinate"),
                        json_number(row[1], "vertex coordinate"),
                        json_number(row[2], "vertex coordinate")});
  }
  return vertices;
}

// Besides the shape, this checks that every index points into the roof's own vertices, since later
// steps use the faces to look vertices up. With 4 vertices, 0 to 3 are accepted and 4 is refused.
std::vector<Tri> roof_faces(const Json& value, std::size_t vertex_count) {
  if (!value.is_array()) throw TypeError("A roof's faces are not a list.");
  std::vector<Tri> faces;
  faces.reserve(value.size());
  for (const Json& row : value) {
    if (!row.is_array() || row.size() != 3) {
      throw TypeError("A roof face is not a list of three vertex indices.");
    }
    Tri face{};
    for (int k = 0; k < 3; ++k) {
      if (!row[k].is_number_integer()) throw TypeError("A roof face index is not an integer.");
      const std::int64_t index = row[k].get<std::int64_t>();
      // The sign is tested first: converted to unsigned, a negative index would become a huge
      // number and the comparison alone would hide the reason.
      if (index < 0 || static_cast<std::uint64_t>(index) >= vertex_count) {
        throw ValueError("A roof face refers to vertex " + std::to_string(index) +
                         ", which the roof does not have.");
      }
      face[k] = static_cast<std::int32_t>(index);
    }
    faces.push_back(face);
  }
  return faces;
}

// Rounds to nine decimals by scaling: 0.12345678912 becomes 123456789.12, then 123456789, then
// 0.123456789. Infinities and NaN pass through unchanged, which ready_for_cad has to catch later.
double round9(double value) {
  return std::nearbyint(value * 1e9) / 1e9;
}

void rounded9(std::vector<Vec3>& vertices) {
  for (Vec3& v : vertices) {
    for (double& c : v) c = round9(c);
  }
}

// A string is used bare, without quotes; any other value goes through literal.
std::string component_text(const Json& component) {
  return component.is_string() ? component.get<std::string>() : literal(component);
}

// True for an empty list, which is why ready_for_cad asks for at least one face separately.
bool finite_faces(const std::vector<PlanarFace>& faces) {
  return std::all_of(faces.begin(), faces.end(), [](const PlanarFace& face) {
    return std::all_of(face.normal.begin(), face.normal.end(),
                       [](double v) { return std::isfinite(v); });
  });
}

// A roof as faces over its vertices, with the figures the readiness rule reads.
struct FacedRoof {
  std::vector<Vec3> vertices;
  std::vector<PlanarFace> faces;
  FaceQuality quality;
};

// The quality is measured before the two lists are moved from; the other order would measure
// emptied vectors.
FacedRoof faced(std::vector<Vec3> vertices, std::vector<PlanarFace> faces) {
  const FaceQuality quality = check(vertices, faces);
  return {std::move(vertices), std::move(faces), quality};
}

// Whether a CAD program can rebuild the roof as a body. A roof without faces, or with a figure
// that is not a number, cannot be rebuilt.
bool ready_for_cad(const FacedRoof& roof, double tolerance) {
  const FaceQuality& q = roof.quality;
  return q.closed && q.faces > 0 && std::isfinite(q.shortest_edge) && std::isfinite(q.planarity) &&
         q.shared_edges == 0 && finite_faces(roof.faces) && q.shortest_edge >= 0.05 * tolerance &&
         q.planarity <= 0.1 * tolerance;
}

std::string quality_text(const FaceQuality& q) {
  return "{'shortest_edge': " + float_literal(q.shortest_edge) +
         ", 'planarity': " + float_literal(q.planarity) +
         ", 'closed': " + (q.closed ? "True" : "False") + ", 'faces': " + std::to_string(q.faces) +
         (q.shared_edges ? ", 'shared_edges': " + std::to_string(q.shared_edges) : "") + "}";
}

// One roofs-file entry as the add-in's CadRoof, and the note for the report when the roof had
// to fall back to its triangle faces.
struct HandedRoof {
  Json roof;
  std::optional<std::string> note;
};

// The faces a roof is handed on as: the planar faces of `welded` when they are ready for CAD,
// else its triangles, or those of `unwelded` when only those are ready; with why the planar
// faces are not ready (empty when they are).
struct FaceChoice {
  FacedRoof roof;
  std::string why;
};

FaceChoice chosen_faces(const Welded& welded, const Welded& unwelded, double tolerance,
                        double distance) {
  FaceChoice choice;
  try {
    choice.roof = faced(welded.vertices, planar_faces(welded.vertices, welded.faces, distance));
    if (!ready_for_cad(choice.roof, tolerance)) choice.why = quality_text(choice.roof.quality);
  } catch (const KeyError& error) {
    // Triangles that run along one edge the same way (overlapping, or non-manifold after the
    // weld) leave a face boundary that enters a vertex more often than it leaves it.
    choice.why = "the boundary of a face cannot be traced through vertex " + error.message();
  }
  if (choice.why.empty()) return choice;
  choice.roof = faced(welded.vertices, triangle_faces(welded.vertices, welded.faces));
  if (!ready_for_cad(choice.roof, tolerance)) {
    FacedRoof other = faced(unwelded.vertices, triangle_faces(unwelded.vertices, unwelded.faces));
    if (ready_for_cad(other, tolerance)) choice.roof = std::move(other);
  }
  return choice;
}

// A surface a CAD program can sew into one body: closed, and no edge of more than two faces.
bool one_body_surface(const FaceQuality& q) {
  return q.closed && q.shared_edges == 0;
}

// Welded, rounded, planar faces, checked. A roof whose planar faces are not ready for CAD is
// handed on as its triangles instead: those of the welded roof, or of the roof as the file
// holds it (rounded, not welded) when only those are ready; it never fails the conversion.
HandedRoof cad_roof(const Json& entry, double tolerance) {
  const Json& component = field(entry, "component");
  const Json& operation = field(entry, "operation");
  const Json& top_point = field(entry, "top_point");
  const std::vector<Vec3> raw = roof_vertices(field(entry, "vertices"));
  const std::vector<Tri> raw_faces = roof_faces(field(entry, "faces"), raw.size());

  const double distance = 0.1 * tolerance;
  Welded welded = weld(raw, raw_faces, distance);
  rounded9(welded.vertices);
  // A slit narrower than the welding distance comes out of the weld as two walls laid onto
  // each other; they bound nothing, and their edges would be used four times.
  welded = without_opposite_pairs(welded);
  Welded unwelded{raw, raw_faces};
  rounded9(unwelded.vertices);
  FaceChoice choice = chosen_faces(welded, unwelded, tolerance, distance);
  // Where the roof touches itself (a wall's corner standing on another wall), the weld joins
  // its sheets along edges of four faces, which no CAD body holds: then only short sides are
  // welded, and the sheets, each on vertices of its own, are opened by a few float32 steps, as
  // the written model's are. Taken when its planar faces are ready, or when it is one closed
  // body and the weld's faces are not.
  if (!choice.why.empty()) {
    const auto opened = [](Mesh mesh) {
      rounded9(mesh.vertices);
      mesh = opened_coincident_vertices(mesh);
      rounded9(mesh.vertices);
      return Welded{std::move(mesh.vertices), std::move(mesh.faces)};
    };
    const Mesh given = remove_repeated_vertex_faces(Mesh{raw, raw_faces});
    FaceChoice parted =
        chosen_faces(opened(remove_unused_vertices(without_slivers(given, distance).mesh)),
                     opened(Mesh{raw, raw_faces}), tolerance, distance);
    if (parted.why.empty() ||
        (one_body_surface(parted.roof.quality) && !one_body_surface(choice.roof.quality)))
      choice = std::move(parted);
  }
  FacedRoof& chosen = choice.roof;
  const std::string& why = choice.why;
  std::optional<std::string> note;
  if (!why.empty()) {
    note = "Roof " + component_text(component) + " is handed on as " +
           std::to_string(chosen.faces.size()) +
           " triangle faces: its planar faces are not ready for CAD: " + why;
    if (!ready_for_cad(chosen, tolerance)) {
      *note += "; nor are its triangles: " + quality_text(chosen.quality);
    }
    *note += ".";
  }

  Json vertices = Json::array();
  for (const Vec3& v : chosen.vertices) vertices.push_back({v[0], v[1], v[2]});
  Json face_list = Json::array();
  for (const PlanarFace& face : chosen.faces) face_list.push_back(to_json(face));
  Json roof = Json::object();
  roof["component"] = component;
  roof["operation"] = operation;
  roof["top_point"] = top_point;
  roof["vertices"] = std::move(vertices);
  roof["faces"] = std::move(face_list);
  roof["quality"] = to_json(chosen.quality);
  if (note) roof["faces_kind"] = "triangles";
  return {std::move(roof), std::move(note)};
}

struct HandedRoofs {
  Json roofs;
  std::vector<std::string> notes;
};

// Reads the file fully before deleting it, so text that does not parse leaves the file in place,
// while one that parses but has wrong contents is already gone when the error is raised.
HandedRoofs cad_roofs(const std::filesystem::path& path) {
  const Json roofs_file = parse_json(read_text(path));
  std::error_code error;
  // remove returns false without an error when the file no longer exists; only a real failure to
  // delete stops the run.
  if (!std::filesystem::remove(path, error) && error) {
    throw OsError("Cannot delete the roofs file " + path.string() + ": " + error.message() + ".",
                  path);
  }
  const double tolerance = json_number(field(roofs_file, "cad_tolerance"), "cad_tolerance");
  const Json& entries = field(roofs_file, "roofs");
  if (!entries.is_array()) throw TypeError("The roofs file's roofs are not a list.");
  HandedRoofs handed{Json::array(), {}};
  for (const Json& entry : entries) {
    // Tested once per roof, so a break takes effect between roofs and not within one.
    throw_if_interrupted();
    HandedRoof roof = cad_roof(entry, tolerance);
    handed.roofs.push_back(std::move(roof.roof));
    if (roof.note) handed.notes.push_back(std::move(*roof.note));
  }
  return handed;
}

// Adds `notes` to the report, and to the report file the conversion left beside the output
// when there is one, so that both say how the roofs were handed on.
void add_notes(Json& report, const std::vector<std::string>& notes,
               const std::filesystem::path& output) {
  // Without notes, neither the report nor its file is touched.
  if (notes.empty()) return;
  // An existing list is extended, so the conversion's own notes stay in front; a value of another
  // type is replaced, since nothing could be appended to it.
  if (!report.contains("notes") || !report["notes"].is_array()) report["notes"] = Json::array();
  for (const std::string& note : notes) report["notes"].push_back(note);
  std::filesystem::path report_file = output;
  // For the output part.stl the report file is part.json.
  report_file.replace_extension(".json");
  std::error_code error;
  // symlink_status does not follow links, so a symbolic link of that name is left alone, as is a
  // missing file: the report file is updated here, never created.
  if (std::filesystem::is_regular_file(std::filesystem::symlink_status(report_file, error))) {
    write_replacing(report_file, json_text(report, JsonStyle::Indented));
  }
}

// Writes next to the final name and renames into place; the folder is not created.
void write_text(const std::filesystem::path& path, const std::string& text) {
  // The temporary file lies in the same folder, because a rename is atomic only within one file
  // system. The process id keeps two running engines from sharing a temporary name.
  std::filesystem::path temporary = path;
  temporary += ".tmp-" + std::to_string(::getpid());
  std::FILE* file = std::fopen(temporary.c_str(), "wb");
  if (!file) throw_os_error(errno, "Cannot write the result file", path);
  const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  // Saved before fclose, which can set errno itself.
  const int write_errno = errno;
  // fclose stands first so that the file is closed even after a short write. Its result counts
  // too, since buffered data may only reach the disk at this point.
  if (std::fclose(file) != 0 || !written) {
    std::remove(temporary.c_str());
    throw_os_error(written ? errno : write_errno, "Cannot write the result file", path);
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    // Saved before the temporary file is removed, as that call may change errno.
    const int rename_errno = errno;
    std::remove(temporary.c_str());
    throw_os_error(rename_errno, "Cannot write the result file", path);
  }
}

std::string request_sentence(const std::string& message) {
  return "The add-in and the engine disagree about this request: " + message +
         ". Reinstalling Tessaline should fix this.";
}

// answer gives these failures the exit code of a bad request, as they concern files and paths and
// not the conversion.
bool is_os_failure(const Failure& failure) {
  return failure.kind == Failure::Kind::AccessRefused || failure.kind == Failure::Kind::NotFound ||
         failure.kind == Failure::Kind::OtherOs;
}

// What the add-in shows when the user's break ended the run.
const char* INTERRUPTED_SENTENCE = "The conversion was stopped before it finished.";

const char* USAGE = "usage: brilled_engine [-h] [--version] [--request REQUEST] [--result RESULT]";
const char* CONVERT_USAGE = "usage: brilled_engine convert MODEL [-o OUTPUT] [options]";

int usage_error(const std::string& message) {
  std::cerr << USAGE << "\nbrilled_engine: error: " << message << std::endl;
  return EXIT_REQUEST;
}

}  // namespace

// part.stl gives part.roofs.json; only the last suffix goes, so a.b.3mf gives a.b.roofs.json.
std::filesystem::path roofs_path(const std::filesystem::path& output) {
  std::filesystem::path path = output;
  path.replace_extension(".roofs.json");
  return path;
}

// The one distance of the request goes to one of two arguments: measured from the top, 2 mm
// becomes a height_offset of -2.0; measured from the base, it becomes a cap_height of 2.0. The
// other argument is left at its default.
ConvertArguments conversion_arguments(const EngineOptions& options) {
  ConvertArguments arguments;
  arguments.source = options.source;
  arguments.output = options.output;
  arguments.normal = options.normal;
  arguments.slope_degrees = options.slope_degrees;
  arguments.height_cap = true;
  if (options.cap_from == CapFrom::Top) {
    // A zero distance gives +0.0, never -0.0.
    arguments.height_offset = options.cap_distance == 0.0 ? 0.0 : -options.cap_distance;
  } else {
    arguments.cap_height = options.cap_distance;
  }
  arguments.exclude_border = options.exclude_border;
  arguments.include_attached = options.include_attached;
  arguments.include_points = options.include_points;
  // Left unset when no roofs are wanted; convert tests this field to decide whether there is a
  // roofs file to read.
  if (options.roofs) arguments.roofs_output = roofs_path(options.output);
  arguments.fast_junctions = true;
  arguments.outline = options.outline;
  arguments.chamfer = options.chamfer;
  arguments.emboss = options.emboss;
  arguments.pedestal = options.pedestal;
  arguments.floor_point = options.floor_point;
  if (options.fdm) {
    arguments.fdm_layer_height = options.fdm->layer_height;
    arguments.fdm_line_width = options.fdm->line_width;
  }
  return arguments;
}

// Only a debug build honours the driver's raw-mesh dump.
ConversionDriver engine_driver(
    std::function<void(const std::string&)> progress, int threads,
    std::function<void(const Mesh&, const std::vector<Polygon>&)> analysed) {
  DriverSettings settings;
  settings.threads = threads;
  settings.debug_dump = DEBUG;
  settings.progress = std::move(progress);
  settings.analysed = std::move(analysed);
  return conversion_driver(settings);
}

std::pair<Json, std::optional<Json>> convert(const EngineOptions& options,
                                             const ModelConvert& model_convert, int threads) {
  const ConvertArguments arguments = conversion_arguments(options);
  Json report;
  {
    // Lives only for this block, so standard output is restored before the roofs are processed,
    // and also when the conversion throws.
    const StdoutToStderr redirect;
    report = model_convert ? model_convert(arguments)
                           : model_level_conversion(engine_driver({}, threads))(arguments);
  }
  if (!arguments.roofs_output) return {std::move(report), std::nullopt};
  // Checked before the roofs file is read, so a break during the conversion does not start the
  // roof work.
  throw_if_interrupted();
  HandedRoofs handed = cad_roofs(*arguments.roofs_output);
  // Must come before the report is moved into the return value.
  add_notes(report, handed.notes, options.output);
  return {std::move(report), std::move(handed.roofs)};
}

Answer answer(const std::function<Json()>& request, const RunSettings& settings) {
  Answer answer;
  Json& result = answer.result;
  result = Json::object();
  // The record starts as a failure and becomes a success only in the last steps, so an exception
  // at any point leaves `ok` false.
  result["ok"] = false;
  result["api"] = API;
  result["engine"] = std::string(VERSION);
  int& code = answer.code;
  code = EXIT_FAILED;
  bool request_decode = false;
  try {
    Json value;
    // Only a decode error from the request itself is flagged. The roofs file goes through the same
    // parser later, and its decode error must count as a failed conversion, not as a bad request.
    try {
      value = request();
    } catch (const JsonDecodeError&) {
      request_decode = true;
      throw;
    }
    throw_if_interrupted();
    // Stored before the conversion starts, so the caller still has the options when the conversion
    // fails.
    answer.options = parse(value);
    auto [report, roofs] = convert(*answer.options, settings.model_convert, settings.threads);
    // A break that came while the conversion was finishing still wins over success.
    throw_if_interrupted();
    result["output"] = answer.options->output.string();
    result["summary"] = summary(report);
    if (roofs) result["roofs"] = std::move(*roofs);
    result["ok"] = true;
    code = EXIT_OK;
    answer.report = std::move(report);
  } catch (const Interrupted& stop) {
    // The code stays EXIT_FAILED here; callers are expected to look at `interrupted` first, as run
    // and convert_main do.
    answer.interrupted = true;
    result["ok"] = false;
    result["error"] = INTERRUPTED_SENTENCE;
    result["detail"] = std::string("Interrupted: ") + stop.what();
  } catch (...) {
    const Failure failure = describe(std::current_exception());
    if (failure.request || request_decode) {
      // Filled only for a broken rule, not for undecodable text. It holds the bare sentence,
      // whereas `error` wraps it in the advice meant for the add-in.
      if (failure.request) answer.refused = failure.text;
      result["error"] = request_sentence(failure.text);
      result["detail"] = detail(failure);
      code = EXIT_REQUEST;
    } else {
      result["error"] = explain(failure, "convert");
      result["detail"] = detail(failure);
      if (settings.debug) {
        result["traceback"] = "Traceback (innermost failure last):\n  in run\n" + detail(failure);
      }
      // A failure of the file system shares the exit code of a refused request, but its sentence
      // comes from explain.
      code = is_os_failure(failure) ? EXIT_REQUEST : EXIT_FAILED;
    }
  }
  return answer;
}

void write_result(const std::filesystem::path& path, const Json& result) {
  write_text(path, json_text(result, JsonStyle::Indented));
}

int run(const std::filesystem::path& request_path, const std::filesystem::path& result_path,
        const RunSettings& settings) {
  // The request is read before anything is removed or written, so that the files it names are
  // checked against the result file and each other first: a clash would destroy one of them.
  // A request that cannot be read or decoded fails in `answer` as it always has.
  std::optional<Json> request;
  std::exception_ptr unread;
  try {
    const std::string text = read_text(request_path);
    check_utf8(text, request_path);
    request = parse_json(text);
  } catch (...) {
    unread = std::current_exception();
  }
  RunFiles files = request ? request_files(*request) : RunFiles{};
  files.files.insert(files.files.begin(), {"the request file", request_path, false});
  files.files.push_back({"the result file", result_path, true});
  if (const auto clash = file_clash(files)) {
    std::cerr << *clash << '\n' << NOTHING_WRITTEN << std::endl;
    return EXIT_REQUEST;
  }

  // A result left by an earlier run must never pass for this run's.
  std::error_code ignored;
  std::filesystem::remove(result_path, ignored);

  const Answer outcome = answer(
      [&] {
        if (unread) std::rethrow_exception(unread);
        return *request;
      },
      settings);
  write_result(result_path, outcome.result);
  if (outcome.interrupted) throw Interrupted();
  return outcome.code;
}

// Returns the engine's codes for answered requests and usage errors, and 1 when an interruption or
// an error escapes the run, as when the result file cannot be written.
int engine_main(const std::vector<std::string>& argv, const RunSettings& settings) {
  CLI::App app{"Converts one Tessaline request: reads the request file, writes the result file.",
               "brilled_engine"};
  bool version = false;
  std::string request;
  std::string result;
  app.add_flag("--version", version, "print the engine and request API versions and exit");
  app.add_option("--request", request, "path of the request file")
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  app.add_option("--result", result, "path of the result file")
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  std::optional<std::string> threads;
  app.add_option("--threads", threads, THREADS_HELP)->type_name("N");
  ConvertCommand command;
  CLI::App* convert_form = add_convert_command(app, command);
  // CLI11 takes arguments from the back of the vector, so it must be given them in reverse.
  std::vector<std::string> reversed(argv.rbegin(), argv.rend());
  try {
    app.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    std::cout << (convert_form->parsed() ? convert_form->help() : app.help()) << std::flush;
    return EXIT_OK;
  } catch (const CLI::CallForAllHelp&) {
    std::cout << app.help() << std::flush;
    return EXIT_OK;
  } catch (const CLI::ParseError& error) {
    if (convert_form->parsed()) {
      std::cerr << CONVERT_USAGE << "\nbrilled_engine convert: error: " << error.what()
                << std::endl;
      return EXIT_REQUEST;
    }
    return usage_error(error.what());
  }
  // Answered before the checks for required paths, so --version works alone. For the same reason
  // these options are not marked as required in the parser.
  if (version) {
    Json line = Json::object();
    line["engine"] = std::string(VERSION);
    line["api"] = API;
    std::cout << json_text(line, JsonStyle::Compact) << std::endl;
    return EXIT_OK;
  }
  if (convert_form->parsed()) {
    // These are the top-level options; the subcommand has a --result of its own, which is stored
    // in `command`.
    if (!request.empty() || !result.empty()) {
      return usage_error("convert takes a model and options, not --request or --result");
    }
  } else if (request.empty() || result.empty()) {
    return usage_error("--request and --result are required");
  }
  int roof_count = 1;
  try {
    // A --threads given after `convert` takes precedence over one given before it. A bad value is
    // refused here, before any file is read or removed.
    roof_count = roof_threads(command.threads ? command.threads : threads);
  } catch (const ValueError& error) {
    if (convert_form->parsed()) {
      std::cerr << CONVERT_USAGE << "\nbrilled_engine convert: error: " << error.message()
                << std::endl;
      return EXIT_REQUEST;
    }
    return usage_error(error.message());
  }
  try {
    if (convert_form->parsed()) {
      ConvertSettings convert_settings;
      convert_settings.model_convert = settings.model_convert;
      convert_settings.threads = roof_count;
      return convert_main(command, convert_settings);
    }
    // The caller's settings are copied so that only the thread count is replaced; a conversion
    // supplied by the caller is kept.
    RunSettings run_settings = settings;
    run_settings.threads = roof_count;
    return run(request, result, run_settings);
  } catch (const Interrupted& stop) {
    std::cerr << "brilled_engine: " << stop.what() << std::endl;
    return 1;
  } catch (const Error& error) {
    std::cerr << "brilled_engine: " << error.what() << std::endl;
    return 1;
  }
}

}  // namespace brilled
