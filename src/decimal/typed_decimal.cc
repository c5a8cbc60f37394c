/*
 * Unit-labelled amounts get their log text and float conversion here. Tagged stored records are
 * unwrapped only when their tag names the requested unit.
 */
#include "decimal/typed_decimal.h"

namespace corvane::decimal {

std::string to_string(const TypedDecimal<Unscaled>& amount) {
  std::string s;
  amount.inner.append_to(s);
  s += "(unscaled)";
  return s;
}

// The division happens in decimal before the float conversion. For example, 1500000 with 6
// decimals becomes exactly 1.5 before conversion.
double unscaled_to_float(const TypedDecimal<Unscaled>& amount, std::uint8_t decimals) {
  const Decimal power = Decimal::pow10(decimals);  // NaN above 10^28
  return decimal_to_f64(amount.inner / power);    // NaN operand or failed division: NaN
}

double scaled_to_float(const TypedDecimal<Scaled>& amount) { return decimal_to_f64(amount.inner); }

tl::expected<TypedDecimal<Unscaled>, std::string> SerializedDecimal::to_unscaled() const {
  // Checking the tag first keeps a Scaled value from ever being returned as an unscaled one.
  if (type != Variant::Unscaled) return tl::make_unexpected(std::string("expected Unscaled, found Scaled"));
  return TypedDecimal<Unscaled>{value};
}

tl::expected<TypedDecimal<Scaled>, std::string> SerializedDecimal::to_scaled() const {
  if (type != Variant::Scaled) return tl::make_unexpected(std::string("expected Scaled, found Unscaled"));
  return TypedDecimal<Scaled>{value};
}

}  // namespace corvane::decimal
