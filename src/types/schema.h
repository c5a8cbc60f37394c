#pragma once

// JSON-schema fragments (draft-07) contributed by the value types. Each type is a named definition
// under "#/definitions/"; a use of the type is a reference to it. The schema generator collects the
// definitions with add_definitions().

#include <string_view>

#include <nlohmann/json.hpp>

namespace corvane::types::schema {

inline constexpr std::string_view kSharedStr = "SharedStr";
inline constexpr std::string_view kEthAddress = "EthAddress";
inline constexpr std::string_view kTokenSymbol = "TokenSymbol";
inline constexpr std::string_view kIdentifier = "Identifier";
inline constexpr std::string_view kIdentifierOrAddr = "IdentifierOrAddr";

// {"$ref": "#/definitions/<name>"}
nlohmann::json reference(std::string_view definition_name);

// {"type": "string", "description": "..."}
nlohmann::json shared_str_definition();
// The schema of SharedStr as a use gives it (`shared_str_use`), with nothing added.
nlohmann::json eth_address_definition(const nlohmann::json& shared_str_use);
nlohmann::json token_symbol_definition(const nlohmann::json& shared_str_use);
// `shared_str_use` with "pattern" added when it is a string-typed schema given in place; a
// reference is left as it is.
nlohmann::json identifier_definition(const nlohmann::json& shared_str_use);
// {"anyOf": [<EthAddress use>, <Identifier use>]}
nlohmann::json identifier_or_addr_definition(const nlohmann::json& eth_address_use,
                                             const nlohmann::json& identifier_use);

// Adds the five definitions, with every use written as a reference, to a "definitions" object.
void add_definitions(nlohmann::json& definitions);

}  // namespace corvane::types::schema
