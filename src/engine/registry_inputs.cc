/*
 * Lists the run's token names for the field registry: the numeraire first, then each price
 * process's base and quote, so the list holds 1 + 2 × processes entries.
 */
#include "engine/registry_inputs.h"

namespace corvane::engine {

std::vector<std::string> registry_token_list(const spot::SpotOracleBuilder& builder) {
  std::vector<std::string> tokens;
  tokens.reserve(1 + 2 * builder.processes().size());
  tokens.emplace_back(builder.numeraire().as_str());
  for (const auto& source : builder.processes()) {
    const auto& pair = spot::source_tokens(source);
    tokens.emplace_back(pair.base().as_str());
    tokens.emplace_back(pair.quote().as_str());
  }
  return tokens;
}

}  // namespace corvane::engine
