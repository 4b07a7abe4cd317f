// The tracer's stand-alone pipeline: slice the model above its base plane, trace every
// outline component, rank the strokes, list the junctions of their graph, write the report
// and the table, sweep and unite the tents with the model's lower part, write the result.

#include <algorithm>
#include <map>
#include <ostream>
#include <string>

#include "devtools/brillize_stroke_graph.hpp"
#include "model/file_bytes.hpp"
#include "model/model_files.hpp"
#include "platform/errors.hpp"
#include "platform/section.hpp"

namespace brilled {

namespace {

constexpr double SLICE_ABOVE = 0.002;  // the outline is read this far above the base plane
constexpr double KEPT_BELOW = 0.02;    // the model is kept from this far below it down
constexpr std::string_view RULE =
    "At a junction the widest incident stroke is the ceiling; union clips lower roofs beneath "
    "it.";

// The undirected multigraph of the strokes: one edge per stroke between its end nodes,
// parallel edges and loops kept, nodes in order of first appearance.
struct StrokeMultigraph {
  std::vector<int> nodes;
  std::map<int, std::vector<int>> incident;  // node -> ranks of its edges, each edge once

  void add_edge(int a, int b, int rank) {
    add_end(a, rank);
    if (b != a) add_end(b, rank);  // a loop counts once at its node
  }

 private:
  void add_end(int node, int rank) {
    const auto [it, fresh] = incident.try_emplace(node);
    if (fresh) nodes.push_back(node);
    it->second.push_back(rank);
  }
};

// A CSV field: quoted (quotes doubled) only when it holds a comma, a quote or a line break.
std::string csv_field(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

std::string csv_value(const Json& value) {
  if (value.is_boolean()) return value.get<bool>() ? "True" : "False";
  if (value.is_number_float()) return float_text(value.get<double>());
  if (value.is_string()) return value.get<std::string>();
  return value.dump();
}

std::string strokes_table(const Json& rows) {
  static constexpr std::array<std::string_view, 8> COLUMNS{
      "rank",   "component", "start_node", "end_node",
      "closed", "length_mm", "width_mm",   "ridge_height_above_base_mm"};
  const auto line = [](const std::vector<std::string>& fields) {
    std::string out;
    for (std::size_t k = 0; k < fields.size(); ++k) {
      if (k > 0) out += ',';
      out += csv_field(fields[k]);
    }
    return out + "\r\n";
  };
  std::string text = line({COLUMNS.begin(), COLUMNS.end()});
  for (const Json& row : rows) {
    std::vector<std::string> fields;
    for (const std::string_view column : COLUMNS)
      fields.push_back(csv_value(row.at(std::string(column))));
    text += line(fields);
  }
  return text;
}

Json stroke_row(const Stroke& s) {
  Json row = Json::object();
  row["rank"] = s.rank;
  row["component"] = s.component;
  row["start_node"] = s.start_node;
  row["end_node"] = s.end_node;
  row["closed"] = s.closed;
  row["length_mm"] = s.length();
  row["width_mm"] = s.width();
  row["ridge_height_above_base_mm"] = s.height();
  row["start_height_mm"] = s.height();
  row["end_height_mm"] = s.height();
  row["centerline_points"] = s.points.size();
  return row;
}

}  // namespace

std::vector<Polygon> stroke_components(const Mesh& source) {
  const Polygon sectioned = section(source, STROKE_GRAPH_BASE_Z + SLICE_ABOVE);
  std::vector<Polygon> parts = polygon_parts(buffer(unary_union(polygon_parts(sectioned)), 0.0));
  // A section without a closed loop buffers to one empty polygon, which has nothing to trace.
  std::erase_if(parts, [](const Polygon& p) { return p.is_empty(); });
  return parts;
}

Json stroke_graph(const Mesh& source, std::string_view source_text,
                  const std::filesystem::path& out_dir) {
  const double base_z = STROKE_GRAPH_BASE_Z;
  std::vector<Stroke> strokes;
  StrokeNodeTable node_xy;
  int next_node = 0;
  const std::vector<Polygon> components = stroke_components(source);
  for (std::size_t ci = 0; ci < components.size(); ++ci) {
    TraceResult traced = trace_component(components[ci], static_cast<int>(ci), next_node);
    for (Stroke& s : traced.strokes) strokes.push_back(std::move(s));
    for (const auto& [id, xy] : traced.nodes) node_xy.insert_or_assign(id, xy);
    next_node = traced.next_node;
  }

  // Widest first; equal widths keep their tracing order.
  std::vector<double> widths;
  for (const Stroke& s : strokes) widths.push_back(s.width());
  std::vector<std::size_t> order(strokes.size());
  for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return widths[a] > widths[b]; });
  std::vector<Stroke> ranked;
  ranked.reserve(strokes.size());
  for (const std::size_t k : order) ranked.push_back(std::move(strokes[k]));
  for (std::size_t k = 0; k < ranked.size(); ++k) ranked[k].rank = static_cast<int>(k) + 1;

