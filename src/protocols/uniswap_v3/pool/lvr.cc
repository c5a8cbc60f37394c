#include "protocols/uniswap_v3/pool/lvr.h"

#include <cmath>
#include <limits>
#include <optional>

namespace corvane::uniswap_v3::lvr {
namespace {

// Whole seconds between two date-times, fractions ignored, as a non-negative float.
double elapsed_seconds(const clock::DateTime& a, const clock::DateTime& b) {
  const std::int64_t d = b.unix_seconds - a.unix_seconds;
  return static_cast<double>(d < 0 ? -d : d);
}

std::uint64_t abs_diff(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : b - a; }

constexpr std::uint64_t kMaxBlock = std::numeric_limits<std::uint64_t>::max();

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) { return a > kMaxBlock - b ? kMaxBlock : a + b; }

// The block from which every later block comes exactly 12 s after the one before, for as long as
// blocks have a date-time: block 0 on the synthetic chain, the last listed block of real blocks
// (the chain is extended past it at the synthetic interval).
std::optional<std::uint64_t> fixed_interval_from(const clock::BlockProvider& provider) {
  if (provider.is_simulation()) return 0;
  const clock::KestrixBlockProvider* real = provider.kestrix();
  if (real == nullptr) return std::nullopt;
  if (real->cache().empty()) return 0;
  return real->cache().back().first;
}

// A tail of at most this many blocks is walked step by step, giving the float of the walk over
// every block; a longer one is summed as a geometric series, which costs the same for any length.
constexpr std::uint64_t kLongTail = 16;
// Each step's term is the one before times 0.94^2; after this many steps the terms still to come
// are below 2^-90 of the first, so the series has its limit to the last bit.
constexpr std::uint64_t kSettledSteps = 512;
constexpr double kTermRatio = kDecay * kDecay;
// Exact (Sterbenz), so the limit carries one rounding.
constexpr double kOneMinusTermRatio = 1.0 - kTermRatio;
constexpr double kSettledSeries = 1.0 / kOneMinusTermRatio;

// Whether the block certainly has a date-time, known without asking: below its limit, every block
// of the synthetic chain has one. (The look-ups that only check that a date-time exists are then
// left out: they cannot fail.)
bool certainly_dated(const BlockTimes& time, std::uint64_t block) {
  return block < clock::SimulationBlockProvider::kBlockLimit && time.time().block_provider().is_simulation();
}

// The rest of the walk from block `b` (its variance `v` already decayed), over `b` and `steps_left`
// more blocks, all at the fixed interval. Only whether the date-times exist is asked of the clock:
// from the last block, and, when that one has none, for the first block without one (blocks lose
// their date-time only from some block on), whose error the walk would have met.
tl::expected<double, clock::ClockError> fixed_interval_tail(const BlockTimes& time, std::uint64_t b,
                                                            std::uint64_t steps_left, double v, double sum) {
  const std::uint64_t last = b + steps_left;
  // A failed look-up of the last block is the only way out with an error: one that cannot fail is
  // not made.
  if (!certainly_dated(time, last) && !time.at(last)) {
    if (auto first = time.at(b); !first) return tl::unexpected(first.error());
    std::uint64_t lo = b;  // has a date-time
    std::uint64_t hi = last;  // has none
    while (hi - lo > 1) {
      const std::uint64_t mid = lo + (hi - lo) / 2;
      (time.at(mid) ? lo : hi) = mid;
    }
    return tl::unexpected(time.at(hi).error());
  }
  const double years = static_cast<double>(clock::SimulationBlockProvider::kBlockSeconds) / kSecondsPerYear;
  if (steps_left < kLongTail) {
    for (std::uint64_t k = 0;; ++k) {
      sum = sum + years * (v * v);
      if (k == steps_left) return sum;
      v = v * kDecay;
    }
  }
  // The walk rounds every step; the series rounds a few times in all, so the two differ by a few
  // units in the last place of the sum. A NaN or infinite variance gives what the walk gives.
  const double series = steps_left >= kSettledSteps - 1
                            ? kSettledSeries
                            : (1.0 - powi(kTermRatio, static_cast<std::int32_t>(steps_left + 1))) / kOneMinusTermRatio;
  return sum + (years * (v * v)) * series;
}

}  // namespace

double powi(double x, std::int32_t n) {
  double result = 1.0;
  double base = x;
  std::uint32_t e = static_cast<std::uint32_t>(n < 0 ? 0 : n);
  while (e != 0) {
    if ((e & 1U) != 0) result *= base;
    base *= base;
    e >>= 1U;
  }
  return result;
}

namespace {

// The whole seconds from the block before `block` (block 0 itself for block 0) to `block`. On the
// synthetic chain below its limit both date-times are known without asking (12 s apart, or 0 for
// block 0), and neither look-up can fail there.
tl::expected<double, clock::ClockError> seconds_from_block_before(const BlockTimes& time, std::uint64_t block) {
  if (certainly_dated(time, block)) {
    return block == 0 ? 0.0 : static_cast<double>(clock::SimulationBlockProvider::kBlockSeconds);
  }
  auto t1 = time.at(block);
  if (!t1) return tl::unexpected(t1.error());
  auto t0 = time.at(block == 0 ? 0 : block - 1);
  if (!t0) return tl::unexpected(t0.error());
  return elapsed_seconds(*t0, *t1);
}

}  // namespace

