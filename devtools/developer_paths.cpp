// Output paths of the developer pipelines, checked before any work.

#include "devtools/developer_paths.hpp"

#include <algorithm>
#include <cctype>
#include <string>

#include "platform/errors.hpp"

namespace brilled {

namespace fs = std::filesystem;

namespace {

// Compares whole path components, not characters: with root /work/dev, /work/dev/out is below it
// and /work/device is not. The root itself counts as below. The test is purely lexical, so both
// paths must already be canonical.
bool below(const fs::path& path, const fs::path& root) {
  const auto [r, p] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
  return r == root.end();
}

}  // namespace

fs::path developer_root(const fs::path& root) {
  try {
    const fs::path canonical = fs::canonical(root);
    if (!fs::is_directory(canonical)) {
      throw NotADirectoryError("The developer root " + root.string() + " is not a folder.", root);
    }
    return canonical;
  } catch (const fs::filesystem_error& error) {
    throw_filesystem_error(error);
  }
}

fs::path developer_folder(const fs::path& root, std::string_view name) {
  const fs::path folder = root / name;
  std::error_code ec;
  // Looks at the entry itself without following a link, so a dangling link is reported as a link
  // and not as a missing folder.
  const fs::file_status status = fs::symlink_status(folder, ec);
  if (!fs::exists(status)) {
    throw FileNotFoundError("The folder " + folder.string() +
                                " does not exist; create it below the developer root first.",
                            folder);
  }
  if (fs::is_symlink(status) || !fs::is_directory(status)) {
    throw ValueError("The developer folder " + folder.string() +
                     " must be a real folder, not a link or a file.");
  }
  return folder;
}

fs::path model_output_below(const fs::path& root, const fs::path& output) {
  const fs::path name = output.filename();
  if (name.empty() || name == "." || name == "..") {
    throw ValueError("The output " + output.string() + " names no file.");
  }
  // Only this copy is lowered for the comparison: Part.STL passes and keeps its spelling in the
  // result.
  std::string suffix = name.extension().string();
  std::transform(suffix.begin(), suffix.end(), suffix.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (suffix != ".stl" && suffix != ".3mf") {
    throw ValueError("The output " + output.string() + " must end in .stl or .3mf.");
  }
  fs::path folder;
  try {
    // A bare name such as part.stl has an empty parent, so the path is made absolute first and its
    // parent becomes the current folder. Resolving just the parent leaves a link at the final name
    // unresolved.
    folder = fs::canonical(fs::absolute(output).parent_path());
  } catch (const fs::filesystem_error& error) {
    throw_filesystem_error(error);
  }
  if (!fs::is_directory(folder)) {
    throw NotADirectoryError("The folder of the output " + output.string() + " is not a folder.",
                             folder);
  }
  if (!below(folder, root)) {
    throw ValueError("The output " + output.string() + " lies outside the developer root " +
                     root.string() + ".");
  }
  return folder / name;
}

void refuse_overwriting_inputs(const std::vector<fs::path>& writes,
                               const std::vector<fs::path>& reads) {
  for (const fs::path& w : writes) {
    for (const fs::path& r : reads) {
      std::error_code ec;
      // The weak form resolves the part of a path that exists, so an output not yet written can
      // still be compared.
      const fs::path wc = fs::weakly_canonical(w, ec), rc = fs::weakly_canonical(r, ec);
      // Two hard links to one file have different canonical paths, which is why existing files are
      // also compared by identity. Both must exist before that question makes sense.
      const bool same = wc == rc || (fs::exists(w) && fs::exists(r) && fs::equivalent(w, r, ec));
      if (same) {
        throw ValueError("The run would write " + w.string() + ", which it reads as " + r.string() +
                         "; choose other files.");
      }
    }
  }
}

void remove_if_present(const fs::path& path) {
  std::error_code ec;
  fs::remove(path, ec);
  if (ec && ec != std::errc::no_such_file_or_directory) {
    throw_filesystem_error(fs::filesystem_error("Cannot remove", path, ec));
  }
}

}  // namespace brilled
