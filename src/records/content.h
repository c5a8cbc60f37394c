#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "records/error.h"

namespace corvane::records {

// A buffered value of any format: what a text was parsed into before records are read from
// it (configuration files, untagged enums, flattened fields, internally tagged enums).
// Maps keep every entry in the written order, duplicate keys included, so that the record
// reader can report "duplicate field" the same way for every format.
class Content {
 public:
  struct Bytes {
    std::string data;
    friend bool operator==(const Bytes&, const Bytes&) = default;
  };
  using Seq = std::vector<Content>;
  using Map = std::vector<std::pair<Content, Content>>;
  using Value = std::variant<std::monostate, bool, uint64_t, int64_t, double, std::string, Bytes, Seq, Map>;
  enum class Kind : uint8_t { Null, Bool, U64, I64, F64, String, Bytes, Seq, Map };

  Content() = default;
  Content(std::nullptr_t) {}
  explicit Content(bool v) : value_(v) {}
  explicit Content(uint64_t v) : value_(v) {}
  // Negative values are kept as I64, others as U64, so equal numbers compare equal.
  explicit Content(int64_t v) {
    if (v < 0) value_ = v; else value_ = static_cast<uint64_t>(v);
  }
  explicit Content(double v) : value_(v) {}
  explicit Content(std::string v) : value_(std::move(v)) {}
  explicit Content(std::string_view v) : value_(std::string(v)) {}
  explicit Content(const char* v) : value_(std::string(v)) {}
  explicit Content(Bytes v) : value_(std::move(v)) {}
  explicit Content(Seq v) : value_(std::move(v)) {}
  explicit Content(Map v) : value_(std::move(v)) {}

  Kind kind() const { return static_cast<Kind>(value_.index()); }
  bool is_null() const { return kind() == Kind::Null; }
  const Value& value() const { return value_; }
  Value& value() { return value_; }

  template <class X> const X* get() const { return std::get_if<X>(&value_); }
  template <class X> X* get() { return std::get_if<X>(&value_); }

  // The value of the first map entry with this text key (nullptr when absent or not a map).
  const Content* find(std::string_view key) const {
    const Map* m = get<Map>();
    if (m == nullptr) return nullptr;
    for (const auto& [k, v] : *m) {
      const std::string* ks = k.get<std::string>();
      if (ks != nullptr && *ks == key) return &v;
    }
    return nullptr;
  }

  // Where the value began in its text (YAML marks; 0/0 when unknown).
  std::optional<Position> position;

  friend bool operator==(const Content& a, const Content& b) { return a.value_ == b.value_; }

 private:
  Value value_;
};

// How a content value is named in invalid-type messages ("string \"x\"", "map", ...).
std::string describe_content(const Content& v);

}  // namespace corvane::records
