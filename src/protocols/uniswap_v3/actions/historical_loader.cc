/*
 * Builds the decimal values and scale factors of the historical loader and writes its cache as
 * JSON. `BigDecimal` keeps a sign, a digit string without leading zeros and a scale (value =
 * digits × 10^-scale). `parse` and `to_string` are kept inverse, so any value read writes a text
 * that reads back. `HistoricalLoader::create` derives the three factors from the two token
 * decimals with `pow10`, and the record codec writes them as text.
 */
#include "protocols/uniswap_v3/actions/historical_loader.h"

#include "records/json.h"

namespace corvane::uniswap_v3::actions {

// The digit string is "1" followed by n zeros, and the scale keeps its default of 0, so pow10(0)
// is "1" and pow10(6) is "1000000".
BigDecimal BigDecimal::pow10(unsigned n) {
  BigDecimal d;
  d.digits_ = "1" + std::string(n, '0');
  return d;
}

std::optional<BigDecimal> BigDecimal::parse(std::string_view text) {
  BigDecimal d;
  // The leading sign is taken before the exponent is split off, so "-1.5e3" is negative; "+" is
  // accepted and leaves the value positive.
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
    d.negative_ = text[0] == '-';
    text.remove_prefix(1);
  }
  std::int64_t exponent = 0;
  if (auto e = text.find_first_of("eE"); e != std::string_view::npos) {
    std::string_view exp = text.substr(e + 1);
    text = text.substr(0, e);
    bool neg = false;
    if (!exp.empty() && (exp[0] == '-' || exp[0] == '+')) {
      neg = exp[0] == '-';
      exp.remove_prefix(1);
    }
    // At most 18 exponent digits keeps exponent * 10 + digit inside int64, since 999…999 (18
    // nines) is below 2^63. An empty exponent, as in "1e" or "1e-", is refused.
    if (exp.empty() || exp.size() > 18) return std::nullopt;
    for (char c : exp) {
      if (c < '0' || c > '9') return std::nullopt;
      exponent = exponent * 10 + (c - '0');
    }
    if (neg) exponent = -exponent;
  }
  std::string digits;
  std::int64_t fraction = 0;
  bool point = false;
  for (char c : text) {
    // Only the first point is taken; a second one falls to the else branch, so "1.2.3" fails.
    if (c == '.' && !point) {
      point = true;
    } else if (c >= '0' && c <= '9') {
      digits.push_back(c);
      if (point) ++fraction;
    } else {
      return std::nullopt;
    }
  }
  // A text with no digits, such as "", "-", "." or "e5", is refused.
  if (digits.empty()) return std::nullopt;
  const size_t first = digits.find_first_not_of('0');
  d.digits_ = first == std::string::npos ? "0" : digits.substr(first);
  // Worked example "1.5e-3": the digits are "15", one fraction digit and exponent -3, so the scale
  // is 1 - (-3) = 4, giving 15 × 10^-4 = 0.0015. Stripping leading zeros leaves the scale
  // unchanged, so "0.5" keeps scale 1.
  d.scale_ = fraction - exponent;
  // A zero never carries a sign, so "-0" and "0" write the same text.
  if (d.digits_ == "0") d.negative_ = false;
  // The exponent the text form would show (first digit before the point) must itself be readable:
  // at most 18 digits, like the exponents read above. Without this, "9e999999999999999997" read
  // but its written text "9E1000000000000000001" did not, so a stored factor could not come back.
  const std::int64_t shown = static_cast<std::int64_t>(d.digits_.size()) - 1 - d.scale_;
  if (shown > kMaxExponent || shown < -kMaxExponent) return std::nullopt;
  return d;
}

std::string BigDecimal::to_string() const {
  std::string out = negative_ ? "-" : "";
  const auto len = static_cast<std::int64_t>(digits_.size());
  // Example "0.0000001": the digits are "1" and the scale is 7, and 7 - 1 = 6 zeros would follow
  // the point, which exceeds 5. The value is therefore written as "1E-7". With "1e16" the scale is
  // -16, which is below -15, so it is written as "1E16". With "1e15" the scale is -15, so it stays
  // plain.
  const bool exponent_form = scale_ < -15 || (scale_ > 0 && scale_ - len > 5);
  if (exponent_form) {
    // Exponent of the first digit: "15" with scale 8 gives 2 - 1 - 8 = -7, written as "1.5E-7".
    const std::int64_t exp = len - 1 - scale_;
    out += digits_[0];
    if (len > 1) {
      out += '.';
      out.append(digits_, 1);
    }
    out += 'E';
    out += std::to_string(exp);
    return out;
  }
  if (scale_ <= 0) {
    out += digits_;
    // A zero with a negative scale, as in "0e3", writes just "0" rather than "0000".
    if (digits_ != "0") out.append(static_cast<size_t>(-scale_), '0');
    return out;
  }
  // The point falls inside the digits. For example, "150" with scale 2 is written as "1.50", and
  // trailing fraction zeros are kept.
  if (len > scale_) {
    out.append(digits_, 0, static_cast<size_t>(len - scale_));
    out += '.';
    out.append(digits_, static_cast<size_t>(len - scale_));
    return out;
  }
  // All digits lie after the point. For example, "15" with scale 4 gets 2 zeros padded in, giving
  // "0.0015".
  out += "0.";
  out.append(static_cast<size_t>(scale_ - len), '0');
  out += digits_;
  return out;
}

HistoricalLoader HistoricalLoader::create(std::shared_ptr<const void> source, types::IdentifierOrAddr name,
                                          const types::AddressBytes& pool_address, std::uint8_t token0_decimals,
                                          std::uint8_t token1_decimals) {
  // The sum is taken as unsigned before halving, so the common factor is 10^floor((d0 + d1) / 2).
  // Decimals 6 and 18 give 10^12, and 6 and 7 give 10^6.
  return HistoricalLoader{std::move(source),
                          std::move(name),
                          pool_address,
                          BigDecimal::pow10((unsigned{token0_decimals} + unsigned{token1_decimals}) / 2),
                          BigDecimal::pow10(token0_decimals),
                          BigDecimal::pow10(token1_decimals)};
}

std::string loader_cache_to_json(const HistoricalLoaderCache& cache) { return records::to_json(cache); }

}  // namespace corvane::uniswap_v3::actions
