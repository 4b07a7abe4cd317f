/*
 * Checks the NPY encoder byte by byte, then the ZIP containers built around it. The mesh archive
 * test compares its members with fresh npy_rows output, so it relies on the layout that the Npy
 * tests establish. Archives are read back through libzip rather than the project's own code, which
 * makes the reader independent of the writer.
 */
#include "platform/archive.hpp"

#include <gtest/gtest.h>
#include <zip.h>

#include <cstring>
#include <string>

namespace brilled {
namespace {

// Reads one member of an in-memory archive, with its compression method.
struct Member {
  std::string bytes;
  zip_uint16_t method = 0;
};

// The archive is opened in place without a copy (the 0 passed as freep leaves ownership with the
// caller), so archive_bytes must outlive the call. ZIP_CHECKCONS adds stricter consistency checks
// on opening.
Member read_member(const std::string& archive_bytes, const char* name) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source =
      zip_source_buffer_create(archive_bytes.data(), archive_bytes.size(), 0, &error);
  zip_t* archive = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
  EXPECT_NE(archive, nullptr) << zip_error_strerror(&error);
  // A fatal ASSERT needs a void function, so a failed open is recorded above and an empty member
  // returned.
  if (archive == nullptr) return {};
  zip_stat_t stat;
  zip_stat_init(&stat);
  EXPECT_EQ(zip_stat(archive, name, 0, &stat), 0) << name;
  Member member;
  member.method = stat.comp_method;
  // The size is the uncompressed one, since zip_fread delivers inflated bytes.
  member.bytes.resize(stat.size);
  zip_file_t* file = zip_fopen(archive, name, 0);
  EXPECT_EQ(zip_fread(file, member.bytes.data(), member.bytes.size()),
            static_cast<zip_int64_t>(stat.size));
  zip_fclose(file);
  zip_close(archive);
  return member;
}

TEST(Npy, HeaderIsNumpysVersionOneLayoutPaddedTo64Bytes) {
  const std::string npy = npy_rows(std::vector<Vec3>{{1.5, -2.0, 0.0}, {3.0, 4.0, 5.0}});
  ASSERT_GE(npy.size(), 10u);
  // The explicit length keeps the trailing zero byte, which would otherwise end the literal.
  EXPECT_EQ(npy.substr(0, 8), std::string("\x93NUMPY\x01\x00", 8));
  // The header length is stored low byte first. The unsigned casts stop a byte of 0x80 or more
  // from being sign-extended.
  const std::size_t header = static_cast<unsigned char>(npy[8]) |
                             static_cast<std::size_t>(static_cast<unsigned char>(npy[9])) << 8;
  // The dictionary and newline take 60 bytes, 70 with the prefix, so the smallest fitting total is
  // 128 and the length 118.
  EXPECT_EQ((10 + header) % 64, 0u);
  const std::string dict = npy.substr(10, header);
  EXPECT_EQ(dict.rfind("{'descr': '<f8', 'fortran_order': False, 'shape': (2, 3), }", 0), 0u);
  EXPECT_EQ(dict.back(), '\n');
  ASSERT_EQ(npy.size(), 10 + header + 6 * 8);
  double values[6];
  std::memcpy(values, npy.data() + 10 + header, sizeof values);
  EXPECT_EQ(values[0], 1.5);
  EXPECT_EQ(values[1], -2.0);
  EXPECT_EQ(values[5], 5.0);
}

TEST(Npy, EmptyArrayKeepsItsColumnCount) {
  const std::string npy = npy_rows(std::vector<Tri>{});
  EXPECT_NE(npy.find("'descr': '<u8'"), std::string::npos);
  EXPECT_NE(npy.find("'shape': (0, 3)"), std::string::npos);
  // With no rows the file is all header, so its whole size is a multiple of 64.
  EXPECT_EQ(npy.size() % 64, 0u);
}

TEST(Npz, MeshArchiveHoldsBothArraysStored) {
  Mesh mesh;
  mesh.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  mesh.faces = {{0, 2, 1}, {0, 1, 3}, {1, 2, 3}, {0, 3, 2}};
  const std::string npz = mesh_npz(mesh);
  const Member vertices = read_member(npz, "vertices.npy");
  const Member faces = read_member(npz, "faces.npy");
  EXPECT_EQ(vertices.method, ZIP_CM_STORE);
  EXPECT_EQ(faces.method, ZIP_CM_STORE);
  EXPECT_EQ(vertices.bytes, npy_rows(mesh.vertices));
  EXPECT_EQ(faces.bytes, npy_rows(mesh.faces));
  // The final eight bytes hold the last index of the last face, {0, 3, 2}.
  std::uint64_t last = 0;
  std::memcpy(&last, faces.bytes.data() + faces.bytes.size() - 8, 8);
  EXPECT_EQ(last, 2u);
}

TEST(Zip, DeflatedMembersReadBackUnchanged) {
  const std::string text(10000, 'a');
  const std::string zip = zip_archive({{"a.txt", text}, {"dir/b.bin", std::string("\0\1\2", 3)}},
                                      ZipCompression::Deflate);
  // The bound covers the headers of both members too, so it holds only if the repeated text really
  // shrinks.
  EXPECT_LT(zip.size(), text.size());
  EXPECT_EQ(read_member(zip, "a.txt").bytes, text);
  EXPECT_EQ(read_member(zip, "a.txt").method, ZIP_CM_DEFLATE);
  EXPECT_EQ(read_member(zip, "dir/b.bin").bytes, std::string("\0\1\2", 3));
}

}  // namespace
}  // namespace brilled