tl::expected<Elapsed, clock::ClockError> update_volatility(ProtocolLvr& lvr, const BlockTimes& time,
                                                           std::uint64_t block, double price) {
  const auto elapsed = seconds_from_block_before(time, block);
  if (!elapsed) return tl::unexpected(elapsed.error());

  double p_before = 0;
  double v = 0;
  if (block == lvr.last_block) {
    p_before = lvr.last_price_before;
    v = lvr.volatility;
  } else {
    p_before = lvr.last_price;
    lvr.last_price_before = lvr.last_price;
    // Gaps beyond 2^31 blocks decay to 0 all the same.
    const std::uint64_t gap = abs_diff(block, lvr.last_block) - 1;
    const auto n = static_cast<std::int32_t>(
        gap > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()) ? std::numeric_limits<std::int32_t>::max()
                                                                                    : gap);
    v = (lvr.volatility * kDecay + lvr.current_vol_delta * kDecayComplement) * powi(kDecay, n);
  }
  lvr.last_price = price;
  const double seconds = *elapsed;
  const double years = seconds / kSecondsPerYear;
  lvr.volatility = v;
  if (years > 0) {
    const double move = (price / p_before) + (-1.0);
    lvr.current_vol_delta = move * move / years;
  }
  lvr.last_block = block;
  return Elapsed{seconds, years};
}

namespace {

// The variance integrated block by block from `last_block` on; with `uniform` (the block from
// which blocks lie a fixed interval apart) the rest of the walk from there is summed without
// date look-ups, giving the same sum.
tl::expected<double, clock::ClockError> integrate(const ProtocolLvr& lvr, const BlockTimes& time,
                                                  std::uint64_t target_block, std::optional<std::uint64_t> uniform) {
  const std::uint64_t count = abs_diff(target_block, lvr.last_block);
  double v = lvr.volatility;
  // When the walk is summed from its first step on, the first date-time is only checked for, not
  // used: a block that certainly has one is not looked up.
  const auto summed_from = [&](std::uint64_t b, std::uint64_t steps_left) {
    return uniform && b - 1 >= *uniform && steps_left <= kMaxBlock - b;
  };
  clock::DateTime prev;
  if (!summed_from(saturating_add(lvr.last_block, 1), count) || !certainly_dated(time, lvr.last_block)) {
    auto t_prev = time.at(lvr.last_block);
    if (!t_prev) return tl::unexpected(t_prev.error());
    prev = *t_prev;
  }
  double sum = 0;
  for (std::uint64_t i = 0;; ++i) {
    v = v * kDecay;
    if (i == 0) v = v + lvr.current_vol_delta * kDecayComplement;
    const std::uint64_t b = saturating_add(lvr.last_block, i + 1);
    const std::uint64_t steps_left = count - i;  // after this one
    if (summed_from(b, steps_left)) return fixed_interval_tail(time, b, steps_left, v, sum);
    auto t = time.at(b);
    if (!t) return tl::unexpected(t.error());
    sum = sum + (elapsed_seconds(prev, *t) / kSecondsPerYear) * (v * v);
    prev = *t;
    if (i == count) break;
  }
  return sum;
}

}  // namespace

tl::expected<double, clock::ClockError> integrated_variance_by_block(const ProtocolLvr& lvr,
                                                                     const clock::SimulationTime& time,
                                                                     std::uint64_t target_block) {
  return integrate(lvr, time, target_block, std::nullopt);
}

tl::expected<double, clock::ClockError> integrated_variance(const ProtocolLvr& lvr, const BlockTimes& time,
                                                            std::uint64_t target_block) {
  return integrate(lvr, time, target_block, fixed_interval_from(time.time().block_provider()));
}

tl::expected<Accrual, clock::ClockError> accrual_at(const ProtocolLvr& pool, const BlockTimes& time,
                                                    std::uint64_t block) {
  if (block == pool.last_block) return Accrual{};
  auto variance = integrated_variance(pool, time, block == 0 ? 0 : block - 1);
  if (!variance) return tl::unexpected(variance.error());
  return Accrual{true, std::sqrt(pool.last_price) * *variance};
}

tl::expected<void, clock::ClockError> accrue(PositionLvr& position, const ProtocolLvr& pool,
                                             const clock::SimulationTime& time, std::uint64_t block,
                                             double new_active_liquidity) {
  auto accrual = accrual_at(pool, time, block);
  if (!accrual) return tl::unexpected(accrual.error());
  apply(position, *accrual, new_active_liquidity);
  return {};
}

tl::expected<double, clock::ClockError> lvr_at(const PositionLvr& position, const ProtocolLvr& pool,
                                               const clock::SimulationTime& time, std::uint64_t block) {
  auto variance = integrated_variance(pool, time, block);
  if (!variance) return tl::unexpected(variance.error());
  return ((std::sqrt(pool.last_price) * *variance) * position.active_liquidity) * kAccrualFactor + position.lvr;
}

}  // namespace corvane::uniswap_v3::lvr
