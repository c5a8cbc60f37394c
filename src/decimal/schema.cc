#include "decimal/schema.h"

#include <string>

namespace corvane::decimal::schema {

nlohmann::json decimal_definition() {
  return nlohmann::json{
      {"oneOf", nlohmann::json::array({
                    nlohmann::json{{"type", "number"}},
                    nlohmann::json{{"type", "string"}, {"pattern", std::string(kDecimalPattern)}},
                })},
  };
}

void add_definitions(nlohmann::json& definitions) { definitions[std::string(kDecimal)] = decimal_definition(); }

}  // namespace corvane::decimal::schema
