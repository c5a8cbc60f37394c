/*
 * Builds the text forms of validation paths and reports. A LazyPath chain becomes a ValidationPath
 * only on demand, by walking parent links back to the root, and below() grafts an inner report's
 * path beneath it. Report display and debug both format each entry through one shared line helper.
 */
#include "types/validation.h"

#include "types/debug_text.h"

namespace corvane::types {

std::string ValidationPath::display() const {
  std::string out;
  bool first = true;
  for (const auto& segment : segments_) {
    // Names are joined with dots and positions are bracketed without a dot, so segments "config",
    // "tokens", 2 give config.tokens[2].
    if (const auto* name = std::get_if<std::string>(&segment)) {
      if (!first) out.push_back('.');
      out += *name;
    } else {
      out += fmt::format("[{}]", std::get<std::size_t>(segment));
    }
    first = false;
  }
  return out;
}

ValidationPath LazyPath::build() const {
  // Recursion ends at the root, and each level appends its own segment after its parent's, so the
  // outermost segment comes first.
  if (kind_ == Kind::Root) return ValidationPath();
  ValidationPath out = parent_->build();
  return kind_ == Kind::Field ? out.field(name_) : out.index(position_);
}

ValidationPath LazyPath::below(const ValidationPath& path) const {
  ValidationPath out = build();
  for (const auto& segment : path.segments()) {
    if (const auto* name = std::get_if<std::string>(&segment)) {
      out = out.field(*name);
    } else {
      out = out.index(std::get<std::size_t>(segment));
    }
  }
  return out;
}

namespace {
std::string entry_line(const ValidationEntry& entry) {
  // An empty path yields the bare message with no ": " prefix.
  if (entry.path.empty()) return entry.message;
  return entry.path.display() + ": " + entry.message;
}
}  // namespace

std::string ValidationReport::display() const {
  std::string out;
  for (const auto& entry : entries_) {
    out += entry_line(entry);
    out.push_back('\n');
  }
  return out;
}

std::string ValidationReport::debug() const {
  std::string out = "ValidationReport([";
  bool first = true;
  for (const auto& entry : entries_) {
    if (!first) out += ", ";
    append_debug_quoted(out, entry_line(entry));
    first = false;
  }
  out += "])";
  return out;
}

std::string pattern_mismatch_message(std::string_view pattern) {
  std::string out = "does not match pattern /";
  out += pattern;
  out.push_back('/');
  return out;
}

}  // namespace corvane::types
