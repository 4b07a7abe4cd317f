// 3MF package bytes: the ZIP layer, the relationships and the model part.
#include "model/model_files.hpp"
#include "tests/fuzz/fuzz_limits.hpp"
#include "tests/fuzz/fuzz_target.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace brilled;
  fuzz::refusal_allowed([&] {
    fuzz::require_sound(
        deserialize(fuzz::bytes_of(data, size), FileKind::ThreeMf, fuzz::read_limits()));
  });
  return 0;
}
