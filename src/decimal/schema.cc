/*
 * Builds the JSON schema for a decimal, which is a oneOf that takes either a JSON number or a
 * string matching kDecimalPattern.
 */
#include "decimal/schema.h"

#include <string>

namespace corvane::decimal::schema {

corvane::schema::Schema decimal_schema() {
  using corvane::schema::Schema;
  return Schema{
      {"oneOf", Schema::array({
                    Schema{{"type", "number"}},
                    Schema{{"type", "string"}, {"pattern", std::string(kDecimalPattern)}},
                })},
  };
}

}  // namespace corvane::decimal::schema
