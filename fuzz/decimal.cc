// Decimal texts (configuration amounts, stored decimals) and the unbounded decimals of the pool
// loader's stored factors: parse -> text -> parse is stable.
#include "decimal/decimal.h"
#include "fuzz_support.h"
#include "protocols/uniswap_v3/actions/historical_loader.h"

using corvane::decimal::Decimal;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto text = corvane::fuzz::as_text(data, size);
  const auto write = [](const Decimal& d) { return d.to_string(); };
  corvane::fuzz::check_stable(text, [](std::string_view t) { return Decimal::parse(t); }, write);
  corvane::fuzz::check_stable(text, [](std::string_view t) { return Decimal::from_str(t); }, write);
  corvane::fuzz::check_stable(
      text, [](std::string_view t) { return corvane::uniswap_v3::actions::BigDecimal::parse(t); },
      [](const corvane::uniswap_v3::actions::BigDecimal& d) { return d.to_string(); });
  return 0;
}
