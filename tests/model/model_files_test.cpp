/*
 * Checks the reading and writing of STL and 3MF models, both through files on disk and through
 * byte strings in memory. Helpers build input in layers: XML text for a mesh goes into a model
 * document, the document goes into a ZIP package, and the package is either written to a scratch
 * folder or handed straight to the reader. Bad input sits in tables that pair bytes with a part of
 * the expected error text, and error_text turns a thrown error into a string for comparison. The
 * later tests cover size limits, streaming of a very large part, and randomly damaged input.
 */
#include "model/model_files.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zip.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "model/file_bytes.hpp"
#include "platform/errors.hpp"
#include "support/meshes.hpp"

namespace brilled {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// A fresh folder per test under the test's temporary directory.
fs::path scratch() {
  // The running test gives the folder its name, so this works only inside a test body. Call it
  // once per test: a second call would delete what the first one's folder had received.
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "." + info->name();
  // Parameterised tests carry slashes in their names, which would otherwise create nested folders.
  // For example "Cases/ThreeMfPackages" and "UnitGeometryOrSentence/bomb" become the single folder
  // "Cases_ThreeMfPackages.UnitGeometryOrSentence_bomb".
  std::replace(name.begin(), name.end(), '/', '_');
  const fs::path dir = fs::path(::testing::TempDir()) / "model_files" / name;
  // Files left by an earlier run go first, because calls such as mkfifo and create_symlink fail
  // when their target name already exists.
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

// Hands the path back so that a call can be nested, as in load(write(...)), with the file complete
// before the reader starts.
fs::path write(const fs::path& path, const std::string& bytes) {
  write_file_bytes(path, bytes);
  return path;
}

// The bytes of a new ZIP archive once `add` has put its entries in.
template <class Add>
std::string archive_bytes(Add add) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* target = zip_source_buffer_create(nullptr, 0, 0, &error);
  zip_t* archive = zip_open_from_source(target, ZIP_TRUNCATE, &error);
  // The archive takes over the source and releases it on closing. This extra reference keeps the
  // buffer alive so that the finished bytes can still be read below; zip_source_free gives it back
  // at the end.
  zip_source_keep(target);
  add(archive);
  // libzip reads the entries' data and compresses it here, not when `add` registers them. Whatever
  // memory the entries point to must therefore stay valid until this call returns.
  EXPECT_EQ(zip_close(archive), 0);
  zip_stat_t stat;
  zip_source_open(target);
  zip_source_stat(target, &stat);
  // The size is known only after the archive has been closed and the source opened again, so the
  // string is allocated here and filled in one read.
  std::string out(stat.size, '\0');
  zip_source_read(target, out.data(), out.size());
  zip_source_close(target);
  zip_source_free(target);
  return out;
}

// A ZIP archive of the entries given, in order, deflated.
std::string zip_of(const std::vector<std::pair<std::string, std::string>>& entries) {
  return archive_bytes([&](zip_t* archive) {
    for (const auto& [name, bytes] : entries) {
      // The final 0 tells libzip not to free the data, and it makes no copy either. The pointers
      // stay good because `entries` outlives the zip_close inside archive_bytes.
      zip_source_t* source = zip_source_buffer(archive, bytes.data(), bytes.size(), 0);
      const zip_int64_t index = zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8);
      zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 0);
    }
  });
}

// The default XML namespace of the model documents, shared by model_xml and the few cases that
// write their root element by hand.
const std::string CORE = "http://schemas.microsoft.com/3dmanufacturing/core/2015/02";

// The target goes in exactly as given, which lets a case choose whether the part name starts with
// a slash.
std::string rels(const std::string& target) {
  return "<?xml version=\"1.0\"?><Relationships "
         "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
         "<Relationship Type=\"http://schemas.microsoft.com/3dmanufacturing/2013/01/3dmodel\" "
         "Target=\"" +
         target + "\" Id=\"rel0\"/></Relationships>";
}

// The XML of a mesh object with the vertices and triangles of `mesh`.
std::string object_xml(int id, const Mesh& mesh) {
  std::string out = "<object id=\"" + std::to_string(id) + "\" type=\"model\"><mesh><vertices>";
  for (const Vec3& v : mesh.vertices) {
    // Seventeen significant digits bring a float64 back unchanged, which the exact comparisons
    // after a round trip rely on. Such a number takes at most 24 characters, so the line needs 24
    // fixed characters plus 72 for three numbers and a terminator: 97 of the 160.
    char line[160];
    std::snprintf(line, sizeof line, "<vertex x=\"%.17g\" y=\"%.17g\" z=\"%.17g\"/>", v[0], v[1],
                  v[2]);
    out += line;
  }
  out += "</vertices><triangles>";
  for (const Tri& t : mesh.faces) {
    // Indices count from 0 within this object's own vertices, so several objects can be joined
    // into one document without renumbering.
    out += "<triangle v1=\"" + std::to_string(t[0]) + "\" v2=\"" + std::to_string(t[1]) +
           "\" v3=\"" + std::to_string(t[2]) + "\"/>";
  }
  return out + "</triangles></mesh></object>";
}

// The attribute text is pasted directly behind the namespace and must bring its own leading space.
// An empty string leaves the unit out, and a longer one can add further attributes to the root
// element.
std::string model_xml(const std::string& resources, const std::string& build,
                      const std::string& unit_attribute = " unit=\"millimeter\"") {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><model xmlns=\"" + CORE + "\"" +
         unit_attribute + "><resources>" + resources + "</resources><build>" + build +
         "</build></model>";
}

// `part` is the entry name inside the ZIP and `target` is what the relationship points at. They
// are separate so that a case can vary the spelling of one without the other; the defaults differ
// just by the leading slash.
std::string package(const std::string& model, const std::string& part = "3D/3dmodel.model",
                    const std::string& target = "/3D/3dmodel.model") {
  return zip_of({{part, model}, {"_rels/.rels", rels(target)}});
}

// Many expectations below rest on this box having 8 vertices and 12 triangles.
Mesh unit_box() {
  return test::box_mesh({0, 0, 0}, {1, 1, 1});
}

