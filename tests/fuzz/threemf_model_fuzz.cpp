// 3MF model XML, packed by the target into a valid package: mutated archives rarely pass the
// ZIP checksums, so the XML reading is reached through this target.
#include <string>

#include "model/model_files.hpp"
#include "platform/archive.hpp"
#include "tests/fuzz/fuzz_limits.hpp"
#include "tests/fuzz/fuzz_target.hpp"

namespace {

const char* const RELS =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Target=\"/3D/3dmodel.model\" Id=\"rel0\" "
    "Type=\"http://schemas.microsoft.com/3dmanufacturing/2013/01/3dmodel\"/></Relationships>\n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace brilled;
  const std::string package = zip_archive(
      {{"3D/3dmodel.model", std::string(fuzz::bytes_of(data, size))}, {"_rels/.rels", RELS}},
      ZipCompression::Store);
  fuzz::refusal_allowed(
      [&] { fuzz::require_sound(deserialize(package, FileKind::ThreeMf, fuzz::read_limits())); });
  return 0;
}
