/*
 * Turns STL and 3MF bytes into meshes with shared vertices and writes meshes back as either
 * format. For STL, the length rule decides between the binary and the ASCII reader, and both merge
 * equal corners while they read. For 3MF, the ZIP archive yields the name of the model part, that
 * part streams in chunks through a markup check and the XML parser into a table of objects, and
 * the build items are then counted and placed into one mesh. Views and pointers run through all
 * these steps, so the bytes of the file must outlive the reading. Input that breaks a rule is
 * refused with a ValueError whose text opens with the subject passed in, and writing goes through
 * one string that holds the whole file.
 */
#include "model/model_files.hpp"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <random>
#include <set>
#include <unordered_map>
#include <vector>

#include "model/file_bytes.hpp"
#include "platform/archive.hpp"
#include "platform/errors.hpp"

namespace brilled {
namespace {

// Throws, so callers need no return after it; a function such as file_format may end on this call
// without yielding a value.
[[noreturn]] void refuse(const std::string& message) {
  throw ValueError(message, origin::ORIENTATION);
}

std::string in_quotes(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '\'';
  out.append(text);
  out += '\'';
  return out;
}

// Digits in groups of three, as the sentences for users write large counts.
std::string grouped(std::int64_t value) {
  // Works on the decimal text from the left: a space goes in wherever the digits still to come
  // number a multiple of three, so 1234567 becomes "1 234 567".
  const std::string digits = std::to_string(value);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // The test for '-' keeps a space from following the sign: -123456 gives "-123 456", not "- 123
    // 456".
    if (i > 0 && (digits.size() - i) % 3 == 0 && digits[i - 1] != '-') out += ' ';
    out += digits[i];
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// Files

// ---------------------------------------------------------------------------------------------
// STL

std::uint32_t read_u32(const char* p) {
  // Copied byte by byte because p points into a text buffer and need not be aligned for a 32-bit
  // read. The caller must have checked that four bytes are there.
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;  // the engine runs on little-endian machines only, like the file format
}

// Relies on read_stl having matched the length to the facet count, so no read here checks the end
// of the data. The stored normals and attribute bytes are passed over; direction comes from the
// order of the corners. A count of zero gives an empty mesh.
Mesh read_binary_stl(std::string_view data, const std::string& subject) {
  const std::uint64_t count = read_u32(data.data() + 80);
  Mesh mesh;
  mesh.faces.resize(count);
  // A closed triangle mesh has about half as many vertices as faces (a cube: 8 vertices, 12
  // faces), which is where count / 2 comes from.
  GridMerger merger(static_cast<std::size_t>(count) / 2 + 16);
  // Facets in blocks: the corners of a block are merged in one call.
  constexpr std::uint64_t BLOCK = 4096;
  // One buffer of 12288 corners serves all blocks, so a large file does not need a second full
  // copy of its corners as doubles.
  std::vector<Vec3> corners(3 * BLOCK);
  for (std::uint64_t first = 0; first < count; first += BLOCK) {
    // The last block may be short: 5000 facets are read as 4096 and then 904.
    const std::uint64_t n = std::min(BLOCK, count - first);
    for (std::uint64_t i = 0; i < n; ++i) {
      float c[9];
      // A facet record is 50 bytes: 12 of normal, 36 of corners, 2 of attributes. The records
      // start at byte 84, after the header and the count, so the corners of facet 2 begin at 84 +
      // 100 + 12 = 196.
      std::memcpy(c, data.data() + 84 + 50 * (first + i) + 12, sizeof c);
      for (int k = 0; k < 9; ++k) {
        // Tested before the corners reach the merger, which then works on finite coordinates
        // alone. The facet number in the message counts from zero.
        if (!std::isfinite(c[k])) {
          refuse(subject + " holds a coordinate that is not a finite number (facet " +
                 std::to_string(first + i) + ").");
        }
      }
      for (int k = 0; k < 3; ++k) corners[3 * i + k] = {c[3 * k], c[3 * k + 1], c[3 * k + 2]};
    }
    // The indices of the block go into consecutive triangles as one flat run of 3 * n numbers,
    // starting at face `first`. This depends on Tri being three packed 32-bit integers; a wider
    // Tri would scatter them.
    merger.add(corners.data(), 3 * n, mesh.faces[first].data());
  }
  mesh.vertices = merger.take_vertices();
  return mesh;
}

// Whitespace tokens of an ASCII STL with their line numbers.
class Tokens {
 public:
  // Keeps a view of the text, and the tokens handed out are views into it too, so the text must
  // outlive both.
  explicit Tokens(std::string_view text) : text_(text) {}
  // Returns false at the end of the text and then leaves `token` as it was.
  bool next(std::string_view& token) {
    while (pos_ < text_.size() && is_space(text_[pos_])) {
      // Newlines are counted as they are skipped, so line() gives the line of the token read last,
      // or the line where the text ends.
      if (text_[pos_] == '\n') ++line_;
      ++pos_;
    }
    if (pos_ >= text_.size()) return false;
    const std::size_t start = pos_;
    while (pos_ < text_.size() && !is_space(text_[pos_])) ++pos_;
    token = text_.substr(start, pos_ - start);
    return true;
  }
  // Stops on the newline without consuming it, so that next() still counts it; stepping over it
  // here would leave later line numbers one short.
  void skip_line() {
    while (pos_ < text_.size() && text_[pos_] != '\n') ++pos_;
  }
  std::size_t line() const { return line_; }

 private:
  // A fixed set of characters, so splitting does not change with the C locale.
  static bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
  }
  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t line_ = 1;
};

// The whole token must be a number: "1.5" passes, "1.5mm" and an empty token fail, and so does a
// value too large for a double. "nan" and "inf" do parse, so callers that need a finite number
// test for it themselves.
bool parse_double(std::string_view token, double& value) {
  const char* begin = token.data();
  // std::from_chars accepts a leading minus but no plus, so "+1.5" is read from its second
  // character.
  if (!token.empty() && token.front() == '+') ++begin;
  const auto [end, ec] = std::from_chars(begin, token.data() + token.size(), value);
  return ec == std::errc() && end == token.data() + token.size();
}

// The sizes are compared first because std::equal is given no end for b and would otherwise read
// past it.
bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// Reads one or more solids into a single mesh. They share one merger, so corners of different
// solids at the same place become one vertex. Keywords match in either case and line breaks carry
// no meaning, except that a solid's name runs to the end of its line.
Mesh read_ascii_stl(std::string_view data, const std::string& subject) {
  Tokens tokens(data);
  std::string_view token;
  // Ends in a throw like refuse, though a lambda does not show it in its type; the code after each
  // call runs only on valid input.
  const auto malformed = [&](const std::string& what) {
    refuse(subject + " is not a valid ASCII STL: " + what + " at line " +
           std::to_string(tokens.line()) + ".");
  };
  // Consumes the next token and insists on the word. The end of the text gets its own message, so
  // a file cut short reads differently from one with a wrong word.
  const auto expect = [&](std::string_view word) {
    if (!tokens.next(token)) {
      refuse(subject + " is truncated: it ends at line " + std::to_string(tokens.line()) +
             " where " + in_quotes(word) + " was expected.");
    }
    if (!iequals(token, word)) malformed(in_quotes(word) + " expected");
  };
  GridMerger merger(data.size() / 200 + 16);
  Mesh mesh;
  // Records that a solid was seen, not that it held facets: a solid with no facets gives an empty
  // mesh without an error here.
  bool any_solid = false;
  while (tokens.next(token)) {
    if (!iequals(token, "solid")) malformed("'solid' expected");
    any_solid = true;
    // The name may be several words and may even contain "facet", so the rest of the line must go
    // before tokens are read again. The name after 'endsolid' is dropped for the same reason.
    tokens.skip_line();  // the solid's name
    while (true) {
      if (!tokens.next(token)) {
        refuse(subject + " is truncated: a solid has no 'endsolid'.");
      }
      if (iequals(token, "endsolid")) {
        tokens.skip_line();
        break;
      }
      if (!iequals(token, "facet")) malformed("'facet' or 'endsolid' expected");
      expect("normal");
      for (int k = 0; k < 3; ++k) {
        // The normal must be three numbers to keep the reader in step, but the values are
        // discarded and not tested for being finite, so a normal of "nan" passes while such a
        // corner is refused.
        double ignored;
        if (!tokens.next(token)) refuse(subject + " is truncated inside a facet.");
        if (!parse_double(token, ignored)) malformed("a number expected");
      }
      expect("outer");
      expect("loop");
      Tri t{};
      for (int k = 0; k < 3; ++k) {
        expect("vertex");
        Vec3 p{};
        for (double& c : p) {
          if (!tokens.next(token)) refuse(subject + " is truncated inside a facet.");
          if (!parse_double(token, c)) malformed("a number expected");
          if (!std::isfinite(c)) {
            refuse(subject + " holds a coordinate that is not a finite number at line " +
                   std::to_string(tokens.line()) + ".");
          }
        }
        t[k] = merger.add(p);
      }
      expect("endloop");
      expect("endfacet");
      mesh.faces.push_back(t);
    }
  }
  if (!any_solid) refuse(subject + " is empty.");
  mesh.vertices = merger.take_vertices();
  return mesh;
}

// A cheap first test that looks at five letters after any white space. "solids" passes here too
// and is then refused by the ASCII reader, which compares whole tokens.
bool starts_with_solid(std::string_view data) {
  std::size_t i = 0;
  while (i < data.size() && std::isspace(static_cast<unsigned char>(data[i]))) ++i;
  return data.size() - i >= 5 && iequals(data.substr(i, 5), "solid");
}

// The length is tried before the word, because the free header of a binary file may itself begin
// with "solid". Only data that fails the length rule is judged by its first letters.
Mesh read_stl(std::string_view data, const std::string& subject) {
  // 64-bit arithmetic: a facet count near 2^32 must not wrap the length rule.
  if (data.size() >= 84) {
    const std::uint64_t count = read_u32(data.data() + 80);
    // A binary file with 2 facets must hold exactly 84 + 2 * 50 = 184 bytes; one byte more or less
    // and it is not taken as binary. The test for 84 bytes above keeps the subtraction from
    // wrapping below zero.
    if (static_cast<std::uint64_t>(data.size()) - 84 == 50 * count) {
      return read_binary_stl(data, subject);
    }
  }
  if (!starts_with_solid(data)) {
    // Data long enough for a header gets both sizes in the message, which shows a cut download at
    // once: 10 announced facets need 584 bytes. Shorter data has no count to quote.
    if (data.size() >= 84) {
      const std::uint64_t count = read_u32(data.data() + 80);
      refuse(subject + " is neither ASCII STL nor complete binary STL: its header announces " +
             std::to_string(count) + " facets (" + std::to_string(84 + 50 * count) +
             " bytes), but it holds " + std::to_string(data.size()) + " bytes.");
    }
    refuse(subject + " is too short to be an STL file (" + std::to_string(data.size()) +
           " bytes).");
  }
  return read_ascii_stl(data, subject);
}

// ---------------------------------------------------------------------------------------------
// ZIP access

struct ZipCloser {
  // zip_discard closes the archive without writing anything back, which suits one opened for
  // reading. The unique_ptr does not call this for a null archive.
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
using ZipPtr = std::unique_ptr<zip_t, ZipCloser>;

// Bytes unpacked and parsed at a time.
constexpr std::size_t CHUNK_BYTES = std::size_t{1} << 16;

// A read-only ZIP archive over bytes that stay with the caller. The blob is not copied, so it must
// live as long as the package. Names are matched exactly, case included, by has() and stream();
// entry_containing() is the one lookup that ignores case.
class Package {
 public:
  Package(std::string_view blob, std::string subject, const ReadLimits& limits)
      : subject_(std::move(subject)), limits_(limits) {
    zip_error_t error;
    zip_error_init(&error);
    // The 0 tells libzip not to free the buffer, since it belongs to the caller.
    zip_source_t* source = zip_source_buffer_create(blob.data(), blob.size(), 0, &error);
    if (source == nullptr) fail_open(error);
    zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
    if (archive == nullptr) {
      // The archive takes over the source only when opening succeeds; after a failure it still has
      // to be freed here.
      zip_source_free(source);
      fail_open(error);
    }
    // Handed to the member before the entry count is tested, so that the refusal below closes the
    // archive as the exception leaves the constructor.
    archive_.reset(archive);
    const zip_int64_t entries = zip_get_num_entries(archive, 0);
    if (entries > limits_.max_entries) {
      refuse(subject_ + " has " + std::to_string(entries) + " ZIP entries, more than the " +
             std::to_string(limits_.max_entries) + " allowed.");
    }
  }