// Turns the outcome of `f` into text that a matcher can inspect. Handlers are tried in order, so
// ValueError stands before the general one, and its origin is checked on each such error. Another
// exception is marked with a prefix, and a call that throws nothing yields "no error", which then
// fails to match an expected sentence.
std::string error_text(const std::function<void()>& f) {
  try {
    f();
  } catch (const ValueError& e) {
    EXPECT_EQ(e.origin(), origin::ORIENTATION);
    return e.what();
  } catch (const std::exception& e) {
    return std::string("other error: ") + e.what();
  }
  return "no error";
}

// ---------------------------------------------------------------------------------------------

TEST(FileFormat, KindBySuffix) {
  // Letter case does not matter and the last suffix alone decides, so "part.stl.gz" is judged as
  // '.gz'. A name that merely begins with a dot has no suffix, and a trailing dot is reported as
  // an empty one.
  EXPECT_EQ(file_format("a/b/part.STL"), FileKind::Stl);
  EXPECT_EQ(file_format("part.Stl"), FileKind::Stl);
  EXPECT_EQ(file_format("part.3MF"), FileKind::ThreeMf);
  EXPECT_EQ(error_text([] { file_format("part.stl.gz"); }),
            "Unsupported file type '.gz'; use .stl or .3mf");
  EXPECT_EQ(error_text([] { file_format("part"); }), "Unsupported file type ''; use .stl or .3mf");
  EXPECT_EQ(error_text([] { file_format(".stl"); }), "Unsupported file type ''; use .stl or .3mf");
  EXPECT_EQ(error_text([] { file_format("part."); }), "Unsupported file type ''; use .stl or .3mf");
}

// The expected counts fit one closed surface without handles. A closed triangle mesh has 3F/2
// edges, so 320 vertices and 636 faces give 320 - 954 + 636 = 2, and 538 with 1072 gives 538 -
// 1608 + 1072 = 2.
struct Fixture {
  const char* file;
  std::size_t vertices;
  std::size_t faces;
};

class SharedFixtures : public ::testing::TestWithParam<Fixture> {};

