#pragma once
// The two texts a failure result carries: one sentence for the user and a technical detail line.

#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brilled {

// The support contact that the generic failure sentence names.
inline constexpr std::string_view SUPPORT = "support@tessaline.app";

extern const std::string CONVERT;
extern const std::string NOT_CLOSED;
extern const std::string NO_FEATURES;
// A model of bodies apart from one another; "{n}" stands for their number.
extern const std::string SEPARATE_BODIES;

// What the messages read of a failure, taken from the caught exception.
struct Failure {
  enum class Kind {
    OutOfMemory,
    AccessRefused,  // permission refused by the operating system
    NotFound,       // no such file or folder, or a folder where a file was expected
    OtherOs,        // every other operating-system or file-system error
    Value,          // invalid input or options (request errors among them)
    Other,          // runtime errors and everything else
  };
  Kind kind = Kind::Other;
  bool request = false;             // a refused request
  std::string class_name;           // the name the detail line writes
  std::string text;                 // the error's own text, possibly empty
  std::optional<std::string> path;  // the path a file error concerns
  std::string origin;               // the module whose own code raised it ("" when unknown)
};

// Describes an exception in flight (pass std::current_exception()).
Failure describe(std::exception_ptr error);

// The user sentence for a failure; `action` is the word for what was being done ("convert").
std::string explain(const Failure& failure, std::string_view action);

// "<class name>: <text>"; an empty text leaves the colon and the blank at the end.
std::string detail(const Failure& failure);

// The module in whose own code the failure arose, or none.
std::optional<std::string> raised_in(const Failure& failure);

// Every sentence `explain` can give that is not made from the failure's own text or path, each
// once: the kind sentences, the sentences of the known phrases and the fallback.
std::vector<std::string> fixed_sentences();

}  // namespace brilled
