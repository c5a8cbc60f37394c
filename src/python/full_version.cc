/*
 * Builds the multi-line full-version text: a rule of 61 dashes, then one labelled line per build
 * fact with labels padded to 20 columns. The build counts as a release only when the commit
 * description names exactly this package version. The profile is taken from the build's output
 * directory path.
 */
#include <string>
#include <string_view>
#include <vector>

#include "python/build_info.h"

namespace corvane::python {

namespace {

// Shorter labels are padded with spaces and longer ones are not cut, e.g. "Commit description:"
// has 19 characters and gets one space.
std::string labelled(std::string_view label, std::string_view value) {
  std::string line(label);
  if (line.size() < 20) line.append(20 - line.size(), ' ');
  line += value;
  return line;
}

}  // namespace

// Splits on '/' and drops empty components from leading, doubled or trailing slashes, then takes
// the fourth from last. For example, "/a/target/release/build/x/out" yields "release". Fewer than
// four components gives "unknown".
std::string profile_from_output_dir(std::string_view output_dir) {
  std::vector<std::string_view> components;
  std::size_t start = 0;
  // Using <= lets the component after the last slash be read; end then equals size and start
  // passes it, ending the loop.
  while (start <= output_dir.size()) {
    std::size_t end = output_dir.find('/', start);
    if (end == std::string_view::npos) end = output_dir.size();
    if (end > start) components.push_back(output_dir.substr(start, end - start));
    start = end + 1;
  }
  if (components.size() < 4) return "unknown";
  return std::string(components[components.size() - 4]);
}

std::string full_version_text(const BuildInfo& info) {
  const std::string version = "v" + std::string(info.package_version);
  // E.g. version "1.2.0" is a release only if the description is exactly "simulator-v1.2.0".
  const bool release = info.commit_description == "simulator-" + version;
  std::string text(61, '-');
  text += '\n' + labelled("Package semver:", version + " [" + (release ? "release" : "development") + "]");
  text += '\n' + labelled("Build timestamp:", info.build_timestamp);
  text += '\n' + labelled("Commit timestamp:", info.commit_timestamp);
  text += '\n' + labelled("Commit branch:", info.commit_branch);
  text += '\n' + labelled("Commit SHA:", info.commit_sha);
  text += '\n' + labelled("Commit description:", info.commit_description);
  text += '\n' + labelled(std::string(info.compiler_label) + " version:",
                          std::string(info.compiler_version) + " [" + std::string(info.compiler_channel) + "]");
  text += '\n' + labelled("Target:", info.target);
  text += '\n' + labelled("Profile:", profile_from_output_dir(info.output_dir));
  text += '\n' + labelled("Features:", info.features);
  return text;
}

}  // namespace corvane::python
