#pragma once

#include <string>
#include <string_view>

namespace corvane::python {

// Values captured when the module was built (see build_info.cc.in).
struct BuildInfo {
  std::string_view package_version;
  std::string_view build_timestamp;
  std::string_view commit_timestamp;
  std::string_view commit_branch;
  std::string_view commit_sha;
  std::string_view commit_description;
  std::string_view compiler_label;
  std::string_view compiler_version;
  std::string_view compiler_channel;
  std::string_view target;
  std::string_view output_dir;  // the directory the build wrote its generated sources to
  std::string_view features;
};

const BuildInfo& build_info();

// The build profile named by an output directory: its fourth named path component from the end
// ("/w/target/release/build/corvane/out" gives "release"), or "unknown" when it has fewer than four.
std::string profile_from_output_dir(std::string_view output_dir);

// The eleven-line text returned by `full_version()`.
std::string full_version_text(const BuildInfo& info);

}  // namespace corvane::python
