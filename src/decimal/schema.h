// JSON-schema description of Decimal (draft-07), filed under the name "Decimal".
//
// A decimal is written as a string and read from a string or a number, so the
// schema is {"oneOf": [{"type": "number"}, {"type": "string", "pattern": ...}]}.
// The pattern is anchored at both ends and describes exactly the texts whose
// syntax Decimal::parse accepts: "nan" in any letter case, or a number whose
// text with every "_" removed is  [+-]? (digits [. digits?] | . digits)
// ([eE] -? +? digits)?. What no pattern can express is left to the parse: the
// mantissa limit of 2^96 - 1 and the scale and exponent limit of 28.
#pragma once

#include <string>
#include <string_view>

#include "decimal/decimal.h"
#include "schema/generator.h"

namespace corvane::decimal::schema {

inline constexpr std::string_view kDecimal = "Decimal";

inline constexpr std::string_view kDecimalPattern =
    "^(?:[nN][aA][nN]"
    "|_*(?:[+-]_*)?(?:[0-9][0-9_]*(?:\\.[0-9_]*)?|\\._*[0-9][0-9_]*)"
    "(?:[eE]_*(?:-_*)?(?:\\+_*)?[0-9][0-9_]*)?)$";

// {"oneOf": [{"type": "number"}, {"type": "string", "pattern": kDecimalPattern}]}
corvane::schema::Schema decimal_schema();

}  // namespace corvane::decimal::schema

namespace corvane::schema {

template <>
struct TypeSchema<decimal::Decimal> {
  static constexpr bool kReferenceable = true;
  static std::string schema_name() { return std::string(decimal::schema::kDecimal); }
  static std::string schema_id() { return std::string(decimal::schema::kDecimal); }
  static Schema json_schema(SchemaGenerator&) { return decimal::schema::decimal_schema(); }
};

}  // namespace corvane::schema
