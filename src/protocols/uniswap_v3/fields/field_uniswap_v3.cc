/*
 * Gives each pool-wide field variant its names, debug text and hash words, and reads the tick text
 * of `TickLiquidityNet`. `kKinds` is indexed by the `Kind` number, so its rows must stay in enum
 * declaration order. `names` picks the row that `is_unit`, `text_name` and `variant_name` read
 * from. `hash_words` writes the variant number, then only the payload that tells two fields of
 * that kind apart. `parse_tick_text` checks the sign, each digit, the 32-bit range and then the
 * tick range, in that order.
 */
#include "protocols/uniswap_v3/fields/field_uniswap_v3.h"

#include <array>
#include <stdexcept>

#include <fmt/format.h>

#include "types/debug_text.h"

namespace corvane::uniswap_v3::fields {

namespace {

struct KindNames {
  std::string_view text;
  std::string_view variant;
  bool unit;
};

constexpr std::array<KindNames, FieldUniswapV3::kVariantCount> kKinds{{
    {"dex_spot", "DexSpot", true},
    {"liquidity", "Liquidity", true},
    {"total_volume_numeraire", "TotalVolumeNumeraire", true},
    {"total_volume", "TotalVolume", false},
    {"total_holdings", "TotalHoldings", false},
    {"total_fees", "TotalFees", false},
    {"total_value_locked", "TotalValueLocked", true},
    {"current_tick", "CurrentTick", true},
    {"tick_liquidity_net", "TickLiquidityNet", false},
}};

// There is no bounds check here, so `kind` must be below `kVariantCount`.
const KindNames& names(FieldUniswapV3::Kind kind) noexcept { return kKinds[static_cast<std::size_t>(kind)]; }

// This is -2^23 ..= 2^23-1. For example, "8388608" fits in 32 bits but still fails as out of
// range.
constexpr std::int32_t kMinTick = -8388608;  // the signed 24-bit range of pool ticks
constexpr std::int32_t kMaxTick = 8388607;

}  // namespace

FieldUniswapV3 FieldUniswapV3::unit(Kind kind) {
  // The range test comes first so that a cast value past the last enumerator never indexes past
  // `kKinds` inside `is_unit`.
  if (static_cast<std::size_t>(kind) >= kVariantCount || !is_unit(kind)) {
    throw std::invalid_argument("FieldUniswapV3::unit needs a variant without payload");
  }
  return FieldUniswapV3(kind);
}

bool FieldUniswapV3::is_unit(Kind kind) noexcept { return names(kind).unit; }
std::string_view FieldUniswapV3::text_name(Kind kind) noexcept { return names(kind).text; }
std::string_view FieldUniswapV3::variant_name(Kind kind) noexcept { return names(kind).variant; }

std::string FieldUniswapV3::debug() const {
  switch (kind_) {
    case Kind::TotalVolume:
    case Kind::TotalHoldings:
      // Prints "?" instead of failing when the required token is absent.
      return fmt::format("{} {{ token: {} }}", variant_name(), token_ ? token_->debug() : std::string("?"));
    case Kind::TotalFees:
      return token_ ? fmt::format("TotalFees {{ token: Some({}) }}", token_->debug())
                    : std::string("TotalFees { token: None }");
    case Kind::TickLiquidityNet:
      return fmt::format("TickLiquidityNet {{ tick: {} }}", types::debug_quoted(tick_.as_str()));
    default:
      return std::string(variant_name());
  }
}

void FieldUniswapV3::hash_words(corvane::fields::FieldHasher& hasher) const {
  hasher.write_u64(static_cast<std::uint64_t>(kind_));
  switch (kind_) {
    case Kind::TotalVolume:
    case Kind::TotalHoldings:
      // An absent token writes 0, the same word as position 0.
      hasher.write_u64(token_ ? token_->position : 0);
      break;
    case Kind::TotalFees:
      // The presence flag comes before the position, so `None` writes [5, 0] and `Some` at
      // position 0 writes [5, 1, 0]; the two never hash alike.
      hasher.write_u64(token_ ? 1 : 0);
      if (token_) hasher.write_u64(token_->position);
      break;
    case Kind::TickLiquidityNet:
      hasher.write(tick_.as_str());
      // The terminator keeps the text's end unambiguous when more words follow in the same hasher.
      hasher.write_u8(0xff);  // end of the text, as every text hashed by the field layer
      break;
    default:
      break;
  }
}

std::string TickTextError::display() const {
  switch (kind) {
    case Kind::Empty: return "Invalid tick index: cannot parse integer from empty string";
    case Kind::InvalidDigit: return "Invalid tick index: invalid digit found in string";
    case Kind::PosOverflow: return "Invalid tick index: number too large to fit in target type";
    case Kind::NegOverflow: return "Invalid tick index: number too small to fit in target type";
    case Kind::OutOfI24Range: return fmt::format("Tick out of I24 range: {}", value);
  }
  // Reached only for a `Kind` value outside the enumerators.
  return "Invalid tick index";
}

std::string TickTextError::debug() const {
  switch (kind) {
    case Kind::Empty: return "InvalidTickIndex(Empty)";
    case Kind::InvalidDigit: return "InvalidTickIndex(InvalidDigit)";
    case Kind::PosOverflow: return "InvalidTickIndex(PosOverflow)";
    case Kind::NegOverflow: return "InvalidTickIndex(NegOverflow)";
    case Kind::OutOfI24Range: return fmt::format("TickOutOfRange({})", value);
  }
  return "InvalidTickIndex";
}

tl::expected<std::int32_t, TickTextError> parse_tick_text(std::string_view text) noexcept {
  using K = TickTextError::Kind;
  if (text.empty()) return tl::unexpected(TickTextError{K::Empty});
  bool negative = false;
  std::size_t i = 0;
  if (text[0] == '+' || text[0] == '-') {
    negative = text[0] == '-';
    i = 1;
    // A lone "+" or "-" counts as an invalid digit, not as empty.
    if (text.size() == 1) return tl::unexpected(TickTextError{K::InvalidDigit});
  }
  // Characters are read in order, so whichever comes first, a bad character or the digit that
  // leaves the 32-bit range, decides the error ("99999999999x" is too large, "9x9" invalid).
  std::int64_t value = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return tl::unexpected(TickTextError{K::InvalidDigit});
    // Negative digits are subtracted, so "-2147483648" reaches INT32_MIN directly without first
    // passing through +2147483648.
    value = value * 10 + (negative ? -(c - '0') : (c - '0'));
    // A value within 32 bits, times 10 plus 9, still fits in int64, so checking after each digit
    // can never overflow the accumulator itself.
    if (value > INT32_MAX) return tl::unexpected(TickTextError{K::PosOverflow});
    if (value < INT32_MIN) return tl::unexpected(TickTextError{K::NegOverflow});
  }
  const auto tick = static_cast<std::int32_t>(value);
  // Leading zeros pass ("007" gives 7). "-8388608" is accepted and "-8388609" gives OutOfI24Range
  // with value -8388609.
  if (tick < kMinTick || tick > kMaxTick) return tl::unexpected(TickTextError{K::OutOfI24Range, tick});
  return tick;
}

}  // namespace corvane::uniswap_v3::fields
