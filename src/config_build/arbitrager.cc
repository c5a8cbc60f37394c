/*
 * Turns the configuration's custom Uniswap V3 pools into a single arbitrager generator, once the
 * protocol steps have built those pools. configured_arbitrager reads each environment entry under
 * the default factory key again and takes symbols, fee tier and initial balance from its custom
 * pools. It checks each pool's name against the arbitrager's own text for it and fills the
 * decimals from the matching built pool that built_pool finds. Any failure ends the call with a
 * ChainedError; with use_arbitrageur off it returns an empty list.
 */
#include "config_build/arbitrager.h"

#include <fmt/format.h>

#include "config_build/build.h"

#include "protocols/uniswap_v3/actions/factory.h"
#include "protocols/uniswap_v3/arbitrager/arbitrager.h"
#include "protocols/uniswap_v3/factory/config.h"
#include "protocols/uniswap_v3/protocol/protocol.h"

namespace corvane::config_build {

namespace {

using errors::ChainedError;
namespace arb = uniswap_v3::arbitrager;

// Scans the builder's protocols in order, skipping null entries, and returns the downcast of the
// first one whose id equals the name; with no match it returns nullptr, which the caller reports
// as "was not built".
const uniswap_v3::protocol::UniswapV3Native* built_pool(const engine::SimulatorBuilder& builder,
                                                        const types::IdentifierOrAddr& name) {
  for (const auto& protocol : builder.protocols()) {
    if (protocol && protocol->id() == name) return protocol->downcast<uniswap_v3::protocol::UniswapV3Native>();
  }
  return nullptr;
}

}  // namespace

tl::expected<std::vector<engine::SharedGenerator>, ChainedError> configured_arbitrager(
    const config::ConfigVersion& config, const engine::SimulatorBuilder& builder) {
  const auto& params = config::params_of(config.common);
  // Returning here means no pool is read and arbitrage_block_frequency is never consulted, so a
  // frequency of 0 passes when the arbitrager is off.
  if (!params.use_arbitrageur) return std::vector<engine::SharedGenerator>{};
  std::vector<arb::UniswapV3Pool> pools;
  for (const auto& [kind, value] : config::protocols_of(config.simulation_or_backtest_environment)) {
    // Only entries under the default factory key hold pools for the arbitrager; other protocol
    // kinds are ignored.
    if (kind.as_str() != kDefaultFactoryId) continue;
    // The protocol step has read this entry already; one it could not read never gets here.
    auto read = uniswap_v3::factory::read_simulation_or_backtest(value.value);
    if (!read) return tl::make_unexpected(ChainedError(read.error().to_string()));
    const auto* simulation = std::get_if<uniswap_v3::factory::UniswapV3Protocol>(&*read);
    // A back-test variant, or a simulation without custom_state, adds no pools; the loop goes on
    // to the next entry instead of failing.
    if (simulation == nullptr || !simulation->initial_state.custom_state) continue;
    for (const auto& custom : simulation->initial_state.custom_state->pools) {
      const auto& state = custom.data;
      // Converts the configured tier to millionths; a tier that cannot be converted stops the
      // whole build with that message.
      auto fee = uniswap_v3::actions::fee_tier_to_pips(state.fee_tier);
      if (!fee) return tl::make_unexpected(ChainedError(fee.error().message()));
      arb::UniswapV3Pool pool;
      pool.fee_tier.value = *fee;
      pool.token0 = state.symbol_token0;
      pool.token1 = state.symbol_token1;
      pool.initial_balance = state.initial_balance;
      // The arbitrager knows a pool by text derived from these fields, so the configured name must
      // equal it exactly: the WETH/USDC 500 pool must be named univ3_weth_usdc_500, and the name
      // c1 is refused.
      const std::string id = arb::pool_protocol_text(pool);
      if (id != custom.pool_name.as_str()) {
        return tl::make_unexpected(
            ChainedError(fmt::format("pool {} must be named {} to be arbitraged", custom.pool_name.as_str(), id)));
      }
      // The decimals exist only on the built pool, which is why this step must run after the
      // protocol steps.
      const auto* built = built_pool(builder, custom.pool_name);
      if (built == nullptr) {
        return tl::make_unexpected(ChainedError(fmt::format("pool {} was not built", custom.pool_name.as_str())));
      }
      pool.decimals0 = built->pool().token_decimals.first;
      pool.decimals1 = built->pool().token_decimals.second;
      pools.push_back(std::move(pool));
    }
  }
  // An error from make is wrapped as a ChainedError; on success the arbitrager is moved into a
  // shared_ptr, giving a one-element generator list.
  auto made = arb::UniswapV3Arbitrager::make(*types::Identifier::make(kArbitragerId), std::move(pools),
                                             params.arbitrage_block_frequency.get());
  if (!made) return tl::make_unexpected(ChainedError(std::move(made.error())));
  return std::vector<engine::SharedGenerator>{std::make_shared<arb::UniswapV3Arbitrager>(std::move(*made))};
}

}  // namespace corvane::config_build
