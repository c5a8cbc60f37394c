// Amounts labelled with their unit, and the tagged form in which they are stored.
//
// Wallets keep holdings in the token's smallest unit (`Unscaled`); users and fees
// speak in whole tokens (`Scaled`). The marker type keeps the two from being
// mixed up at compile time; `SerializedDecimal` carries the unit as its "type"
// tag in files so that a reader can refuse the wrong one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "decimal/decimal.h"

namespace corvane::decimal {

// Amount in the token's smallest unit (whole tokens × 10^decimals).
struct Unscaled {
  static constexpr std::string_view kName = "Unscaled";
  static constexpr std::string_view kTypePath = "simulator::wallet::holdings_decimals::Unscaled";
  friend constexpr bool operator==(Unscaled, Unscaled) { return true; }
};

// Amount in whole tokens.
struct Scaled {
  static constexpr std::string_view kName = "Scaled";
  static constexpr std::string_view kTypePath = "simulator::wallet::holdings_decimals::Scaled";
  friend constexpr bool operator==(Scaled, Scaled) { return true; }
};

template <class U>
struct TypedDecimal {
  Decimal inner;
  [[no_unique_address]] U _marker{};

  // Value equality of the inner decimals (NaN equals NaN).
  friend bool operator==(const TypedDecimal& a, const TypedDecimal& b) { return a.inner == b.inner; }

  // "TypedDecimal { inner: Normal(1.50), _marker: simulator::wallet::holdings_decimals::Unscaled }"
  std::string debug_string() const {
    std::string s = "TypedDecimal { inner: ";
    s += inner.debug_string();
    s += ", _marker: ";
    s += U::kTypePath;
    s += " }";
    return s;
  }
};

// Text of a holding in log messages: the canonical text directly followed by
// "(unscaled)", as in 1500(unscaled) and NaN(unscaled).
std::string to_string(const TypedDecimal<Unscaled>& amount);

// Whole tokens as a float: amount ÷ 10^decimals in decimal arithmetic, then
// converted. NaN (never an error) when the amount is NaN, decimals exceed 28
// or the division fails.
double unscaled_to_float(const TypedDecimal<Unscaled>& amount, std::uint8_t decimals);
// Whole tokens as a float; the decimals play no part.
double scaled_to_float(const TypedDecimal<Scaled>& amount);

// The tagged form {"type": "Scaled" | "Unscaled", "value": <canonical text>}.
struct SerializedDecimal {
  enum class Variant : std::uint8_t { Scaled, Unscaled };  // declaration order = tag order

  Variant type = Variant::Unscaled;
  Decimal value;

  static constexpr std::string_view kVariantNames[2] = {"Scaled", "Unscaled"};
  static constexpr std::string_view variant_name(Variant v) { return kVariantNames[static_cast<int>(v)]; }

  // Exactly "Scaled" or "Unscaled", letter case included; nullopt otherwise
  // (the record readers turn that into their unknown-variant error).
  static std::optional<Variant> variant_from_str(std::string_view tag) {
    if (tag == kVariantNames[0]) return Variant::Scaled;
    if (tag == kVariantNames[1]) return Variant::Unscaled;
    return std::nullopt;
  }

  static SerializedDecimal from(const TypedDecimal<Scaled>& d) { return {Variant::Scaled, d.inner}; }
  static SerializedDecimal from(const TypedDecimal<Unscaled>& d) { return {Variant::Unscaled, d.inner}; }

  // Unscaled gives its value; Scaled fails with "expected Unscaled, found Scaled".
  tl::expected<TypedDecimal<Unscaled>, std::string> to_unscaled() const;
  // Scaled gives its value; Unscaled fails with "expected Scaled, found Unscaled".
  tl::expected<TypedDecimal<Scaled>, std::string> to_scaled() const;

  friend bool operator==(const SerializedDecimal& a, const SerializedDecimal& b) {
    return a.type == b.type && a.value.identical(b.value);
  }
};

}  // namespace corvane::decimal
