/*
 * Supplies a schema keyword that checks texts against a pattern with RE2. The builder compiles
 * each pattern once at schema compile time and hands the compiled expression to a Re2Pattern.
 * Validation only searches the text and, when a results list is given, records the sentence that
 * classify_message maps to "pattern".
 */
#include "config_validation/pattern_constraint.h"

#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>

#include <re2/re2.h>
#include <valijson/constraint_builder.hpp>
#include <valijson/constraints/concrete_constraints.hpp>
#include <valijson/internal/adapter.hpp>
#include <valijson/schema_parser.hpp>
#include <valijson/validation_results.hpp>

namespace corvane::config_validation {

namespace {

class Re2Pattern final : public valijson::constraints::PolyConstraint {
 public:
  // Held by a shared pointer, so every clone the validator makes shares one compiled expression
  // instead of recompiling it.
  explicit Re2Pattern(std::shared_ptr<const re2::RE2> re) : re_(std::move(re)) {}

  bool validate(const valijson::adapters::Adapter& target, const std::vector<std::string>& context,
                valijson::ValidationResults* results) const override {
    if (!target.isString()) return true;  // "pattern" constrains texts only
    // A search, as draft-07 defines "pattern": anchors in the pattern make it a whole-text match.
    if (re2::RE2::PartialMatch(target.asString(), *re_)) return true;
    // With a null results list, as on the validator's first quick pass, the failure is returned
    // without any text.
    if (results) results->pushError(context, "Failed to match regex specified by 'pattern' constraint.");
    return false;
  }

 private:
  Constraint* cloneInto(void* memory) const override { return new (memory) Re2Pattern(*this); }
  size_t sizeOf() const override { return sizeof(Re2Pattern); }

  std::shared_ptr<const re2::RE2> re_;
};

class Re2PatternBuilder final : public valijson::ConstraintBuilder {
 public:
  valijson::constraints::Constraint* make(const valijson::adapters::Adapter& node) const override {
    std::string pattern;
    // A non-text pattern is refused, but an empty one compiles and matches every text.
    if (!node.getString(pattern)) throw std::runtime_error("Expected a string value for 'pattern' constraint.");
    re2::RE2::Options options;
    // Compile errors reach the caller through the exception text below instead of RE2's log.
    options.set_log_errors(false);
    auto re = std::make_shared<const re2::RE2>(pattern, options);
    if (!re->ok()) throw std::runtime_error("Invalid pattern /" + pattern + "/: " + re->error());
    return new Re2Pattern(std::move(re));
  }
};

}  // namespace

void add_pattern_keyword(valijson::SchemaParser& parser) {
  // The parser owns its builders and deletes them with itself.
  parser.addConstraintBuilder(std::string(kPatternKeyword), new Re2PatternBuilder());
}

}  // namespace corvane::config_validation