TEST_P(SharedFixtures, LoadClosedSingleBodies) {
  const fs::path path = fs::path(test::fixtures_folder()) / GetParam().file;
  // A checkout without the fixture files skips here rather than failing.
  if (!fs::exists(path)) GTEST_SKIP() << "fixture missing: " << path;
  const LoadedModel model = load(path);
  EXPECT_EQ(model.mesh.vertices.size(), GetParam().vertices);
  EXPECT_EQ(model.mesh.faces.size(), GetParam().faces);
  EXPECT_TRUE(test::valid_solid(model.mesh));
  EXPECT_GT(test::signed_volume(model.mesh), 0.0);
  // The object count exists for 3MF alone; an STL file leaves it empty, which differs from a count
  // of zero.
  EXPECT_EQ(model.objects,
            file_format(path) == FileKind::ThreeMf ? std::optional<std::int64_t>(1) : std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Models, SharedFixtures,
                         ::testing::Values(Fixture{"plate_text.stl", 538, 1072},
                                           Fixture{"plate_shapes.stl", 320, 636},
                                           Fixture{"plate_shapes_binary.stl", 320, 636},
                                           Fixture{"plate_shapes.3mf", 320, 636}));

TEST(SharedFixtures, ThreeFormsOfOneModelAgree) {
  const fs::path dir = test::fixtures_folder();
  if (!fs::exists(dir / "plate_shapes.3mf")) GTEST_SKIP() << "fixtures missing";
  EXPECT_EQ(threemf_unit(dir / "plate_shapes.3mf"), "millimeter");
  const Mesh ascii = load(dir / "plate_shapes.stl").mesh;
  const Mesh binary = load(dir / "plate_shapes_binary.stl").mesh;
  // Binary STL holds float32 coordinates while the ASCII form holds decimal text, so the two
  // volumes agree within a tolerance and not exactly.
  EXPECT_NEAR(test::signed_volume(ascii), test::signed_volume(binary), 1e-3);
}

TEST(BinaryStl, LayoutAndByteIdenticalSecondRoundTrip) {
  Mesh mesh = test::plate_with_bosses(30, 20, 2, 4, 1.25, {{7.1, 5.3}, {20.7, 13.9}});
  for (Vec3& v : mesh.vertices) v = vec_add(v, {0.1, -0.3, 1e-3});  // not float32 values
  const std::string first = serialize(mesh, FileKind::Stl);
  // A binary STL has 80 header bytes and a 4 byte count, then 50 bytes per facet: 12 for the
  // normal, 36 for three corners and 2 for the attribute. This is an ASSERT because the loop below
  // indexes into the string by that layout.
  ASSERT_EQ(first.size(), 84 + 50 * mesh.faces.size());
  EXPECT_EQ(first.substr(0, 80), std::string(80, '\0'));
  for (std::size_t i = 0; i < mesh.faces.size(); ++i) {
    // The attribute bytes sit at offset 48 of the facet, after twelve float32 values, and are
    // written as zero.
    EXPECT_EQ(first.substr(84 + 50 * i + 48, 2), std::string(2, '\0'));
    float n[3];
    // Facets lie 50 bytes apart, so every second one is not aligned for a float. Copying the bytes
    // avoids reading through a misaligned pointer.
    std::memcpy(n, first.data() + 84 + 50 * i, 12);
    EXPECT_NEAR(n[0] * n[0] + n[1] * n[1] + n[2] * n[2], 1.0, 1e-6);
  }
  const Mesh back = deserialize(first, FileKind::Stl);
  // The first writing rounds the shifted float64 coordinates, so the mesh read back is compared
  // with the rounded mesh and not with the original.
  EXPECT_TRUE(test::same_triangles(back, float32_rounded(mesh)));
  const std::string second = serialize(back, FileKind::Stl);
  const std::string third = serialize(deserialize(second, FileKind::Stl), FileKind::Stl);
  // Byte equality is asked of the second and third writings because both start from meshes that
  // were read from STL and already hold float32 values. Comparing inside EXPECT_TRUE keeps binary
  // data out of a failure message.
  EXPECT_TRUE(second == third);
  EXPECT_TRUE(test::valid_solid(back));
}

TEST(AsciiStl, SolidsMergeGloballyAndCaseIsFree) {
  const std::string text =
      "solid a\n facet normal 0 0 1\n  outer loop\n   vertex 0 0 0\n   vertex 1 0 0\n"
      "   vertex 0 1 0\n  endloop\n endfacet\nendsolid a\n"
      "SOLID b\nFACET NORMAL 0 0 1\nOUTER LOOP\nVERTEX 1 0 0\nVERTEX 1 1 0\nVERTEX +0 1 0\n"
      "ENDLOOP\nENDFACET\nENDSOLID b\n";
  const Mesh mesh = deserialize(text, FileKind::Stl);
  // Two triangles bring six corners, but (1,0,0) and (0,1,0) occur in both solids, so 6 - 2 = 4
  // vertices remain. The second solid writes one zero as "+0", which has to merge with the plain 0
  // of the first.
  EXPECT_EQ(mesh.vertices.size(), 4u);
  EXPECT_EQ(mesh.faces.size(), 2u);
}

// The name serves both as the file name and as the test's parameter name, so it must be unique and
// hold letters, digits and underscores alone.
struct BadStl {
  std::string name;
  std::string bytes;
  std::string sentence;  // a part of the expected text
};

// The announced count and the real number of facets are independent, so a header can lie about its
// file. The poison value lands at 84 + 12 + 4, past the normal and the x of the first corner, and
// is thus the y of that corner in facet 0.
std::string binary_with(std::uint32_t count, std::size_t facets, float poison = 0.0f) {
  std::string out(84 + 50 * facets, '\0');
  std::memcpy(out.data() + 80, &count, 4);
  if (facets > 0) std::memcpy(out.data() + 84 + 12 + 4, &poison, 4);
  return out;
}

std::vector<BadStl> bad_stls() {
  // Twelve facets make 84 + 50 * 12 = 684 bytes, so cutting off 7 leaves the 677 named in the
  // first case.
  const std::string good = serialize(unit_box(), FileKind::Stl);
  // Line numbers in the expected ASCII errors count from 1: the nan stands on the fourth line, and
  // the fourth corner takes the seventh, where 'endloop' was due. The wrapping case holds two
  // facets, so its 184 bytes are exactly 84 plus the wrapped product 100, the one length that 32
  // bit arithmetic would accept.
  return {
      {"truncated_binary", good.substr(0, good.size() - 7),
       "The STL file 'truncated_binary.stl' is neither ASCII STL nor complete binary STL: its "
       "header announces 12 facets (684 bytes), but it holds 677 bytes."},
      // 50 x 2147483650 wraps to 100 in 32 bits: the length rule must not be fooled.
      {"wrapping_count", binary_with(2147483650u, 2), "header announces 2147483650 facets"},
      {"nan_binary", binary_with(1, 1, std::nanf("")),
       "holds a coordinate that is not a finite number (facet 0)."},
      {"inf_binary", binary_with(1, 1, HUGE_VALF), "not a finite number"},
      {"short", "abc", "is too short to be an STL file (3 bytes)."},
      {"ascii_truncated", "solid x\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1",
       "is truncated inside a facet."},
      {"ascii_no_end", "solid x\n", "is truncated: a solid has no 'endsolid'."},
      {"ascii_nan",
       "solid x\nfacet normal 0 0 1\nouter loop\nvertex nan 0 0\nvertex 1 0 0\nvertex 0 1 0\n"
       "endloop\nendfacet\nendsolid\n",
       "holds a coordinate that is not a finite number at line 4."},
      {"ascii_four_corners",
       "solid x\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\n"
       "vertex 1 1 0\nendloop\nendfacet\nendsolid\n",
       "is not a valid ASCII STL: 'endloop' expected at line 7."},
      {"ascii_word", "solid x\nfacet normal 0 0 one\n", "a number expected at line 2."},
  };
}

class BadStlFiles : public ::testing::TestWithParam<BadStl> {};

TEST_P(BadStlFiles, GiveTheirSentence) {
  const fs::path path = write(scratch() / (GetParam().name + ".stl"), GetParam().bytes);
  const std::string text = error_text([&] { load(path); });
  EXPECT_THAT(text, HasSubstr(GetParam().sentence));
  // An error from load must also name the file, in quotes and without its folder.
  EXPECT_THAT(text, HasSubstr("'" + GetParam().name + ".stl'"));
}

INSTANTIATE_TEST_SUITE_P(Refusals, BadStlFiles, ::testing::ValuesIn(bad_stls()),
                         [](const auto& info) { return info.param.name; });

TEST(ModelFileErrors, FileLayerKinds) {
  const fs::path dir = scratch();
  EXPECT_THROW(load(dir / "missing.stl"), FileNotFoundError);
  fs::create_directories(dir / "folder.stl");
  EXPECT_THROW(load(dir / "folder.stl"), IsADirectoryError);
  // A missing name inside a real folder counts as not found, whereas the path below box.stl fails
  // because one of its parents is a file. The two cases must stay distinct error types.
  EXPECT_THROW(load(dir / "folder.stl" / "x.stl"), FileNotFoundError);
  const fs::path box = write(dir / "box.stl", serialize(unit_box(), FileKind::Stl));
  EXPECT_THROW(load(box / "x.stl"), NotADirectoryError);
  // Files that may never end are refused before any byte is read.
  ASSERT_EQ(::mkfifo((dir / "pipe.stl").c_str(), 0600), 0);
  // The link itself is an ordinary directory entry, so the refusal depends on examining what it
  // points to.
  fs::create_symlink("/dev/zero", dir / "zero.3mf");
  for (const char* name : {"pipe.stl", "zero.3mf"}) {
    try {
      // Opening a FIFO that has no writer normally blocks, and /dev/zero has no end. If the check
      // came after opening or reading, this test would hang instead of failing.
      load(dir / name);
      ADD_FAILURE() << name << " was read";
    } catch (const OsError& error) {
      // The handler also takes types derived from OsError, so the kind is compared to pin down the
      // general one.
      EXPECT_EQ(error.kind(), "OSError") << name;
      EXPECT_THAT(error.what(), HasSubstr("is not a regular file.")) << name;
    }
  }
  // The kind follows the suffix alone: a 3MF named .stl reaches the STL reader and fails there.
  const fs::path renamed = write(dir / "package.stl", serialize(unit_box(), FileKind::ThreeMf));
  EXPECT_THAT(error_text([&] { load(renamed); }), HasSubstr("The STL file 'package.stl'"));
}

// ---------------------------------------------------------------------------------------------
// 3MF

class ThreeMfUnits : public ::testing::TestWithParam<std::string> {};

TEST_P(ThreeMfUnits, WrittenUnitReadsBackWithTheSameGeometry) {
  Mesh mesh = test::plate_with_bosses(20, 10, 1, 3, 0.7, {{5, 5}});
  // The offsets have no short decimal form, so a writer that printed too few digits would change
  // the geometry.
  for (Vec3& v : mesh.vertices) v = vec_add(v, {0.1, 1.0 / 3.0, -2e-7});  // full float64 digits
  const fs::path path =
      write(scratch() / "out.3mf", serialize(mesh, FileKind::ThreeMf, GetParam()));
  EXPECT_EQ(threemf_unit(path), GetParam());
  const LoadedModel back = load(path);
  // The unit is a label and does not scale the coordinates: the same numbers come back for
  // "micron" as for "meter".
  EXPECT_TRUE(test::same_mesh(back.mesh, mesh));
  EXPECT_EQ(back.objects, 1);
  // Reading the same bytes from memory has to give the same mesh as loading the file.
  EXPECT_TRUE(test::same_mesh(deserialize(read_file_bytes(path), FileKind::ThreeMf), mesh));
}

INSTANTIATE_TEST_SUITE_P(EveryUnit, ThreeMfUnits,
                         ::testing::Values("micron", "millimeter", "centimeter", "inch", "foot",
                                           "meter"));

TEST(ThreeMfWriter, EntriesInOrderDeflatedWithFreshUuids) {
  const std::string a = serialize(unit_box(), FileKind::ThreeMf, "inch");
  const std::string b = serialize(unit_box(), FileKind::ThreeMf, "inch");
  EXPECT_NE(a, b);  // the UUIDs differ
  zip_error_t error;
  // libzip reads straight from `a` without copying it, so the string has to outlive the archive.
  zip_source_t* source = zip_source_buffer_create(a.data(), a.size(), 0, &error);
  zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
  ASSERT_NE(archive, nullptr);
  ASSERT_EQ(zip_get_num_entries(archive, 0), 3);
  // The position of an entry is part of what is checked, with the model part expected first.
  const char* names[] = {"3D/3dmodel.model", "_rels/.rels", "[Content_Types].xml"};
  for (int i = 0; i < 3; ++i) {
    zip_stat_t stat;
    zip_stat_index(archive, i, 0, &stat);
    EXPECT_STREQ(stat.name, names[i]);
    EXPECT_EQ(stat.comp_method, ZIP_CM_DEFLATE);
  }
  // Closes the archive without writing anything and releases the source along with it.
  zip_discard(archive);
}

TEST(ThreeMfReader, ComponentsItemsTransformsAndSharedCorners) {
  const Mesh box = unit_box();
  // Object 1 is a box; object 2 places it twice through components (one shifted by 5 in x);
  // the build places object 2 once shifted by 10 in y, and object 1 once mirrored in x.
  const std::string resources =
      object_xml(1, box) +
      "<object id=\"2\" type=\"model\"><components><component objectid=\"1\"/>"
      "<component objectid=\"1\" transform=\"1 0 0 0 1 0 0 0 1 5 0 0\"/></components></object>";
  // The last three of the twelve numbers are the shift. The second item maps x to -x - 3, which
  // puts its box between -4 and -3.
  const std::string build =
      "<item objectid=\"2\" transform=\"1 0 0 0 1 0 0 0 1 0 10 0\"/>"
      "<item objectid=\"1\" transform=\"-1 0 0 0 1 0 0 0 1 -3 0 0\"/>";
  const fs::path path = write(scratch() / "scene.3mf", package(model_xml(resources, build)));
  const LoadedModel model = load(path);
  // Placed meshes are counted, not defined objects: object 2 contributes two and object 1 one
  // more. Three boxes of 12 triangles give the 36 faces below.
  EXPECT_EQ(model.objects, 3);
  EXPECT_EQ(model.mesh.faces.size(), 36u);
  const MeshValidation v = mesh_validation(model.mesh);
  // A body turned inside out is still consistent in itself, so this line would not notice a
  // mirrored copy whose winding was left reversed. The volume below would, with 1 + 1 - 1 = 1 in
  // place of 3.
  EXPECT_TRUE(v.watertight && v.winding_consistent);
  EXPECT_EQ(v.body_count, 3);
  // The mirrored copy stays outward: every body has volume +1.
  EXPECT_NEAR(test::signed_volume(model.mesh), 3.0, 1e-12);
  const MeshBounds b = bounding_box(model.mesh);
  // The lower x comes from the mirrored box. The upper x is the component shifted by 5, and the
  // upper y is the item shifted by 10, each plus the box's width of 1.
  EXPECT_EQ(b.min, (Vec3{-4, 0, 0}));
  EXPECT_EQ(b.max, (Vec3{6, 11, 1}));
}

TEST(ThreeMfReader, CornersMergeAcrossObjectsOnTheGrid) {
  Mesh a = unit_box(), b = test::box_mesh({1, 0, 0}, {2, 1, 1}),
       c = test::box_mesh({0, 0, 0}, {1, 1, 1});
  // The comparison uses the height before the addition, so the bottom corners move from 0 to
  // 3.00000002 while the top ones move from 1 to exactly 4.
  for (Vec3& v : c.vertices) v[2] += 3 + 2e-8 * (v[2] == 0);  // 2e-8 off box d's top: no merge
  Mesh d = test::box_mesh({0, 0, 2}, {1, 1, 3});
  const std::string resources =
      object_xml(1, a) + object_xml(2, b) + object_xml(3, c) + object_xml(4, d);
  const std::string build =
      "<item objectid=\"1\"/><item objectid=\"2\"/><item objectid=\"3\"/>"
      "<item objectid=\"4\"/>";
  const LoadedModel model = load(write(scratch() / "m.3mf", package(model_xml(resources, build))));
  EXPECT_EQ(model.objects, 4);
  EXPECT_EQ(model.mesh.vertices.size(), 8u + 4u + 8u + 8u);  // boxes 1 and 2 share four corners
}

// Both functions are tried on the same bytes and share one sentence. A case with an empty unit, a
// face count and a sentence is one where only the unit lookup is expected to fail.
struct PackageCase {
  std::string name;
  std::string bytes;
  std::string unit;      // expected unit ("" when threemf_unit must fail)
  std::size_t faces;     // expected triangles (0 when load must fail)
  std::string sentence;  // part of the expected error text
};

std::vector<PackageCase> package_cases() {
  const Mesh box = unit_box();
  const std::string one = model_xml(object_xml(1, box), "<item objectid=\"1\"/>");
  const std::string inch =
      model_xml(object_xml(1, box), "<item objectid=\"1\"/>", " unit=\"inch\"");
  std::string bomb = model_xml(object_xml(1, box), "<item objectid=\"1\"/>");
  // The 3 MiB of spaces exceed the 1 MiB part limit that the test sets, yet deflate to very
  // little. The excess therefore shows in the unpacked size and not in the size of the file.
  bomb.insert(bomb.find("<resources>"), std::string(3 << 20, ' '));
  std::vector<std::pair<std::string, std::string>> crowd{{"3D/3dmodel.model", one}};
  // Together with the model part this makes 21 entries, against the 10 that the test allows.
  for (int i = 0; i < 20; ++i) crowd.push_back({"extra/" + std::to_string(i), "x"});
  // This sentence begins without the file's name, unlike the other load errors in the table. The
  // test recognises it by that beginning.
  const std::string no_mesh =
      "The 3MF has no mesh objects that can be read; slicer projects that "
      "keep objects in separate model parts may need exporting as a plain "
      "3MF or STL";
  const auto cycle = model_xml(
      "<object id=\"1\"><components><component objectid=\"2\"/></components></object>"
      "<object id=\"2\"><components><component objectid=\"1\"/></components></object>",
      "<item objectid=\"1\"/>");
  std::string deep_objects = object_xml(1, box);
  // Object 40 leads down to the box through 39 nested components, well past the 32 levels allowed,
  // and without any cycle.
  for (int i = 2; i <= 40; ++i) {
    deep_objects += "<object id=\"" + std::to_string(i) + "\"><components><component objectid=\"" +
                    std::to_string(i - 1) + "\"/></components></object>";
  }
  // Twenty levels of four components each over an empty object: 4^20 placements.
  std::string fan_objects = "<object id=\"1\"><mesh><vertices/></mesh></object>";
  // The object at the bottom has no triangles, so a limit on triangles would never stop this. The
  // number of placements, about 1.1 * 10^12, has to be bounded by itself.
  for (int i = 2; i <= 21; ++i) {
    fan_objects += "<object id=\"" + std::to_string(i) + "\"><components>";
    for (int k = 0; k < 4; ++k) {
      fan_objects += "<component objectid=\"" + std::to_string(i - 1) + "\"/>";
    }
    fan_objects += "</components></object>";
  }
  // A root of exactly 100 attributes (its xmlns and unit among them); markup that only looks
  // like attributes (comments, CDATA, quoted values); sibling
  // elements that each declare namespaces: all within the markup caps.
  std::string crowded_root = " unit=\"millimeter\"";
  // The namespace, the unit and a0 to a97 add up to exactly 100 attributes.
  for (int i = 0; i < 98; ++i) crowded_root += " a" + std::to_string(i) + "=\"1\"";
  std::string lookalikes = "<!--";
  for (int i = 0; i < 300; ++i) lookalikes += " b" + std::to_string(i) + "=\"<x>\"";
  // The quoted value contains a '>' that must not end the tag and a '=' that must not count as
  // another attribute.
  lookalikes += " --><metadata name=\"n\" v=\"a > b = c\"><![CDATA[";
  for (int i = 0; i < 300; ++i) lookalikes += "c=1 <d e=2> ";
  lookalikes += "]]></metadata>";
  // These elements declare far more than 64 namespaces in total, but they close at once. With the
  // root's own declaration no more than four are open at a time, so the cap has to follow nesting
  // and not the total.
  for (int i = 0; i < 40; ++i) {
    lookalikes += "<x:e xmlns:x = 'urn:x' xmlns:y='urn:y' xmlns:z='urn:z'/><f xmlns='urn:f'></f>";
  }
  // One more attribute than the accepted root, so the two cases sit on either side of the limit.
  std::string too_many = crowded_root + " a98=\"1\"";
  std::string namespaces = "<?xml version=\"1.0\"?><model xmlns=\"" + CORE + "\">";
  // The 64 elements stay open, and the root's declaration makes 65. The document also ends
  // unclosed, so the cap has to be reported before the missing end tags are.
  for (int i = 0; i < 64; ++i) namespaces += "<e xmlns:n" + std::to_string(i) + "=\"urn:n\">";
  // Faults in geometry, transforms or the build leave the unit readable, even where the XML breaks
  // off after the root's start. Faults in the archive, an oversized part, a document type and
  // markup beyond the caps fail both functions. Without a relationships entry the default part is
  // used, found whatever its letter case.
  return {
      {"rels_with_slash", package(one), "millimeter", 12, ""},
      {"component_fan", package(model_xml(fan_objects, "<item objectid=\"21\"/>")), "millimeter", 0,
       "places objects more than 1000000 times; it is refused."},
      {"rels_without_slash", package(inch, "3D/3dmodel.model", "3D/3dmodel.model"), "inch", 12, ""},
      // The start part named by the rels gives both the unit and the geometry.
      {"other_start_part",
       zip_of({{"3D/3dmodel.model", model_xml("", "", " unit=\"meter\"")},
               {"3D/main.model", inch},
               {"_rels/.rels", rels("/3D/main.model")}}),
       "inch", 12, ""},
      {"no_rels", zip_of({{"3D/3dmodel.model", inch}}), "inch", 12, ""},
      {"no_rels_other_case", zip_of({{"3d/3DModel.model", inch}}), "inch", 12, ""},
      {"no_unit", package(model_xml(object_xml(1, box), "<item objectid=\"1\"/>", "")),
       "millimeter", 12, ""},
      {"unit_mm", package(model_xml(object_xml(1, box), "<item objectid=\"1\"/>", " unit=\"mm\"")),
       "", 12, "Unknown 3MF unit 'mm'"},
      {"unit_capital",
       package(model_xml(object_xml(1, box), "<item objectid=\"1\"/>", " unit=\"Millimeter\"")), "",
       12, "Unknown 3MF unit 'Millimeter'"},
      {"empty_build", package(model_xml(object_xml(1, box), "")), "millimeter", 0, no_mesh},
      {"bomb", package(bomb), "", 0, "unpacks to more than 1048576 bytes; it is refused."},
      {"many_entries", zip_of(crowd), "", 0, "has 21 ZIP entries, more than the 10 allowed."},
      {"not_zip", "PK\x03\x04 nothing else", "", 0, "is not a readable ZIP archive"},
      {"missing_part", zip_of({{"_rels/.rels", rels("/3D/3dmodel.model")}}), "", 0,
       "has no part '3D/3dmodel.model'."},
      {"cycle", package(cycle), "millimeter", 0, "has a component cycle through object 1."},
      {"too_deep", package(model_xml(deep_objects, "<item objectid=\"40\"/>")), "millimeter", 0,
       "nests components deeper than 32 levels."},
      {"bad_transform",
       package(model_xml(object_xml(1, box), "<item objectid=\"1\" transform=\"1 0 0 1\"/>")),
       "millimeter", 0, "a transform that is not 12 finite numbers: '1 0 0 1'."},
      {"nan_transform",
       package(model_xml(object_xml(1, box),
                         "<item objectid=\"1\" transform=\"1 0 0 0 1 0 0 0 1 0 0 nan\"/>")),
       "millimeter", 0, "a transform that is not 12 finite numbers"},
      {"index_out_of_range",
       package(model_xml("<object id=\"1\"><mesh><vertices><vertex x=\"0\" y=\"0\" z=\"0\"/>"
                         "</vertices><triangles><triangle v1=\"0\" v2=\"0\" v3=\"7\"/>"
                         "</triangles></mesh></object>",
                         "<item objectid=\"1\"/>")),
       "millimeter", 0,
       "a triangle of object 1 whose vertex index 7 is out of range (the object has 1 vertices)."},
      {"negative_index",
       package(model_xml("<object id=\"1\"><mesh><vertices><vertex x=\"0\" y=\"0\" z=\"0\"/>"
                         "</vertices><triangles><triangle v1=\"0\" v2=\"-1\" v3=\"0\"/>"
                         "</triangles></mesh></object>",
                         "<item objectid=\"1\"/>")),
       "millimeter", 0, "a triangle whose v1, v2 and v3 are not three vertex indices."},
      {"infinite_vertex",
       package(model_xml("<object id=\"1\"><mesh><vertices><vertex x=\"1e999\" y=\"0\" z=\"0\"/>"
                         "</vertices></mesh></object>",
                         "<item objectid=\"1\"/>")),
       "millimeter", 0, "a vertex with a coordinate that is not a finite number."},
      {"unknown_object", package(model_xml(object_xml(1, box), "<item objectid=\"9\"/>")),
       "millimeter", 0, "places object 9, which it does not define."},
      {"malformed_xml", package("<model xmlns=\"" + CORE + "\"><resources>"), "millimeter", 0,
       "is not well-formed XML"},
      {"doctype",
       package("<?xml version=\"1.0\"?><!DOCTYPE model [<!ENTITY a \"aaaa\">"
               "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">]><model unit=\"&b;\"/>"),
       "", 0, "declares a document type, which a 3MF part may not."},
      {"external_entity",
       package("<?xml version=\"1.0\"?><!DOCTYPE model SYSTEM \"http://example.invalid/x.dtd\">"
               "<model/>"),
       "", 0, "declares a document type"},
      {"markup_within_caps",
       package(model_xml(lookalikes + object_xml(1, box), "<item objectid=\"1\"/>", crowded_root)),
       "millimeter", 12, ""},
      {"many_attributes",
       package(model_xml(object_xml(1, box), "<item objectid=\"1\"/>", too_many)), "", 0,
       "with an element of more than 100 attributes; it is refused."},
      {"many_open_namespaces", package(namespaces), "", 0,
       "with more than 64 namespace declarations open at once; it is refused."},
  };
}

