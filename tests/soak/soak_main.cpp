// brilled_soak [count] [seed]: converts `count` random plates of `seed` with the engine
// executable, several at once, checks every result and prints the counts per outcome and per
// option family, one line per case that did not come out clean, and where its folder is.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include <signal.h>

#include <CLI/CLI.hpp>

#include "platform/errors.hpp"
#include "platform/json.hpp"
#include "soak/soak_checks.hpp"
#include "soak/soak_models.hpp"
#include "soak/soak_process.hpp"

namespace brilled::soak {
namespace {

// Filled by soak_main from the command line, then shared read-only by all workers through a const
// reference, so nothing may change it once the pool has started.
struct Settings {
  std::size_t count = 200;
  std::uint64_t seed = 1;
  std::size_t first = 0;
  std::vector<std::size_t> indices;  // instead of first .. first + count - 1
  std::size_t jobs = 1;
  double min_clean = 99.5;  // percent
  std::filesystem::path work = "soak";
  std::filesystem::path engine = BRILLED_ENGINE;
  bool keep_all = false;
  bool small = false;
  ProcessLimits limits;
};

// What one case leaves behind for the reports. A case is in one of three states: generated (drawn
// and run to its end), stopped, or neither when its model could not be drawn or written. report
// counts on generated and stopped not being set together.
struct CaseResult {
  std::size_t index = 0;
  bool generated = false;
  bool stopped = false;  // not run to its end: the soak was stopped
  Verdict verdict;
  std::vector<std::string> families;
  double seconds = 0.0;
  std::filesystem::path folder;
  // Set only when the checks ran and the written model could be read; the reports use it as the
  // sign that the measures below hold real values rather than zeros.
  std::optional<SurfaceFigures> figures;  // of the written model, when it was read
  std::vector<RoofFigures> roofs;         // of the roofs the result hands on, after exit 0
  Measures measures;
  Expectations expected;
  int redrawn = 0;  // draws redone before the model came out usable
};

// Set by SIGINT and SIGTERM: running conversions are ended and no new one starts. (The
// children run in process groups of their own, so a terminal's Ctrl-C does not reach them.)
std::atomic<bool> stopping{false};

// Does nothing but store the flag, as little else is allowed inside a signal handler. The workers
// poll it between cases, and the process runner gets its address through the limits.
void on_stop(int) {
  stopping = true;
}

// Underside faces lie on the plate frame's z = 0 within this (mm): far above float32 rounding
// of the turned coordinates, far below any plate's thickness or emboss floor.
constexpr double UNDERSIDE_TOLERANCE = 1e-3;

// A file that is absent and one that is not valid JSON both come back as no value, so the caller
// can hand either to judge without telling them apart.
std::optional<Json> read_result(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  try {
    return parse_json(text);
  } catch (const Error&) {
    return std::nullopt;
  }
}

// Draws, converts and judges one case. Everything it writes goes into a folder named after seed
// and index, such as 7-42 for index 42 of seed 7, so runs of different seeds can share one work
// folder.
CaseResult run_case(const Settings& s, std::size_t index) {
  CaseResult out;
  out.index = index;
  out.folder = s.work / (std::to_string(s.seed) + "-" + std::to_string(index));
  SoakCase c;
  try {
    c = make_case(s.seed, index, s.small);
    write_case(c, out.folder);
  } catch (const std::exception& e) {
    // The case keeps generated at false, so it stays out of the outcome counts and the clean
    // share; report still lists it among the cases that were not clean and fails the run for it.
    out.verdict = {Outcome::NoResult, false, std::string("no model: ") + e.what()};
    return out;
  }
  out.generated = true;
  out.families = c.families;
  out.expected = c.expected;
  out.redrawn = c.attempt;
  // The engine gets bare file names along with the case folder, and the result is read back from
  // that same folder below.
  const ProcessRecord run =
      run_process({s.engine.string(), "--request", "request.json", "--result", "result.json"},
                  out.folder, out.folder / "engine.log", s.limits);
  out.seconds = run.seconds;
  // Handled before the result file is looked at: a conversion ended by the stop says nothing about
  // the engine. Clearing generated again takes the case out of the statistics.
  if (run.stopped) {
    out.generated = false;
    out.stopped = true;
    out.verdict = {Outcome::NoResult, false, "not finished: the soak was stopped"};
    return out;
  }
  const std::optional<Json> result = read_result(out.folder / "result.json");
  // Passed to judge as a function rather than run here, because a written model is to be expected
  // only after exit 0. Besides its list of failed checks it fills the figures, measures and roofs
  // of the case.
  const auto checks = [&]() -> std::vector<std::string> {
    try {
      const std::filesystem::path written =
          out.folder / ("out/model_converted" + c.options.output_suffix);
      const Mesh mesh = written_mesh(written);
      // Stored before the later steps, which may throw, so that a case can still show its figures
      // when its roofs turn out to be unreadable.
      out.figures = surface_figures(mesh);
      out.measures = measures(
          mesh, [&](const Vec3& p) { return to_plate(c, p); }, c.expected.top, UNDERSIDE_TOLERANCE);
      std::vector<std::string> failed = failed_checks(*out.figures, out.measures, c.expected);
      for (std::string& f : failed_roof_checks(*result, out.roofs)) failed.push_back(std::move(f));
      return failed;
    } catch (const std::exception& e) {
      // An exception becomes one more failed check, so an unreadable model counts against this
      // case and does not end the worker thread.
      return {std::string("the converted model or its roofs cannot be read: ") + e.what()};
    }
  };
  out.verdict = judge(run, result, checks, c.expected.impossible());
  // Clean cases are deleted to keep a long soak from filling the disk. A failed removal is ignored
  // and leaves the verdict as it is. The folder path stays in the result, so the JSON rows of
  // clean cases can name a folder that is gone.
  if (out.verdict.outcome == Outcome::Clean && !s.keep_all) {
    std::error_code ignored;
    std::filesystem::remove_all(out.folder, ignored);
  }
  return out;
}

// A detail with its numbers masked, so that failures of one kind group together.
std::string masked(const std::string& detail) {
  // Each run of number characters turns into a single N, sign, decimals and exponent included:
  // "volume -12.5e-3 off" becomes "volume N off". A minus sign starts a number only before a
  // digit, so hyphens in words survive.
  std::string out;
  for (std::size_t i = 0; i < detail.size();) {
    if (std::isdigit(static_cast<unsigned char>(detail[i])) ||
        (detail[i] == '-' && i + 1 < detail.size() &&
         std::isdigit(static_cast<unsigned char>(detail[i + 1])))) {
      ++i;
      // Inside a number a minus is taken only right after an e. In "1-2" the first number
      // therefore ends at the minus and the second starts there, which gives "NN". Looking back
      // one character is within bounds because i has already moved past the first.
      while (i < detail.size() &&
             (std::isdigit(static_cast<unsigned char>(detail[i])) || detail[i] == '.' ||
              detail[i] == 'e' || (detail[i] == '-' && detail[i - 1] == 'e')))
        ++i;
      out += 'N';
    } else {
      out += detail[i++];
    }
  }
  // Long details are cut to 157 characters plus three dots, 160 in all. This also merges groups
  // whose texts differ only after the cut.
  return out.size() > 160 ? out.substr(0, 157) + "..." : out;
}

// A whole of zero gives "0.00 %" instead of a division by zero; 1 of 3 gives "33.33 %".
std::string percent(double part, double whole) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f %%", whole > 0 ? 100.0 * part / whole : 0.0);
  return text;
}

// Pads on the right for left-aligned columns. Text that already fills the width is returned uncut,
// so a long name shifts its row instead of losing letters.
std::string padded(const std::string& text, std::size_t width) {
  return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

std::string right(const std::string& text, std::size_t width) {
  return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

// Used for the live progress and for the final list. It spans three lines: the outcome with its
// detail, the option families, and the folder to look in.
std::string case_line(const CaseResult& r) {
  std::string outcome(to_string(r.verdict.outcome));
  if (r.verdict.expected) outcome += " (expected)";
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.1f s", r.seconds);
  std::string families;
  for (const std::string& f : r.families) families += (families.empty() ? "" : ", ") + f;
  return "#" + std::to_string(r.index) + " " + outcome + ", " + seconds + ": " + r.verdict.detail +
         "\n    [" + families + "]\n    " + r.folder.string();
}

// Slivers in the written models and roofs that are no closed 2-manifold, over the plates that
// exited 0 and whose model was read.
std::string written_figures(const std::vector<CaseResult>& results) {
  // Two kinds of totals run side by side: comparisons add 0 or 1 and so count models or roofs,
  // while the other sums add up triangles or edges. A plate with five roofs, two of them with
  // shared edges, adds 2 to shared but 1 to shared_plates.
  std::size_t models = 0, tiny = 0, short_sided = 0, roofs = 0, with_roofs = 0, shared = 0,
              shared_plates = 0, open = 0;
  std::int64_t tiny_faces = 0, short_faces = 0, shared_edges = 0;
  for (const CaseResult& r : results) {
    if (!r.figures) continue;
    ++models;
    tiny += r.figures->tiny_faces > 0;
    tiny_faces += r.figures->tiny_faces;
    short_sided += r.figures->short_sided_faces > 0;
    short_faces += r.figures->short_sided_faces;
    with_roofs += !r.roofs.empty();
    bool any_shared = false;
    for (const RoofFigures& f : r.roofs) {
      ++roofs;
      shared += f.shared_edges > 0;
      shared_edges += f.shared_edges;
      any_shared |= f.shared_edges > 0;
      open += f.open_edges > 0;
    }
    shared_plates += any_shared;
  }
  std::ostringstream out;
  out << "written models (exit 0) checked: " << models
      << "; with triangles under 1e-12 mm^2: " << tiny << " (" << tiny_faces
      << " triangles); with sides under two float32 steps: " << short_sided << " (" << short_faces
      << " triangles)\n";
  out << "roofs handed on: " << roofs << " in " << with_roofs
      << " plates; with an edge of more than two faces: " << shared << " (" << shared_edges
      << " edges, " << shared_plates << " plates); not closed: " << open << "\n";
  return out.str();
}

// The summary of the whole run; returns whether the run passes.
bool report(const Settings& s, const std::vector<CaseResult>& results, double seconds,
            std::ostream& out) {
  std::map<Outcome, std::size_t> counts;
  // Valid requests are those that can be honoured as asked; the others are right answers
  // when refused as expected.
  std::size_t expected = 0, generated = 0, redrawn = 0, stopped = 0, valid = 0, clean_valid = 0;
  for (const CaseResult& r : results) {
    redrawn += static_cast<std::size_t>(r.redrawn);
    stopped += r.stopped ? 1 : 0;
    // Stopped and undrawn cases end here, after their redraws and stops have been added, so all
    // later totals cover finished conversions only.
    if (!r.generated) continue;
    ++generated;
    ++counts[r.verdict.outcome];
    expected += r.verdict.expected ? 1 : 0;
    if (!r.expected.impossible()) {
      ++valid;
      clean_valid += r.verdict.outcome == Outcome::Clean ? 1 : 0;
    }
  }
  // Two shares with different bases. With 200 conversions, 10 of them impossible and refused as
  // expected, 189 clean and 1 failed, the right answers are 199 of 200 (99.50 %) but the clean
  // share is 189 of 190 (99.47 %). Only the clean share is held against the wanted minimum.
  const std::size_t right_answers = counts[Outcome::Clean] + expected;
  const double share = valid ? 100.0 * static_cast<double>(clean_valid) / valid : 0.0;
  out << "\nsoak of seed " << s.seed << ": " << results.size() << " plates, " << generated
      << " converted, " << s.jobs << " at once, " << std::lround(seconds) << " s\n";
  out << "outcomes:\n";
  for (Outcome o : OUTCOMES) {
    out << "  " << padded(std::string(to_string(o)), 10) << right(std::to_string(counts[o]), 6);
    if (o == Outcome::Refused && expected)
      out << "  (" << expected
          << " expected: the request cannot be honoured as asked, and the engine says so)";
    out << "\n";
  }
  if (redrawn)
    out << "  (" << redrawn
        << " draws were redone: their model would not have been a closed solid of one body)\n";
  if (stopped) out << "  " << stopped << " plates not converted: the soak was stopped\n";
  // What is left after the converted and the stopped plates are those whose model could not be
  // made; the subtraction below relies on no result being counted in both.
  if (generated + stopped != results.size())
    out << "  " << results.size() - generated - stopped
        << " plates could not be drawn (see below)\n";
  out << "clean of valid requests: " << clean_valid << " of " << valid << " = "
      << percent(static_cast<double>(clean_valid), static_cast<double>(valid)) << " (at least "
      << s.min_clean << " % wanted)\n";
  out << "right answers (clean, or refused as expected) of all requests: " << right_answers
      << " of " << generated << " = "
      << percent(static_cast<double>(right_answers), static_cast<double>(generated)) << "\n";
  out << written_figures(results);

  // Families in the order they are first met.
  std::vector<std::string> order;
  std::map<std::string, std::map<Outcome, std::size_t>> by_family;
  for (const CaseResult& r : results) {
    for (const std::string& f : r.families) {
      if (!by_family.count(f)) order.push_back(f);
      // A case adds one to the row of each family it lists, so the rows of this table add up to
      // more than the number of plates.
      ++by_family[f][r.verdict.outcome];
    }
  }
  // The table is printed in alphabetical order; the order of first meeting does not outlast this
  // sort.
  std::sort(order.begin(), order.end());
  out << "by family:\n  " << padded("family", 30) << right("runs", 6);
  for (Outcome o : OUTCOMES) out << right(std::string(to_string(o)), 10);
  out << "\n";
  for (const std::string& f : order) {
    std::size_t runs = 0;
    for (const auto& [o, n] : by_family[f]) runs += n;
    out << "  " << padded(f, 30) << right(std::to_string(runs), 6);
    for (Outcome o : OUTCOMES) {
      const auto it = by_family[f].find(o);
      // A dot stands for no case of that outcome, which makes the few real numbers stand out.
      out << right(it == by_family[f].end() ? "." : std::to_string(it->second), 10);
    }
    out << "\n";
  }

  // Keyed by outcome and masked detail, so cases that failed the same way with different numbers
  // share one entry. Undrawn cases are included, stopped ones are not.
  std::map<std::string, std::vector<std::size_t>> groups;
  for (const CaseResult& r : results)
    if (r.verdict.outcome != Outcome::Clean && !r.stopped)
      groups[std::string(to_string(r.verdict.outcome)) + ": " + masked(r.verdict.detail)].push_back(
          r.index);
  if (!groups.empty()) {
    std::vector<std::pair<std::string, std::vector<std::size_t>>> sorted(groups.begin(),
                                                                         groups.end());
    // Largest group first. The map delivers the groups in alphabetical order, and the stable sort
    // keeps that order among groups of equal size.
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
      return a.second.size() > b.second.size();
    });
    out << "groups of cases that were not clean (numbers masked):\n";
    for (const auto& [group, indices] : sorted) {
      out << right(std::to_string(indices.size()), 5) << "  " << group << "\n       #";
      // At most twelve indices are shown per group; the full list of cases follows below.
      for (std::size_t k = 0; k < std::min<std::size_t>(indices.size(), 12); ++k)
        out << (k ? " #" : "") << indices[k];
      if (indices.size() > 12) out << " ...";
      out << "\n";
    }
    out << "cases that were not clean (each folder holds the model, request, result and log):\n";
    for (const CaseResult& r : results)
      if (r.verdict.outcome != Outcome::Clean && !r.stopped) out << "  " << case_line(r) << "\n";
  }
  // One of these outcomes fails the run whatever the clean share is. Failed and unexpected Refused
  // are not among them: they count through the share, when the request was a valid one.
  const bool faults = counts[Outcome::Crash] + counts[Outcome::Hang] + counts[Outcome::Flawed] +
                          counts[Outcome::NoResult] >
                      0;
  // The last condition makes a run with stopped or undrawn plates fail too. The share is compared
  // unrounded: 395 clean of 397 prints as 99.50 % but is 99.496 and misses a minimum of 99.5.
  // Without any valid request the share is 0.
  const bool passes = !faults && share >= s.min_clean && generated == results.size();
  out << (passes ? "PASS" : "FAIL") << ": "
      << (faults ? "crashes, hangs, flawed files or missing results occurred; " : "")
      << "clean share of valid requests "
      << percent(static_cast<double>(clean_valid), static_cast<double>(valid))
      << " against at least " << s.min_clean << " %\n";
  return passes;
}

// One row per plate in the order of the indices, stopped and undrawn plates included. The measured
// values are added only for cases whose written model was read.
Json outcomes_json(const std::vector<CaseResult>& results) {
  Json rows = Json::array();
  for (const CaseResult& r : results) {
    Json row = {{"index", r.index},
                {"outcome", std::string(to_string(r.verdict.outcome))},
                {"expected", r.verdict.expected},
                {"detail", r.verdict.detail},
                {"seconds", r.seconds},
                {"families", r.families},
                {"folder", r.folder.string()}};
    if (r.figures) {
      const Expectations& e = r.expected;
      row["written"] = Json{{"volume", r.figures->volume},
                            {"below_top", r.measures.below_top},
                            {"above_top", r.measures.above_top},
                            {"underside", r.measures.underside},
                            {"faces", r.figures->faces},
                            {"bodies", r.figures->bodies},
                            {"tiny_faces", r.figures->tiny_faces},
                            {"short_sided_faces", r.figures->short_sided_faces}};
      Json roofs = Json::array();
      for (const RoofFigures& f : r.roofs)
        roofs.push_back(
            {{"faces", f.faces}, {"open_edges", f.open_edges}, {"shared_edges", f.shared_edges}});
      if (!r.roofs.empty()) row["roofs"] = std::move(roofs);
      row["expected"] = Json{{"plate_volume", e.plate_volume},
                             {"roof_estimate", e.roof_estimate},
                             {"raised", Json::array({e.min_raised, e.max_raised})},
                             {"carved", Json::array({e.min_carved, e.max_carved})},
                             {"tolerance", e.tolerance},
                             {"floor_area", e.floor_area}};
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

// Exit status: 0 when the run passes, 1 when it does not, 2 for bad arguments or a missing engine,
// and 130 when it was stopped.
int soak_main(int argc, char** argv) {
  Settings s;
  // hardware_concurrency may return 0 when the number is unknown, and a single core halves to 0;
  // both end up as one job.
  s.jobs = std::max(1u, std::thread::hardware_concurrency() / 2);
  CLI::App app{"Converts random plates made by code with the engine and checks every result.",
               "brilled_soak"};
  app.add_option("count", s.count, "how many plates (default 200)");
  app.add_option("seed", s.seed, "seed of the plates (default 1)");
  app.add_option("--first", s.first, "index of the first plate (default 0)");
  app.add_option("--index", s.indices, "only these plate indices (repeatable), instead of a count");
  app.add_option("--jobs", s.jobs, "conversions at once (default: half the cores)");
  app.add_option("--timeout", s.limits.timeout, "seconds before a conversion counts as hung (120)");
  app.add_option("--memory-mb", s.limits.memory_mb, "address-space limit per conversion, 0: none");
  app.add_option("--min-clean", s.min_clean, "clean share below which the run fails (99.5 %)");
  app.add_option("--work", s.work, "folder of the case folders (default ./soak)");
  app.add_option("--engine", s.engine, "the brilled_engine executable");
  app.add_flag("--keep-all", s.keep_all, "keep the folders of clean cases too");
  app.add_flag("--small", s.small, "plates of at most 60 mm with at most three features");
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // Asking for help also arrives as a ParseError, but with exit code 0. The library's various
    // codes for real errors are folded into 2.
    return app.exit(e) == 0 ? 0 : 2;
  }
  if (!std::filesystem::is_regular_file(s.engine)) {
    std::cerr << "brilled_soak: no engine at " << s.engine << "\n";
    return 2;
  }
  // Made absolute before any case starts, so that neither path depends on the folder a conversion
  // is run in.
  s.engine = std::filesystem::absolute(s.engine);
  s.work = std::filesystem::absolute(s.work);
  // Needed again after parsing, since --jobs 0 would start no worker and leave all plates
  // unconverted.
  s.jobs = std::max<std::size_t>(1, s.jobs);
  std::filesystem::create_directories(s.work);
  // One flag does both jobs: through the limits it ends running conversions, and in the worker
  // loop it keeps new ones from starting.
  s.limits.stop = &stopping;
  struct sigaction action {};
  action.sa_handler = on_stop;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  // Given indices replace both count and first. Otherwise a count of 3 with --first 100 yields
  // 100, 101 and 102.
  std::vector<std::size_t> indices = s.indices;
  if (indices.empty())
    for (std::size_t i = 0; i < s.count; ++i) indices.push_back(s.first + i);

  // Sized once before the threads start. Each worker writes only the slots it has claimed, so the
  // vector needs no lock as long as it is not resized.
  std::vector<CaseResult> results(indices.size());
  // Every slot starts out as stopped, and run_case's result replaces the whole entry. Plates that
  // no worker got to are then reported correctly without further bookkeeping.
  for (std::size_t k = 0; k < indices.size(); ++k) {
    results[k].index = indices[k];
    results[k].verdict.detail = "not run: the soak was stopped";
    results[k].stopped = true;
  }
  std::atomic<std::size_t> next{0};
  std::size_t done = 0;
  std::mutex print;
  const auto start = std::chrono::steady_clock::now();
  const auto worker = [&] {
    // The atomic increment gives each position to one worker. A position claimed just as the stop
    // comes in is not run and keeps its prefilled entry.
    for (std::size_t k = next++; k < indices.size() && !stopping; k = next++) {
      results[k] = run_case(s, indices[k]);
      // Taken after the conversion, so the cases still run side by side. It guards both the output
      // and done, which is a plain counter for that reason and follows the order of finishing, not
      // of the indices.
      const std::lock_guard<std::mutex> lock(print);
      ++done;
      if (results[k].verdict.outcome != Outcome::Clean)
        std::cout << "[" << done << "/" << indices.size() << "] " << case_line(results[k])
                  << std::endl;
      else if (done % 25 == 0)
        std::cout << "[" << done << "/" << indices.size() << "]" << std::endl;
    }
  };
  std::vector<std::thread> pool;
  // No more threads than plates; with no plates at all none is started.
  for (std::size_t j = 0; j < std::min(s.jobs, indices.size()); ++j) pool.emplace_back(worker);
  // All workers must have ended before the results are read below.
  for (std::thread& t : pool) t.join();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  std::ostringstream text;
  const bool passes = report(s, results, seconds, text);
  std::cout << text.str() << std::flush;
  // Written for a stopped run as well, so the finished cases are not lost. The names carry only
  // the seed, so another run of the same seed in this work folder replaces both files.
  std::ofstream(s.work / ("summary-" + std::to_string(s.seed) + ".txt")) << text.str();
  std::ofstream(s.work / ("outcomes-" + std::to_string(s.seed) + ".json"))
      << json_text(outcomes_json(results)) << "\n";
  // The shell's usual status for a program ended by Ctrl-C, 128 plus signal number 2; SIGTERM ends
  // with the same value here. It outranks the pass or fail of the report.
  if (stopping) return 130;
  return passes ? 0 : 1;
}

}  // namespace
}  // namespace brilled::soak

int main(int argc, char** argv) {
  return brilled::soak::soak_main(argc, argv);
}