  StrokeMultigraph graph;
  for (const Stroke& s : ranked) graph.add_edge(s.start_node, s.end_node, s.rank);
  Json junctions = Json::array();
  for (const int node : graph.nodes) {
    std::vector<int> ranks = graph.incident.at(node);
    std::sort(ranks.begin(), ranks.end());
    if (ranks.size() < 2) continue;
    const Point2 xy = node_xy.at(node);
    Json j = Json::object();
    j["node"] = node;
    j["xy"] = Json::array({xy.x, xy.y});
    j["stroke_ranks"] = ranks;
    j["ceiling_rank"] = ranks.front();
    j["ceiling_height_mm"] = ranked[ranks.front() - 1].height();
    junctions.push_back(std::move(j));
  }

  Json rows = Json::array();
  for (const Stroke& s : ranked) rows.push_back(stroke_row(s));
  Json report = Json::object();
  report["source"] = std::string(source_text);
  report["base_z_mm"] = base_z;
  const double max_z = bounding_box(source).max[2];
  report["original_max_z_mm"] = max_z;
  report["original_feature_height_mm"] = max_z - base_z;
  report["graph_resolution_mm"] = GRAPH_RES;
  report["component_count"] = components.size();
  report["stroke_count"] = ranked.size();
  report["junction_count"] = junctions.size();
  report["rule"] = std::string(RULE);
  report["strokes"] = rows;
  report["junctions"] = junctions;
  write_file_bytes(out_dir / OUT_JSON, json_text(report));
  write_file_bytes(out_dir / OUT_CSV, strokes_table(report["strokes"]));

  std::vector<Solid> parts;
  for (const Stroke& s : ranked) {
    const std::optional<Mesh> mesh = sweep_mesh(s, base_z);
    if (!mesh || !mesh_validation(*mesh).watertight) continue;
    Solid solid = sweep_solid(s, base_z);
    if (!solid.is_empty()) parts.push_back(std::move(solid));
  }
  if (parts.empty()) throw RuntimeError("No valid stroke solids");
  // The roofs take the place of everything above a little below the base plane; the source
  // must bound a solid for its lower part to carry them.
  const Solid source_solid = as_manifold(source);
  if (source_solid.status() != SolidStatus::NoError) {
    throw RuntimeError("Manifold conversion: " + std::string(to_string(source_solid.status())));
  }
  parts.push_back(source_solid.trim_by_plane({0.0, 0.0, -1.0}, -(base_z - KEPT_BELOW)));
  Mesh result = Solid::batch_union(parts).to_mesh();
  double signed_volume = 0.0;
  for (const Tri& t : result.faces) {
    signed_volume +=
        vec_dot(result.vertices[t[0]], vec_cross(result.vertices[t[1]], result.vertices[t[2]]));
  }
  if (signed_volume < 0.0) {
    for (Tri& t : result.faces) std::swap(t[1], t[2]);
  }
  const std::filesystem::path stl = out_dir / OUT_STL;
  write_file_bytes(stl, serialize(result, FileKind::Stl));

  const MeshValidation checks = mesh_validation(result);
  Json summary = Json::object();
  summary["output"] = stl.string();
  summary["report"] = (out_dir / OUT_JSON).string();
  summary["strokes"] = ranked.size();
  summary["junctions"] = junctions.size();
  summary["faces"] = result.faces.size();
  summary["watertight"] = checks.watertight;
  summary["bodies"] = checks.body_count;
  summary["boundary_edges"] = checks.boundary_edges;
  summary["nonmanifold_edges"] = checks.nonmanifold_edges;
  summary["max_z"] = bounding_box(result).max[2];
  return summary;
}

void run_stroke_graph(const StrokeGraphOptions& options, std::ostream& out) {
  try {
    // The run never writes over the model it reads.
    const std::filesystem::path model = std::filesystem::weakly_canonical(options.model);
    for (const std::string_view name : {OUT_STL, OUT_JSON, OUT_CSV}) {
      if (std::filesystem::weakly_canonical(options.out_dir / name) == model) {
        throw ValueError("The stroke graph would overwrite its own model " +
                         options.model.string() + "; choose another output folder.");
      }
    }
    std::filesystem::create_directories(options.out_dir);
  } catch (const std::filesystem::filesystem_error& error) {
    throw_filesystem_error(error);
  }
  Mesh model = load(options.model).mesh;
  const double lift = STROKE_GRAPH_BASE_Z - options.floor;
  for (Vec3& v : model.vertices) v[2] += lift;
  out << json_text(stroke_graph(model, options.model.string(), options.out_dir)) << "\n";
}

}  // namespace brilled
