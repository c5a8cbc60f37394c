#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "logging/level.h"

namespace corvane::logging {

// A comma-separated list of directives: "level", "target" or "target=level".
// The directive with the longest matching target prefix decides; a bare level sets the default.
class DirectiveFilter {
 public:
  struct Directive {
    std::string target;  // empty: applies to every target
    LevelFilter level;
  };

  // Invalid directives are skipped and reported through `warnings`. With no valid directive the
  // filter lets only error events through.
  static DirectiveFilter parse(std::string_view spec, std::vector<std::string>* warnings = nullptr);

  bool enabled(Level level, std::string_view target) const;

  // The most verbose level any directive lets through.
  LevelFilter max_level() const;

  const std::vector<Directive>& directives() const { return directives_; }

 private:
  std::vector<Directive> directives_;  // most specific (longest target) first
};

}  // namespace corvane::logging
