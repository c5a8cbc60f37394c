/*
 * Swaps in checks for "pattern" and "format" under the renamed keywords. While a schema compiles,
 * each builder reads the keyword's text and builds a constraint. A bad keyword value makes the
 * builder throw a runtime_error whose text becomes the compiler's message. During validation, each
 * constraint passes any value that is not a text and judges only texts. A pattern is compiled once
 * into an RE2 held by a shared pointer, so copies of the constraint share it. add_string_keywords
 * registers both builders with a parser.
 */
#include "config_validation/string_keywords.h"

#include <memory>
#include <new>
#include <regex>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>

#include <re2/re2.h>
#include <valijson/adapters/std_string_adapter.hpp>
#include <valijson/constraint_builder.hpp>
#include <valijson/constraints/concrete_constraints.hpp>
#include <valijson/internal/adapter.hpp>
#include <valijson/schema_parser.hpp>
#include <valijson/validation_results.hpp>
#include <valijson/validation_visitor.hpp>

namespace corvane::config_validation {

namespace {

// Holds the RE2 through a shared pointer, so every copy made through cloneInto reuses the one
// compiled pattern instead of compiling again.
class Re2Pattern final : public valijson::constraints::PolyConstraint {
 public:
  explicit Re2Pattern(std::shared_ptr<const re2::RE2> re) : re_(std::move(re)) {}

  bool validate(const valijson::adapters::Adapter& target, const std::vector<std::string>& context,
                valijson::ValidationResults* results) const override {
    if (!target.isString()) return true;  // "pattern" constrains texts only
    // A search, as draft-07 defines "pattern": anchors in the pattern make it a whole-text match.
    if (re2::RE2::PartialMatch(target.asString(), *re_)) return true;
    // With a null results only the verdict is returned; otherwise the failure carries the
    // validator's usual message at the current context.
    if (results) results->pushError(context, "Failed to match regex specified by 'pattern' constraint.");
    return false;
  }

 private:
  // The validator supplies raw memory of sizeOf() bytes and the copy is placement-constructed into
  // it. Copying shares re_.
  Constraint* cloneInto(void* memory) const override { return new (memory) Re2Pattern(*this); }
  size_t sizeOf() const override { return sizeof(Re2Pattern); }

  std::shared_ptr<const re2::RE2> re_;
};

class StringFormat final : public valijson::constraints::PolyConstraint {
 public:
  explicit StringFormat(const std::string& format) { format_.setFormat(format); }

  bool validate(const valijson::adapters::Adapter& target, const std::vector<std::string>& context,
                valijson::ValidationResults* results) const override {
    std::string text;
    // A non-text, or a text that getString cannot produce, passes here and is left to "type".
    if (!target.isString() || !target.getString(text)) return true;  // "format" constrains texts only
    // The validator's own check, on the text alone: its known formats and its messages.
    const valijson::adapters::StdStringAdapter view(text);
    // The visitor takes a regex cache by reference, so a fresh empty one is made per call. The
    // visitor then runs only the stored format constraint against a view of the text.
    std::unordered_map<std::string, std::regex> regexes;
    valijson::ValidationVisitor<valijson::adapters::StdStringAdapter> visitor(view, context, true, results, regexes);
    return visitor.visit(format_);
  }

 private:
  Constraint* cloneInto(void* memory) const override { return new (memory) StringFormat(*this); }
  size_t sizeOf() const override { return sizeof(StringFormat); }

  valijson::constraints::FormatConstraint format_;
};

// The keyword's value, a text; else the compilation fails as the validator's own keyword would.
std::string text_of(const valijson::adapters::Adapter& node, std::string_view keyword) {
  std::string text;
  // A non-text keyword value throws the validator's own wording, so a compilation failure reads
  // the same as for its built-in keywords.
  if (!node.isString() || !node.getString(text)) {
    throw std::runtime_error("Expected a string value for '" + std::string(keyword) + "' constraint.");
  }
  return text;
}

class Re2PatternBuilder final : public valijson::ConstraintBuilder {
 public:
  valijson::constraints::Constraint* make(const valijson::adapters::Adapter& node) const override {
    const std::string pattern = text_of(node, "pattern");
    re2::RE2::Options options;
    // Logging is off, so a bad pattern produces no RE2 log output. Its reason travels only in the
    // exception, for example "(a" gives "Invalid pattern /(a/: missing ): (a".
    options.set_log_errors(false);
    auto re = std::make_shared<const re2::RE2>(pattern, options);
    if (!re->ok()) throw std::runtime_error("Invalid pattern /" + pattern + "/: " + re->error());
    return new Re2Pattern(std::move(re));
  }
};

class StringFormatBuilder final : public valijson::ConstraintBuilder {
 public:
  valijson::constraints::Constraint* make(const valijson::adapters::Adapter& node) const override {
    const std::string format = text_of(node, "format");
    // An empty format is refused with the same message as a non-text one.
    if (format.empty()) throw std::runtime_error("Expected a string value for 'format' constraint.");
    return new StringFormat(format);
  }
};

}  // namespace

void add_string_keywords(valijson::SchemaParser& parser) {
  // The parser owns its builders and deletes them with itself.
  parser.addConstraintBuilder(std::string(kPatternKeyword), new Re2PatternBuilder());
  // Registered under the renamed keywords, so these builders see only schemas that were rewritten
  // to use them.
  parser.addConstraintBuilder(std::string(kFormatKeyword), new StringFormatBuilder());
}

}  // namespace corvane::config_validation