  const std::string& subject() const { return subject_; }
  const ReadLimits& limits() const { return limits_; }

  bool has(const std::string& name) const {
    return zip_name_locate(archive_.get(), name.c_str(), 0) >= 0;
  }

  // The first entry whose lower-cased name contains `part` (lower case); empty when none.
  std::string entry_containing(std::string_view part) const {
    const zip_int64_t entries = zip_get_num_entries(archive_.get(), 0);
    for (zip_int64_t i = 0; i < entries; ++i) {
      const char* name = zip_get_name(archive_.get(), static_cast<zip_uint64_t>(i), 0);
      // libzip gives no name for an entry it cannot name; such an entry is passed over.
      if (name == nullptr) continue;
      std::string lower = name;
      std::transform(lower.begin(), lower.end(), lower.begin(),
                     [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
      // Returns the name as it is spelt in the archive, not the lower-cased copy, because has()
      // and stream() need the exact spelling.
      if (lower.find(part) != std::string::npos) return name;
    }
    return {};
  }

  // Unpacks entry `name` in chunks of about 64 KB, handing each to sink(data, size) until the
  // entry ends or the sink returns false. Refused past the part limit, counted as bytes unpack
  // (a stored size may lie), so no whole part is ever held in memory.
  template <class Sink>
  void stream(const std::string& name, Sink&& sink) const {
    const zip_int64_t index = zip_name_locate(archive_.get(), name.c_str(), 0);
    if (index < 0) refuse(subject_ + " has no part " + in_quotes(name) + ".");
    zip_stat_t stat;
    zip_stat_init(&stat);
    // An honest declared size allows a refusal before anything is unpacked. When the size is
    // missing or understated, the running total below still holds the limit.
    if (zip_stat_index(archive_.get(), static_cast<zip_uint64_t>(index), 0, &stat) == 0 &&
        (stat.valid & ZIP_STAT_SIZE) &&
        stat.size > static_cast<zip_uint64_t>(limits_.max_part_bytes)) {
      too_large(name);
    }
    zip_file_t* opened = zip_fopen_index(archive_.get(), static_cast<zip_uint64_t>(index), 0);
    if (opened == nullptr) {
      refuse(subject_ + " has a part " + in_quotes(name) +
             " that cannot be opened: " + zip_strerror(archive_.get()) + ".");
    }
    // Closes the entry on every way out, including an exception thrown by the sink.
    const std::unique_ptr<zip_file_t, decltype(&zip_fclose)> file(opened, &zip_fclose);
    std::vector<char> chunk(CHUNK_BYTES);
    std::int64_t total = 0;
    while (true) {
      const zip_int64_t got = zip_fread(file.get(), chunk.data(), chunk.size());
      if (got < 0) {
        refuse(subject_ + " has a damaged part " + in_quotes(name) + ": " +
               zip_error_strerror(zip_file_get_error(file.get())) + ".");
      }
      if (got == 0) return;
      // Counted and tested before the sink sees the chunk, so bytes past the limit are not passed
      // on. A part of exactly max_part_bytes is accepted.
      total += got;
      if (total > limits_.max_part_bytes) too_large(name);
      if (!sink(chunk.data(), static_cast<std::size_t>(got))) return;
    }
  }

 private:
  [[noreturn]] void fail_open(zip_error_t& error) const {
    // The text is copied first, because the string belongs to the error and zip_error_fini may
    // free it.
    const std::string reason = zip_error_strerror(&error);
    zip_error_fini(&error);
    refuse(subject_ + " is not a readable ZIP archive: " + reason + ".");
  }
  [[noreturn]] void too_large(const std::string& name) const {
    refuse(subject_ + " has a part " + in_quotes(name) + " that unpacks to more than " +
           std::to_string(limits_.max_part_bytes) + " bytes; it is refused.");
  }

  std::string subject_;
  ReadLimits limits_;
  ZipPtr archive_;
};

// ---------------------------------------------------------------------------------------------
// XML (SAX2, pushed chunk by chunk; network, DTD loading and entity substitution off)

constexpr std::string_view CORE_NS = "http://schemas.microsoft.com/3dmanufacturing/core/2015/02";
// These extension namespaces are declared on the root of every model written. In reading, elements
// are matched against CORE_NS or no namespace, and PRODUCTION_NS is used for the `path` attribute.
constexpr std::string_view MATERIAL_NS =
    "http://schemas.microsoft.com/3dmanufacturing/material/2015/02";
constexpr std::string_view PRODUCTION_NS =
    "http://schemas.microsoft.com/3dmanufacturing/production/2015/06";
constexpr std::string_view BEAM_NS =
    "http://schemas.microsoft.com/3dmanufacturing/beamlattice/2017/02";
constexpr std::string_view SLICE_NS = "http://schemas.microsoft.com/3dmanufacturing/slice/2015/07";
constexpr std::string_view SECURE_NS =
    "http://schemas.microsoft.com/3dmanufacturing/securecontent/2019/04";
// The part read when the relationships name none; its spelling has no leading slash, as in ZIP
// entry names.
constexpr std::string_view DEFAULT_PART = "3D/3dmodel.model";

// Affine placement of a 3MF transform: p' = p M + t, with rows of M the first nine numbers.
struct Placement {
  // Three rows of M, then the translation in m[9] to m[11]; the default leaves points where they
  // are.
  std::array<double, 12> m{1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
  // Says that `m` is exactly the identity, so points can be returned unchanged, bit for bit. Code
  // that fills `m` must set this to match, or apply() and then() will ignore the numbers.
  bool identity = true;

  // Points are row vectors, so each coordinate takes a column of M: with only m[9] = 10 changed
  // from the default, (1, 2, 3) goes to (11, 2, 3).
  Vec3 apply(const Vec3& p) const {
    if (identity) return p;
    return {p[0] * m[0] + p[1] * m[3] + p[2] * m[6] + m[9],
            p[0] * m[1] + p[1] * m[4] + p[2] * m[7] + m[10],
            p[0] * m[2] + p[1] * m[5] + p[2] * m[8] + m[11]};
  }
  // Of the 3 by 3 part alone. A negative value means the placement mirrors, which emit() has to
  // make up for in the winding.
  double determinant() const {
    return m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) +
           m[2] * (m[3] * m[7] - m[4] * m[6]);
  }
  // This placement applied first, then `outer`.
  Placement then(const Placement& outer) const {
    if (identity) return outer;
    if (outer.identity) return *this;
    Placement r;
    // Left false even if the product happens to be the identity, such as a shift followed by its
    // opposite; that costs some arithmetic and changes no result.
    r.identity = false;
    for (int i = 0; i < 4; ++i) {
      for (int j = 0; j < 3; ++j) {
        // Row 3 is the translation, which is turned by the outer matrix and then moved by the
        // outer translation. A shift of 1 in x followed by a scale of 2 and a shift of 5 gives
        // m[9] = 1 * 2 + 5 = 7.
        double s = i == 3 ? outer.m[9 + j] : 0.0;
        for (int k = 0; k < 3; ++k) s += m[3 * i + k] * outer.m[3 * k + j];
        r.m[3 * i + j] = s;
      }
    }
    return r;
  }
};

// Serves for both a build item and a component of an object: which object to place, and how it
// sits in the space of its parent or of the build.
struct Component {
  std::int64_t object = 0;
  Placement placement;
};

// An object may hold triangles, components, both or neither. Triangle indices count from zero
// within the object's own vertices and stay 64-bit until they have been checked and placed.
struct Object {
  std::vector<Vec3> vertices;
  std::vector<std::array<std::int64_t, 3>> triangles;
  std::vector<Component> components;
};

// The unit keeps its default when the root element states none. The objects are keyed by id, and
// the items say which of them are built.
struct ModelPart {
  std::string unit = "millimeter";
  std::unordered_map<std::int64_t, Object> objects;
  std::vector<Component> items;
};

// Attributes of the element being started, as SAX2 hands them over.
class SaxAttributes {
 public:
  // Points into the parser's own arrays, which last only for the current callback; a value needed
  // later has to be copied.
  SaxAttributes(const xmlChar** values, int count) : values_(values), count_(count) {}
  // Calls f(local name, namespace, value) for each attribute.
  template <class F>
  void attributes(F&& f) const {
    for (int i = 0; i < count_; ++i) {
      const xmlChar** a = values_ + 5 * i;  // local name, prefix, URI, value, value end
      // The value is not ended by a zero byte, so its length comes from the pointer to its end,
      // unlike the name and the namespace.
      f(text(a[0]), text(a[2]),
        std::string_view(reinterpret_cast<const char*>(a[3]),
                         static_cast<std::size_t>(a[4] - a[3])));
    }
  }

 private:
  static std::string_view text(const xmlChar* s) {
    return s == nullptr ? std::string_view() : std::string_view(reinterpret_cast<const char*>(s));
  }
  const xmlChar** values_;
  int count_;
};

// Watches the markup of a part as it streams, ahead of the XML parser, for shapes on which
// the parser's work grows with the square of their size: an element with a great many
// attributes (each is checked against all before it), and many namespace declarations open at
// once (every prefixed name searches them). No 3MF part comes near either cap.
class MarkupGuard {
 public:
  // The cap itself is allowed: the 101st attribute of an element is the one refused.
  static constexpr int MAX_ATTRIBUTES = 100;
  static constexpr int MAX_OPEN_NAMESPACES = 64;

  MarkupGuard(const std::string& subject, const std::string& part)
      : subject_(subject), part_(part) {}

  // All state is kept in members, so a tag, a name or a comment may be split between two chunks at
  // any character.
  void scan(const char* data, std::size_t size) {
    for (std::size_t i = 0; i < size;) {
      // Runs that only their closing character can end are skipped at memchr's speed.
      const char stop = skip_to();
      if (stop != '\0') {
        const auto* found = static_cast<const char*>(std::memchr(data + i, stop, size - i));
        const std::size_t at = found == nullptr ? size : static_cast<std::size_t>(found - data);
        // A jump must leave in tail_ what stepping would have left: the two characters before the
        // stop. Two or more skipped characters give both, one shifts the old pair, none leaves it.
        // So "--" at the end of one chunk still closes its comment when '>' opens the next.
        if (at >= i + 2) {
          tail_[0] = data[at - 2];
          tail_[1] = data[at - 1];
        } else if (at == i + 1) {
          tail_[0] = tail_[1];
          tail_[1] = data[i];
        }
        i = at;
        if (i == size) return;
      }
      step(data[i++]);
    }
  }

 private:
  // Text lies outside markup. Open follows '<', Bang follows "<!" until the kind is known, Start
  // is inside an opening tag, Quoted inside one of its values, and End inside a closing tag.
  enum class State {
    Text,
    Open,
    Bang,
    Comment,
    CData,
    Declaration,
    Instruction,
    Start,
    Quoted,
    End
  };

  // The one character that can end the current state, or '\0' when any may matter.
  char skip_to() const {
    switch (state_) {
      case State::Text:
        return '<';
      case State::Quoted:
        return quote_;
      // For these states '>' is where a look is needed, not always the end: step() checks what
      // stands before it in a comment, a CDATA section or an instruction.
      case State::Comment:
      case State::CData:
      case State::Declaration:
      case State::Instruction:
      case State::End:
        return '>';
      default:
        return '\0';
    }
  }

  void step(char c) {
    switch (state_) {
      case State::Text:
        if (c == '<') state_ = State::Open;
        break;
      case State::Open:
        if (c == '!') {
          state_ = State::Bang;
          bang_.clear();
        } else if (c == '?') {
          state_ = State::Instruction;
        } else if (c == '/') {
          state_ = State::End;
        } else {
          state_ = State::Start;
          // The counts belong to one tag and start afresh with it. The first letter is stored as
          // if it began an attribute name; the white space after the element's name makes
          // start_tag() drop it again.
          attributes_ = namespaces_ = 0;
          name_[0] = c;
          name_length_ = 1;
          name_ended_ = false;
        }
        break;
      case State::Bang:
        // Characters gather until they settle the kind: "--" opens a comment and "[CDATA[" a CDATA
        // section. A beginning of either, such as "-" or "[CDA", waits for more, and anything else
        // is a declaration.
        bang_ += c;
        if (bang_ == "--") {
          state_ = State::Comment;
        } else if (bang_ == "[CDATA[") {
          state_ = State::CData;
        } else if (std::string_view("[CDATA[").substr(0, bang_.size()) != bang_ && bang_ != "-") {
          state_ = c == '>' ? State::Text : State::Declaration;
        }
        break;
      case State::Comment:
        // A '>' inside a comment counts only straight after "--"; otherwise markup quoted in the
        // comment would be taken for tags.
        if (c == '>' && tail_[0] == '-' && tail_[1] == '-') state_ = State::Text;
        break;
      case State::CData:
        if (c == '>' && tail_[0] == ']' && tail_[1] == ']') state_ = State::Text;
        break;
      case State::Declaration:
        if (c == '>') state_ = State::Text;
        break;
      case State::Instruction:
        if (c == '>' && tail_[1] == '?') state_ = State::Text;
        break;
      case State::Start:
        start_tag(c);
        break;
      case State::Quoted:
        if (c == quote_) state_ = State::Start;
        break;
      case State::End:
        if (c == '>') {
          // A closing tag with no open element has nothing to take off; the XML parser judges such
          // input itself.
          if (!open_.empty()) {
            open_namespaces_ -= open_.back();
            open_.pop_back();
          }
          state_ = State::Text;
        }
        break;
    }
    // Shifted after the state has been handled, so that during a step tail_ holds the characters
    // before c and not c itself.
    tail_[0] = tail_[1];
    tail_[1] = c;
  }

  // Handles one character of an opening tag outside quotes. Attributes are counted by their '=',
  // and an '=' inside a value does not count because values are passed in the Quoted state.
  void start_tag(char c) {
    if (c == '"' || c == '\'') {
      quote_ = c;
      state_ = State::Quoted;
    } else if (c == '=') {
      if (++attributes_ > MAX_ATTRIBUTES) {
        refuse(subject_ + " has a part " + in_quotes(part_) + " with an element of more than " +
               std::to_string(MAX_ATTRIBUTES) + " attributes; it is refused.");
      }
      // At most six characters are kept, so "xmlns:p" is stored as "xmlns:" and counts, and plain
      // "xmlns" counts as the default declaration, while "xmlnsx" matches neither.
      const std::string_view name(name_, name_length_);
      if (name == "xmlns" || name == "xmlns:") ++namespaces_;
      name_length_ = 0;
      name_ended_ = false;
    } else if (c == '>') {
      // A tag that ends in "/>" opens nothing: its declarations end with it and no closing tag
      // will follow, so pushing it would leave an entry that is never matched.
      if (tail_[1] != '/') {
        open_.push_back(namespaces_);
        open_namespaces_ += namespaces_;
        if (open_namespaces_ > MAX_OPEN_NAMESPACES) {
          refuse(subject_ + " has a part " + in_quotes(part_) + " with more than " +
                 std::to_string(MAX_OPEN_NAMESPACES) +
                 " namespace declarations open at once; it is refused.");
        }
      }
      state_ = State::Text;
    } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      name_ended_ = name_length_ > 0;  // white space may stand between a name and its '='
    } else {
      // A character after white space begins a new name, so in "item objectid=" the first word is
      // dropped. In "unit =" the '=' comes next and the name before it still counts.
      if (name_ended_) name_length_ = 0;
      name_ended_ = false;
      if (name_length_ < sizeof name_) name_[name_length_++] = c;
    }
  }

  // References, so the strings given to the constructor must outlive the guard, as they do in
  // parse_sax.
  const std::string& subject_;
  const std::string& part_;
  State state_ = State::Text;
  std::string bang_;
  char name_[6] = {};  // the first characters of a name: enough to tell "xmlns" and "xmlns:"
  std::size_t name_length_ = 0;
  char tail_[2] = {' ', ' '};  // the two characters before the current one
  char quote_ = '"';
  bool name_ended_ = false;
  int attributes_ = 0, namespaces_ = 0;
  std::vector<int> open_;  // namespace declarations of each open element
  // Kept equal to the sum of open_: both change together when an element opens and when it closes.
  int open_namespaces_ = 0;
};

// Streams part `part` of `package` through SAX2 callbacks of `handler`: start(name, ns,
// attributes) returning false to stop early, and end(name, ns). The part is unpacked and
// pushed to the parser in chunks, so memory stays with the chunk and what the handler keeps.
// Network, DTD loading and entity substitution stay off; a document type is refused. The
// handler's exceptions pass out after the parser stopped.
template <class Handler>
void parse_sax(const Package& package, const std::string& part, Handler& handler) {
  const std::string& subject = package.subject();
  // The parser's callbacks are plain C function pointers and cannot capture, so what they share
  // travels in this struct through the context argument.
  struct State {
    Handler* handler = nullptr;
    xmlParserCtxtPtr context = nullptr;
    // An exception must not cross the C frames of libxml2. The start callback stores it here, and
    // it is thrown again once the parser has returned.
    std::exception_ptr failure;
    std::string error;
    bool finished = false;
    bool doctype = false;
    // Each element callback tests this first, because a call may still arrive after the parser was
    // told to stop.
    bool stopped() const { return failure || finished || doctype; }
  } state;
  state.handler = &handler;
  xmlSAXHandler sax{};
  // Without this mark libxml2 would not use the namespace-aware element callbacks set below.
  sax.initialized = XML_SAX2_MAGIC;
  sax.startElementNs = [](void* ctx, const xmlChar* name, const xmlChar*, const xmlChar* uri, int,
                          const xmlChar**, int count, int, const xmlChar** values) {
    auto* st = static_cast<State*>(ctx);
    if (st->stopped()) return;
    try {
      const auto text = [](const xmlChar* x) {
        return x == nullptr ? std::string_view()
                            : std::string_view(reinterpret_cast<const char*>(x));
      };
      if (!st->handler->start(text(name), text(uri), SaxAttributes(values, count))) {
        // A stop the handler asked for counts as success, even though the rest of the part is then
        // not read.
        st->finished = true;
        xmlStopParser(st->context);
      }
    } catch (...) {
      st->failure = std::current_exception();
      xmlStopParser(st->context);
    }
  };
  sax.endElementNs = [](void* ctx, const xmlChar* name, const xmlChar*, const xmlChar* uri) {
    auto* st = static_cast<State*>(ctx);
    if (st->stopped()) return;
    const auto text = [](const xmlChar* x) {
      return x == nullptr ? std::string_view() : std::string_view(reinterpret_cast<const char*>(x));
    };
    // Not wrapped like start, so a handler's end() must not throw.
    st->handler->end(text(name), text(uri));
  };
  // Called when the parser meets a document type; stopping here comes before its declarations are
  // used.
  sax.internalSubset = [](void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) {
    auto* st = static_cast<State*>(ctx);
    st->doctype = true;
    xmlStopParser(st->context);
  };
  sax.serror = [](void* ctx, xmlErrorPtr e) {
    auto* st = static_cast<State*>(ctx);
    // The first error is kept, since later ones often follow from it. The code for a stop by the
    // user comes from xmlStopParser and is no fault in the part.
    if (e == nullptr || e->code == XML_ERR_USER_STOP || !st->error.empty()) return;
    if (e->level < XML_ERR_ERROR) return;
    // Trailing dots, spaces and newlines are cut because the refusal adds its own full stop.
    std::string m = e->message == nullptr ? "" : e->message;
    while (!m.empty() && (m.back() == '\n' || m.back() == '.' || m.back() == ' ')) m.pop_back();
    st->error = m + " (line " + std::to_string(e->line) + ")";
  };
  std::unique_ptr<xmlParserCtxt, decltype(&xmlFreeParserCtxt)> context(nullptr, &xmlFreeParserCtxt);
  bool broken = false;
  // Feeds one chunk and returns whether to go on. The context is made with the first chunk, or by
  // the closing call when the part has no bytes at all.
  const auto push = [&](const char* data, std::size_t size, bool last) {
    if (!context) {
      // The first bytes go in with the context, which tells the encoding from them.
      const int head = static_cast<int>(std::min<std::size_t>(size, 4));
      context.reset(xmlCreatePushParserCtxt(&sax, &state, data, head, nullptr));
      if (!context) refuse(subject + " has a part " + in_quotes(part) + " that cannot be parsed.");
      state.context = context.get();
      // Set before the bulk of the bytes goes in. Neither entity substitution nor DTD loading is
      // among the options, so both stay off.
      xmlCtxtUseOptions(context.get(), XML_PARSE_NONET | XML_PARSE_NOWARNING);
      data += head;
      size -= static_cast<std::size_t>(head);
    }
    broken = xmlParseChunk(context.get(), data, static_cast<int>(size), last ? 1 : 0) != 0;
    return !broken && !state.stopped();
  };
  bool open = true;
  MarkupGuard guard(subject, part);
  package.stream(part, [&](const char* data, std::size_t size) {
    // The guard sees each chunk before the parser does, so costly markup is refused before any
    // parsing time goes into it. Its exception passes through C++ code alone and needs no storing.
    guard.scan(data, size);
    open = push(data, size, false);
    return open;
  });
  // The closing call tells the parser that the input is complete, which is how elements left open
  // at the end are noticed. It is left out after a stop or an error.
  if (open) push(nullptr, 0, true);
  // Read before the context is freed in the next statement.
  const bool well_formed = context && context->wellFormed != 0 && !broken;
  context.reset();
  // The order matters: stopping the parser on purpose can also leave it marked as broken, so the
  // three deliberate stops are settled before the part is judged as XML.
  if (state.failure) std::rethrow_exception(state.failure);
  if (state.doctype) {
    refuse(subject + " has a part " + in_quotes(part) +
           " that declares a document type, which a 3MF part may not.");
  }
  if (state.finished) return;
  if (!well_formed || !state.error.empty()) {
    refuse(subject + " has a part " + in_quotes(part) + " that is not well-formed XML" +
           (state.error.empty() ? std::string(".") : ": " + state.error + "."));
  }
}

// The archive entry of the start part named by the package relationships.
std::string start_part(const Package& package) {
  // The first relationship (a child of the root) whose type ends in "/3dmodel".
  struct Relationships {
    std::string target{DEFAULT_PART};
    bool found = false;
    int depth = 0;
    bool start(std::string_view, std::string_view, const SaxAttributes& attributes) {
      // The depth must rise for every element, because end() lowers it for every element; the
      // increment therefore stands first in the condition. Depth 0 is the root, and children of
      // the root are seen at depth 1.
      if (depth++ != 1 || found) return true;
      std::string_view type, value;
      bool has_target = false;
      attributes.attributes([&](std::string_view name, std::string_view ns, std::string_view v) {
        if (!ns.empty()) return;
        if (name == "Type") type = v;
        if (name == "Target") {
          value = v;
          has_target = true;
        }
      });
      if (has_target && type.size() >= 8 && type.substr(type.size() - 8) == "/3dmodel") {
        // Copied because the view ends with the callback.
        target = std::string(value);
        found = true;
      }
      // Carries on after a match, so the whole relationships part still has to be well-formed.
      return true;
    }
    void end(std::string_view, std::string_view) { --depth; }
  } relationships;
  if (package.has("_rels/.rels")) parse_sax(package, "_rels/.rels", relationships);
  const std::string& target = relationships.target;
  // Targets are written from the package root, but ZIP names have no leading slash:
  // "/3D/3dmodel.model" becomes "3D/3dmodel.model". A target of slashes alone gives an empty name,
  // which stream() then refuses.
  const std::size_t first = target.find_first_not_of('/');
  std::string part = first == std::string::npos ? std::string() : target.substr(first);
  // Without a model relationship, a package whose model entry is spelt in another case
  // still names its model by the usual path.
  if (!relationships.found && !package.has(part)) {
    const std::string other = package.entry_containing("3d/3dmodel.model");
    if (!other.empty()) part = other;
  }
  return part;
}

class ModelParser {
 public:
  // Keeps a reference to the package, which must outlive the parser, but copies of the two names.
  ModelParser(const Package& package, const std::string& part)
      : package_(package), subject_(package.subject()), part_(part) {}

