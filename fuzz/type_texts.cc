// The named texts of every record: addresses, identifiers, identifier-or-address and token
// symbol pairs: read -> text -> read is stable.
#include <string>

#include "fuzz_support.h"
#include "types/eth_address.h"
#include "types/identifier.h"
#include "types/token_symbol.h"

namespace types = corvane::types;

// There is no picking byte, so the whole input is tried as each of the five texts in turn. A
// failed read is an accepted outcome for any of them.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto text = corvane::fuzz::as_text(data, size);
  // One generic writer serves the four types that expose as_str.
  const auto as_str = [](const auto& v) { return std::string(v.as_str()); };
  corvane::fuzz::check_stable(text, [](std::string_view t) { return types::EthAddress::from_str(t); }, as_str);
  corvane::fuzz::check_stable(text, [](std::string_view t) { return types::Identifier::make(t); }, as_str);
  corvane::fuzz::check_stable(text, [](std::string_view t) { return types::IdentifierOrAddr::from_str(t); }, as_str);
  corvane::fuzz::check_stable(text, [](std::string_view t) { return types::TokenSymbol::make(t); }, as_str);
  // The pair is written back through display instead of as_str, so it gets its own writer.
  corvane::fuzz::check_stable(
      text, [](std::string_view t) { return types::TokenSymbolPair::from_str(t); },
      [](const types::TokenSymbolPair& p) { return p.display(); });
  return 0;
}
