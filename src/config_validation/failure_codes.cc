/*
 * Names each schema failure family with a code and a title, and sorts the validator's failure
 * sentences into those families by their fixed beginnings. classify_message walks the message
 * table top to bottom, and the first prefix that matches decides. A row with a code resolves
 * through failure_code to its row in the code table, while a row without one means the sentence
 * only restates a nested failure. A sentence that matches no prefix falls back to the "properties"
 * row. kind_name turns a code into the name a failure dump shows.
 */
#include "config_validation/failure_codes.h"

#include <array>
#include <cctype>
#include <string>

namespace corvane::config_validation {

namespace {

// Each code appears once, so failure_code's first match is the only match. The code column is what
// the message table and callers look up, and the title is the text reported beside it.
constexpr std::array<FailureCode, 25> kCodes = {{
    {"contains", "Contains condition is not met"},
    {"min_contains/max_contains", "Contains minimum/maximum is not met"},
    {"required", "This property is required"},
    {"unevaluated", "Unevaluated condition is not met"},
    {"not", "Not condition is not met"},
    {"enum", "Enum conditions are not met"},
    {"properties", "Property conditions are not met"},
    {"maximum", "Maximum condition is not met"},
    {"minimum", "Minimum condition is not met"},
    {"multiple_of", "Wrong number of the value"},
    {"max_properties", "MaxProperties condition is not met"},
    {"min_properties", "MinProperties condition is not met"},
    {"wrong_type", "Type of the value is wrong"},
    {"max_items", "MaxItems condition is not met"},
    {"min_items", "MinItems condition is not met"},
    {"unique_items", "UniqueItems condition is not met"},
    {"format", "Format is wrong"},
    {"const", "Const condition is not met"},
    {"pattern", "Pattern condition is not met"},
    {"max_length", "MaxLength condition is not met"},
    {"min_length", "MinLength condition is not met"},
    {"items", "Items condition is not met"},
    {"default", "Application of defaults did not converge"},
    {"any_of", "AnyOf conditions are not met"},
    {"one_of", "OneOf conditions are not met"},
}};

// One line of the message table: a sentence beginning and the code it stands for.
struct MessageRow {
  std::string_view prefix;
  std::string_view code;  // empty: a restatement of a nested failure
};

// The validator's sentences, by their fixed beginnings. Longer beginnings come before shorter ones
// that they extend.
constexpr MessageRow kMessages[] = {
    {"Failed to validate against any schemas allowed by anyOf constraint.", "any_of"},
    {"Failed to validate against any child schemas allowed by oneOf constraint.", "one_of"},
    {"Failed to validate against exactly one child schema.", "one_of"},
    {"Failed to validate against a conditional schema set by if-then-else constraints.", ""},
    {"Failed to validate against child schema #", ""},
    {"Failed to validate against schema associated with property name '", ""},
    {"Failed to validate against schema associated with pattern '", ""},
    {"Failed to validate against additional properties schema", ""},
    {"Failed to validate against dependent schema.", ""},
    {"Failed to validate item #", ""},
    {"Failed to match expected value set by 'const' constraint.", "const"},
    {"Target value and comparison value are not equal", "const"},
    {"Failed to any values against subschema in 'contains' constraint.", "contains"},
    {"Failed to match against any enum values.", "enum"},
    {"Failed to match regex specified by 'pattern' constraint.", "pattern"},
    {"String should be a valid", "format"},
    {"Array contains more items than allowed by items constraint.", "items"},
    {"Cannot validate item #", "items"},
    {"Expected number less than", "maximum"},
    {"Expected number greater than", "minimum"},
    {"Array should contain no more than", "max_items"},
    {"Array should contain no fewer than", "min_items"},
    {"String should be no more than", "max_length"},
    {"String should be no fewer than", "min_length"},
    {"Object should have no more than", "max_properties"},
    {"Object should have no fewer than", "min_properties"},
    {"Value could not be converted", "multiple_of"},
    {"Value should be a multiple of", "multiple_of"},
    {"Target should not validate against schema specified in 'not' constraint.", "not"},
    {"Object contains a property that could not be validated", "properties"},
    {"Value type not permitted by 'type' constraint.", "wrong_type"},
    {"Elements at indexes #", "unique_items"},
    {"Missing required property '", "required"},
    {"Missing dependency '", "required"},
};

}  // namespace

std::span<const FailureCode> failure_codes() { return kCodes; }

// A linear scan of the 25 rows comparing the whole code text, so "Required", "required " or an
// empty code gives nothing.
std::optional<FailureCode> failure_code(std::string_view code) {
  for (const auto& row : kCodes)
    if (row.code == code) return row;
  return std::nullopt;
}

std::optional<FailureCode> classify_message(std::string_view message) {
  for (const auto& row : kMessages) {
    // A prefix test, not equality: "Missing required property 'port'" matches the "Missing
    // required property '" row and resolves to "required".
    if (!message.starts_with(row.prefix)) continue;
    // A restating row ends the search with nothing instead of falling through to the "properties"
    // default, so only the nested failure is reported.
    if (row.code.empty()) return std::nullopt;
    return failure_code(row.code);
  }
  // A sentence of a later validator version: reported, under the family that cannot mislead.
  return failure_code("properties");
}

// Each '_' or '/' is dropped and capitalises the next character, while other characters keep their
// case. So "min_contains/max_contains" becomes "MinContainsMaxContains", and an empty code gives
// an empty name.
std::string kind_name(std::string_view code) {
  std::string out;
  bool upper = true;
  for (char c : code) {
    if (c == '_' || c == '/') {
      upper = true;
      continue;
    }
    // The cast to unsigned char keeps std::toupper defined for bytes above 127.
    out.push_back(upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c);
    upper = false;
  }
  return out;
}

}  // namespace corvane::config_validation