  // Reads the whole part, or only the root's unit when `unit_only`.
  ModelPart parse(bool unit_only) {
    // Must be set before parsing starts, since start() reads it at the root element.
    unit_only_ = unit_only;
    parse_sax(package_, part_, *this);
    if (!seen_root_) refuse(subject_ + " has an empty part " + in_quotes(part_) + ".");
    // Indices wait until the end because an object's vertex count is known only once it has been
    // read in full. With `unit_only` no object has been read.
    if (!unit_only) {
      for (const auto& [id, o] : model_.objects) check_indices(id, o);
    }
    // Moves the result out, so a parser serves for one call.
    return std::move(model_);
  }

  bool start(std::string_view name, std::string_view ns, const SaxAttributes& attributes) {
    // Lets the helpers below read the current element; the pointer is good only until this
    // callback returns.
    attributes_ = &attributes;
    if (!seen_root_) {
      seen_root_ = true;
      attributes.attributes([&](std::string_view n, std::string_view a_ns, std::string_view v) {
        if (a_ns.empty() && n == "unit") model_.unit = std::string(v);
      });
      // Returning false stops the parser, so asking for the unit costs little even when the mesh
      // is large.
      return !unit_only_;
    }
    // An element of an extension namespace is passed over, but its children still arrive here and
    // are judged by their own namespace.
    if (!(ns.empty() || ns == CORE_NS)) return true;
    if (name == "vertex" && in_vertices_ && object_ != nullptr) {
      // Counted over all objects of the part, and refused before the vertex is stored. Three
      // vertices per triangle is the most that triangles can use without sharing.
      if (++vertices_read_ > 3 * package_.limits().max_triangles) too_many();
      object_->vertices.push_back(vertex());
    } else if (name == "triangle" && in_triangles_ && object_ != nullptr) {
      if (++triangles_read_ > package_.limits().max_triangles) too_many();
      object_->triangles.push_back(triangle());
    } else if (name == "component" && in_components_ && object_ != nullptr) {
      // An entry that points to another part comes back empty and is left out.
      if (auto c = component()) object_->components.push_back(*c);
    } else if (name == "item" && in_build_) {
      if (auto c = component()) model_.items.push_back(*c);
    } else if (name == "object") {
      const std::int64_t id = integer_attribute("id", "object");
      auto [it, fresh] = model_.objects.try_emplace(id);
      // Without this, a second definition would add its vertices and triangles to the first
      // object.
      if (!fresh) refuse(subject_ + " defines object " + std::to_string(id) + " twice.");
      // The pointer stays good while more objects are added, because an unordered_map does not
      // move its elements.
      object_ = &it->second;
    } else {
      // Each flag is raised by its own element and lowered by end(), so a vertex or triangle
      // outside its list is ignored.
      in_vertices_ |= name == "vertices";
      in_triangles_ |= name == "triangles";
      in_components_ |= name == "components";
      in_build_ |= name == "build";
    }
    return true;
  }

