// The files of a soak case: the model as an exporter writes it (binary or ASCII STL, a 3MF of
// one or two objects), the request, and the notes on what was drawn.
#include <cstdio>
#include <fstream>

#include "model/model_files.hpp"
#include "platform/archive.hpp"
#include "platform/errors.hpp"
#include "soak/soak_models.hpp"

namespace brilled::soak {
namespace {

// %g keeps `digits` significant digits and drops trailing zeros, so 12.3456789 at 6 digits gives
// 12.3457 and 2.50 gives 2.5. Negative zero compares equal to 0.0 and is replaced by it; otherwise
// it would print as "-0".
std::string number_text(double v, int digits) {
  char text[40];
  std::snprintf(text, sizeof text, "%.*g", digits, v == 0.0 ? 0.0 : v);
  return text;
}

// STL has no shared vertices, so each facet spells out its three corners in full. Corners that
// share a vertex index get identical text and still coincide after rounding, while two distinct
// vertices closer than `digits` can tell apart end up at the same point.
std::string ascii_stl(const std::vector<Mesh>& objects, int digits) {
  static const char* names[] = {"plate", "features"};
  std::string out;
  for (std::size_t o = 0; o < objects.size(); ++o) {
    const Mesh& m = objects[o];
    // A single mesh is called "model". With several, the first is "plate" and the rest "features";
    // the min keeps the lookup inside the two-entry array for a third mesh or later.
    const std::string name = objects.size() == 1 ? "model" : names[std::min<std::size_t>(o, 1)];
    out += "solid " + name + "\n";
    // The normals come from the unrounded vertices and are printed with 6 digits whatever `digits`
    // is.
    const std::vector<Vec3> normals = face_normals(m);
    for (std::size_t f = 0; f < m.faces.size(); ++f) {
      out += "  facet normal " + number_text(normals[f][0], 6) + " " +
             number_text(normals[f][1], 6) + " " + number_text(normals[f][2], 6) +
             "\n    outer loop\n";
      for (int k = 0; k < 3; ++k) {
        const Vec3& v = m.vertices[static_cast<std::size_t>(m.faces[f][k])];
        out += "      vertex " + number_text(v[0], digits) + " " + number_text(v[1], digits) + " " +
               number_text(v[2], digits) + "\n";
      }
      out += "    endloop\n  endfacet\n";
    }
    out += "endsolid " + name + "\n";
  }
  return out;
}

// A 3MF package with one object per mesh, each placed once, coordinates in full precision.
std::string threemf(const std::vector<Mesh>& objects) {
  std::string model =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<model unit=\"millimeter\" xml:lang=\"en-US\" "
      "xmlns=\"http://schemas.microsoft.com/3dmanufacturing/core/2015/02\">\n<resources>\n";
  // Object ids start at 1 because 3MF requires positive ids. The build items below count the same
  // way, so both loops must keep the same numbering.
  for (std::size_t o = 0; o < objects.size(); ++o) {
    model += "<object id=\"" + std::to_string(o + 1) + "\" type=\"model\"><mesh><vertices>\n";
    for (const Vec3& v : objects[o].vertices)
      model += "<vertex x=\"" + float_text(v[0]) + "\" y=\"" + float_text(v[1]) + "\" z=\"" +
               float_text(v[2]) + "\"/>\n";
    model += "</vertices><triangles>\n";
    // Triangle indices are zero-based and refer to the vertex list of their own object, so the
    // mesh's indices can be written unchanged.
    for (const Tri& t : objects[o].faces)
      model += "<triangle v1=\"" + std::to_string(t[0]) + "\" v2=\"" + std::to_string(t[1]) +
               "\" v3=\"" + std::to_string(t[2]) + "\"/>\n";
    model += "</triangles></mesh></object>\n";
  }
  model += "</resources>\n<build>";
  // An object is only placed when a build item names it. The items carry no transform, so the
  // meshes keep the position their coordinates give them relative to each other.
  for (std::size_t o = 0; o < objects.size(); ++o)
    model += "<item objectid=\"" + std::to_string(o + 1) + "\"/>";
  model += "</build>\n</model>\n";
  const std::string types =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Types "
      "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"><Default "
      "Extension=\"rels\" "
      "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/><Default "
      "Extension=\"model\" ContentType=\"application/vnd.ms-package.3dmanufacturing-3dmodel+xml\"/>"
      "</Types>\n";
  // The target is the package path of the model entry added below; a reader finds the model
  // through it, so the two names must change together.
  const std::string rels =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Relationships "
      "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship "
      "Target=\"/3D/3dmodel.model\" Id=\"rel0\" "
      "Type=\"http://schemas.microsoft.com/3dmanufacturing/2013/01/3dmodel\"/></Relationships>\n";
  return zip_archive(
      {{"[Content_Types].xml", types}, {"_rels/.rels", rels}, {"3D/3dmodel.model", model}},
      ZipCompression::Deflate);
}
Json point_json(Point2 p) {
  return Json::array({p.x, p.y});
}

}  // namespace

// Both STL kinds share one name. The request and write_case take the name from here, so the
// request's source matches the file on disk.
std::string model_name(const SoakCase& c) {
  return c.format == ModelFormat::ThreeMf ? "model.3mf" : "model.stl";
}

// Paths are relative to the case folder that write_case fills. An option that was not drawn gets
// no key at all, which differs from writing a false or a zero.
Json request_json(const SoakCase& c) {
  const RequestOptions& o = c.options;
  Json r = Json::object();
  r["api"] = 8;
  r["source"] = model_name(c);
  // run_case builds this same path again to read the converted model back, so a change here needs
  // the same change there.
  r["output"] = "out/model_converted" + o.output_suffix;
  r["normal"] = Json::array({o.normal[0], o.normal[1], o.normal[2]});
  if (o.roofs) r["roofs"] = *o.roofs;
  if (o.slope_degrees) r["slope_degrees"] = *o.slope_degrees;
  if (o.cap_from) r["cap_from"] = *o.cap_from;
  if (o.cap_distance) r["cap_distance"] = *o.cap_distance;
  if (o.outline) r["outline"] = *o.outline;
  if (o.chamfer) r["chamfer"] = *o.chamfer;
  if (o.emboss) r["emboss"] = *o.emboss;
  if (o.pedestal) r["pedestal"] = *o.pedestal;
  // The pair holds the layer height first and the line width second.
  if (o.fdm) r["fdm"] = {{"layer_height", o.fdm->first}, {"line_width", o.fdm->second}};
  if (o.exclude_border) r["exclude_border"] = *o.exclude_border;
  if (o.include_attached) r["include_attached"] = *o.include_attached;
  if (o.include_points) {
    Json points = Json::array();
    for (const Vec3& p : *o.include_points) points.push_back(Json::array({p[0], p[1], p[2]}));
    r["include_points"] = points;
  }
  return r;
}

// These notes let a person understand or rebuild a case. The engine is started with request.json,
// not with this file.
Json case_json(const SoakCase& c) {
  const Plate& p = c.plate;
  Json holes = Json::array();
  for (const Hole& h : p.holes)
    holes.push_back(
        {{"centre", point_json(h.centre)}, {"radius", h.radius}, {"segments", h.segments}});
  Json features = Json::array();
  // The height is looked up through the feature's level in the plate's list of heights. The area
  // counts only what lies on the plate: a 10 x 10 square hanging half over the edge is noted as
  // 50. An empty region is noted as 0 without being intersected.
  for (const Feature& f : p.features)
    features.push_back(
        {{"kind", f.kind},
         {"label", f.label},
         {"relation", f.relation},
         {"height", p.heights[static_cast<std::size_t>(f.level)]},
         {"area", f.region.is_empty() ? 0.0 : area(intersection(f.region, p.region))}});
  Json parts = Json::array();
  for (const RaisedPart& part : p.parts)
    parts.push_back({{"area", part.area},
                     {"volume", part.volume},
                     {"lowest", part.lowest},
                     {"highest", part.highest},
                     {"inscribed_radius", part.inscribed_radius}});
  Json rows = Json::array();
  for (const Vec3& row : c.rotation) rows.push_back(Json::array({row[0], row[1], row[2]}));
  Json out = Json::object();
  out["seed"] = c.seed;
  out["index"] = c.index;
  out["attempt"] = c.attempt;
  out["redraws"] = c.redraws;
  out["plate"] = {{"shape", std::string(to_string(p.shape))},
                  {"width", p.width},
                  {"depth", p.depth},
                  {"corner_radius", p.corner_radius},
                  {"segments", p.segments},
                  {"thickness", p.thickness},
                  {"holes", holes},
                  {"heights", p.heights}};
  out["features"] = features;
  out["raised_parts"] = parts;
  // The rule goes from plate frame to file. Going back means subtracting the offset first and then
  // undoing the rotation.
  out["frame"] = {{"tilt", std::string(to_string(c.tilt))},
                  {"rotation", rows},
                  {"offset", Json::array({c.offset[0], c.offset[1], c.offset[2]})},
                  {"rule",
                   "source point = rotation x plate point + offset; the plate's underside "
                   "on z = 0 of the plate frame, its top at the thickness"}};
  out["file"] = {{"format", std::string(to_string(c.format))},
                 {"ascii_digits", c.ascii_digits},
                 {"two_objects", c.two_objects},
                 {"sink", c.sink}};
  out["expected"] = {{"top", c.expected.top},
                     {"floor_area", c.expected.floor_area},
                     {"plate_volume", c.expected.plate_volume},
                     {"roof_estimate", c.expected.roof_estimate},
                     {"min_raised", c.expected.min_raised},
                     {"max_raised", c.expected.max_raised},
                     {"min_carved", c.expected.min_carved},
                     {"max_carved", c.expected.max_carved},
                     {"tolerance", c.expected.tolerance},
                     {"deep_emboss", c.expected.deep_emboss},
                     {"tall_pedestal", c.expected.tall_pedestal},
                     {"volume_rule", c.expected.volume_rule}};
  out["families"] = c.families;
  return out;
}

// ASCII STL and 3MF keep the meshes apart as separate solids or objects. Binary STL leaves the
// switch and is handled below it.
std::string model_bytes(const SoakCase& c) {
  switch (c.format) {
    case ModelFormat::AsciiStl:
      return ascii_stl(c.objects, c.ascii_digits);
    case ModelFormat::ThreeMf:
      return threemf(c.objects);
    case ModelFormat::BinaryStl:
      break;
  }
  // A binary STL is one flat list of triangles with no place for object borders, so all meshes are
  // joined into one before writing.
  Mesh all;
  for (const Mesh& o : c.objects) append_mesh(all, o);
  return serialize(all, FileKind::Stl);
}

// The folder is emptied first, so a result.json or converted model from an earlier run of the same
// seed and index cannot be taken for this run's. A failed write throws, which run_case reports as
// a case without a model.
void write_case(const SoakCase& c, const std::filesystem::path& folder) {
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder / "out");
  const auto write = [&](const std::string& name, const std::string& bytes) {
    std::ofstream file(folder / name, std::ios::binary);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!file) throw RuntimeError("Cannot write " + (folder / name).string() + ".");
  };
  write(model_name(c), model_bytes(c));
  write("request.json", json_text(request_json(c)) + "\n");
  write("case.json", json_text(case_json(c)) + "\n");
}

}  // namespace brilled::soak
