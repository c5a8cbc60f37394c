#pragma once

// Field-validation reports.
//
// Validation rules of records append one entry per broken rule to a report: the path of the value
// that broke it (field names and positions, outermost first) and a fixed message. A report is empty
// when nothing failed. Its display text is one line per entry, in the order the rules ran, each
// ended by a line feed: "{path}: {message}", or "{message}" alone when the path is empty. In a path,
// a field name is written as it is (preceded by "." unless it comes first) and a position n as "[n]":
// `pool[0][0]`, `quote[0]`, `config.tokens[2]`.

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "types/format.h"

namespace corvane::types {

class ValidationPath {
 public:
  using Segment = std::variant<std::string, std::size_t>;  // field name or position

  ValidationPath() = default;

  // A copy of this path extended by one component.
  ValidationPath field(std::string_view name) const {
    ValidationPath out = *this;
    out.segments_.emplace_back(std::string(name));
    return out;
  }
  ValidationPath index(std::size_t position) const {
    ValidationPath out = *this;
    out.segments_.emplace_back(position);
    return out;
  }

  const std::vector<Segment>& segments() const { return segments_; }
  bool empty() const { return segments_.empty(); }
  std::string display() const;

  friend bool operator==(const ValidationPath&, const ValidationPath&) = default;

 private:
  std::vector<Segment> segments_;
};

// A path made only when a failure is recorded: each level is a frame on the caller's stack that
// refers to its parent, so checking a clean record allocates no path text. Extend it where it is
// passed (`check(x, path.field("x"), report)`); never keep one beyond its parent's life.
class LazyPath {
 public:
  LazyPath() = default;  // the empty path
  LazyPath field(std::string_view name) const { return LazyPath(this, name, 0, Kind::Field); }
  LazyPath index(std::size_t position) const { return LazyPath(this, {}, position, Kind::Index); }
  // `path` below this one (a path of an inner report, moved under this one).
  ValidationPath build() const;
  ValidationPath below(const ValidationPath& path) const;

 private:
  enum class Kind { Root, Field, Index };
  LazyPath(const LazyPath* parent, std::string_view name, std::size_t position, Kind kind)
      : parent_(parent), name_(name), position_(position), kind_(kind) {}

  const LazyPath* parent_ = nullptr;
  std::string_view name_;
  std::size_t position_ = 0;
  Kind kind_ = Kind::Root;
};

struct ValidationEntry {
  ValidationPath path;
  std::string message;

  friend bool operator==(const ValidationEntry&, const ValidationEntry&) = default;
};

class ValidationReport {
 public:
  void add(ValidationPath path, std::string message) {
    entries_.push_back({std::move(path), std::move(message)});
  }
  // Appends every entry of `other`, keeping its order.
  void append(const ValidationReport& other) {
    entries_.insert(entries_.end(), other.entries_.begin(), other.entries_.end());
  }

  bool empty() const { return entries_.empty(); }
  std::size_t size() const { return entries_.size(); }
  const std::vector<ValidationEntry>& entries() const { return entries_; }

  // One "{path}: {message}\n" (or "{message}\n") line per entry.
  std::string display() const;
  // `ValidationReport(["{line}", ...])`, each line as a quoted literal without its line feed.
  std::string debug() const;

  friend bool operator==(const ValidationReport&, const ValidationReport&) = default;

 private:
  std::vector<ValidationEntry> entries_;
};

// The message of a failed pattern rule: "does not match pattern /{pattern}/".
std::string pattern_mismatch_message(std::string_view pattern);

}  // namespace corvane::types

template <>
struct fmt::formatter<corvane::types::ValidationReport> : corvane::types::DisplayDebugFormatter {};
