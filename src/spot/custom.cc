/*
 * A spot source over a given series of (unix second, price) points. create checks that timestamps
 * and prices pair up and converts each price to double. The constructor sorts the points by time,
 * keeping input order for equal times. value_at turns a block into a second through
 * SimulationTime, and value_at_second reads the price there by linear interpolation between
 * neighbouring points.
 */
#include "spot/custom.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

namespace corvane::spot {

std::string CustomPoolInfo::debug() const {
  return fmt::format("CustomPoolInfo {{ tokens: {}, tokens_decimals: ({}, {}) }}", tokens.debug(),
                     tokens_decimals.first, tokens_decimals.second);
}

namespace {
void sort_points(std::vector<CustomSpotOracle::Point>& points) {
  std::stable_sort(points.begin(), points.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
}
}  // namespace

CustomSpotOracle::CustomSpotOracle(TokenSymbolPair tokens, std::vector<Point> spots_data)
    : tokens_(std::move(tokens)), spots_data_(std::move(spots_data)) {
  sort_points(spots_data_);
}

tl::expected<CustomSpotOracle, SpotError> CustomSpotOracle::create(const TokenSymbolPair& tokens, CustomSpot spot) {
  // Points pair timestamps[i] with path[i], so the two lengths must match.
  if (spot.timestamps.size() != spot.path.size()) {
    return tl::make_unexpected(SpotError(ValidationError(
        ValidationError::TimestampLengthsNotEqualPathsLength{spot.timestamps.size(), spot.path.size()})));
  }
  std::vector<Point> points;
  points.reserve(spot.timestamps.size());
  for (std::size_t i = 0; i < spot.timestamps.size(); ++i) {
    points.emplace_back(spot.timestamps[i].unix_seconds, decimal::decimal_to_f64(spot.path[i]));
  }
  return CustomSpotOracle(tokens, std::move(points));
}

tl::expected<double, SpotError> CustomSpotOracle::value_at(const clock::SimulationTime& time,
                                                           std::uint64_t block) const {
  auto t = time.time_at(block);
  if (!t) return tl::make_unexpected(SpotError(t.error()));
  return value_at_second(t->unix_seconds);
}

tl::expected<double, SpotError> CustomSpotOracle::value_at_second(std::int64_t s) const {
  if (spots_data_.empty()) {
    return tl::make_unexpected(SpotError(ValidationError(ValidationError::TimestampOutOfBounds{})));
  }
  std::size_t base = 0;
  std::size_t size = spots_data_.size();
  // Binary search over the sorted points. base only moves to an index whose time is at or before
  // s, ending on the last such point.
  while (size > 1) {
    const std::size_t half = size / 2;
    if (spots_data_[base + half].first <= s) base += half;
    size -= half;
  }
  const auto& [s0, p0] = spots_data_[base];
  // At or past the last point, the last price is held; an exact time match returns that point's
  // price.
  if (base + 1 == spots_data_.size() || s0 == s) return p0;
  const auto& [s1, p1] = spots_data_[base + 1];
  // Two points at the same second would make the denominator zero.
  if (s1 == s0) return p0;
  // Differences as integers first; points far apart are formed in floating point.
  std::int64_t num = 0;
  std::int64_t den = 0;
  // If s - s0 overflows int64, the difference is formed in double instead.
  const double fnum = __builtin_sub_overflow(s, s0, &num) ? static_cast<double>(s) - static_cast<double>(s0)
                                                          : static_cast<double>(num);
  const double fden = __builtin_sub_overflow(s1, s0, &den) ? static_cast<double>(s1) - static_cast<double>(s0)
                                                           : static_cast<double>(den);
  // E.g. points (100, 1.0) and (200, 3.0) at s = 150 give w = 0.5 and a price of 2.0.
  const double w = fnum / fden;
  return w * p1 + (1.0 - w) * p0;
}

std::string CustomSpotOracle::debug() const {
  std::string out = "CustomSpotOracle { tokens: " + tokens_.debug() + ", spots_data: [";
  for (std::size_t i = 0; i < spots_data_.size(); ++i) {
    if (i) out += ", ";
    out += fmt::format("({}, {})", spots_data_[i].first, spots_data_[i].second);
  }
  return out + "] }";
}

}  // namespace corvane::spot
