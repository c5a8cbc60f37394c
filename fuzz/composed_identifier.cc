// Composed identifiers ("pool.fees:{token=\"WETH\"}", with "*" components, "a -> b" mappings):
// parse -> text -> parse is stable. The parsed value borrows the text it was read from.
#include <string>

#include "composed_identifier/composed_identifier.h"
#include "fuzz_support.h"

using corvane::composed_identifier::ComposedIdentifier;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto text = corvane::fuzz::as_text(data, size);
  const auto write = [](const ComposedIdentifier& c) { return c.to_text(); };
  corvane::fuzz::check_stable(text, [](std::string_view t) { return ComposedIdentifier::parse(t); }, write);
  corvane::fuzz::check_stable(text, [](std::string_view t) { return ComposedIdentifier::parse_with_star(t); }, write);
  corvane::fuzz::check_stable(
      text, [](std::string_view t) { return ComposedIdentifier::parse_mapping(t); },
      [](const auto& m) { return m.first.to_text() + " -> " + m.second.to_text(); });
  return 0;
}