class ThreeMfPackages : public ::testing::TestWithParam<PackageCase> {};

TEST_P(ThreeMfPackages, UnitGeometryOrSentence) {
  const PackageCase& c = GetParam();
  const fs::path path = write(scratch() / (c.name + ".3mf"), c.bytes);
  // Small limits let the oversized cases stay small themselves; 1 << 20 is the 1048576 quoted in
  // the expected text.
  ReadLimits limits;
  limits.max_entries = 10;
  limits.max_part_bytes = 1 << 20;
  if (c.unit.empty()) {
    EXPECT_THAT(error_text([&] { threemf_unit(path, limits); }), HasSubstr(c.sentence));
  } else {
    EXPECT_EQ(threemf_unit(path, limits), c.unit);
  }
  if (c.faces == 0) {
    const std::string text = error_text([&] { load(path, limits); });
    EXPECT_THAT(text, HasSubstr(c.sentence));
    // Searching backwards from position 0 is a test for a prefix. It leaves out the message about
    // missing mesh objects, which does not name the file.
    if (c.sentence.rfind("The 3MF has", 0) != 0) {
      EXPECT_THAT(text, HasSubstr("The 3MF file '" + c.name + ".3mf'"));
    }
  } else if (c.sentence.empty()) {
    // Reached just when no error is expected at all. The unknown unit cases carry a sentence and a
    // face count, so for them load is not tried.
    EXPECT_EQ(load(path, limits).mesh.faces.size(), c.faces);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ThreeMfPackages, ::testing::ValuesIn(package_cases()),
                         [](const auto& info) { return info.param.name; });

// ---------------------------------------------------------------------------------------------
// Builds that multiply placements, and parts too large to hold

// An object with `triangles` triangles over a fan of vertices (a flat polygon: enough for
// counting) and `unused_vertices` more, and one object per entry of `fans` above it, each
// placing the one below that many times.
std::string multiplied(int triangles, const std::vector<int>& fans, bool translated,
                       int unused_vertices = 0) {
  std::string resources = "<object id=\"1\"><mesh><vertices>";
  // A fan of n triangles needs n + 2 vertices. The extra ones are referenced by no triangle and
  // raise only the vertex count.
  for (int i = 0; i < triangles + 2 + unused_vertices; ++i) {
    resources += "<vertex x=\"" + std::to_string(std::cos(i * 0.01)) + "\" y=\"" +
                 std::to_string(std::sin(i * 0.01)) + "\" z=\"0\"/>";
  }
  resources += "</vertices><triangles>";
  for (int i = 0; i < triangles; ++i) {
    resources += "<triangle v1=\"0\" v2=\"" + std::to_string(i + 1) + "\" v3=\"" +
                 std::to_string(i + 2) + "\"/>";
  }
  resources += "</triangles></mesh></object>";
  // Object level + 2 places object level + 1, so the number of copies is the product of the fans.
  // With {998, 1000} object 3 places object 2 a thousand times, and that places the fan 998 times:
  // 998 000 copies.
  for (std::size_t level = 0; level < fans.size(); ++level) {
    resources += "<object id=\"" + std::to_string(level + 2) + "\"><components>";
    for (int k = 0; k < fans[level]; ++k) {
      resources += "<component objectid=\"" + std::to_string(level + 1) + "\"";
      if (translated)
        resources += " transform=\"1 0 0 0 1 0 0 0 1 " + std::to_string(3 * k) + " 0 0\"";
      resources += "/>";
    }
    resources += "</components></object>";
  }
  return package(
      model_xml(resources, "<item objectid=\"" + std::to_string(fans.size() + 1) + "\"/>"));
}

// The totals follow by multiplication: 200 * 998 000 = 199 600 000 triangles, and 10 * 1 000 000
// is one past the cap. The third case has just 10 000 triangles but 3003 * 10 000 = 30 030 000
// vertices, over a cap of three per allowed triangle. The last would reach 10^24, beyond 64 bits,
// so the count must stop at 2^61 - 1 rather than wrap.
TEST(ThreeMfLimits, PlacedTrianglesAreCountedBeforeAnyCopy) {
  const struct {
    const char* name;
    std::string bytes;
    const char* sentence;
  } cases[] = {
      {"million placements", multiplied(200, {998, 1000}, false),
       "The 3MF data places 199 600 000 triangles; the engine reads at most 9 999 999. Export "
       "fewer copies or a simpler model."},
      {"just over", multiplied(10, {1000, 1000}, false),
       "The 3MF data places 10 000 000 triangles"},
      {"unused vertices", multiplied(1, {10, 1000}, false, 3000),
       "The 3MF data places 30 030 000 vertices; the engine reads at most 29 999 997. Export "
       "fewer copies or a simpler model."},
      {"beyond any count", multiplied(1, std::vector<int>(8, 1000), false),
       "The 3MF data places more than 2 305 843 009 213 693 951 triangles"},
  };
  ReadLimits limits;
  limits.max_triangles = 9'999'999;  // "just over" then sits one triangle past the cap
  for (const auto& c : cases) {
    EXPECT_THAT(error_text([&] { deserialize(c.bytes, FileKind::ThreeMf, limits); }),
                HasSubstr(c.sentence))
        << c.name;
  }
  // Without explicit limits the default cap applies, and the message quotes that one instead.
  EXPECT_THAT(error_text([&] {
                deserialize(multiplied(200, {998, 1000}, false), FileKind::ThreeMf);
              }),
              HasSubstr("199 600 000 triangles; the engine reads at most 10 000 000."));
}

TEST(ThreeMfLimits, AThousandPlacementsLoadAsTheirCopies) {
  const Mesh box = unit_box();
  std::string items;
  Mesh expected;
  for (int k = 0; k < 1000; ++k) {
    // Boxes of width 1 stand 2 apart in rows of 40, so no corners merge between copies. For k = 83
    // the place is (6, 4, 1). The values are multiples of 0.5, which the six decimals of to_string
    // carry exactly.
    const Vec3 at{2.0 * (k % 40), 2.0 * (k / 40), 0.5 * (k % 3)};
    items += "<item objectid=\"1\" transform=\"1 0 0 0 1 0 0 0 1 " + std::to_string(at[0]) + " " +
             std::to_string(at[1]) + " " + std::to_string(at[2]) + "\"/>";
    // Taken before this copy's vertices are appended, so that its triangles point at its own
    // corners: 0 for the first box, 8 for the second.
    const auto offset = static_cast<std::int32_t>(expected.vertices.size());
    for (const Vec3& v : box.vertices) expected.vertices.push_back(vec_add(v, at));
    for (const Tri& t : box.faces) {
      expected.faces.push_back({t[0] + offset, t[1] + offset, t[2] + offset});
    }
  }
  const Mesh loaded = deserialize(package(model_xml(object_xml(1, box), items)), FileKind::ThreeMf);
  EXPECT_TRUE(test::same_triangles(loaded, expected));
  // Through components the copies are the same.
  const Mesh nested = deserialize(multiplied(4, {10, 100}, true), FileKind::ThreeMf);
  // 4 triangles times 10 times 100 copies. Both levels shift in steps of 3, so some copies land on
  // the same spot, for instance 1 + 0 and 0 + 1 steps, and their triangles must still be kept.
  EXPECT_EQ(nested.faces.size(), 4000u);
}

// A package whose model part is `head`, then spaces, then `tail`, `size` bytes in all, made
// as the archive is written: the part is never held in memory.
std::string padded_package(const std::string& head, const std::string& tail, std::size_t size) {
  // Describes the part instead of storing it: `at` is the read position. The size must be at least
  // that of head and tail together, since the start of the tail is found by subtraction.
  struct Padding {
    std::string head, tail;
    std::size_t size, at = 0;
  } padding{head, tail, size};
  // Captures nothing, so it converts to the plain function pointer that libzip takes. Its state
  // arrives through `user`.
  const auto callback = [](void* user, void* data, zip_uint64_t length,
                           zip_source_cmd_t command) -> zip_int64_t {
    auto& p = *static_cast<Padding*>(user);
    switch (command) {
      case ZIP_SOURCE_OPEN:
        // Starting over on each open lets libzip read the part more than once.
        p.at = 0;
        return 0;
      case ZIP_SOURCE_READ: {
        auto* out = static_cast<char*>(data);
        // Never more than what is left of the part. At the end this is 0, which tells libzip that
        // the data is complete.
        const std::size_t n = std::min<std::size_t>(length, p.size - p.at);
        for (std::size_t i = 0; i < n;) {
          const std::size_t at = p.at + i;
          const std::size_t tail_start = p.size - p.tail.size();
          if (at < p.head.size()) {
            out[i++] = p.head[at];
          } else if (at >= tail_start) {
            out[i++] = p.tail[at - tail_start];
          } else {
            // A run of spaces stops at the end of the buffer or at the start of the tail,
            // whichever comes first. Filling it in one step matters here, as nearly the whole part
            // is padding.
            const std::size_t run = std::min(n - i, tail_start - at);
            std::memset(out + i, ' ', run);
            i += run;
          }
        }
        p.at += n;
        return static_cast<zip_int64_t>(n);
      }
      case ZIP_SOURCE_STAT: {
        auto* stat = static_cast<zip_stat_t*>(data);
        zip_stat_init(stat);
        stat->size = p.size;
        // Only the size is marked as known, so libzip takes no other field from this record.
        stat->valid |= ZIP_STAT_SIZE;
        return sizeof(zip_stat_t);
      }
      case ZIP_SOURCE_ERROR:
        return 2 * sizeof(int);
      case ZIP_SOURCE_SUPPORTS:
        // Lists the commands answered here, ended by -1. Seeking is not among them, so the part
        // can only be read from front to back.
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                              ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE,
                                              -1);
      // Closing and freeing land here and have nothing to do, because `padding` belongs to the
      // enclosing function.
      default:
        return 0;
    }
  };
  // `padding` is a local variable that libzip reads through a pointer. That holds because
  // archive_bytes closes the archive before it returns.
  return archive_bytes([&](zip_t* archive) {
    zip_source_t* source = zip_source_function(archive, callback, &padding);
    const zip_int64_t index = zip_file_add(archive, "3D/3dmodel.model", source, 0);
    // The fastest level: the run of spaces still packs about 200 to 1.
    zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 1);
  });
}

