/*
 * Adds the identifier pattern to the shared string's schema only when that schema is an inline
 * string type; a "$ref" use passes through unchanged.
 */
#include "types/schema.h"

#include <string>
#include <utility>

#include "types/identifier.h"

namespace corvane::types::schema {

corvane::schema::Schema identifier_schema(corvane::schema::Schema shared_str_use) {
  auto& s = shared_str_use;
  if (s.is_object() && !s.contains("$ref") && s.contains("type") && s["type"] == "string") {
    s["pattern"] = std::string(Identifier::kPattern);
  }
  return std::move(s);
}

}  // namespace corvane::types::schema
