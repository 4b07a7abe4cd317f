#pragma once
// The model side of a conversion: model files, the model tolerances, the processed frame in
// which the picked face's normal is +Z (with level and wall conditioning), float32 clean-up
// and topology validation of results, the roofs-file restoration, the pick previews and the
// face labels of the feature preview (model/face_labels.hpp).
// Value errors raised here carry origin::ORIENTATION: their texts are written for users.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/face_labels.hpp"
#include "model/model_files.hpp"
#include "platform/json.hpp"
#include "platform/mesh.hpp"

namespace brilled {

inline constexpr Vec3 Z{0.0, 0.0, 1.0};          // up in the processed frame
inline constexpr double PARALLEL_DEGREES = 1.0;  // a face within this of a direction is parallel
// Face labels of the feature preview.
inline constexpr std::int32_t NOT_RAISED = -1;
inline constexpr std::int32_t BORDER = -2;
inline constexpr std::int32_t LOCKED = -3;

// ---------------------------------------------------------------------------------------------
// Tolerances and frame arithmetic

struct Tolerances {
  double tolerance;   // max(bounding-box diagonal x 1e-6, 1e-8), model units
  double snap_limit;  // max(tolerance, 16 x float32 spacing at the largest |coordinate|)
};
// Raises ValueError for a mesh without vertices.
Tolerances tolerances(const Mesh& mesh);

// v / |v|; three NaN for the zero vector (callers never pass one).
Vec3 unit(const Vec3& v);
// Unit direction of the sum of area x unit normal over `faces` (a face listed twice counts twice).
Vec3 area_normal(const Mesh& mesh, const std::vector<std::int32_t>& faces);
// z of R (p - pivot) + pivot.
double processed_z(const Vec3& point, const Mat3& R, const Vec3& pivot);
// (x, y) of R (p - pivot) + pivot for each point, in order.
std::vector<std::array<double, 2>> to_processed(const std::vector<Vec3>& points, const Mat3& R,
                                                const Vec3& pivot);

// ---------------------------------------------------------------------------------------------
// Alignment and processed frame

enum class AlignmentMethod { Identity, AxisPermutation, Rotation };
std::string_view to_string(AlignmentMethod method);  // "identity", "axis_permutation", "rotation"

struct Alignment {
  Mat3 R;  // proper rotation with R unit(normal) = +Z (exact for the six axis directions)
  AlignmentMethod method;
};
Alignment alignment(const Vec3& normal);

// What level flattening changed: the first four keys of the conditioning record.
struct LevelFlattening {
  std::int64_t snapped_vertices = 0;      // vertex assignments made (once per level assigning it)
  double maximum_displacement = 0.0;      // largest z move, model units
  double snap_limit = 0.0;                // the snap limit used
  std::int64_t conflicting_vertices = 0;  // vertices claimed already by a level of another height
};
// What wall straightening changed: the last three keys.
struct WallStraightening {
  std::int64_t wall_columns = 0;         // wall columns snapped to one vertical
  double maximum_xy_displacement = 0.0;  // largest horizontal move, model units
  std::int64_t narrow_walls_kept = 0;    // columns with two heights within the snap limit
};
// Reported as `plane_conditioning`: the flattening keys, then the straightening keys.
struct PlaneConditioning {
  LevelFlattening levels;
  WallStraightening walls;
};

struct ProcessedFrame {
  Mesh processed;  // the turned, conditioned copy
  Mat3 R;
  Vec3 pivot;  // bounding-box centre for a rotation, else the origin
  AlignmentMethod method;
  std::optional<PlaneConditioning> conditioning;  // none for the identity
};
// Turns `source` so that `normal` is +Z: q = R (p - pivot) + pivot; unless the alignment is the
// identity, flattens levels and straightens walls with `snap_limit`. Raises the RuntimeError of
// `straighten_walls` for walls that lean; `source` is never changed.
ProcessedFrame processed_frame(const Mesh& source, const Vec3& normal, double snap_limit);

// ---------------------------------------------------------------------------------------------
// Level conditioning and wall straightening

// One flat level along a direction n.
struct PlaneLevel {
  int sign;                         // +1: faces look along n; -1: against it
  double offset;                    // area-weighted mean height of its faces along n
  std::vector<std::int32_t> faces;  // ascending by centroid height
  double area;                      // sum of the faces' areas
};
// Faces within PARALLEL_DEGREES of +-n grouped by height (a gap above `snap_limit` splits),
// faces with a corner farther than `snap_limit` from the group's first offset left out. Levels
// of sign +1 by ascending offset, then those of sign -1.
std::vector<PlaneLevel> plane_levels(const Mesh& mesh, const Vec3& normal, double snap_limit);

// Sets the z of every vertex of each horizontal level to the level's offset, larger levels
// first (a vertex keeps the first level that claims it). Only z changes.
LevelFlattening flatten_levels(Mesh& mesh, double snap_limit);

// Moves every column of near-vertical edges (horizontal length <= snap limit, height > 10 x
// snap limit) to its mean (x, y); columns with two heights within the snap limit are kept.
// Only x and y change. Raises RuntimeError "Near-vertical wall edges chain beyond the snap
// limit; the face may not be perpendicular to its walls" (mesh unchanged) when a column
// spreads beyond the snap limit.
WallStraightening straighten_walls(Mesh& mesh, double snap_limit);

// ---------------------------------------------------------------------------------------------
// Float32 clean-up and validation (MeshValidation and mesh_validation: platform/mesh.hpp)

struct CleanupRecord {
  std::int64_t collapsed_faces = 0;           // faces before minus after duplicate removal (net)
  std::int64_t removed_zero_volume_fins = 0;  // fins removed at the end
  std::int64_t repaired_zero_area_faces = 0;  // flat slivers flipped or collapsed after the fins
  std::int64_t repaired_slivers = 0;          // short sides welded and needles flipped at the end
};
struct Float32Cleanup {
  Mesh mesh;
  CleanupRecord record;
};
// Rounds to float32, merges vertices on the 1e-8 grid, drops faces that repeat a vertex,
// conforms flat triangles (tolerance 4 x the float32 spacing at the largest |coordinate|),
// removes duplicate faces and unused vertices, then open fins, then repairs the slivers left
// without area and welds the sides shorter than two float32 steps where that folds no face. When
// that leaves no clean single body, the same again where sheets that touch after the rounding are
// parted first, faces left twice wound both ways dropped, and bodies of no thickness dropped last
// (both counted as fins); that result when it is clean. Raises nothing of its own.
Float32Cleanup float32_cleanup(Mesh mesh);

// ---------------------------------------------------------------------------------------------
// Roofs file restoration

// Reads the roofs file at `processed_path` (processed frame), maps every roof's vertices and
// top point by p -> R^T (p - pivot) + pivot, adds "frame": "source" and "normal" (the third row
// of R), writes compact JSON to `target` and deletes the processed file. File, JSON and
// missing-key errors pass unchanged; the processed file stays unless the target was written.
void restore_roofs(const std::filesystem::path& processed_path, const std::filesystem::path& target,
                   const Mat3& R, const Vec3& pivot);

// ---------------------------------------------------------------------------------------------
// Pick previews

enum class LevelRole { Floor, Relief, BelowFloor };
std::string_view to_string(LevelRole role);  // "floor", "relief", "below floor"

struct LevelRow {
  double offset;
  double area;
  std::optional<double> height;  // offset minus the floor, when there is a floor
  std::optional<LevelRole> role;
};
struct LevelDescription {
  std::vector<LevelRow> levels;  // levels facing along the direction, ascending offset
  std::optional<double> floor_offset;
  std::vector<std::string> warnings;
};
// The flat levels facing `normal`, the floor (the largest level clearly below the top, or the
// level nearest `floor_offset` when given) and each level's height and role, with warnings for
// the user when there is no relief.
LevelDescription describe_levels(const Mesh& mesh, const Vec3& normal, double snap_limit,
                                 std::optional<double> floor_offset = std::nullopt);

// Whether the faces `region` form a floor enclosed by rising walls: some border neighbour rises
// above the region's plane along `normal` (a unit vector) and practically none drops below.
bool enclosed_floor(const Mesh& mesh, const std::vector<std::int32_t>& region, const Vec3& normal);

// ---------------------------------------------------------------------------------------------
// Report records as JSON, keys in the report's order

Json to_json(const MeshValidation& validation);
Json to_json(const PlaneConditioning& conditioning);  // all seven keys
Json to_json(const CleanupRecord& record);
Json to_json(const LevelDescription& description);

}  // namespace brilled
