// Request text as the engine takes it: decoded, validated, and on refusal turned into the
// sentences and the JSON text of the result file.
#include <exception>
#include <string>

#include "engine/brilled_engine.hpp"
#include "engine/messages.hpp"
#include "platform/json.hpp"
#include "tests/fuzz/fuzz_target.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace brilled;
  try {
    parse(parse_json(fuzz::bytes_of(data, size)));
  } catch (const Error&) {
    const Failure failure = describe(std::current_exception());
    Json result = Json::object();
    result["ok"] = false;
    result["error"] = failure.request ? failure.text : explain(failure, "convert");
    result["detail"] = detail(failure);
    const std::string text = json_text(result);
    fuzz::require(!text.empty() && !result["error"].get<std::string>().empty(),
                  "a refusal without a sentence");
  }
  return 0;
}
