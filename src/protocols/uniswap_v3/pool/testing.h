#pragma once

// Pools for tests and benchmarks.

#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string_view>

#include "protocols/uniswap_v3/pool/pool.h"

namespace corvane::uniswap_v3::testing {

// A WETH/USDC pool (18 and 6 decimals, fee 0.3 %, tick spacing 60) at sqrt price 1 (tick 0),
// without liquidity or ticks.
inline UniswapV3 weth_usdc_pool(std::string_view id, std::int64_t start_seconds, std::uint64_t lvr_start_block) {
  auto pool = UniswapV3::create(UniswapV3::Params{
      .id = *types::IdentifierOrAddr::from_str(id),
      .token0 = *types::TokenSymbol::make("WETH"),
      .token1 = *types::TokenSymbol::make("USDC"),
      .decimals0 = 18,
      .decimals1 = 6,
      .fee = 3000,
      .tick_spacing = 60,
      .sqrt_price_x96 = Q96.resize<160>(),
      .liquidity = U128(),
      .ticks = {},
      .start_time = std::chrono::sys_seconds(std::chrono::seconds(start_seconds)),
      .lvr_start_block = lvr_start_block,
  });
  if (!pool) throw std::logic_error("the test pool must be valid");
  return std::move(*pool);
}

}  // namespace corvane::uniswap_v3::testing
