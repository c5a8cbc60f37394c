/*
 * Builds the fixtures the arbitrager's tests share: pool entries and arbitragers made from literal
 * values, native WETH/USDC pools priced from a fixed spot, a registry built from those pools, and
 * a simulator over blocks 10 to 20 whose market price steps from 2010 to 2000. Test fixtures call
 * register_forms first, so the stored forms and payload readers are installed before any record is
 * read or written. run_blocks then drives a built simulator, capturing log messages and the 3000
 * fee pool's dex spot at each block. refused and band_text check what it collected.
 */
#pragma once

// Fixtures of the arbitrager's tests: pool entries, native pools priced at a given spot, a
// registry that knows them, and a small simulator with a custom price path.

#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "engine/simulator.h"
#include "ledger/address_book_forms.h"
#include "logging/capture.h"
#include "records/json.h"
#include "engine/simulator_builder.h"
#include "engine/tagged_forms.h"
#include "fields/registry.h"
#include "protocols/uniswap_v3/actions/action_payloads.h"
#include "protocols/uniswap_v3/actions/factory.h"
#include "protocols/uniswap_v3/actions/payload_readers.h"
#include "protocols/uniswap_v3/arbitrager/arbitrager.h"
#include "protocols/uniswap_v3/actor_fields/stored_forms.h"
#include "protocols/uniswap_v3/arbitrager/stored_forms.h"
#include "protocols/uniswap_v3/fields/stored_forms.h"
#include "protocols/uniswap_v3/metrics/catalogue_registration.h"
#include "protocols/uniswap_v3/protocol/protocol.h"
#include "protocols/uniswap_v3/protocol/stored_forms.h"
#include "protocols/uniswap_v3/replay_generator/stored_forms.h"
#include "spot/oracle.h"

namespace corvane::uniswap_v3::arbitrager::testing {

using decimal::Decimal;
using uniswap_v3::protocol::UniswapV3Native;

// Blocks are 12 seconds apart, so block n sits at kOrigin + 12 * n. Both native_pool and
// arbitrage_simulator derive their times from this.
inline constexpr std::int64_t kOrigin = 1438269973;  // date-time of block 0 of the synthetic chain

// Shorthands that parse a literal and return the value held in the result. The tests pass them
// texts meant to be valid.
inline types::TokenSymbol sym(std::string_view text) { return *types::TokenSymbol::make(text); }
inline types::IdentifierOrAddr pid(std::string_view text) { return *types::IdentifierOrAddr::from_str(text); }
inline types::Identifier ident(std::string_view text) { return *types::Identifier::make(text); }
inline Decimal dec(std::string_view text) { return *Decimal::parse(text); }

// Start-up registrations of the stored forms and payload readers the tests use.
inline void register_forms() {
  // A function-local static runs the lambda once per process, so later calls only re-check the
  // stored outcome. The metric catalogue is registered first, and the && chain stops at the first
  // registration that reports failure.
  static const bool registered = [] {
    uniswap_v3::metrics::register_metric_catalogue();
    return uniswap_v3::actions::install_action_payload_readers() && uniswap_v3::protocol::register_stored_forms() &&
           uniswap_v3::replay_generator::register_stored_forms() && uniswap_v3::fields::register_stored_forms() &&
           uniswap_v3::actor_fields::register_stored_forms() && register_stored_forms();
  }();
  // Checked on every call, so a failed registration shows up in each test that builds the fixture.
  EXPECT_TRUE(registered);
}

// Every entry gets the same address bytes (0x8a, then zeros, then 0x01). Entries differ only by
// tokens and fee tier, which are what pool_protocol_text uses. The default decimals of 18 and 6
// match WETH and USDC.
inline UniswapV3Pool pool_entry(std::string_view token0, std::string_view token1, std::uint32_t fee,
                                std::uint8_t decimals0 = 18, std::uint8_t decimals1 = 6) {
  UniswapV3Pool p;
  p.address.address[0] = 0x8a;
  p.address.address[19] = 0x01;
  p.fee_tier.value = fee;
  p.token0 = sym(token0);
  p.token1 = sym(token1);
  p.decimals0 = decimals0;
  p.decimals1 = decimals1;
  return p;
}

// When make refuses the pools or the interval, its error text is reported through the test.
inline UniswapV3Arbitrager arbitrager(std::vector<UniswapV3Pool> pools, std::uint64_t interval,
                                      std::string_view id = "arbitrager") {
  auto made = UniswapV3Arbitrager::make(ident(id), std::move(pools), interval);
  EXPECT_TRUE(made) << (made ? "" : made.error());
  return std::move(*made);
}

// Spot source for build_from_custom_state that answers the same price for any pair and block. The
// new pool therefore starts at exactly the price passed in.
class FixedSpot final : public uniswap_v3::actions::FactorySpotPrices {
 public:
  explicit FixedSpot(double price) : price_(price) {}
  tl::expected<double, GenericError> spot_price(const types::TokenSymbol&, const types::TokenSymbol&,
                                                std::uint64_t) override {
    return price_;
  }

