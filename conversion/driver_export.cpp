// Assembly, the export candidates and their binary-STL round trip, the fallbacks and the
// export failure.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <numeric>
#include <optional>

#include "conversion/driver_stages.hpp"
#include "model/model_files.hpp"
#include "model/orientation.hpp"
#include "platform/archive.hpp"
#include "platform/solid.hpp"
#include "primitives/brill_v2.hpp"
#include "roofs/native_mesh_conformity.hpp"
#include "surface/rebuild_roofs_v6.hpp"

namespace brilled {

CandidateResult process_candidate(const std::string& name, const Mesh& given,
                                  const CandidateCheck& check,
                                  const std::function<Json(Mesh&)>& fill) {
  const Mesh mesh = opened_touching_sheets(given);
  Mesh rounded = float32_rounded(mesh);
  const Json filled = fill ? fill(rounded) : Json();
  Mesh m = merge_vertices(rounded, 8);
  m = remove_repeated_vertex_faces(m);
  // A sliver whose sides rounding brought together leaves each of its faces twice, wound both
  // ways: both go, as a sheet of no volume.
  const std::size_t before_sheets = m.faces.size();
  m = cancel_opposite_faces(m);
  const auto sheets = static_cast<std::int64_t>(before_sheets - m.faces.size());
  const double s = float32_spacing(largest_abs_coordinate(m));
  const MeshRepair flat = conform_flat_triangles(m, 4.0 * s);
  m = remove_unused_vertices(remove_duplicate_faces(flat.mesh));
  const MeshRepair fins = remove_open_fins(m);
  // Slivers that rounding flattened and the conformity above could not take out; what is left
  // after this fails the validation, and the next candidate is tried.
  const MeshRepair flips = repair_zero_area_faces(fins.mesh, 16.0 * s);
  // A sliver that rounding cut off whole is a body of its own without thickness.
  Mesh written = drop_flat_bodies(flips.mesh, 16.0 * s);
  auto flat_bodies = static_cast<std::int64_t>(flips.mesh.faces.size() - written.faces.size());
  // Sheets whose points lie closer than a float32 step without being one point in doubles
  // meet once rounded: they are opened as the copies above were. A sliver that only touched
  // the rest along such sheets (a void a step thin, closed by the rounding) is a flat body of
  // its own once they are opened.
  if (mesh_validation(written).nonmanifold_edges > 0) {
    written = merge_vertices(float32_rounded(opened_touching_sheets(written)), 8);
    const std::size_t opened = written.faces.size();
    written = drop_flat_bodies(written, 16.0 * s);
    flat_bodies += static_cast<std::int64_t>(opened - written.faces.size());
  }
  // Corners within two float32 steps of each other are one point to any reader; the needles
  // between them go where welding them folds no face.
  const MeshRepair welds = without_slivers(written, 2.0 * s);
  written = remove_unused_vertices(welds.mesh);
  CandidateResult out;
  out.stl_bytes = serialize(written, FileKind::Stl);
  out.reread = deserialize(out.stl_bytes, FileKind::Stl);
  const MeshValidation v = check ? check(name, out.reread) : mesh_validation(out.reread);
  out.valid = is_clean_export(v) && one_part(out.reread);
  out.slivers = sliver_faces(out.reread);
  out.validation = to_json(v);
  out.validation["export_precision"] = name;
  out.validation["removed_zero_volume_fins"] = fins.removed + sheets + flat_bodies;
  out.validation["conformed_flat_triangles"] = flat.removed;
  if (fill) out.validation["surface_depression_fill"] = filled;
  out.validation["repaired_zero_area_faces"] = flips.removed;
  out.validation["repaired_slivers"] = welds.removed;
  out.validation["sliver_faces"] = out.slivers;
  return out;
}

namespace driver {

Mesh solid_export_mesh(const Solid& solid) {
  return merge_vertices(solid.to_mesh(), 8);
}

namespace {

// The union of `solids`; with a floor, the first is the plate and the others stand on its top
// face at that height. Roofs and carvings whose cuts left corners a rounding apart (a flare cut
// where it grazes a wall) can meet in tangles that no union settles in doubles: where it fails,
// it is tried once more with all but the first `kept` simplified within one float32 step of
// the model's size, which the written file cannot tell apart.
Solid united(std::vector<Solid> solids, std::size_t kept, const Mesh& source,
             std::optional<double> floor = std::nullopt) {
  const auto unite = [&] {
    if (!floor || solids.empty()) return Solid::batch_union(solids);
    return Solid::union_on_floor(solids.front(), std::span<const Solid>(solids).subspan(1), *floor);
  };
  try {
    return unite();
  } catch (const RuntimeError&) {
    const double step = float32_spacing(largest_abs_coordinate(source));
    for (std::size_t k = kept; k < solids.size(); ++k) solids[k] = solids[k].simplify(step);
    return unite();
  }
}

}  // namespace

Solid assemble(const Conversion& c, const Solid& base) {
  Solid start = base;
  if (!c.carves.empty()) {
    std::vector<Solid> carves;
    for (const auto& [i, s] : c.carves) carves.push_back(s);
    start = start - united(std::move(carves), 0, c.source);
  }
  std::vector<Solid> all = {start};
  // A roof's foot reaches below the floor to join the plate; under a plate thinner than that
  // reach it would stand out of the plate's underside, so it goes no lower than the model.
  const double underside = bounding_box(c.source).min[2];
  for (const auto& roof : c.roofs) {
    if (!roof) continue;
    all.push_back(roof->bounding_box().min[2] < underside
                      ? roof->trim_by_plane({0.0, 0.0, 1.0}, underside)
                      : *roof);
  }
  return united(std::move(all), 1, c.source, c.x.base_z)
      .set_tolerance(std::min(0.01 * c.x.tolerance, 1e-7));
}

namespace {

// The debug dump of the raw assembled mesh: created exclusively, never through a link, never
// over one of the conversion's own files; a dump that cannot be made does not stop the run.
void debug_dump(const Conversion& c, const Mesh& raw) {
  namespace fs = std::filesystem;
  const char* value = std::getenv("ROOF_DEBUG_DUMP");
  if (!value || !*value) return;
  std::string name = value;
  if (name.size() < 4 || name.compare(name.size() - 4, 4, ".npz") != 0) name += ".npz";
  const fs::path target = fs::absolute(name);
  const ConvertOptions& o = *c.options;
  std::vector<fs::path> own = {o.source_path, o.output, report_path(o.output)};
  if (o.roofs_output) own.push_back(*o.roofs_output);
  for (const fs::path& p : own) {
    std::error_code ec;
    if (fs::weakly_canonical(fs::absolute(p), ec) == fs::weakly_canonical(target, ec)) {
      progress(c, "Debug dump skipped: " + target.string() + " is a file of this conversion");
      return;
    }
  }
  const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) {
    progress(c, "Debug dump skipped: cannot create " + target.string());
    return;
  }
  const std::string bytes = mesh_npz(raw);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  if (done != bytes.size()) progress(c, "Debug dump incomplete: " + target.string());
}

}  // namespace

void assemble_and_export(Conversion& c) {
  const SourceAnalysis& x = c.x;
  const auto started = std::chrono::steady_clock::now();
  c.result = assemble(c, c.base);
  if (c.settings->timings) {
    c.settings->timings->emplace_back(
        "export_assembly",
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
  }
  const Mesh raw = c.result.to_mesh();
  if (c.settings->debug_dump) debug_dump(c, raw);
  const Mesh original = merge_vertices(raw, 8);

  struct Candidate {
    std::string name;
    Mesh mesh;
  };
  std::vector<Candidate> candidates;
  {
    Mesh q = original;
    quantize(q);
    candidates.push_back({"rounded_5_decimals", std::move(q)});
  }
  candidates.push_back({"native_float32", original});
  candidates.push_back({"rounded_6_decimals", rounded_mesh(original, 6)});

  // The fixed ridge-height mode tries the unrounded mesh first and judges every candidate by
  // its flat roof area and ridge continuity too: a valid candidate may lose to a later one.
  const bool fixed = c.options->fixed_height;
  std::function<Json(Mesh&)> fill;
  if (fixed) {
    std::rotate(candidates.begin(), candidates.begin() + 1, candidates.end());
    fixed_references(c);
    fill = [&c](Mesh& m) { return filled_candidate(c, m); };
  }

  const bool closed_source = mesh_validation(c.source).watertight;
  Json trials = Json::array();
  Json last;
  bool tried_strip = false;
  std::optional<std::int64_t> best;  // the winner's score
  // The first valid candidate that still holds slivers: the ladder goes on past it, and it is
  // written only when no later candidate is valid without them.
  std::optional<CandidateResult> with_slivers;
  for (std::size_t k = 0; k < candidates.size(); ++k) {
    const std::string name = candidates[k].name;
    CandidateResult r =
        process_candidate(name, candidates[k].mesh, c.settings->candidate_check, fill);
    Json continuity = {
        {"sites", 0}, {"passed", 0}, {"failed", 0}, {"review", 0}, {"level_join_continuations", 0}};
    if (r.valid && fixed) r.valid = judged_candidate(c, r, continuity);
    if (r.valid && r.slivers > 0) {
      r.valid = false;
      r.validation["exported_ridge_continuity"] = continuity;
      trials.push_back({{"precision", name}, {"mesh_valid", false}, {"sliver_faces", r.slivers}});
      if (!with_slivers) with_slivers = r;
    } else if (r.valid) {
      trials.push_back({{"precision", name}, {"mesh_valid", true}, {"continuity", continuity}});
      r.validation["exported_ridge_continuity"] = continuity;
      const std::int64_t score =
          continuity["failed"].get<std::int64_t>() + continuity["review"].get<std::int64_t>();
      if (!best || score < *best) {
        best = score;
        c.validation = r.validation;
        c.winner_mesh = std::move(r.reread);
        c.blob = std::move(r.stl_bytes);
      }
      if (score == 0) break;
    } else {
      trials.push_back({{"precision", name}, {"mesh_valid", false}});
    }
    last = r.validation;
    if (name == "native_float32" && !r.valid) {
      const Solid to_simplify =
          (!c.carves.empty() || c.pedestal != 0.0) ? c.result.as_original() : c.result;
      candidates.push_back({"float32_after_sub_tolerance_simplification",
                            solid_export_mesh(to_simplify.simplify(2.0 * x.tolerance))});
    }
    if (k + 1 == candidates.size() && !best && closed_source && !tried_strip &&
        !c.options->preserve_unselected) {
      tried_strip = true;
      const Mesh alternative = solid_export_mesh(assemble(c, floor_strip_backing(c)));
      candidates.push_back({"source_floor_strip_float32", alternative});
      candidates.push_back({"source_floor_strip_rounded5", rounded_mesh(alternative, 5)});
    }
  }
  if (!best && with_slivers) {
    best = 0;
    c.validation = with_slivers->validation;
    c.winner_mesh = std::move(with_slivers->reread);
    c.blob = std::move(with_slivers->stl_bytes);
  }
  if (!best) throw ExportFailure(last, trials);
  c.validation["export_trials"] = trials;
}

}  // namespace driver

}  // namespace brilled
