// Decimal texts (configuration amounts, stored decimals): parse -> text -> parse is stable.
#include "decimal/decimal.h"
#include "fuzz_support.h"

using corvane::decimal::Decimal;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto text = corvane::fuzz::as_text(data, size);
  const auto write = [](const Decimal& d) { return d.to_string(); };
  corvane::fuzz::check_stable(text, [](std::string_view t) { return Decimal::parse(t); }, write);
  corvane::fuzz::check_stable(text, [](std::string_view t) { return Decimal::from_str(t); }, write);
  return 0;
}
