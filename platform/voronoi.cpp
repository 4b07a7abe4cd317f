// Voronoi diagram of 2-D points over the reentrant Qhull C API.
#include "platform/voronoi.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <string>

#include "platform/errors.hpp"

extern "C" {
#include <libqhull_r/qhull_ra.h>
}

namespace brilled {

namespace {

// Plain C records only: Qhull reports errors by longjmp, which must not skip a destructor.
struct RidgeBuffer {
  int* rows;  // 4 ints per ridge: vertex, vertex, generator, generator
  std::size_t count;
  std::size_t capacity;
  int failed;
};

struct RawDiagram {
  double* vertices;  // 2 per vertex
  int vertex_count;
  RidgeBuffer ridges;
  int exitcode;
  double joggle;  // largest coordinate shift of a joggled build, else 0
};

void visit_ridge(qhT* qh, FILE* fp, vertexT* vertex, vertexT* vertex_a, setT* centers,
                 boolT /*unbounded*/) {
  RidgeBuffer* buffer = reinterpret_cast<RidgeBuffer*>(fp);
  if (buffer->failed) return;
  if (buffer->count == buffer->capacity) {
    const std::size_t grown = buffer->capacity ? 2 * buffer->capacity : 64;
    int* rows = static_cast<int*>(std::realloc(buffer->rows, grown * 4 * sizeof(int)));
    if (!rows) {
      buffer->failed = 1;
      return;
    }
    buffer->rows = rows;
    buffer->capacity = grown;
  }
  const int size = qh_setsize(qh, centers);
  int first = -1, second = -1;
  if (size >= 1) first = static_cast<int>(static_cast<facetT*>(centers->e[0].p)->visitid) - 1;
  if (size >= 2)
    second = static_cast<int>(static_cast<facetT*>(centers->e[size - 1].p)->visitid) - 1;
  int* row = buffer->rows + 4 * buffer->count;
  row[0] = first < second ? first : second;
  row[1] = first < second ? second : first;
  row[2] = qh_pointid(qh, vertex->point);
  row[3] = qh_pointid(qh, vertex_a->point);
  ++buffer->count;
}

// Runs Qhull; everything it touches is plain data owned by `out` or Qhull itself. Qhull seeds
// its joggle the same way on every run, so a joggled build repeats too.
void run_qhull(double* coords, int n, bool joggle, FILE* errfile, RawDiagram* out) {
  qhT qh_qh;
  qhT* qh = &qh_qh;
  qh_zero(qh, errfile);
  char exact[] = "qhull v Qbb Qc Qz";
  char joggled[] = "qhull v QJ Qbb";
  out->exitcode = qh_new_qhull(qh, 2, n, coords, False, joggle ? joggled : exact, nullptr, errfile);
  if (!out->exitcode) {
    out->joggle = joggle && qh->JOGGLEmax < REALmax / 2 ? qh->JOGGLEmax : 0.0;
    qh->NOerrexit = False;
    out->exitcode = setjmp(qh->errexit);
    if (!out->exitcode) {
      qh_setvoronoi_all(qh);
      qh_eachvoronoi_all(qh, reinterpret_cast<FILE*>(&out->ridges), visit_ridge, qh->UPPERdelaunay,
                         qh_RIDGEall, True);
      facetT* facet;
      int count = 0;
      FORALLfacets {
        if (facet->visitid > 0 && static_cast<int>(facet->visitid) > count)
          count = static_cast<int>(facet->visitid);
      }
      out->vertices = static_cast<double*>(std::calloc(count > 0 ? 2 * count : 1, sizeof(double)));
      out->vertex_count = out->vertices ? count : 0;
      FORALLfacets {
        if (facet->visitid == 0 || !out->vertices) continue;
        const int at = static_cast<int>(facet->visitid) - 1;
        coordT* center = facet->center ? facet->center : qh_facetcenter(qh, facet->vertices);
        out->vertices[2 * at] = center[0];
        out->vertices[2 * at + 1] = center[1];
        if (!facet->center) qh_memfree(qh, center, qh->center_size);
      }
    }
    qh->NOerrexit = True;
  }
  qh_freeqhull(qh, !qh_ALL);
  int curlong = 0, totlong = 0;
  qh_memfreeshort(qh, &curlong, &totlong);
}

std::string first_line(const char* text, std::size_t size) {
  std::string s(text ? text : "", text ? size : 0);
  const std::size_t start = s.find_first_not_of(" \n");
  if (start == std::string::npos) return "Qhull reported no message";
  const std::size_t end = s.find('\n', start);
  return s.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// Qhull's exit codes that a joggled build may cure.
bool precision_failure(int exitcode) {
  return exitcode == qh_ERRprec || exitcode == qh_ERRtopology || exitcode == qh_ERRwide;
}

struct Attempt {
  VoronoiDiagram diagram;
  int exitcode = 0;
  std::string note;  // Qhull's first message line when it failed
};

// One Qhull build over distinct points; generators are indices into `points`. Qhull works on
// the points about their centre, in units of a power of two no smaller than their extent: its
// precision and its joggle then follow the points' own size, not their distance from the
// origin.
Attempt build(const std::vector<Point2>& points, bool joggle) {
  const int n = static_cast<int>(points.size());
  double min_x = INFINITY, min_y = INFINITY, max_x = -INFINITY, max_y = -INFINITY;
  for (const Point2& p : points) {
    min_x = std::min(min_x, p.x);
    min_y = std::min(min_y, p.y);
    max_x = std::max(max_x, p.x);
    max_y = std::max(max_y, p.y);
  }
  const double extent = std::max(max_x - min_x, max_y - min_y);
  const Point2 centre = n ? Point2{(min_x + max_x) / 2.0, (min_y + max_y) / 2.0} : Point2{};
  const double unit =
      extent > 0.0 && std::isfinite(extent) ? std::exp2(std::ceil(std::log2(extent))) : 1.0;
  double* coords = static_cast<double*>(std::malloc((n > 0 ? 2 * n : 1) * sizeof(double)));
  if (!coords) throw MemoryError("Out of memory for the Voronoi diagram's points.");
  for (int i = 0; i < n; ++i) {
    coords[2 * i] = (points[i].x - centre.x) / unit;
    coords[2 * i + 1] = (points[i].y - centre.y) / unit;
  }
  char* message = nullptr;
  std::size_t message_size = 0;
  FILE* errfile = open_memstream(&message, &message_size);
  RawDiagram raw{};
  if (n < 3) {
    raw.exitcode = qh_ERRinput;
  } else {
    run_qhull(coords, n, joggle, errfile ? errfile : stderr, &raw);
  }
  if (errfile) std::fclose(errfile);
  std::free(coords);
  Attempt out;
  out.note = n < 3 ? std::string("too few points") : first_line(message, message_size);
  std::free(message);
  out.exitcode = raw.exitcode ? raw.exitcode : (raw.ridges.failed ? qh_ERRmem : 0);
  if (!out.exitcode) {
    VoronoiDiagram& d = out.diagram;
    d.joggle = raw.joggle * unit;
    d.vertices.reserve(raw.vertex_count);
    for (int i = 0; i < raw.vertex_count; ++i)
      d.vertices.push_back(
          {raw.vertices[2 * i] * unit + centre.x, raw.vertices[2 * i + 1] * unit + centre.y});
    for (std::size_t r = 0; r < raw.ridges.count; ++r) {
      const int* row = raw.ridges.rows + 4 * r;
      if (row[2] < 0 || row[2] >= n || row[3] < 0 || row[3] >= n) continue;
      d.ridge_vertices.push_back({row[0], row[1]});
      d.ridge_generators.push_back({row[2], row[3]});
    }
  } else if (raw.ridges.failed) {
    out.note = "out of memory for the ridges";
  }
  std::free(raw.vertices);
  std::free(raw.ridges.rows);
  return out;
}

std::string shortest(double value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.3g", value);
  return buffer;
}

// Why a joggled diagram does not fit the distinct points it was built for, or empty. Each
// vertex must be equidistant from the generators of its ridges, and no generator of a
// neighbouring vertex (one ridge away) may lie nearer: the empty circles of a Delaunay
// triangulation, checked edge by edge. Both within 8 joggles plus 1e-9 of the distance (the
// rounding of a circumcentre) plus the rounding of the points' coordinates.
std::string misfit(const VoronoiDiagram& d, const std::vector<Point2>& points, double max_joggle) {
  double min_x = INFINITY, min_y = INFINITY, max_x = -INFINITY, max_y = -INFINITY;
  for (const Point2& p : points) {
    min_x = std::min(min_x, p.x);
    min_y = std::min(min_y, p.y);
    max_x = std::max(max_x, p.x);
    max_y = std::max(max_y, p.y);
  }
  const double extent = std::max(max_x - min_x, max_y - min_y);
  const double most = max_joggle > 0.0 ? max_joggle : 1e-8 * extent;
  if (d.joggle > most)
    return "the joggle Qhull needed (" + shortest(d.joggle) + ") is more than " + shortest(most) +
           (max_joggle > 0.0 ? "" : ", 1e-8 of the points' extent");
  const std::size_t nv = d.vertices.size();
  std::vector<double> lo(nv, INFINITY), hi(nv, -INFINITY);
  const auto distance = [&](int v, int g) {
    const double dx = d.vertices[v].x - points[g].x, dy = d.vertices[v].y - points[g].y;
    return std::sqrt(dx * dx + dy * dy);
  };
  for (std::size_t r = 0; r < d.ridge_vertices.size(); ++r)
    for (int v : d.ridge_vertices[r]) {
      if (v < 0) continue;
      for (int g : d.ridge_generators[r]) {
        lo[v] = std::min(lo[v], distance(v, g));
        hi[v] = std::max(hi[v], distance(v, g));
      }
    }
  // Vertices come back to the points' own place, rounded there.
  const double rounding =
      16.0 * 0x1p-53 *
      std::max({std::abs(min_x), std::abs(max_x), std::abs(min_y), std::abs(max_y)});
  double worst = 0.0, allowed_at_worst = 0.0;
  const auto note = [&](int v, double off) {
    const double allowed = 8.0 * d.joggle + 1e-9 * hi[v] + rounding;
    if (off - allowed > worst - allowed_at_worst) {
      worst = off;
      allowed_at_worst = allowed;
    }
  };
  for (std::size_t v = 0; v < nv; ++v)
    if (std::isfinite(lo[v])) note(static_cast<int>(v), hi[v] - lo[v]);
  // A ridge's generators are generators of both its ends; the third generator of each end is
  // a generator of the other end's other ridges, so the ridges round each vertex carry them.
  // Generators round each vertex in one flat array: vertex v's from start[v] to start[v + 1].
  std::vector<std::size_t> start(nv + 1, 0);
  for (const auto& ends : d.ridge_vertices)
    for (int v : ends)
      if (v >= 0) start[v + 1] += 2;
  for (std::size_t v = 0; v < nv; ++v) start[v + 1] += start[v];
  std::vector<int> around(start[nv]);
  std::vector<std::size_t> fill(start.begin(), start.end() - 1);
  for (std::size_t r = 0; r < d.ridge_vertices.size(); ++r)
    for (int v : d.ridge_vertices[r])
      if (v >= 0)
        for (int g : d.ridge_generators[r]) around[fill[v]++] = g;
  for (std::size_t r = 0; r < d.ridge_vertices.size(); ++r) {
    const auto [a, b] = d.ridge_vertices[r];
    if (a < 0) continue;
    for (const auto& [v, other] : {std::pair{a, b}, std::pair{b, a}})
      for (std::size_t k = start[other]; k < start[other + 1]; ++k)
        note(v, lo[v] - distance(v, around[k]));
  }
  if (worst <= allowed_at_worst) return {};
  return "the joggled diagram is off its points by " + shortest(worst) + " (at most " +
         shortest(allowed_at_worst) + " allowed)";
}

// The diagram of three distinct points; `named` gives their input indices.
VoronoiDiagram three_point_diagram(const std::vector<Point2>& p, const std::vector<int>& named,
                                   const std::string& head) {
  const double bx = p[1].x - p[0].x, by = p[1].y - p[0].y;
  const double cx = p[2].x - p[0].x, cy = p[2].y - p[0].y;
  const double d = 2.0 * (bx * cy - by * cx);
  if (d == 0.0 || !std::isfinite(d)) throw RuntimeError(head + "the points are collinear");
  const double b2 = bx * bx + by * by, c2 = cx * cx + cy * cy;
  VoronoiDiagram out;
  out.vertices.push_back({p[0].x + (cy * b2 - by * c2) / d, p[0].y + (bx * c2 - cx * b2) / d});
  for (const auto& [i, j] : {std::pair{0, 1}, std::pair{1, 2}, std::pair{0, 2}}) {
    out.ridge_vertices.push_back({-1, 0});
    out.ridge_generators.push_back({named[i], named[j]});
  }
  return out;
}

}  // namespace

VoronoiDiagram voronoi(const std::vector<Point2>& points, const VoronoiOptions& options) {
  const std::size_t n = points.size();
  // Equal points share one cell; the first of them names it.
  std::vector<int> order(n);
  std::iota(order.begin(), order.end(), 0);
  const auto less = [&](int a, int b) {
    return points[a].x != points[b].x ? points[a].x < points[b].x : points[a].y < points[b].y;
  };
  std::stable_sort(order.begin(), order.end(), less);
  std::vector<Point2> distinct;
  std::vector<int> named;  // input index of each distinct point
  for (std::size_t k = 0; k < n; ++k) {
    const int i = order[k];
    if (k > 0 && !less(order[k - 1], i)) continue;
    distinct.push_back(points[i]);
    named.push_back(i);
  }

  const std::string head = "Voronoi diagram of " + std::to_string(n) + " points failed: ";
  // Qhull lifts the points to a 3-D hull, which needs four: three points have one vertex, the
  // centre of their circle, and three ridges from it to infinity.
  if (distinct.size() == 3) return three_point_diagram(distinct, named, head);
  Attempt attempt = build(distinct, options.joggle);
  if (!options.joggle && precision_failure(attempt.exitcode)) {
    Attempt joggled = build(distinct, true);
    if (!joggled.exitcode)
      attempt = std::move(joggled);
    else
      attempt.note += "; joggled: " + joggled.note;
  }
  if (attempt.exitcode == qh_ERRmem && attempt.note.rfind("out of memory", 0) == 0)
    throw MemoryError(head + attempt.note);
  if (attempt.exitcode) throw RuntimeError(head + attempt.note);
  if (attempt.diagram.joggle > 0.0) {
    const std::string problem = misfit(attempt.diagram, distinct, options.max_joggle);
    if (!problem.empty()) throw RuntimeError(head + problem);
  }
  for (auto& g : attempt.diagram.ridge_generators) g = {named[g[0]], named[g[1]]};
  return std::move(attempt.diagram);
}

}  // namespace brilled
