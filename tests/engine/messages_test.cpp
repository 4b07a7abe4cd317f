/*
 * Checks how a caught exception turns into the sentence a user reads, the technical detail text
 * and the short name of the raising module. Every check but the last goes through failure_of,
 * which throws, catches and hands the live exception to describe. The functions explain, detail
 * and raised_in then work from the resulting Failure alone.
 */
#include "engine/messages.hpp"

#include <filesystem>
#include <functional>
#include <new>

#include <gtest/gtest.h>

#include "platform/errors.hpp"

namespace brilled {
namespace {

Failure failure_of(const std::function<void()>& raise) {
  try {
    raise();
  } catch (...) {
    // Must run inside the handler: std::current_exception() returns a null pointer once the catch
    // block has ended.
    return describe(std::current_exception());
  }
  // ADD_FAILURE records the failure and carries on, whereas FAIL() returns void and so would not
  // compile in a function that returns a value.
  ADD_FAILURE() << "nothing was raised";
  return {};
}

// The expected wording is written out in full, so changing even one character of the sentence
// fails the comparison.
const std::string WALLS =
    "The features' walls aren't square to the face you picked, so nothing was changed. Pick the "
    "face the features stand on; for drafted (sloped) walls, use Outline: Base.";
const std::string MEMORY =
    "The computer ran out of memory for this model, so nothing was changed. Close other "
    "programs, or convert fewer features at a time.";
const std::string ACCESS =
    "Windows didn't allow access to that file. Check that it isn't open in another program, or "
    "choose another folder.";

// One row of the table. It stores a callable rather than an exception object, so each throw
// happens inside failure_of with its exact type.
struct Case {
  const char* name;
  std::function<void()> raise;
  std::string sentence;
};

TEST(Explain, PicksTheSentenceByKindTextAndOrigin) {
  // The same text is thrown as three kinds: MemoryError gives MEMORY, PermissionError gives ACCESS
  // and only RuntimeError gets as far as the phrase, NO_FEATURES. The lambdas capture it by
  // reference, so it has to outlive the table.
  const std::string backing = "Cannot infer backing surface; specify --base-z";
  // Kind is decided first, then known phrases, then the origin. In "row order wins" the text holds
  // two phrases and the later one decides, so position in the text doesn't matter. A ValueError's
  // own text is shown only when it is not empty and comes from ORIENTATION; "Bad polygon." from
  // polyfaces ends in CONVERT.
  const Case cases[] = {
      {"memory beats a known phrase", [&] { throw MemoryError(backing); }, MEMORY},
      {"bad_alloc", [] { throw std::bad_alloc(); }, MEMORY},
      {"access beats a known phrase", [&] { throw PermissionError(backing, "/x"); }, ACCESS},
      {"not found with a path", [] { throw FileNotFoundError("gone", "/m/a.stl"); },
       "File not found: /m/a.stl"},
      {"not found without a path", [] { throw FileNotFoundError("gone"); },
       "That file or folder no longer exists."},
      {"not found with an empty path", [] { throw FileNotFoundError("gone", ""); },
       "That file or folder no longer exists."},
      {"folder instead of a file", [] { throw IsADirectoryError("dir", "/m"); },
       "File not found: /m"},
      {"other file error", [] { throw OsError("No space left on device.", "/m"); }, CONVERT},
      {"backing runtime error", [&] { throw RuntimeError(backing); }, NO_FEATURES},
      {"base outline", [] { throw RuntimeError("No raised feature outline at the base"); },
       NO_FEATURES},
      {"backing repair",
       [] { throw RuntimeError("Backing repair would change a meaningful original through-hole"); },
       NOT_CLOSED},
      {"walls",
       [] { throw RuntimeError("Near-vertical wall edges chain beyond the snap limit (3 edges)"); },
       WALLS},
      {"row order wins",
       [] { throw RuntimeError("Backing repair would change; No raised horizontal top faces"); },
       NO_FEATURES},
      {"letter case matters", [] { throw RuntimeError("cannot infer backing surface"); }, CONVERT},
      {"bodies apart, their number filled in",
       [] {
         // Only the 12 is carried over into the sentence. The phrase has to match before the
         // own-text rule, which would otherwise show this ORIENTATION message unchanged.
         throw ValueError("The model holds 12 separate bodies, apart from one another.",
                          origin::ORIENTATION);
       },
       "This model holds 12 separate bodies that don't touch each other, so nothing was changed. "
       "Convert each body on its own: save or export each one as a file of its own, then convert "
       "them one at a time."},
      {"user value error of orientation",
       [] { throw ValueError("Unsupported model file type '.obj'.", origin::ORIENTATION); },
       "Unsupported model file type '.obj'."},
      {"empty user value error", [] { throw ValueError("", origin::ORIENTATION); }, CONVERT},
      {"known phrase before own text",
       [] { throw ValueError("No raised horizontal top faces here", origin::BUILD_GENERAL); },
       NO_FEATURES},
      {"runtime error of a user module",
       [] { throw RuntimeError("Something broke.", origin::ORIENTATION); }, CONVERT},
      {"value error of another module", [] { throw ValueError("Bad polygon.", "polyfaces"); },
       CONVERT},
      {"value error of a library", [] { throw ValueError("Bad polygon."); }, CONVERT},
      {"foreign exception", [] { throw std::logic_error("x"); }, CONVERT},
  };
  for (const Case& c : cases) {
    // EXPECT rather than ASSERT, so one wrong row doesn't hide the rest; the streamed name tells
    // which row failed.
    EXPECT_EQ(explain(failure_of(c.raise), "convert"), c.sentence) << c.name;
  }
}

TEST(Detail, NamesTheKindAndText) {
  EXPECT_EQ(detail(failure_of([] { throw RequestError("Missing 'output'"); })),
            "RequestError: Missing 'output'");
  // An empty text still keeps the colon and the space after it.
  EXPECT_EQ(detail(failure_of([] { throw RuntimeError(""); })), "RuntimeError: ");
  // The path "a" is left out here, although explain puts it in its "File not found" sentence.
  EXPECT_EQ(detail(failure_of([] { throw FileNotFoundError("No such file.", "a"); })),
            "FileNotFoundError: No such file.");
}

TEST(RaisedIn, IsTheShortModuleName) {
  // The package prefix up to the dot is dropped.
  EXPECT_EQ(raised_in(failure_of([] { throw ValueError("x", "tessaline.orientation"); })),
            "orientation");
  EXPECT_EQ(raised_in(failure_of([] { throw ValueError("x", origin::ENGINE); })), "brilled_engine");
  // Without an origin the result tests as false, so callers can check it before use.
  EXPECT_FALSE(raised_in(failure_of([] { throw ValueError("x"); })));
}

TEST(Constants, GenericSentenceNamesTheSupportContact) {
  // std::string(SUPPORT) makes each + a string concatenation and keeps the contact itself out of
  // this test.
  EXPECT_EQ(CONVERT,
            "This conversion couldn't produce a clean, printable model, so nothing was changed. "
            "Try a slightly different side angle, a different selection, or Outline: Base. If it "
            "keeps happening, send the model to " +
                std::string(SUPPORT) + " and we'll look at it.");
}

}  // namespace
}  // namespace brilled