  void end(std::string_view name, std::string_view ns) {
    if (!(ns.empty() || ns == CORE_NS)) return;
    if (name == "object") object_ = nullptr;
    if (name == "vertices") in_vertices_ = false;
    if (name == "triangles") in_triangles_ = false;
    if (name == "components") in_components_ = false;
    if (name == "build") in_build_ = false;
  }

 private:
  std::string where() const { return subject_ + " has, in its part " + in_quotes(part_) + ","; }

  // Meshes larger than any build the engine reads are refused while they are read, before
  // they take the memory.
  [[noreturn]] void too_many() const {
    const std::int64_t cap = package_.limits().max_triangles;
    refuse(subject_ + " holds more than " + grouped(cap) + " triangles or " + grouped(3 * cap) +
           " vertices; the engine reads at most " + grouped(cap) +
           " triangles. Export a simpler "
           "model.");
  }

  // Trims white space around the value, which parse_double would reject; a blank value ends up
  // empty and fails.
  static bool number(std::string_view text, double& value) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) {
      text.remove_prefix(1);
    }
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) {
      text.remove_suffix(1);
    }
    return parse_double(text, value);
  }

  Vec3 vertex() {
    Vec3 p{};
    int seen = 0;
    bool bad = false;
    attributes_->attributes([&](std::string_view name, std::string_view ns, std::string_view v) {
      // The letters x, y and z map to 0, 1 and 2 by their distance from 'x'; other attributes are
      // ignored.
      if (!ns.empty() || name.size() != 1 || name[0] < 'x' || name[0] > 'z') return;
      double& c = p[name[0] - 'x'];
      if (!number(v, c) || !std::isfinite(c)) bad = true;
      // One bit per coordinate: 1 for x, 2 for y, 4 for z. Just 7 means that all three were given,
      // so a missing one is not silently read as zero.
      seen |= 1 << (name[0] - 'x');
    });
    if (bad) refuse(where() + " a vertex with a coordinate that is not a finite number.");
    if (seen != 7) refuse(where() + " a vertex without its x, y and z.");
    return p;
  }

