/*
 * Loads a pool's state at a block in three steps, and each step runs only if the one before it
 * succeeded: the pool-info query, the slot0 read, then the liquidity positions. Slot0 is checked
 * against its own price, and the positions against the pool's tick spacing. Only then are the tick
 * rows and the active liquidity at slot0's tick derived. to_factory_pool_data then copies the
 * loaded fields into the factory's input.
 */
#include "protocols/uniswap_v3/pool_data/load.h"

#include <fmt/format.h>

#include "market/node/slot0.h"
#include "market/queries/queries.h"
#include "protocols/uniswap_v3/math/tick_math.h"
#include "protocols/uniswap_v3/pool_data/liquidity_profile.h"
#include "spot/validation_error.h"

namespace corvane::uniswap_v3::pool_data {
namespace {

using engine::EngineError;

// The pool model assumes slot0's tick is the tick of its price, or one below it (where a swap
// down stopped exactly on a boundary).
tl::expected<void, EngineError> check_slot0(const U160& sqrt_price, std::int32_t tick) {
  // Fails for a price outside the ratios the tick math supports, and that failure becomes the
  // out-of-range message.
  auto at = math::tick_math::get_tick_at_sqrt_ratio(sqrt_price);
  if (!at) return tl::unexpected(EngineError::generic("slot0 sqrt price " + sqrt_price.to_string() + " out of range"));
  // For a sqrt price of exactly 2^96, at is 0, so a slot0 tick of 0 or -1 passes and 5 is refused.
  if (tick != *at && tick != *at - 1) {
    return tl::unexpected(EngineError::generic(
        fmt::format("slot0 tick {} does not match the tick {} of its sqrt price {}", tick, *at, sqrt_price.to_string())));
  }
  return {};
}

}  // namespace

tl::expected<PoolData, EngineError> load_pool_data(const market::cache::KestrixContext& context,
                                                   const types::AddressBytes& contract, std::uint64_t block) {
  auto info = market::queries::uniswap_v3_pool_info(context, contract);
  // The result is an optional inside an expected, so a failed query and a pool missing from the
  // table give different errors, the latter PoolNotFound.
  if (!info) return tl::unexpected(EngineError::generic(info.error()));
  if (!*info) return tl::unexpected(EngineError::PoolNotFound{spot::Asset{contract}});

  auto slot0 =
      market::node::uniswap_v3_pool_slot0_data(context, contract, market::data::BlockNumberOrTimestamp::block(block));
  if (!slot0) {
    // An engine error held by the slot0 error passes through unchanged; a chained error is wrapped
    // as a generic one.
    if (auto* engine_error = std::get_if<EngineError>(&slot0.error().error)) return tl::unexpected(*engine_error);
    return tl::unexpected(EngineError::Generic{std::get<errors::ChainedError>(slot0.error().error)});
  }
  if (auto consistent = check_slot0(slot0->sqrt_price_ratio_x96, slot0->tick); !consistent) {
    return tl::unexpected(consistent.error());
  }

  auto positions = market::queries::uniswap_v3_pool_liquidity_positions_by_number(context, contract, block);
  if (!positions) return tl::unexpected(EngineError::generic(positions.error()));
  // Positions are checked before any sum is taken, so a refused position never reaches
  // ticks_from_positions.
  if (auto checked = check_positions(*positions, (*info)->tick_spacing); !checked) {
    return tl::unexpected(EngineError::generic(checked.error()));
  }
  auto ticks = ticks_from_positions(*positions);
  if (!ticks) return tl::unexpected(EngineError::generic(ticks.error()));
  // Active liquidity at slot0's tick sums the positions whose [lower, upper) contains that tick.
  auto liquidity = liquidity_at_tick(slot0->tick, *positions);
  if (!liquidity) return tl::unexpected(EngineError::generic(liquidity.error()));
  // The pool info is moved out of the query result instead of being copied.
  return PoolData{std::move(**info), slot0->sqrt_price_ratio_x96, slot0->tick, *liquidity, std::move(*ticks)};
}

// Only these fields are set, and the rest of the factory data keeps its default initialization.
actions::UniswapV3PoolData to_factory_pool_data(const PoolData& data) {
  actions::UniswapV3PoolData out;
  out.token0_symbol = data.info.token0_symbol;
  out.token1_symbol = data.info.token1_symbol;
  out.fee = data.info.fee_tier;
  out.tick_spacing = data.info.tick_spacing;
  out.decimals0 = data.info.token0_decimals;
  out.decimals1 = data.info.token1_decimals;
  out.sqrt_price_x96 = data.sqrt_price_x96;
  out.liquidity = data.liquidity;
  out.ticks = data.ticks;
  return out;
}

}  // namespace corvane::uniswap_v3::pool_data
