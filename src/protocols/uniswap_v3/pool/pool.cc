#include "protocols/uniswap_v3/pool/pool.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "protocols/uniswap_v3/math/liquidity_math.h"
#include "protocols/uniswap_v3/pool/observations.h"
#include "protocols/uniswap_v3/pool/tick_bitmap.h"
#include "protocols/uniswap_v3/math/tick_math.h"

namespace corvane::uniswap_v3 {

tl::expected<void, GenericError> validate_fee(std::uint32_t fee) {
  // A fee of 100 % leaves nothing of an input to trade and divides by zero in the fee of a swap step.
  if (fee >= FEE_DENOMINATOR) return tl::unexpected(GenericError(kFeeTooLarge));
  return {};
}

tl::expected<void, GenericError> validate_state(const UniswapV3State& state) {
  if (state.slot0.observation_cardinality == 0) return tl::unexpected(GenericError(observations::kZeroCardinality));
  // The collector keeps its own copy of fee and spacing for the fee simulation of every swap.
  if (auto ok = validate_fee(state.metrics_collector.fee); !ok) return ok;
  return math::validate_tick_spacing(state.metrics_collector.tick_spacing);
}

tl::expected<void, GenericError> validate_pool(const UniswapV3& pool) {
  if (auto ok = validate_fee(pool.fee); !ok) return ok;
  if (auto ok = math::validate_tick_spacing(pool.tick_spacing); !ok) return ok;
  return validate_state(pool.initial_state);
}

namespace {

// pow(10, e) for every half-integer e the pools ask for (minus a decimals count, minus or plus half
// the sum or difference of two: within +-255), computed once by the same call: an entry is that
// call's value, looked up without the call (and without a per-thread cache's thread-local access).
constexpr int kPow10HalfSteps = 510;
struct Pow10Table {
  // Not constexpr, and each exponent read through a volatile: the entries are the library's pow at
  // run time, as every caller got it, never values the compiler folded (a folded pow is correctly
  // rounded, the library's at times one unit in the last place off).
  // Out of line: the look-up stays a few instructions.
  [[gnu::noinline]] Pow10Table() {
    for (int k = -kPow10HalfSteps; k <= kPow10HalfSteps; ++k) {
      volatile double e = k * 0.5;
      values[static_cast<std::size_t>(k + kPow10HalfSteps)] = std::pow(10.0, e);
    }
  }
  std::array<double, 2 * kPow10HalfSteps + 1> values{};
};
const std::array<double, 2 * kPow10HalfSteps + 1>& pow10_table() {
  static const Pow10Table table;
  return table.values;
}

}  // namespace

double pow10_of(double e) {
  const double twice = e * 2.0;  // exact for every e in the table's range
  if (twice >= -kPow10HalfSteps && twice <= kPow10HalfSteps) {
    const int k = static_cast<int>(twice);  // in range, so defined; equal to it for a whole number
    if (k == twice) return pow10_table()[static_cast<std::size_t>(k + kPow10HalfSteps)];
  }
  return std::pow(10.0, e);
}

double pow10_of_half_steps(int twice) {
  if (twice >= -kPow10HalfSteps && twice <= kPow10HalfSteps) {
    return pow10_table()[static_cast<std::size_t>(twice + kPow10HalfSteps)];
  }
  return std::pow(10.0, twice * 0.5);
}

double sqrt_price_x96_to_scaled_sqrt_price(const U160& sqrt_price_x96, std::uint8_t decimals0,
                                           std::uint8_t decimals1) {
  const double s = static_cast<double>(sqrt_price_x96.limb(0)) * std::ldexp(1.0, -96) +
                   static_cast<double>(sqrt_price_x96.limb(1)) * std::ldexp(1.0, -32) +
                   static_cast<double>(sqrt_price_x96.limb(2)) * std::ldexp(1.0, 32);
  const int diff = static_cast<int>(decimals0) - static_cast<int>(decimals1);
  return pow10_of_half_steps(diff) * s;
}

double sqrt_price_x96_to_price(const U160& sqrt_price_x96, std::uint8_t decimals0, std::uint8_t decimals1) {
  const double scaled = sqrt_price_x96_to_scaled_sqrt_price(sqrt_price_x96, decimals0, decimals1);
  return scaled * scaled;
}

UniswapV3MetricsCollector new_metrics_collector(types::SharedStr id, const Pair<types::TokenSymbol>& tokens,
                                                Pair<std::uint8_t> decimals, std::uint32_t fee,
                                                TickIndex tick_spacing, TickIndex tick, const U128& liquidity,
                                                const U160& sqrt_price_x96, const TicksMap& ticks,
                                                std::uint64_t lvr_start_block) {
  TicksLiquidityNet net;
  for (const auto& [t, info] : ticks) net.emplace(t, info.liquidity_net);
  const double price = sqrt_price_x96_to_price(sqrt_price_x96, decimals.first, decimals.second);
  return UniswapV3MetricsCollector{
      .id = std::move(id),
      .fee = fee,
      .tick_spacing = tick_spacing,
      .tokens = tokens,
      .token_decimals = decimals,
      .last_tick = tick,
      .last_liquidity = liquidity,
      .last_sqrt_price_x96 = sqrt_price_x96,
      .ticks_liquidity_net = std::move(net),
      .total_volume = {0.0, 0.0},
      .total_fee = {0.0, 0.0},
      .lvr = ProtocolLvr{lvr_start_block, price, price, 0.0, 0.0},
      .positions = {},
      .labeled_positions = {},
      .position_index = {},
  };
}

tl::expected<UniswapV3, GenericError> UniswapV3::create(Params p) {
  auto tick = math::tick_math::get_tick_at_sqrt_ratio(p.sqrt_price_x96);
  if (!tick) return tl::unexpected(tick.error());
  if (auto ok = validate_fee(p.fee); !ok) return tl::unexpected(ok.error());
  if (auto ok = math::validate_tick_spacing(p.tick_spacing); !ok) return tl::unexpected(ok.error());

  const std::int64_t seconds = p.start_time.time_since_epoch().count();
  if (seconds < 0 || seconds > static_cast<std::int64_t>(UINT32_MAX)) {
    return tl::unexpected(GenericError(kStartTimeOutOfRange));
  }
  const auto timestamp = static_cast<std::uint32_t>(seconds);

  // The records of building go to a construction log that is dropped afterwards.
  ObservationArray observations;
  observations.emplace(0, Observation{timestamp, 0, U160(), true});

  const Pair<types::TokenSymbol> tokens{p.token0, p.token1};
  const Pair<std::uint8_t> decimals{p.decimals0, p.decimals1};
  UniswapV3MetricsCollector collector =
      new_metrics_collector(p.id.text(), tokens, decimals, p.fee, p.tick_spacing, *tick, p.liquidity,
                            p.sqrt_price_x96, p.ticks, p.lvr_start_block);

  TickBitmap bitmap;
  std::vector<TickBitmapChange> construction_log;
  for (const auto& [t, info] : p.ticks) {
    if (info.liquidity_gross.is_zero()) continue;
    auto flipped = tick_bitmap::flip_tick(bitmap, t, p.tick_spacing,
                                          [&](TickBitmapChange&& c) { construction_log.push_back(std::move(c)); });
    if (!flipped) return tl::unexpected(flipped.error());
  }
  construction_log.clear();

  auto max_liquidity = math::tick_spacing_to_max_liquidity_per_tick(p.tick_spacing);
  if (!max_liquidity) return tl::unexpected(max_liquidity.error());

  UniswapV3State state{
      .liquidity = p.liquidity,
      .fee_growth_global_x128 = {U256(), U256()},
      .protocol_fees = {U128(), U128()},
      .positions = {},
      .ticks = std::move(p.ticks),
      .tick_bitmap = std::move(bitmap),
      .observations = std::move(observations),
      .slot0 = Slot0{p.sqrt_price_x96, *tick, 0, 1, 1, 0, true},
      .metrics_collector = std::move(collector),
  };
  return UniswapV3{std::move(p.id), tokens, decimals, p.fee, p.tick_spacing, *max_liquidity, std::move(state)};
}

}  // namespace corvane::uniswap_v3