  std::array<std::int64_t, 3> triangle() {
    // Starts at -1 so that a missing index fails the same test as a negative one.
    std::array<std::int64_t, 3> t{-1, -1, -1};
    bool bad = false;
    attributes_->attributes([&](std::string_view name, std::string_view ns, std::string_view v) {
      // Other attributes of a triangle, such as "pid" or "p1", do not matter for the shape and are
      // skipped.
      if (!ns.empty() || name.size() != 2 || name[0] != 'v' || name[1] < '1' || name[1] > '3') {
        return;
      }
      if (!parse_int(v, t[name[1] - '1'])) bad = true;
    });
    if (bad || t[0] < 0 || t[1] < 0 || t[2] < 0) {
      refuse(where() + " a triangle whose v1, v2 and v3 are not three vertex indices.");
    }
    return t;
  }

  // Stricter than number(): no white space, no plus sign and nothing after the digits. A value
  // that does not fit 64 bits fails as well.
  static bool parse_int(std::string_view text, std::int64_t& value) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size();
  }

  std::int64_t integer_attribute(std::string_view attribute, std::string_view element) {
    std::int64_t value = -1;
    bool found = false;
    attributes_->attributes([&](std::string_view name, std::string_view ns, std::string_view v) {
      if (ns.empty() && name == attribute) found = parse_int(v, value);
    });
    if (!found || value < 0) {
      refuse(where() + " an " + std::string(element) + " without a valid " +
             std::string(attribute) + ".");
    }
    return value;
  }

