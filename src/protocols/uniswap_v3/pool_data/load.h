#pragma once

// A real pool's state at a block from market data: its description (the pool table), its price
// and tick (slot0 from a node) and its liquidity positions, loaded strictly one after another.
// What the native factory builds a back-tested pool from.

#include <cstdint>
#include <vector>

#include <tl/expected.hpp>

#include "engine/engine_error.h"
#include "market/data/records.h"
#include "protocols/uniswap_v3/actions/factory.h"
#include "market/cache/kestrix_context.h"
#include "types/eth_address.h"

namespace corvane::uniswap_v3::pool_data {

struct PoolData {
  market::data::UniswapV3PoolInfo info;
  U160 sqrt_price_x96;
  std::int32_t tick = 0;
  U128 liquidity;
  std::vector<actions::PoolTickRow> ticks;  // ascending
};

// The pool-info query ("Pool not found: Asset { … }" when the table has no such pool), the slot0
// read at `block` (its errors unchanged), then the positions at `block`; the first failure ends
// the load and nothing is built from a refused one.
tl::expected<PoolData, engine::EngineError> load_pool_data(const market::cache::KestrixContext& context,
                                                           const types::AddressBytes& contract, std::uint64_t block);

// What the factory builds a pool from.
actions::UniswapV3PoolData to_factory_pool_data(const PoolData& data);

}  // namespace corvane::uniswap_v3::pool_data
