#pragma once

// The pool record (configuration plus initial state) and its creation with an initial price,
// active liquidity and already initialized ticks.

#include <chrono>
#include <cstdint>

#include <tl/expected.hpp>

#include "types/identifier.h"
#include "types/token_symbol.h"
#include "protocols/uniswap_v3/pool/types.h"
#include "protocols/uniswap_v3/pool/pool_state.h"

namespace corvane::uniswap_v3 {

struct UniswapV3 {
  types::IdentifierOrAddr id;
  Pair<types::TokenSymbol> token;
  Pair<std::uint8_t> token_decimals;
  std::uint32_t fee;  // pips, below 1,000,000
  TickIndex tick_spacing;
  U128 max_liquidity_per_tick;
  UniswapV3State initial_state;

  struct Params {
    types::IdentifierOrAddr id;
    types::TokenSymbol token0;
    types::TokenSymbol token1;
    std::uint8_t decimals0;
    std::uint8_t decimals1;
    std::uint32_t fee;
    TickIndex tick_spacing;
    U160 sqrt_price_x96;
    U128 liquidity;
    TicksMap ticks;                          // already initialized ticks; empty for a fresh pool
    std::chrono::sys_seconds start_time;     // time of the simulation's start block
    std::uint64_t lvr_start_block;
  };

  // Builds the pool: the tick of the price, the first observation at the start time, the bitmap
  // of the given ticks with non-zero gross liquidity, the cap per tick and the metrics collector.
  // Errors: "R" for a price outside the tick-math domain, the bitmap's error for a misaligned
  // tick, and the refusals of a fee of 1,000,000 pips or more, a spacing outside 1..8388607 and a
  // start time outside the 32-bit timestamp range.
  static tl::expected<UniswapV3, GenericError> create(Params params);

  friend bool operator==(const UniswapV3&, const UniswapV3&) = default;
};

inline constexpr const char* kFeeTooLarge = "fee must be below 1000000 pips";
inline constexpr const char* kStartTimeOutOfRange = "start time outside the range of 32-bit block timestamps";

tl::expected<void, GenericError> validate_fee(std::uint32_t fee);

// The checks a pool configuration and state read from outside must pass before any action runs
// on them: fee, tick spacing and a non-empty observation ring. Every reader of the stored forms
// and every creation runs them, so a pool that exists has passed them.
tl::expected<void, GenericError> validate_pool(const UniswapV3& pool);
tl::expected<void, GenericError> validate_state(const UniswapV3State& state);

// pow(10, e), remembered per thread for the few exponents a pool uses (from its decimals): the
// same float as std::pow, without its cost on every action.
double pow10_of(double e);
// pow10_of(twice / 2) for a whole number of half steps (decimals, sums and differences of them):
// the same float, without converting the exponent.
double pow10_of_half_steps(int twice);

// The price of token0 in token1 in whole-token units for a Q64.96 sqrt price:
// (10^((d0 - d1) / 2) * s)^2 with s the sqrt price as a float built from its three words.
double sqrt_price_x96_to_price(const U160& sqrt_price_x96, std::uint8_t decimals0, std::uint8_t decimals1);
double sqrt_price_x96_to_scaled_sqrt_price(const U160& sqrt_price_x96, std::uint8_t decimals0,
                                           std::uint8_t decimals1);

// A new collector mirroring the pool's price, tick, liquidity and initialized ticks.
UniswapV3MetricsCollector new_metrics_collector(types::SharedStr id, const Pair<types::TokenSymbol>& tokens,
                                                Pair<std::uint8_t> decimals, std::uint32_t fee,
                                                TickIndex tick_spacing, TickIndex tick, const U128& liquidity,
                                                const U160& sqrt_price_x96, const TicksMap& ticks,
                                                std::uint64_t lvr_start_block);

}  // namespace corvane::uniswap_v3
