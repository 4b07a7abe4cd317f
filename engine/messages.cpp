/*
 * Turns a caught exception into the two texts of a failure result. `describe` rethrows the
 * exception and sorts it by type into a `Failure`. `explain` then picks the user sentence: first
 * by kind, then by a known phrase in the error's text, then the text itself when a listed module
 * raised it, and last the general sentence. `detail` writes the technical line from the same
 * `Failure`, and `fixed_sentences` lists the constant sentences, so a new constant answer in
 * `explain` must be added there too.
 */
#include "engine/messages.hpp"

#include <algorithm>
#include <array>
#include <filesystem>
#include <new>
#include <system_error>

#include <nlohmann/json.hpp>

#include "platform/errors.hpp"

namespace brilled {
namespace {

// Several phrases can share one sentence. The row only points at the string, which has to outlive
// it; the strings used here have static storage.
struct KnownRow {
  std::vector<std::string_view> phrases;
  const std::string* sentence;  // "{n}" in it stands for the number written before the phrase
};

const std::string WALLS =
    "The features' walls aren't square to the face you picked, so nothing was changed. Pick the "
    "face the features stand on; for drafted (sloped) walls, use Outline: Base.";

// Rows are tried from top to bottom and the first phrase found wins, so a phrase that contains
// another one belongs in an earlier row.
const std::vector<KnownRow>& known_rows() {
  static const std::vector<KnownRow> rows = {
      {{"Cannot infer backing surface", "No raised horizontal top faces",
        "No raised feature outline at the base", "Invalid raised top-face footprint"},
       &NO_FEATURES},
      {{"Non-watertight source has neither", "Backing repair would change"}, &NOT_CLOSED},
      {{"Near-vertical wall edges chain beyond the snap limit"}, &WALLS},
      {{"separate bodies, apart from one another"}, &SEPARATE_BODIES},
  };
  return rows;
}

const std::string MEMORY =
    "The computer ran out of memory for this model, so nothing was changed. Close other "
    "programs, or convert fewer features at a time.";
const std::string ACCESS =
    "Windows didn't allow access to that file. Check that it isn't open in another program, or "
    "choose another folder.";
const std::string GONE = "That file or folder no longer exists.";

// Modules whose value errors are written for users.
constexpr std::array<std::string_view, 3> PLAIN = {origin::ENGINE, origin::ORIENTATION,
                                                   origin::BUILD_GENERAL};

// The row's sentence for a text in which `phrase` was found at `at`, with "{n}" replaced by the
// whole number written just before the phrase.
std::string filled(const std::string& sentence, const std::string& text, std::size_t at) {
  const std::size_t slot = sentence.find("{n}");
  if (slot == std::string::npos) return sentence;
  // Walks back from the phrase over blanks, then over digits. In "12 separate bodies, apart from
  // one another" the phrase starts at 3, `end` stops at 2 and `start` at 0, which gives "12".
  std::size_t end = at;
  while (end > 0 && text[end - 1] == ' ') --end;
  std::size_t start = end;
  while (start > 0 && text[start - 1] >= '0' && text[start - 1] <= '9') --start;
  // Without digits before the phrase the sentence still reads well: "holds several separate
  // bodies". The 3 skipped below is the length of "{n}".
  const std::string number = start < end ? text.substr(start, end - start) : "several";
  return sentence.substr(0, slot) + number + sentence.substr(slot + 3);
}

// Sorts the codes of standard library errors into the same kinds that `describe` gives the
// program's own error classes; a folder in place of a file counts as not found in both.
Failure::Kind os_kind(int code) {
  switch (code) {
    case ENOENT:
    case EISDIR:
      return Failure::Kind::NotFound;
    case EACCES:
    case EPERM:
      return Failure::Kind::AccessRefused;
    default:
      return Failure::Kind::OtherOs;
  }
}

}  // namespace

const std::string CONVERT =
    "This conversion couldn't produce a clean, printable model, so nothing was changed. Try a "
    "slightly different side angle, a different selection, or Outline: Base. If it keeps "
    "happening, send the model to " +
    std::string(SUPPORT) + " and we'll look at it.";

const std::string NOT_CLOSED =
    "This model isn't a closed solid, and the base under the features couldn't be rebuilt "
    "safely, so nothing was changed. Repair the model (most slicers and CAD programs can) and "
    "try again.";

const std::string NO_FEATURES =
    "No raised features with flat tops were found on this face, so nothing was changed. Click "
    "the flat face the features stand on, the floor around them, then try again.";

// "{n}" must stay spelled exactly so, because `filled` searches for those three characters.
const std::string SEPARATE_BODIES =
    "This model holds {n} separate bodies that don't touch each other, so nothing was changed. "
    "Convert each body on its own: save or export each one as a file of its own, then convert "
    "them one at a time.";

// The first matching handler wins, so narrow types stand before broad ones: `filesystem_error`
// derives from `system_error`, and both derive from `std::exception`. `error` must not be null,
// since rethrowing a null pointer is undefined.
Failure describe(std::exception_ptr error) {
  Failure failure;
  try {
    std::rethrow_exception(error);
  } catch (const OsError& e) {
    failure.kind =
        dynamic_cast<const FileNotFoundError*>(&e) || dynamic_cast<const IsADirectoryError*>(&e)
            ? Failure::Kind::NotFound
        : dynamic_cast<const PermissionError*>(&e) ? Failure::Kind::AccessRefused
                                                   : Failure::Kind::OtherOs;
    failure.class_name = e.kind();
    failure.text = e.message();
    if (e.path()) failure.path = e.path()->string();
    failure.origin = e.origin();
  } catch (const MemoryError& e) {
    failure.kind = Failure::Kind::OutOfMemory;
    failure.class_name = e.kind();
    failure.text = e.message();
    failure.origin = e.origin();
  } catch (const ValueError& e) {
    failure.kind = Failure::Kind::Value;
    failure.request = dynamic_cast<const RequestError*>(&e) != nullptr;
    failure.class_name = e.kind();
    failure.text = e.message();
    failure.origin = e.origin();
  } catch (const Error& e) {
    // `kind` keeps its default, Other, so `explain` can answer only with a known phrase's sentence
    // or the fallback.
    failure.class_name = e.kind();
    failure.text = e.message();
    failure.origin = e.origin();
  } catch (const std::bad_alloc&) {
    failure.kind = Failure::Kind::OutOfMemory;
    // The text stays empty here, so the detail line reads "MemoryError: ".
    failure.class_name = "MemoryError";
  } catch (const std::filesystem::filesystem_error& e) {
    failure.kind = os_kind(e.code().value());
    failure.class_name = "OSError";
    failure.text = e.what();
    // `path` is set only when the error names one; `explain` then writes it after "File not found:
    // ".
    if (!e.path1().empty()) failure.path = e.path1().string();
  } catch (const std::system_error& e) {
    failure.kind = os_kind(e.code().value());
    failure.class_name = "OSError";
    failure.text = e.what();
  } catch (const nlohmann::ordered_json::type_error& e) {
    failure.class_name = "TypeError";
    failure.text = e.what();
  } catch (const nlohmann::ordered_json::out_of_range& e) {
    failure.class_name = "KeyError";
    failure.text = e.what();
  } catch (const std::exception& e) {
    failure.class_name = "RuntimeError";
    failure.text = e.what();
  } catch (...) {
    failure.class_name = "RuntimeError";
    failure.text = "An unknown failure occurred.";
  }
  return failure;
}

// Keeps what follows the last dot: "a.b" gives "b", and a name without a dot is returned whole.
// `explain` compares this part with `PLAIN`.
std::optional<std::string> raised_in(const Failure& failure) {
  if (failure.origin.empty()) return std::nullopt;
  const std::size_t dot = failure.origin.rfind('.');
  return dot == std::string::npos ? failure.origin : failure.origin.substr(dot + 1);
}

std::string explain(const Failure& failure, std::string_view action) {
  switch (failure.kind) {
    case Failure::Kind::OutOfMemory:
      return MEMORY;
    case Failure::Kind::AccessRefused:
      return ACCESS;
    case Failure::Kind::NotFound:
      if (failure.path && !failure.path->empty()) return "File not found: " + *failure.path;
      return GONE;
    default:
      break;
  }
  // The remaining kinds, OtherOs, Value and Other, all get here. The phrases come before the check
  // of the module, so a known phrase replaces the error's own text even when a `PLAIN` module
  // raised it.
  for (const KnownRow& row : known_rows()) {
    for (std::string_view phrase : row.phrases) {
      const std::size_t at = failure.text.find(phrase);
      if (at != std::string::npos) return filled(*row.sentence, failure.text, at);
    }
  }
  // An empty text is passed over, so the user gets the fallback and not a blank message.
  if (failure.kind == Failure::Kind::Value && !failure.text.empty()) {
    const auto module = raised_in(failure);
    for (std::string_view plain : PLAIN) {
      if (module && *module == plain) return failure.text;
    }
  }
  // The fallback sentence by action word; "convert" is the one action the engine has.
  const std::pair<std::string_view, const std::string*> fallback[] = {{"convert", &CONVERT}};
  for (const auto& [word, sentence] : fallback) {
    if (word == action) return *sentence;
  }
  return CONVERT;
}

std::vector<std::string> fixed_sentences() {
  std::vector<std::string> sentences = {MEMORY, ACCESS, GONE};
  // Sentences are copied as stored, so the one about separate bodies keeps its "{n}" and differs
  // from what `explain` returns after filling it.
  for (const KnownRow& row : known_rows()) sentences.push_back(*row.sentence);
  sentences.push_back(CONVERT);
  std::vector<std::string> once;
  for (std::string& sentence : sentences) {
    // The linear search keeps the order of first appearance, which sorting would lose.
    if (std::find(once.begin(), once.end(), sentence) == once.end()) {
      once.push_back(std::move(sentence));
    }
  }
  return once;
}

std::string detail(const Failure& failure) {
  return failure.class_name + ": " + failure.text;
}

}  // namespace brilled