  // A component or build item; none when it names an object of another part.
  std::optional<Component> component() {
    Component c;
    std::string_view transform, path;
    bool has_transform = false;
    attributes_->attributes([&](std::string_view name, std::string_view ns, std::string_view v) {
      if (ns.empty() && name == "transform") {
        transform = v;
        has_transform = true;
      }
      if (ns == PRODUCTION_NS && name == "path") path = v;
    });
    // Read before the path is looked at, so an entry that names another part must still have a
    // valid object id and a valid transform.
    c.object = integer_attribute("objectid", "item or component");
    if (has_transform) c.placement = placement(transform);
    if (!path.empty()) {
      // Compared without leading slashes, in the form start_part() gives. A path that names this
      // very part is therefore kept.
      const std::size_t first = path.find_first_not_of('/');
      if (first == std::string_view::npos || path.substr(first) != part_) return std::nullopt;
    }
    return c;
  }

  Placement placement(std::string_view text) {
    Placement p;
    std::size_t count = 0;
    std::size_t i = 0;
    bool bad = false;
    while (true) {
      while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
      if (i >= text.size()) break;
      std::size_t j = i;
      while (j < text.size() && !std::isspace(static_cast<unsigned char>(text[j]))) ++j;
      double value = 0;
      // The count is tested first, because a thirteenth number would be written past the end of
      // the array.
      if (count >= 12 || !parse_double(text.substr(i, j - i), value) || !std::isfinite(value)) {
        bad = true;
        break;
      }
      p.m[count++] = value;
      i = j;
    }
    if (bad || count != 12) {
      // The quoted text is cut at 200 characters so that a huge attribute cannot swell the
      // message.
      refuse(where() +
             " a transform that is not 12 finite numbers: " + in_quotes(text.substr(0, 200)) + ".");
    }
    const Placement unit;
    // Compared exactly, so a transform written out as the identity leaves coordinates untouched,
    // while one that is off in the last digit is applied.
    p.identity = p.m == unit.m;
    return p;
  }

  // Tests the upper bound alone, as triangle() has already refused negative indices. It must run
  // before placing, where the indices are shifted and narrowed to 32 bits.
  void check_indices(std::int64_t id, const Object& o) const {
    const auto n = static_cast<std::int64_t>(o.vertices.size());
    for (const auto& t : o.triangles) {
      for (std::int64_t v : t) {
        if (v >= n) {
          refuse(where() + " a triangle of object " + std::to_string(id) + " whose vertex index " +
                 std::to_string(v) + " is out of range (the object has " + std::to_string(n) +
                 " vertices).");
        }
      }
    }
  }

  const Package& package_;
  std::string subject_, part_;
  std::int64_t vertices_read_ = 0, triangles_read_ = 0;
  bool unit_only_ = false;
  bool seen_root_ = false;
  ModelPart model_;
  // The object being read, owned by model_, and null between objects.
  Object* object_ = nullptr;
  bool in_vertices_ = false, in_triangles_ = false, in_components_ = false, in_build_ = false;
  const SaxAttributes* attributes_ = nullptr;
};

struct Scene {
  Mesh mesh;  // concatenated, not merged
  std::int64_t instances = 0;
};

// A sum that stops at a ceiling far beyond every cap instead of overflowing.
constexpr std::int64_t SATURATED = std::numeric_limits<std::int64_t>::max() / 4;
// The ceiling is a quarter of the 64-bit range, so even the sum of two ceilings fits before
// std::min cuts it back.
std::int64_t saturated_add(std::int64_t a, std::int64_t b) {
  return std::min(SATURATED, a + b);  // both at most SATURATED: no overflow
}

// Places every mesh instance reached from the build items, depth first. What the build places
// is counted first, per object once, so that a file multiplying placements through nested
// components is refused before a single copy is made.
class ScenePlacer {
 public:
  // Holds references to all three arguments, so they must outlive the placer.
  ScenePlacer(const ModelPart& model, const std::string& subject, const ReadLimits& limits)
      : model_(model), subject_(subject), limits_(limits) {}

