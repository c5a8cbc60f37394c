#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

#include "clock/date_time.h"
#include "clock/simulation_time.h"
#include "decimal/decimal.h"
#include "spot/pool_info.h"
#include "spot/spot_error.h"

namespace corvane::spot {

// A user's price path: instants in any order and the price at each (an absent
// price is missing). Prices are taken as their nearest 64-bit float.
struct CustomSpot {
  std::vector<clock::DateTime> timestamps;
  std::vector<std::optional<decimal::Decimal>> path;
};

// A fixed price path for one pair: linear between its points, extended
// backwards along its first two points, flat after its last point.
class CustomSpotOracle {
 public:
  using Point = std::pair<std::int64_t, double>;  // whole seconds since 1970, price (NaN: missing)

  // Fails with `TimestampLengthsNotEqualPathsLength` (timestamps' count first)
  // when the two lists differ in length.
  static tl::expected<CustomSpotOracle, SpotError> create(const TokenSymbolPair& tokens, CustomSpot spot);
  // From stored points; they are sorted again (stably) to keep the invariant.
  CustomSpotOracle(TokenSymbolPair tokens, std::vector<Point> spots_data);

  // The price at the block's date-time; fails on an empty path.
  [[nodiscard]] tl::expected<double, SpotError> value_at(const clock::SimulationTime& time, std::uint64_t block) const;
  // The price at a whole second.
  [[nodiscard]] tl::expected<double, SpotError> value_at_second(std::int64_t s) const;

  [[nodiscard]] const TokenSymbolPair& tokens() const { return tokens_; }
  [[nodiscard]] const std::vector<Point>& spots_data() const { return spots_data_; }

  // "CustomSpotOracle { tokens: …, spots_data: [(s, p), …] }"
  [[nodiscard]] std::string debug() const;

 private:
  TokenSymbolPair tokens_;
  std::vector<Point> spots_data_;
};

}  // namespace corvane::spot
