#pragma once
// Model files: STL (binary and ASCII) and 3MF reading and writing with units. Every file is
// treated as untrusted: malformed content gives a value error naming the file, never a crash.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/mesh.hpp"

namespace brilled {

// The kind of a model file, told by its last suffix.
enum class FileKind { Stl, ThreeMf };
std::string_view to_string(FileKind kind);  // "stl" or "3mf"

// Supported suffixes (matched after lower-casing) and their kinds.
inline constexpr std::array<std::pair<std::string_view, FileKind>, 2> FORMATS{
    {{".stl", FileKind::Stl}, {".3mf", FileKind::ThreeMf}}};

// The units of the 3MF core, matched exactly (case included).
inline constexpr std::array<std::string_view, 6> THREEMF_UNITS{"micron", "millimeter", "centimeter",
                                                               "inch",   "foot",       "meter"};

// Caps that keep a hostile file from exhausting memory or time.
struct ReadLimits {
  std::int64_t max_entries = 10000;                     // ZIP entries of a 3MF package
  std::int64_t max_part_bytes = std::int64_t{1} << 30;  // unpacked size of one 3MF part
  int max_component_depth = 32;                         // nesting of 3MF components
  std::int64_t max_triangles = 10'000'000;              // triangles placed by a 3MF build
  std::int64_t max_placements = 1'000'000;  // objects placed through items and components
};

// A model as loaded: one mesh in the file's unit, and for a 3MF the number of mesh instances
// its build places (an object placed twice counts twice); none for an STL (read as 1).
struct LoadedModel {
  Mesh mesh;
  std::optional<std::int64_t> objects;
};

// The kind of `path` by its last suffix (".STL" is "stl"). Reads no file. Any other suffix
// raises ValueError "Unsupported file type '<suffix>'; use .stl or .3mf".
FileKind file_format(const std::filesystem::path& path);

// The unit that the 3MF package at `path` declares on its start part (the first relationship
// of "_rels/.rels" whose type ends in "/3dmodel", else "3D/3dmodel.model"); "millimeter" when
// the part declares none. An unknown unit raises ValueError "Unknown 3MF unit '<unit>'".
std::string threemf_unit(const std::filesystem::path& path, const ReadLimits& limits = {});

// The model at `path` as one mesh, its vertices merged on the 1e-8 grid and unused ones
// dropped (degenerate and duplicate triangles stay). STL: binary exactly when the length is
// 84 + 50 x the stored facet count, else ASCII (several solids merged). 3MF: every mesh
// instance of the start part's build, through its components, transformed and concatenated
// (a mirroring placement gets its triangles reversed); coordinates are never scaled. A
// package without triangles raises ValueError "The 3MF has no mesh objects that can be read;
// slicer projects that keep objects in separate model parts may need exporting as a plain 3MF
// or STL". A build that would place more than `max_triangles` triangles (or more than three
// vertices per allowed triangle) is refused, counted before anything is copied: ValueError
// "<file> places 199 600 000 triangles; the engine reads at most 10 000 000. Export fewer
// copies or a simpler model." Each part is unpacked and parsed in chunks, never held whole.
// Malformed content raises ValueError naming the file; file problems OsError kinds.
LoadedModel load(const std::filesystem::path& path, const ReadLimits& limits = {});

// The file bytes of `mesh`: binary STL (80 zero header bytes, float32 coordinates, unit
// normals, `unit` ignored) or a 3MF package whose model part declares `unit`, with full
// float64 precision and fresh random UUIDs.
std::string serialize(const Mesh& mesh, FileKind kind, std::string_view unit = "millimeter");

// The mesh held by the bytes of an STL file (binary or ASCII) or a 3MF package, read as `load`
// reads a file (without the "no mesh objects" check).
Mesh deserialize(std::string_view blob, FileKind kind, const ReadLimits& limits = {});

}  // namespace brilled
