#pragma once

// The JSON-schema descriptions of the value types. Each is a named definition under
// "#/definitions/", and every use of the type refers to it:
//
//   ArcStr            {"type": "string", "description": "..."}   (the shared string, `SharedStr`)
//   EthAddress        the shared string's schema as a use gives it (a reference to ArcStr)
//   TokenSymbol       likewise
//   Identifier        likewise; given in place, the string schema would carry the identifier pattern
//   IdentifierOrAddr  {"anyOf": [EthAddress, Identifier]}

#include <string>
#include <string_view>

#include "schema/blocks.h"
#include "schema/generator.h"
#include "types/eth_address.h"
#include "types/identifier.h"
#include "types/shared_str.h"
#include "types/token_symbol.h"

namespace corvane::types::schema {

inline constexpr std::string_view kSharedStr = "ArcStr";
inline constexpr std::string_view kSharedStrDescription =
    "An immutable string that is cheap to clone, and cheap to compare when both values share one buffer.";

// `shared_str_use` with "pattern" added when it is a string-typed schema given in place; a
// reference is left as it is.
corvane::schema::Schema identifier_schema(corvane::schema::Schema shared_str_use);

}  // namespace corvane::types::schema

namespace corvane::schema {

template <>
struct TypeSchema<types::SharedStr> {
  static constexpr bool kReferenceable = true;
  static std::string schema_name() { return std::string(types::schema::kSharedStr); }
  static std::string schema_id() { return std::string(types::schema::kSharedStr); }
  static Schema json_schema(SchemaGenerator&) {
    Schema out = string_schema();
    set_description(out, types::schema::kSharedStrDescription);
    return out;
  }
};

template <>
struct TypeSchema<types::EthAddress> {
  static constexpr bool kReferenceable = true;
  static std::string schema_name() { return "EthAddress"; }
  static std::string schema_id() { return "simulator_types::eth_address::EthAddress"; }
  static Schema json_schema(SchemaGenerator& gen) { return gen.subschema_for<types::SharedStr>(); }
};

template <>
struct TypeSchema<types::TokenSymbol> {
  static constexpr bool kReferenceable = true;
  static std::string schema_name() { return "TokenSymbol"; }
  static std::string schema_id() { return "simulator_types::token_symbol::TokenSymbol"; }
  static Schema json_schema(SchemaGenerator& gen) { return gen.subschema_for<types::SharedStr>(); }
};

template <>
struct TypeSchema<types::Identifier> {
  static constexpr bool kReferenceable = true;
  static std::string schema_name() { return "Identifier"; }
  static std::string schema_id() { return "simulator_types::identifier::Identifier"; }
  static Schema json_schema(SchemaGenerator& gen) {
    return types::schema::identifier_schema(gen.subschema_for<types::SharedStr>());
  }
};

template <>
struct TypeSchema<types::IdentifierOrAddr> {
  static constexpr bool kReferenceable = true;
  static std::string schema_name() { return "IdentifierOrAddr"; }
  static std::string schema_id() { return "simulator_types::identifier_or_address::IdentifierOrAddr"; }
  static Schema json_schema(SchemaGenerator& gen) {
    return untagged({gen.subschema_for<types::EthAddress>(), gen.subschema_for<types::Identifier>()});
  }
};

}  // namespace corvane::schema
