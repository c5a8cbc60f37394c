#pragma once

// Global fields: the quantities of the simulation as a whole, named by the one-part names
// "current_time" and "last_update". The metric language values them from the simulation clock;
// no observable is ever asked for them.

#include <memory>
#include <string>
#include <string_view>

#include "fields/field.h"
#include "fields/field_parser.h"

namespace corvane::fields {

class GlobalField final : public FieldBase<GlobalField> {
 public:
  enum class Kind : int { CurrentTime = 0, LastUpdate = 1 };

  explicit GlobalField(Kind kind) noexcept : kind_(kind) {}
  Kind kind() const noexcept { return kind_; }

  std::string_view text_name() const noexcept;  // "current_time" / "last_update"
  std::string debug() const override;           // "CurrentTime" / "LastUpdate"
  std::string_view type_tag() const override { return "GlobalField"; }
  void hash_words(FieldHasher& hasher) const;

  friend bool operator==(const GlobalField& a, const GlobalField& b) noexcept { return a.kind_ == b.kind_; }

 private:
  Kind kind_;
};

// The base parser of every registry: parses one-part names.
class GlobalFieldParser final : public FieldParser {
 public:
  std::unique_ptr<FieldParser> clone() const override { return std::make_unique<GlobalFieldParser>(); }
  std::string debug() const override { return "GlobalFieldParser"; }
  tl::expected<DynField, ErrorReport> parse_field(std::string_view name, const ComposedIdentifier& identifier) const override;
  void write_field(std::string& out, const DynField& field) const override;
  std::string_view type_tag() const override { return "GlobalFieldParser"; }
};

}  // namespace corvane::fields
