/*
 * Serialises named byte strings into a ZIP archive held in memory, and 3-column arrays into NPY
 * members for it. A mesh goes through npy_rows, which builds a header and then copies the values
 * behind it, and on to zip_archive, which returns the finished bytes. Inside zip_archive the order
 * is fixed: libzip writes into a growable buffer source, the close produces the archive, and the
 * same source is then reopened and read back. Failures raised here go through zip_failure, which
 * names the step.
 */
#include "platform/archive.hpp"

#include <zip.h>

#include <bit>
#include <cstring>
#include <memory>

#include "platform/errors.hpp"

namespace brilled {
namespace {

static_assert(std::endian::native == std::endian::little,
              "NPY members are written in the machine's byte order, declared little-endian.");

[[noreturn]] void zip_failure(const std::string& step, const std::string& reason) {
  throw RuntimeError("Writing the ZIP archive failed (" + step + "): " + reason + ".");
}

struct SourceFree {
  void operator()(zip_source_t* source) const { zip_source_free(source); }
};
using SourcePtr = std::unique_ptr<zip_source_t, SourceFree>;

// The NPY 1.0 header for an n x 3 array of `descr`, padded with spaces so that the data
// starts on a 64-byte boundary, as numpy writes it.
std::string npy_header(std::string_view descr, std::size_t rows) {
  std::string dict = "{'descr': '" + std::string(descr) + "', 'fortran_order': False, 'shape': (" +
                     std::to_string(rows) + ", 3), }";
  const std::size_t fixed = 10;  // magic (6), version (2), header length (2)
  // Rounds the header up to a multiple of 64, counting the final newline. For "<f8" and 8 rows the
  // dictionary has 59 characters, so (10 + 59 + 1 + 63) / 64 * 64 gives 128, and 58 spaces are
  // added before the newline.
  const std::size_t total = (fixed + dict.size() + 1 + 63) / 64 * 64;
  dict.append(total - fixed - dict.size() - 1, ' ');
  dict.push_back('\n');
  // The explicit length keeps the trailing zero byte, which would otherwise end the string.
  std::string out("\x93NUMPY\x01\x00", 8);
  // The length goes in low byte first and covers the padding and newline: 118 in the example
  // above.
  out.push_back(static_cast<char>(dict.size() & 0xff));
  out.push_back(static_cast<char>(dict.size() >> 8));
  return out + dict;
}

template <typename Row, typename Value>
std::string npy_of(std::string_view descr, const std::vector<Row>& rows) {
  std::string out = npy_header(descr, rows.size());
  const std::size_t start = out.size();
  // Space is reserved for exactly three values per row, so a Row must yield three elements or the
  // copying below leaves the buffer.
  out.resize(start + rows.size() * 3 * sizeof(Value));
  char* at = out.data() + start;
  for (const Row& row : rows) {
    for (const auto& v : row) {
      const Value value = static_cast<Value>(v);
      std::memcpy(at, &value, sizeof(Value));
      at += sizeof(Value);
    }
  }
  return out;
}

}  // namespace

std::string zip_archive(const std::vector<ZipEntry>& entries, ZipCompression compression) {
  zip_error_t error;
  zip_error_init(&error);
  SourcePtr target(zip_source_buffer_create(nullptr, 0, 0, &error));
  if (!target) zip_failure("buffer", zip_error_strerror(&error));
  zip_t* archive = zip_open_from_source(target.get(), ZIP_TRUNCATE, &error);
  if (archive == nullptr) zip_failure("open", zip_error_strerror(&error));
  // The archive would free its source on close; keep it to read the bytes back.
  zip_source_keep(target.get());
  const zip_int32_t method = compression == ZipCompression::Store ? ZIP_CM_STORE : ZIP_CM_DEFLATE;
  for (const ZipEntry& entry : entries) {
    // With the last argument 0 libzip neither copies nor frees the bytes, so `entries` must
    // outlive zip_close, which reads them.
    zip_source_t* source = zip_source_buffer(archive, entry.bytes.data(), entry.bytes.size(), 0);
    const zip_int64_t index =
        source == nullptr ? -1
                          : zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0 ||
        zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), method, 0) != 0) {
      // A successful add hands the source to the archive; only a source that was not added is
      // still ours to free.
      if (source != nullptr && index < 0) zip_source_free(source);
      // The reason is copied first because its text belongs to the archive that zip_discard
      // destroys.
      const std::string reason = zip_error_strerror(zip_get_error(archive));
      zip_discard(archive);
      zip_failure("entry " + entry.name, reason);
    }
  }
  // A failed close leaves the archive open, so it still has to be discarded.
  if (zip_close(archive) != 0) {
    const std::string reason = zip_error_strerror(zip_get_error(archive));
    zip_discard(archive);
    zip_failure("close", reason);
  }
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_source_open(target.get()) != 0) zip_failure("read back", "the buffer cannot be opened");
  std::string out;
  if (zip_source_stat(target.get(), &stat) == 0) {
    out.resize(stat.size);
    const zip_int64_t got = zip_source_read(target.get(), out.data(), out.size());
    // A short read forces the sizes apart (0 against 1), so the check below throws after the
    // source has been closed.
    if (got != static_cast<zip_int64_t>(out.size())) out.clear(), stat.size = 1;
  }
  zip_source_close(target.get());
  if (out.size() != stat.size) zip_failure("read back", "the buffer is incomplete");
  return out;
}

std::string npy_rows(const std::vector<Vec3>& rows) {
  return npy_of<Vec3, double>("<f8", rows);
}

std::string npy_rows(const std::vector<Tri>& rows) {
  return npy_of<Tri, std::uint64_t>("<u8", rows);
}

std::string mesh_npz(const Mesh& mesh) {
  return zip_archive(
      {{"vertices.npy", npy_rows(mesh.vertices)}, {"faces.npy", npy_rows(mesh.faces)}},
      ZipCompression::Store);
}

}  // namespace brilled