  // Checks every cap on the counted totals, then reserves and copies. The scene is moved out at
  // the end, so a placer serves for one call.
  Scene place() {
    Totals build;
    for (const Component& item : model_.items) {
      const Totals& t = count(item.object, 0);
      build.triangles = saturated_add(build.triangles, t.triangles);
      build.vertices = saturated_add(build.vertices, t.vertices);
      build.placements = saturated_add(build.placements, t.placements);
    }
    if (build.triangles > limits_.max_triangles) {
      // At the ceiling the true number is no longer known, hence "more than".
      refuse(subject_ + " places " + (build.triangles == SATURATED ? "more than " : "") +
             grouped(build.triangles) + " triangles; the engine reads at most " +
             grouped(limits_.max_triangles) + ". Export fewer copies or a simpler model.");
    }
    if (build.placements > limits_.max_placements) {
      refuse(subject_ + " places objects more than " + std::to_string(limits_.max_placements) +
             " times; it is refused.");
    }
    // Every placement copies all of its object's vertices, used or not.
    if (build.vertices > 3 * limits_.max_triangles) {
      refuse(subject_ + " places " + (build.vertices == SATURATED ? "more than " : "") +
             grouped(build.vertices) + " vertices; the engine reads at most " +
             grouped(3 * limits_.max_triangles) + ". Export fewer copies or a simpler model.");
    }
    // Faces store 32-bit indices, and emit() narrows to them without a test of its own.
    if (build.vertices > std::numeric_limits<std::int32_t>::max()) {
      refuse(subject_ + " places more vertices than the engine can index.");
    }
    scene_.mesh.vertices.reserve(static_cast<std::size_t>(build.vertices));
    scene_.mesh.faces.reserve(static_cast<std::size_t>(build.triangles));
    for (const Component& item : model_.items) visit(item.object, item.placement);
    return std::move(scene_);
  }

 private:
  // What one placement of an object brings, its components included, and how many levels of
  // components lie below it.
  struct Totals {
    std::int64_t triangles = 0, vertices = 0, placements = 0;
    int height = 0;
  };

  // Returns what one placement of the object brings and stores it by id. Eleven objects, each
  // placing the next one twice, come to 2047 placements, yet each is summed up once. The reference
  // stays good during further counting because the map does not move its elements.
  const Totals& count(std::int64_t id, int depth) {
    // Tested on entry, which also bounds how deep this recursion can go.
    if (depth > limits_.max_component_depth) deeper();
    const auto found = model_.objects.find(id);
    if (found == model_.objects.end()) {
      refuse(subject_ + " places object " + std::to_string(id) + ", which it does not define.");
    }
    if (const auto known = totals_.find(id); known != totals_.end()) {
      // A stored count was checked at another depth, so the height is tested again from here: an
      // object with 3 levels below it reaches level 4 when met at depth 1, but level 9 when met at
      // depth 6.
      if (depth + known->second.height > limits_.max_component_depth) deeper();
      return known->second;
    }
    // on_path_ holds the objects whose counting is still under way. Meeting one of them again
    // means that it contains itself, directly or through others.
    if (!on_path_.insert(id).second) {
      refuse(subject_ + " has a component cycle through object " + std::to_string(id) + ".");
    }
    const Object& object = found->second;
    Totals t;
    t.triangles = static_cast<std::int64_t>(object.triangles.size());
    // Vertices without triangles are not copied by visit(), so they are not counted either.
    t.vertices = object.triangles.empty() ? 0 : static_cast<std::int64_t>(object.vertices.size());
    t.placements = 1;  // empty objects count too: they still cost a visit
    for (const Component& c : object.components) {
      const Totals& child = count(c.object, depth + 1);
      t.triangles = saturated_add(t.triangles, child.triangles);
      t.vertices = saturated_add(t.vertices, child.vertices);
      t.placements = saturated_add(t.placements, child.placements);
      t.height = std::max(t.height, child.height + 1);
    }
    on_path_.erase(id);
    return totals_.emplace(id, t).first->second;
  }

  [[noreturn]] void deeper() const {
    refuse(subject_ + " nests components deeper than " +
           std::to_string(limits_.max_component_depth) + " levels.");
  }

  // The walk after the count: objects are known, acyclic and within every cap.
  void visit(std::int64_t id, const Placement& placement) {
    const Object& object = model_.objects.at(id);
    if (!object.triangles.empty()) emit(object, placement);
    // The component's own placement comes first, then that of its parent: a component moved by 1
    // in x inside a parent moved by 5 in y has its origin end at (1, 5, 0).
    for (const Component& c : object.components) visit(c.object, c.placement.then(placement));
  }

  void emit(const Object& object, const Placement& placement) {
    Mesh& mesh = scene_.mesh;
    // Each copy gets vertices of its own, and its indices shift by those already there: the second
    // copy of an object with 8 vertices turns index 3 into 11.
    const auto offset = static_cast<std::int64_t>(mesh.vertices.size());
    for (const Vec3& v : object.vertices) mesh.vertices.push_back(placement.apply(v));
    // A mirroring placement turns the winding inside out: reverse it to stay outward.
    const bool mirrored = !placement.identity && placement.determinant() < 0;
    for (const auto& t : object.triangles) {
      const auto a = static_cast<std::int32_t>(t[0] + offset);
      const auto b = static_cast<std::int32_t>(t[1] + offset);
      const auto c = static_cast<std::int32_t>(t[2] + offset);
      mesh.faces.push_back(mirrored ? Tri{a, c, b} : Tri{a, b, c});
    }
    // Counts copies that brought triangles; objects that only group components do not add to it.
    ++scene_.instances;
  }

  const ModelPart& model_;
  const std::string& subject_;
  const ReadLimits& limits_;
  std::set<std::int64_t> on_path_;
  std::unordered_map<std::int64_t, Totals> totals_;
  Scene scene_;
};

// The package, the parser and the placer depend on each other's data by reference, so they are
// made in this order and live until the scene is returned.
Scene read_3mf(std::string_view blob, const std::string& subject, const ReadLimits& limits) {
  const Package package(blob, subject, limits);
  const std::string part = start_part(package);
  ModelParser parser(package, part);
  const ModelPart model = parser.parse(false);
  return ScenePlacer(model, subject, limits).place();
}

// Parses no further than the root element. The unit must match the known list exactly, case
// included; the full read does not test it.
std::string unit_of(std::string_view blob, const std::string& subject, const ReadLimits& limits) {
  const Package package(blob, subject, limits);
  ModelParser parser(package, start_part(package));
  std::string unit = parser.parse(true).unit;
  if (std::find(THREEMF_UNITS.begin(), THREEMF_UNITS.end(), unit) == THREEMF_UNITS.end()) {
    refuse("Unknown 3MF unit " + in_quotes(unit));
  }
  return unit;
}

// ---------------------------------------------------------------------------------------------
// Writing

std::string binary_stl(const Mesh& mesh) {
  // Filled with zeros, which gives a blank header that cannot be mistaken for the word "solid".
  std::string out(84 + 50 * mesh.faces.size(), '\0');
  const auto count = static_cast<std::uint32_t>(mesh.faces.size());
  std::memcpy(out.data() + 80, &count, 4);
  char* p = out.data() + 84;
  for (const Tri& t : mesh.faces) {
    const Vec3& a = mesh.vertices[t[0]];
    const Vec3& b = mesh.vertices[t[1]];
    const Vec3& c = mesh.vertices[t[2]];
    Vec3 n = vec_cross(vec_sub(b, a), vec_sub(c, a));
    const double length = vec_norm(n);
    // A triangle without area has no direction; it gets a zero normal instead of a division by
    // zero. Otherwise the corners (0,0,0), (1,0,0), (0,1,0) give (0,0,1).
    n = length > 0.0 ? Vec3{n[0] / length, n[1] / length, n[2] / length} : Vec3{0, 0, 0};
    // Coordinates are rounded to 32-bit floats here, so vertices very close together may come back
    // as one when the file is read again.
    const float values[12] = {
        static_cast<float>(n[0]), static_cast<float>(n[1]), static_cast<float>(n[2]),
        static_cast<float>(a[0]), static_cast<float>(a[1]), static_cast<float>(a[2]),
        static_cast<float>(b[0]), static_cast<float>(b[1]), static_cast<float>(b[2]),
        static_cast<float>(c[0]), static_cast<float>(c[1]), static_cast<float>(c[2])};
    std::memcpy(p, values, sizeof values);
    p += 50;  // the attribute bytes stay zero
  }
  return out;
}

// Without a format std::to_chars writes the shortest text that reads back as the same double, with
// a point whatever the locale. Such a number takes at most 24 characters, so the buffer suffices.
void append_number(std::string& out, double value) {
  char buffer[32];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, end);
}

