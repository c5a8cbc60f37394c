#include <string>

#include "python/build_info.h"

namespace corvane::python {

namespace {

std::string labelled(std::string_view label, std::string_view value) {
  std::string line(label);
  if (line.size() < 20) line.append(20 - line.size(), ' ');
  line += value;
  return line;
}

}  // namespace

std::string full_version_text(const BuildInfo& info) {
  const std::string version = "v" + std::string(info.package_version);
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
  text += '\n' + labelled("Profile:", info.profile);
  text += '\n' + labelled("Features:", info.features);
  return text;
}

}  // namespace corvane::python
