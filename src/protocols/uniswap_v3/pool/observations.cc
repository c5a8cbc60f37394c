#include "protocols/uniswap_v3/pool/observations.h"

#include <array>

#include "wide_int/int.h"
#include "wide_int/limbs.h"

namespace corvane::uniswap_v3::observations {
namespace {

// a <= b for 32-bit timestamps not after `time`, where a timestamp later than `time` counts as
// before the last wrap of the 32-bit clock.
bool lte(std::uint32_t time, std::uint32_t a, std::uint32_t b) {
  if (a <= time && b <= time) return a <= b;
  const std::uint64_t a_adjusted = a > time ? a : a + (std::uint64_t{1} << 32);
  const std::uint64_t b_adjusted = b > time ? b : b + (std::uint64_t{1} << 32);
  return a_adjusted <= b_adjusted;
}

struct Surrounding {
  Observation before_or_at;
  Observation at_or_after;
};

tl::expected<Surrounding, GenericError> binary_search(const ObservationArray& observations, std::uint32_t time,
                                                      std::uint32_t target, std::uint16_t index,
                                                      std::uint16_t cardinality) {
  std::int64_t l = (index + 1) % cardinality;
  std::int64_t r = l + cardinality - 1;
  // Each round halves [l, r]; a state whose slots contradict their own timestamps could otherwise
  // keep the search from ending.
  for (int rounds = 0; rounds < 64 && l <= r; ++rounds) {
    const std::int64_t i = (l + r) / 2;
    const Observation before_or_at = at(observations, static_cast<std::uint16_t>(i % cardinality));
    if (!before_or_at.initialized) {
      l = i + 1;
      continue;
    }
    const Observation at_or_after = at(observations, static_cast<std::uint16_t>((i + 1) % cardinality));
    const bool target_at_or_after = lte(time, before_or_at.block_timestamp, target);
    if (target_at_or_after && lte(time, target, at_or_after.block_timestamp)) {
      return Surrounding{before_or_at, at_or_after};
    }
    if (!target_at_or_after) {
      r = i - 1;
    } else {
      l = i + 1;
    }
  }
  return tl::unexpected(GenericError("OLD"));
}

tl::expected<Surrounding, GenericError> surrounding(const ObservationArray& observations, std::uint32_t time,
                                                    std::uint32_t target, TickIndex tick, std::uint16_t index,
                                                    const U128& liquidity, std::uint16_t cardinality) {
  Observation before_or_at = at(observations, index);
  if (lte(time, before_or_at.block_timestamp, target)) {
    if (before_or_at.block_timestamp == target) return Surrounding{before_or_at, Observation{}};
    return Surrounding{before_or_at, transform(before_or_at, target, tick, liquidity)};
  }
  before_or_at = at(observations, static_cast<std::uint16_t>((index + 1) % cardinality));
  if (!before_or_at.initialized) before_or_at = at(observations, 0);
  if (!lte(time, before_or_at.block_timestamp, target)) return tl::unexpected(GenericError("OLD"));
  return binary_search(observations, time, target, index, cardinality);
}

// (delta << 128) / liquidity, a zero liquidity counting as 1. The dividend's three limbs
// {0, 0, delta} go to the limb division as they are: the same quotient as a 256-bit division, without
// its width search and remainder. It is below 2^160 (delta < 2^32).
U160 divide_seconds_by_liquidity(std::uint32_t delta, const U128& liquidity) {
  namespace wd = wide_int::detail;
  const std::uint64_t u[3] = {0, 0, delta};
  const auto& l = liquidity.limbs();
  const std::uint64_t v[2] = {l[0] == 0 && l[1] == 0 ? 1 : l[0], l[1]};
  std::uint64_t q[3] = {};
  std::uint64_t r[2];
  wd::divmod_limbs<3>(u, 3, v, v[1] != 0 ? 2 : 1, q, r);
  return U160::from_limb_array(std::array<std::uint64_t, 3>{q[0], q[1], q[2]});
}

// The quotient above, the last one remembered per thread: a pool's oracle is written once a block
// it trades in, mostly the same seconds after the write before (one block) and at the same
// in-range liquidity (which moves only when a tick is crossed or a range around the price changes),
// so the same division comes again and again; a hit is a compare instead of a hardware division and
// the limb steps. (delta 0 marks an empty entry: that quotient is 0 without dividing.)
U160 seconds_per_liquidity_x128(std::uint32_t delta, const U128& liquidity) {
  if (delta == 0) return U160();
  struct Last {
    std::uint32_t delta = 0;
    U128 liquidity;
    U160 quotient;
  };
  constinit thread_local Last last;
  Last& kept = last;
  if (kept.delta == delta && kept.liquidity == liquidity) return kept.quotient;
  const U160 quotient = divide_seconds_by_liquidity(delta, liquidity);
  kept = Last{delta, liquidity, quotient};
  return quotient;
}

}  // namespace

Observation at(const ObservationArray& observations, std::uint16_t index) {
  auto it = observations.find(index);
  return it == observations.end() ? Observation{} : it->second;
}

Observation transform(const Observation& last, std::uint32_t time, TickIndex tick, const U128& liquidity) {
  const std::uint32_t delta = time - last.block_timestamp;
  Observation next;
  next.block_timestamp = time;
  next.tick_cumulative = wide_int::wrap_signed<56>(
      static_cast<std::int64_t>(static_cast<std::uint64_t>(last.tick_cumulative) +
                                static_cast<std::uint64_t>(static_cast<std::int64_t>(tick) * delta)));
  next.seconds_per_liquidity_cumulative_x128 =
      last.seconds_per_liquidity_cumulative_x128 + seconds_per_liquidity_x128(delta, liquidity);
  next.initialized = true;
  return next;
}

Present present(const ObservationArray& observations, std::uint32_t time, TickIndex tick, std::uint16_t index,
                const U128& liquidity) {
  Present now{at(observations, index), true};
  if (now.observation.block_timestamp != time) now = Present{transform(now.observation, time, tick, liquidity), false};
  return now;
}

tl::expected<WriteResult, GenericError> write(const StateHandle& h, std::uint16_t index, std::uint32_t time,
                                              TickIndex tick, const U128& liquidity, std::uint16_t cardinality,
                                              std::uint16_t cardinality_next) {
  return write(h, index, present(h.state.observations, time, tick, index, liquidity), cardinality,
               cardinality_next);
}

tl::expected<WriteResult, GenericError> write(const StateHandle& h, std::uint16_t index, const Present& now,
                                              std::uint16_t cardinality, std::uint16_t cardinality_next) {
  return write(h.state.observations, index, now, cardinality, cardinality_next,
               [&](ObservationsChange&& change) { h.push_wrapped<UniswapV3StateChange::Observations>(std::move(change)); });
}

tl::expected<Cumulatives, GenericError> observe_single(const ObservationArray& observations, std::uint32_t time,
                                                       std::uint32_t seconds_ago, TickIndex tick,
                                                       std::uint16_t index, const U128& liquidity,
                                                       std::uint16_t cardinality) {
  if (seconds_ago == 0) {
    const Observation now = present(observations, time, tick, index, liquidity).observation;
    return Cumulatives{now.tick_cumulative, now.seconds_per_liquidity_cumulative_x128};
  }
  if (cardinality == 0) return tl::unexpected(GenericError(kZeroCardinality));
  const std::uint32_t target = time - seconds_ago;
  auto s = surrounding(observations, time, target, tick, index, liquidity, cardinality);
  if (!s) return tl::unexpected(s.error());
  const Observation& before = s->before_or_at;
  const Observation& after = s->at_or_after;
  if (target == before.block_timestamp) {
    return Cumulatives{before.tick_cumulative, before.seconds_per_liquidity_cumulative_x128};
  }
  if (target == after.block_timestamp) {
    return Cumulatives{after.tick_cumulative, after.seconds_per_liquidity_cumulative_x128};
  }
  const std::uint32_t observation_time_delta = after.block_timestamp - before.block_timestamp;
  const std::uint32_t target_delta = target - before.block_timestamp;
  // Neighbours with one timestamp only occur in a ring that contradicts itself.
  if (observation_time_delta == 0) return tl::unexpected(GenericError("OLD"));
  // Signed 56-bit arithmetic throughout: difference, truncating division, product, sum.
  const std::int64_t tick_diff = wide_int::wrap_signed<56>(after.tick_cumulative - before.tick_cumulative);
  const std::int64_t per_second = tick_diff / static_cast<std::int64_t>(observation_time_delta);
  const auto scaled = static_cast<__int128>(per_second) * target_delta;
  const std::int64_t tick_cumulative = wide_int::wrap_signed<56>(
      static_cast<std::int64_t>(static_cast<std::uint64_t>(before.tick_cumulative) +
                                static_cast<std::uint64_t>(static_cast<std::int64_t>(scaled & 0xffffffffffffffLL))));
  const U256 spl_diff = (after.seconds_per_liquidity_cumulative_x128 - before.seconds_per_liquidity_cumulative_x128)
                            .resize<256>();
  const U256 spl_step = spl_diff * U256(target_delta) / U256(observation_time_delta);
  return Cumulatives{tick_cumulative,
                     before.seconds_per_liquidity_cumulative_x128 + spl_step.resize<160>()};
}

}  // namespace corvane::uniswap_v3::observations