TEST(ThreeMfLimits, APartJustUnderTheCapStreamsThroughTheParser) {
  // Peak memory of this test stays near the parser's chunk (checked with /usr/bin/time -v in
  // development): the unpacked gigabyte is never held.
  const std::size_t size = (std::size_t{1} << 30) - 4096;
  // The head opens a comment and the tail closes it, so the document is one huge comment before a
  // tiny root element.
  const std::string bytes = padded_package("<?xml version=\"1.0\"?><!--", "--><model/>", size);
  // At about 200 to 1 the 1 073 737 728 bytes pack to some 5.4 million, which leaves room below 8
  // MiB.
  EXPECT_LT(bytes.size(), std::size_t{8} << 20);
  // The parser gives up on a comment longer than its lookup limit, long before the end.
  EXPECT_THAT(error_text([&] { deserialize(bytes, FileKind::ThreeMf); }),
              HasSubstr("The 3MF data has a part '3D/3dmodel.model' that is not well-formed XML"));
}

// Damaged files of every kind give an engine error, never a crash or another exception.
TEST(ModelFileFuzz, MutatedFilesGiveErrorsNotCrashes) {
  // A fixed seed repeats the same damage on every run. The raw output is reduced with % because
  // the standard fixes the generator's sequence but not the results of its distributions. Adding
  // or moving a draw changes the mutations that follow.
  std::mt19937 random(12345);
  const Mesh mesh = test::plate_with_bosses(10, 8, 1, 2, 0.5, {{3, 3}});
  const std::string binary = serialize(mesh, FileKind::Stl);
  std::string ascii = "solid x\n";
  for (const Tri& t : mesh.faces) {
    ascii += "facet normal 0 0 1\nouter loop\n";
    for (std::int32_t v : t) {
      ascii += "vertex " + std::to_string(mesh.vertices[v][0]) + " " +
               std::to_string(mesh.vertices[v][1]) + " " + std::to_string(mesh.vertices[v][2]) +
               "\n";
    }
    ascii += "endloop\nendfacet\n";
  }
  ascii += "endsolid x\n";
  const std::string xml = model_xml(object_xml(1, mesh), "<item objectid=\"1\"/>");
  const std::string zipped = package(xml);
  // Takes its text by value, so the sound original can be damaged afresh each time. It makes one
  // to eight edits and stops early once the text is empty, since a remainder by a size of zero is
  // undefined.
  const auto mutate = [&](std::string text) {
    const int edits = 1 + static_cast<int>(random() % 8);
    for (int e = 0; e < edits && !text.empty(); ++e) {
      const std::size_t at = random() % text.size();
      switch (random() % 4) {
        case 0:
          text[at] = static_cast<char>(random() % 256);
          break;
        case 1:
          text.erase(at, 1 + random() % 16);
          break;
        case 2:
          // The literal has twelve characters and its terminator makes thirteen, so a zero byte is
          // among those inserted.
          text.insert(at, 1, "<>\"&/ 0.e-9x"[random() % 13]);
          break;
        default:
          text.resize(at);
          break;
      }
    }
    return text;
  };
  int errors = 0;
  // A damaged file may still read well, so success is accepted and just not counted. Only Error is
  // caught: another exception would leave the test body and be reported as a failure.
  const auto attempt = [&](const std::string& bytes, FileKind kind) {
    try {
      deserialize(bytes, kind);
    } catch (const Error&) {
      ++errors;
    }
  };
  for (int i = 0; i < 300; ++i) {
    attempt(mutate(binary), FileKind::Stl);
    attempt(mutate(ascii), FileKind::Stl);
    attempt(mutate(zipped), FileKind::ThreeMf);
    // Damage to the packed bytes tends to stop at the ZIP layer. Damaging the XML first and
    // packing it afterwards gives a sound archive, so the faults reach the model parser.
    attempt(package(mutate(xml)), FileKind::ThreeMf);
  }
  // Out of 1200 attempts more than a quarter must be rejected, which shows that the mutations
  // really do harm the input.
  EXPECT_GT(errors, 300);
}

}  // namespace
}  // namespace brilled
