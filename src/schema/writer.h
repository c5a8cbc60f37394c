#pragma once

// The written form of a schema: keywords in the fixed draft-07 order (metadata, "type", "format",
// "enum", "const", sub-schemas, number, string, array and object rules, "$ref", then any other key
// in byte order); "required" and the keys of "properties" in byte order; nested schemas likewise.

#include <nlohmann/json.hpp>

#include "schema/generator.h"

namespace corvane::schema {

nlohmann::ordered_json ordered(const Schema& schema);

}  // namespace corvane::schema
