/*
 * Supplies a schema keyword that runs the validator's own "format" check when the checked value is
 * a text, and passes every other value. The parser calls StringFormatBuilder::make once per
 * keyword occurrence at compile time, and the resulting StringFormat holds a FormatConstraint set
 * to that format name. At validation time it wraps the text in a string adapter and hands that
 * constraint to a fresh validation visitor.
 */
#include "config_validation/format_constraint.h"

#include <new>
#include <regex>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>

#include <valijson/adapters/std_string_adapter.hpp>
#include <valijson/constraint_builder.hpp>
#include <valijson/constraints/concrete_constraints.hpp>
#include <valijson/internal/adapter.hpp>
#include <valijson/schema_parser.hpp>
#include <valijson/validation_results.hpp>
#include <valijson/validation_visitor.hpp>

namespace corvane::config_validation {

namespace {

class StringFormat final : public valijson::constraints::PolyConstraint {
 public:
  explicit StringFormat(std::string format) { format_.setFormat(format); }

  bool validate(const valijson::adapters::Adapter& target, const std::vector<std::string>& context,
                valijson::ValidationResults* results) const override {
    std::string text;
    if (!target.isString() || !target.getString(text)) return true;  // "format" constrains texts only
    // The validator's own check, on the text alone: the messages and the known formats stay its own.
    const valijson::adapters::StdStringAdapter view(text);
    // The visitor takes a regex cache by reference; this one starts empty and lives only for this
    // call, so nothing carries over between validations.
    std::unordered_map<std::string, std::regex> regexes;
    valijson::ValidationVisitor<valijson::adapters::StdStringAdapter> visitor(view, context, true, results, regexes);
    return visitor.visit(format_);
  }

 private:
  // The validator copies constraints into memory it provides, and each copy carries its own
  // FormatConstraint.
  Constraint* cloneInto(void* memory) const override { return new (memory) StringFormat(*this); }
  size_t sizeOf() const override { return sizeof(StringFormat); }

  valijson::constraints::FormatConstraint format_;
};

class StringFormatBuilder final : public valijson::ConstraintBuilder {
 public:
  valijson::constraints::Constraint* make(const valijson::adapters::Adapter& node) const override {
    std::string format;
    // An empty name is refused as well as a non-text, so every StringFormat has a format to check.
    if (!node.isString() || !node.getString(format) || format.empty()) {
      throw std::runtime_error("Expected a string value for 'format' constraint.");
    }
    return new StringFormat(std::move(format));
  }
};

}  // namespace

void add_format_keyword(valijson::SchemaParser& parser) {
  // The parser owns its builders and deletes them with itself.
  parser.addConstraintBuilder(std::string(kFormatKeyword), new StringFormatBuilder());
}

}  // namespace corvane::config_validation
