// Voronoi diagram of 2-D points over the reentrant Qhull C API.
#include "platform/voronoi.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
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

// Runs Qhull; everything it touches is plain data owned by `out` or Qhull itself.
void run_qhull(double* coords, int n, FILE* errfile, RawDiagram* out) {
  qhT qh_qh;
  qhT* qh = &qh_qh;
  qh_zero(qh, errfile);
  char flags[] = "qhull v Qbb Qc Qz";
  out->exitcode = qh_new_qhull(qh, 2, n, coords, False, flags, nullptr, errfile);
  if (!out->exitcode) {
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

}  // namespace

VoronoiDiagram voronoi(const std::vector<Point2>& points) {
  const int n = static_cast<int>(points.size());
  double* coords = static_cast<double*>(std::malloc((n > 0 ? 2 * n : 1) * sizeof(double)));
  if (!coords) throw MemoryError("Out of memory for the Voronoi diagram's points.");
  for (int i = 0; i < n; ++i) {
    coords[2 * i] = points[i].x;
    coords[2 * i + 1] = points[i].y;
  }
  char* message = nullptr;
  std::size_t message_size = 0;
  FILE* errfile = open_memstream(&message, &message_size);
  RawDiagram raw{};
  if (n < 3) {
    raw.exitcode = 1;
  } else {
    run_qhull(coords, n, errfile ? errfile : stderr, &raw);
  }
  if (errfile) std::fclose(errfile);
  std::free(coords);
  const std::string note =
      n < 3 ? std::string("too few points") : first_line(message, message_size);
  std::free(message);
  VoronoiDiagram out;
  const bool ok = raw.exitcode == 0 && !raw.ridges.failed;
  if (ok) {
    out.vertices.reserve(raw.vertex_count);
    for (int i = 0; i < raw.vertex_count; ++i)
      out.vertices.push_back({raw.vertices[2 * i], raw.vertices[2 * i + 1]});
    for (std::size_t r = 0; r < raw.ridges.count; ++r) {
      const int* row = raw.ridges.rows + 4 * r;
      if (row[2] < 0 || row[2] >= n || row[3] < 0 || row[3] >= n) continue;
      out.ridge_vertices.push_back({row[0], row[1]});
      out.ridge_generators.push_back({row[2], row[3]});
    }
  }
  std::free(raw.vertices);
  std::free(raw.ridges.rows);
  if (!ok)
    throw RuntimeError("Voronoi diagram of " + std::to_string(n) + " points failed: " + note);
  return out;
}

}  // namespace brilled
