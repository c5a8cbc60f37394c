/*
 * Turns a comma-separated filter spec into directives and decides whether an event at a given
 * level and target passes. Each piece is trimmed before it is read. A bare level sets the default,
 * a bare target enables that target at trace, and target=level sets both. Invalid pieces become
 * warnings. Directives are stored longest target first, so enabled uses the first prefix match.
 */
#include "logging/filter.h"

#include <algorithm>

namespace corvane::logging {

namespace {

std::string_view trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

// An invalid target rejects the whole piece, so "a b=info" is reported as a warning rather than
// kept.
bool valid_target(std::string_view target) {
  if (target.empty()) return false;
  return std::all_of(target.begin(), target.end(), [](unsigned char c) {
    return std::isalnum(c) || c == '_' || c == ':' || c == '-' || c == '.';
  });
}

// This is a plain string prefix test, so a directive for "led" also matches "ledger::wallet".
bool target_matches(std::string_view prefix, std::string_view target) {
  return prefix.empty() || target.starts_with(prefix);
}

}  // namespace

DirectiveFilter DirectiveFilter::parse(std::string_view spec, std::vector<std::string>* warnings) {
  DirectiveFilter filter;
  std::size_t start = 0;
  // Using <= lets a trailing comma produce one final empty piece, which the npos check then ends.
  while (start <= spec.size()) {
    const auto comma = spec.find(',', start);
    const auto end = comma == std::string_view::npos ? spec.size() : comma;
    const auto raw = trim(spec.substr(start, end - start));
    start = end + 1;
    if (raw.empty()) {
      if (comma == std::string_view::npos) break;
      continue;
    }
    const auto eq = raw.find('=');
    std::optional<Directive> directive;
    if (eq == std::string_view::npos) {
      // A bare word that names a level is read as a level, never as a target.
      if (auto level = parse_level_filter(raw)) {
        directive = Directive{"", *level};
      } else if (valid_target(raw)) {
        directive = Directive{std::string(raw), LevelFilter::Trace};
      }
    } else {
      const auto target = trim(raw.substr(0, eq));
      const auto level = parse_level_filter(trim(raw.substr(eq + 1)));
      if (level && valid_target(target)) directive = Directive{std::string(target), *level};
    }
    if (directive) {
      filter.directives_.push_back(std::move(*directive));
    } else if (warnings) {
      warnings->push_back("ignoring invalid log filter directive '" + std::string(raw) + "'");
    }
    if (comma == std::string_view::npos) break;
  }
  if (filter.directives_.empty()) filter.directives_.push_back(Directive{"", LevelFilter::Error});
  // Longest target first, so the first match is the most specific; later duplicates lose.
  std::stable_sort(filter.directives_.begin(), filter.directives_.end(),
                   [](const Directive& a, const Directive& b) { return a.target.size() > b.target.size(); });
  return filter;
}

bool DirectiveFilter::enabled(Level level, std::string_view target) const {
  for (const auto& directive : directives_) {
    if (target_matches(directive.target, target)) return passes(level, directive.level);
  }
  // No match means disabled, so a spec with only targeted directives silences every other target.
  return false;
}

LevelFilter DirectiveFilter::max_level() const {
  auto most = LevelFilter::Off;
  // min works because lower LevelFilter values are more verbose, matching the trace-to-off order
  // of the name table. Starting from Off, the spec "info,ledger=trace" yields Trace.
  for (const auto& directive : directives_) most = std::min(most, directive.level);
  return most;
}

}  // namespace corvane::logging