void append_int(std::string& out, std::int64_t value) {
  char buffer[24];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, end);
}

std::string xml_escaped(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string random_uuid(std::mt19937_64& random) {
  // Sets the fixed bits of a random UUID: the third group starts with 4, for version 4, and the
  // top bits 10 make the fourth group start with 8, 9, a or b.
  const std::uint64_t hi = (random() & 0xffffffffffff0fffull) | 0x0000000000004000ull;
  const std::uint64_t lo = (random() & 0x3fffffffffffffffull) | 0x8000000000000000ull;
  // 32 hex digits, 4 hyphens and the closing zero.
  char text[37];
  std::snprintf(text, sizeof text, "%08x-%04x-%04x-%04x-%012llx", static_cast<unsigned>(hi >> 32),
                static_cast<unsigned>((hi >> 16) & 0xffff), static_cast<unsigned>(hi & 0xffff),
                static_cast<unsigned>(lo >> 48),
                static_cast<unsigned long long>(lo & 0xffffffffffffull));
  return text;
}

std::string model_part(const Mesh& mesh, std::string_view unit) {
  // Seeded anew for each call, so two writes of the same mesh generally differ in their UUIDs and
  // hence in their bytes.
  std::random_device seed;
  std::mt19937_64 random((static_cast<std::uint64_t>(seed()) << 32) ^ seed());
  std::string out;
  // A rough guess at the final size, to save copying while the text grows; it need not be exact.
  out.reserve(64 * mesh.vertices.size() + 48 * mesh.faces.size() + 1024);
  out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<model xmlns=\"";
  out += CORE_NS;
  out += "\" xmlns:m=\"";
  out += MATERIAL_NS;
  out += "\" xmlns:p=\"";
  out += PRODUCTION_NS;
  out += "\" xmlns:b=\"";
  out += BEAM_NS;
  out += "\" xmlns:s=\"";
  out += SLICE_NS;
  out += "\" xmlns:sc=\"";
  out += SECURE_NS;
  out += "\" unit=\"" + xml_escaped(unit) + "\">\n";
  out += "<resources><object id=\"1\" name=\"brilled\" type=\"model\" p:UUID=\"" +
         random_uuid(random) + "\"><mesh><vertices>";
  for (const Vec3& v : mesh.vertices) {
    for (double c : v) {
      // Checked because std::to_chars would write "inf" or "nan" without complaint, and the reader
      // refuses such a vertex.
      if (!std::isfinite(c)) {
        throw ValueError(
            "A mesh with a coordinate that is not a finite number cannot be written "
            "as 3MF.",
            origin::ORIENTATION);
      }
    }
    out += "<vertex x=\"";
    append_number(out, v[0]);
    out += "\" y=\"";
    append_number(out, v[1]);
    out += "\" z=\"";
    append_number(out, v[2]);
    out += "\"/>";
  }
  out += "</vertices><triangles>";
  for (const Tri& t : mesh.faces) {
    out += "<triangle v1=\"";
    append_int(out, t[0]);
    out += "\" v2=\"";
    append_int(out, t[1]);
    out += "\" v3=\"";
    append_int(out, t[2]);
    out += "\"/>";
  }
  // One object, placed once with the identity, so reading the file back gives one instance with
  // its coordinates unmoved.
  out += "</triangles></mesh></object></resources>\n<build p:UUID=\"" + random_uuid(random) +
         "\"><item objectid=\"1\" transform=\"1 0 0 0 1 0 0 0 1 0 0 0\" p:UUID=\"" +
         random_uuid(random) + "\" partnumber=\"1\"/></build>\n</model>\n";
  return out;
}

// The target must name the entry written by threemf_package, and the type must end in "/3dmodel",
// which is what start_part looks for.
const char* const RELS =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Target=\"/3D/3dmodel.model\" Id=\"rel0\" "
    "Type=\"http://schemas.microsoft.com/3dmanufacturing/2013/01/3dmodel\"/></Relationships>\n";

const char* const CONTENT_TYPES =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
    "<Default Extension=\"jpeg\" ContentType=\"image/jpeg\"/>"
    "<Default Extension=\"jpg\" ContentType=\"image/jpeg\"/>"
    "<Default Extension=\"model\" "
    "ContentType=\"application/vnd.ms-package.3dmanufacturing-3dmodel+xml\"/>"
    "<Default Extension=\"png\" ContentType=\"image/png\"/>"
    "<Default Extension=\"rels\" "
    "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
    "<Default Extension=\"texture\" "
    "ContentType=\"application/vnd.ms-package.3dmanufacturing-3dmodeltexture\"/></Types>\n";

// Builds the archive in memory from its three parts. A refusal from model_part comes before the
// try block and keeps its own wording; an archive failure gets a sentence of context.
std::string threemf_package(const Mesh& mesh, std::string_view unit) {
  std::vector<ZipEntry> entries;
  entries.push_back({"3D/3dmodel.model", model_part(mesh, unit)});
  entries.push_back({"_rels/.rels", std::string(RELS)});
  entries.push_back({"[Content_Types].xml", std::string(CONTENT_TYPES)});
  try {
    return zip_archive(entries, ZipCompression::Deflate);
  } catch (const RuntimeError& e) {
    throw RuntimeError("Writing the 3MF package failed: " + e.message(), origin::ORIENTATION);
  }
}

std::string subject_of(const std::filesystem::path& path, std::string_view kind) {
  return "The " + std::string(kind) + " file " + in_quotes(path.filename().string());
}

}  // namespace

std::string_view to_string(FileKind kind) {
  return kind == FileKind::Stl ? "stl" : "3mf";
}

FileKind file_format(const std::filesystem::path& path) {
  const std::string name = path.filename().string();
  const std::size_t dot = name.rfind('.');
  std::string suffix;
  // A dot at the start or the end of the name gives no suffix, so ".stl" and "part." are refused,
  // while "a.b.STL" is taken as STL. The message quotes the suffix as it was typed.
  if (dot != std::string::npos && dot != 0 && dot + 1 < name.size()) suffix = name.substr(dot);
  std::string lower = suffix;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const auto& [s, kind] : FORMATS) {
    if (lower == s) return kind;
  }
  refuse("Unsupported file type " + in_quotes(suffix) + "; use .stl or .3mf");
}

std::string threemf_unit(const std::filesystem::path& path, const ReadLimits& limits) {
  return unit_of(read_file_bytes(path), subject_of(path, "3MF"), limits);
}

// The suffix alone picks the reader; the content is not used to guess. `data` stays alive through
// the whole read because the archive works on it in place.
LoadedModel load(const std::filesystem::path& path, const ReadLimits& limits) {
  const FileKind kind = file_format(path);
  const std::string data = read_file_bytes(path);
  if (kind == FileKind::Stl) return {read_stl(data, subject_of(path, "STL")), std::nullopt};
  Scene scene = read_3mf(data, subject_of(path, "3MF"), limits);
  // Tested for 3MF alone: an STL without facets is returned as an empty mesh and left to the
  // caller.
  if (scene.mesh.faces.empty()) {
    refuse(
        "The 3MF has no mesh objects that can be read; slicer projects that keep objects in "
        "separate model parts may need exporting as a plain 3MF or STL");
  }
  // Copies were placed with vertices of their own, so equal points are joined here; the STL
  // readers have done this while reading.
  return {merge_vertices(scene.mesh), scene.instances};
}

// The unit matters for 3MF alone, as STL has no place for one.
std::string serialize(const Mesh& mesh, FileKind kind, std::string_view unit) {
  return kind == FileKind::Stl ? binary_stl(mesh) : threemf_package(mesh, unit);
}

// The counterpart of serialize for bytes in memory. Unlike load it does not refuse a 3MF without
// triangles, and it drops the instance count.
Mesh deserialize(std::string_view blob, FileKind kind, const ReadLimits& limits) {
  if (kind == FileKind::Stl) return read_stl(blob, "The STL data");
  return merge_vertices(read_3mf(blob, "The 3MF data", limits).mesh);
}

}  // namespace brilled
