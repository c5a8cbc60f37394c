#include "types/schema.h"

#include <string>

#include "types/identifier.h"

namespace corvane::types::schema {

nlohmann::json reference(std::string_view definition_name) {
  return {{"$ref", "#/definitions/" + std::string(definition_name)}};
}

nlohmann::json shared_str_definition() {
  return {{"type", "string"},
          {"description",
           "An immutable string that is cheap to clone, and cheap to compare when both values share "
           "one buffer."}};
}

nlohmann::json eth_address_definition(const nlohmann::json& shared_str_use) { return shared_str_use; }

nlohmann::json token_symbol_definition(const nlohmann::json& shared_str_use) { return shared_str_use; }

nlohmann::json identifier_definition(const nlohmann::json& shared_str_use) {
  nlohmann::json out = shared_str_use;
  if (out.is_object() && !out.contains("$ref") && out.contains("type") && out["type"] == "string") {
    out["pattern"] = std::string(Identifier::kPattern);
  }
  return out;
}

nlohmann::json identifier_or_addr_definition(const nlohmann::json& eth_address_use,
                                             const nlohmann::json& identifier_use) {
  return {{"anyOf", nlohmann::json::array({eth_address_use, identifier_use})}};
}

void add_definitions(nlohmann::json& definitions) {
  const auto shared = reference(kSharedStr);
  definitions[std::string(kSharedStr)] = shared_str_definition();
  definitions[std::string(kEthAddress)] = eth_address_definition(shared);
  definitions[std::string(kTokenSymbol)] = token_symbol_definition(shared);
  definitions[std::string(kIdentifier)] = identifier_definition(shared);
  definitions[std::string(kIdentifierOrAddr)] =
      identifier_or_addr_definition(reference(kEthAddress), reference(kIdentifier));
}

}  // namespace corvane::types::schema