 private:
  double price_;
};

// A native WETH (18 decimals) / USDC (6 decimals) pool named as the arbitrager names it, priced at
// `price`, holding 1000 WETH worth of liquidity over the whole range.
inline std::shared_ptr<UniswapV3Native> native_pool(std::uint32_t fee, double price, std::uint64_t start_block = 10) {
  uniswap_v3::actions::UniswapV3CustomState state;
  state.symbol_token0 = sym("WETH");
  state.symbol_token1 = sym("USDC");
  // Converts millionths to a fraction: 3000 becomes 3000 / 1000000 = 0.003.
  state.fee_tier = Decimal::from_u64(fee) / Decimal::from_u64(1000000);
  // The starting liquidity is given as 1000 units of token0, which is WETH.
  state.initial_balance = {Decimal::from_u64(1000), uniswap_v3::actions::BalanceUnit::Token0};
  state.decimals0 = 18;
  state.decimals1 = 6;
  FixedSpot spot(price);
  // The pool's time is kOrigin + 12 * start_block. With the default of 10 that is kOrigin + 120,
  // the instant at which arbitrage_simulator's spot path still reads 2010.
  const uniswap_v3::actions::FactoryTime time{
      start_block,
      std::chrono::sys_seconds(std::chrono::seconds(kOrigin + static_cast<std::int64_t>(start_block) * 12))};
  // The id follows pool_protocol_text's scheme, e.g. univ3_weth_usdc_3000. This lets an arbitrager
  // entry for WETH/USDC at that fee resolve to this pool.
  auto pool = uniswap_v3::actions::build_from_custom_state(pid("univ3_weth_usdc_" + std::to_string(fee)), state, time,
                                                           spot, nullptr);
  EXPECT_TRUE(pool) << (pool ? "" : pool.error().message());
  return std::make_shared<UniswapV3Native>(std::move(*pool));
}

// The registry of a run with these pools and the common tokens WETH, USDC.
inline corvane::fields::SimulatorRegistry registry_of(const std::vector<std::shared_ptr<UniswapV3Native>>& pools) {
  corvane::fields::RegistryInputs in;
  in.common_tokens = {"USDC", "WETH"};
  // Each pool contributes its registration under its own id string.
  for (const auto& pool : pools) {
    auto registration = pool->registration();
    EXPECT_TRUE(registration);
    in.protocols.emplace_back(std::string(pool->id().as_str()), std::move(*registration));
  }
  auto built = corvane::fields::SimulatorRegistry::build(std::move(in));
  EXPECT_TRUE(built) << built.error().alternate();
  return std::move(*built);
}

// Blocks 10 to 20 of the synthetic chain (12 s apart); WETH/USDC at 2010 up to block 10, 2000
// from block 11 on; one actor without balances (whose observables report the market spot); the
// arbitrager added as a stored one would be.
inline tl::expected<engine::Simulator, errors::ChainedError> arbitrage_simulator(
    std::shared_ptr<UniswapV3Native> pool, std::vector<engine::SharedGenerator> generators) {
  // Market prices are quoted in USDC.
  spot::SpotOracleBuilder spot(sym("USDC"));
  // The path's points are (kOrigin, 2010), (kOrigin+120, 2010), (kOrigin+132, 2000) and a far
  // point at 2000. Block 10 falls at kOrigin+120 and block 11 at kOrigin+132, so the price drops
  // from 2010 to 2000 between them.
  auto added = spot.add_custom_process(*types::TokenSymbolPair::make(sym("WETH"), sym("USDC")),
                                       {clock::DateTime{kOrigin, 0}, clock::DateTime{kOrigin + 120, 0},
                                        clock::DateTime{kOrigin + 132, 0}, clock::DateTime{kOrigin + 100000000, 0}},
                                       {dec("2010"), dec("2010"), dec("2000"), dec("2000")});
  EXPECT_TRUE(added);
  auto shared = engine::SharedStateBuilder::make(std::move(spot));
  EXPECT_TRUE(shared);
  engine::SimulatorBuilder builder(
      clock::SimulationTime(10, 20, clock::BlockProvider(clock::SimulationBlockProvider{})), std::move(*shared));
  // An observation interval of 1 gives run_blocks an observables map at every block.
  builder.add_protocol(std::move(pool)).add_tx_generators(std::move(generators)).set_observe_all_interval(1);
  // A token source that knows no token, so the actor is added with no token info.
  struct NoTokens final : ledger::TokenInfoSource {
    tl::expected<std::optional<ledger::TokenInfo>, errors::ChainedError> load_token_info(
        const types::TokenSymbol&) override {
      return std::optional<ledger::TokenInfo>{};
    }
  } tokens;
  EXPECT_TRUE(builder.add_actor(engine::ActorSpec{"alice", {}, {}}, tokens));
  return std::move(builder).build();
}

// What a run shows at each observation: the pool's price by block, and the swaps it executed.
struct RunResult {
  // Pairs of (block, price) for the blocks where the 3000 fee pool's dex_spot observable held a
  // value.
  std::vector<std::pair<std::uint64_t, double>> dex_spot;
  std::vector<std::string> attempted;  // the pool's "Execute …" events, one per request it runs
  // Every message logged under the simulator's target; refused searches these.
  std::vector<std::string> engine_events;
  // JSON of the address book taken before and after the run, for tests that expect it unchanged.
  std::string address_book_before;
  std::string address_book_after;
};

inline RunResult run_blocks(engine::Simulator& sim, std::uint64_t last) {
  RunResult result;
  // Created before the first step, so the messages of every step are in it when read after the
  // loop.
  logging::CaptureSink sink;
  result.address_book_before = records::to_json(sim.shared_state().address_book);
  // Fixed to the 3000 fee pool, so the simulator must contain a protocol with that id.
  const auto dex = sim.shared_state().registry.parse_metric_name("univ3_weth_usdc_3000.dex_spot");
  EXPECT_TRUE(dex);
  // current_block is checked before each step. Starting at block 10 with last = 15, steps run for
  // blocks 10 to 15, six in all.
  while (sim.current_block() <= last) {
    // next gives an empty optional once the run is over and an error inside when a step failed.
    // Either one ends the loop.
    auto step = sim.next();
    if (!step) break;
    EXPECT_TRUE(*step) << (*step ? "" : (*step).error().alternate());
    if (!*step) break;
    auto it = (**step).observables.find(*dex);
    EXPECT_NE(it, (**step).observables.end());
    // A missing or empty observable adds no entry, so dex_spot can be shorter than the number of
    // steps.
    if (it != (**step).observables.end() && it->second)
      result.dex_spot.emplace_back((**step).block, it->second->to_f64());
  }
  for (const auto& m : sink.messages(uniswap_v3::protocol::kLogTarget)) {
    // Only messages beginning with "Execute" count as requests the pool ran.
    if (m.starts_with("Execute")) result.attempted.push_back(m);
  }
  result.engine_events = sink.messages(engine::Simulator::kLogTarget);
  result.address_book_after = records::to_json(sim.shared_state().address_book);
  return result;
}

// True when any simulator message contains text as a substring.
inline bool refused(const RunResult& run, const std::string& text) {
  for (const auto& e : run.engine_events) {
    if (e.find(text) != std::string::npos) return true;
  }
  return false;
}

// Inside means within 0.3% of 2000, the market price from block 11 on. 2005 gives 0.0025 and is
// inside; 2010 gives 0.005 and is outside.
inline std::string band_text(double price) { return std::abs(price / 2000.0 - 1.0) <= 0.003 ? "inside" : "outside"; }

}  // namespace corvane::uniswap_v3::arbitrager::testing
