// An actor's submitted batch run in one block, as a Python user makes it: a WETH/USDC pool built
// from a custom configuration (price 2000, fee tier 0.3 %), an actor "trader" holding both tokens,
// and N generic swap payloads ({"name": "swap", "args": {"amount0_in": "0.01"}} and
// {"amount1_in": "20"} in turn) queued before the run. Only the run is timed (the building of the
// simulator and of its requests is not); reported per swap. The same run as the batch row of
// bench/python_request_compare.py, without the Python layer.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "engine/simulator.h"
#include "engine/simulator_builder.h"
#include "ledger/address_book.h"
#include "logging/capture.h"
#include "ledger/token_info.h"
#include "protocols/uniswap_v3/actions/factory.h"
#include "protocols/uniswap_v3/actions/payload_readers.h"
#include "protocols/uniswap_v3/protocol/protocol.h"
#include "spot/oracle.h"

namespace {

namespace cv = corvane;
using cv::decimal::Decimal;

constexpr std::int64_t kOrigin = 1438269973;  // block 0 of the synthetic chain

cv::types::TokenSymbol sym(std::string_view s) { return *cv::types::TokenSymbol::make(s); }

class FixedSpot final : public cv::uniswap_v3::actions::FactorySpotPrices {
 public:
  tl::expected<double, cv::uniswap_v3::GenericError> spot_price(const cv::types::TokenSymbol&,
                                                                const cv::types::TokenSymbol&, std::uint64_t) override {
    return 2000.0;
  }
};

struct Decimals final : cv::ledger::TokenInfoSource {
  tl::expected<std::optional<cv::ledger::TokenInfo>, cv::errors::ChainedError> load_token_info(
      const cv::types::TokenSymbol& token) override {
    return std::optional<cv::ledger::TokenInfo>(
        cv::ledger::TokenInfo{std::string(token.as_str()), static_cast<std::uint8_t>(token.as_str() == "WETH" ? 18 : 6)});
  }
};

std::shared_ptr<cv::uniswap_v3::protocol::UniswapV3Native> weth_usdc() {
  cv::uniswap_v3::actions::UniswapV3CustomState state;
  state.symbol_token0 = sym("WETH");
  state.symbol_token1 = sym("USDC");
  state.fee_tier = *Decimal::parse("0.003");
  state.initial_balance = {Decimal::from_u64(1000), cv::uniswap_v3::actions::BalanceUnit::Token0};
  state.decimals0 = 18;
  state.decimals1 = 6;
  FixedSpot spot;
  auto pool = cv::uniswap_v3::actions::build_from_custom_state(
      *cv::types::IdentifierOrAddr::from_str("weth_usdc"), state,
      cv::uniswap_v3::actions::FactoryTime{0, std::chrono::sys_seconds(std::chrono::seconds(kOrigin))}, spot, nullptr);
  if (!pool) throw std::runtime_error(pool.error().message());
  return std::make_shared<cv::uniswap_v3::protocol::UniswapV3Native>(std::move(*pool));
}

cv::ledger::TxRequest swap_request(const char* amount_key, const char* amount) {
  cv::ledger::GenericArgs args;
  args.insert_or_assign(*cv::types::Identifier::make(amount_key), cv::records::Content(std::string(amount)));
  return cv::ledger::TxRequest(*cv::types::IdentifierOrAddr::from_str("weth_usdc"), cv::types::SharedStr("trader"),
                               cv::ledger::AddressBook::address_of("trader"), 0.0,
                               std::make_unique<cv::ledger::GenericPayload>(*cv::types::Identifier::make("swap"),
                                                                            std::move(args)));
}

// One block [0, 1] with the batch queued by the actor.
cv::engine::Simulator batch_simulator(std::size_t swaps) {
  static const bool readers = cv::uniswap_v3::actions::install_action_payload_readers();
  (void)readers;
  cv::spot::SpotOracleBuilder spot(sym("USDC"));
  (void)spot.add_custom_process(*cv::types::TokenSymbolPair::make(sym("WETH"), sym("USDC")),
                                {cv::clock::DateTime{kOrigin, 0}, cv::clock::DateTime{kOrigin + 24, 0}},
                                {*Decimal::parse("2000"), *Decimal::parse("2000")});
  auto shared = cv::engine::SharedStateBuilder::make(std::move(spot));
  cv::engine::SimulatorBuilder builder(cv::clock::SimulationTime(0, 1, cv::clock::SimulationBlockProvider{}),
                                       std::move(*shared));
  builder.add_protocol(weth_usdc()).set_observe_all_interval(0);
  Decimals tokens;
  cv::engine::ActorSpec trader{"trader", {}, {}};
  trader.balances.insert_or_assign(sym("WETH"), Decimal::from_u64(10'000'000));
  trader.balances.insert_or_assign(sym("USDC"), Decimal::from_u64(100'000'000'000));
  auto handle = builder.add_actor(trader, tokens);
  if (!handle) throw std::runtime_error(handle.error().alternate());
  // Copies of two prototypes: their texts share one buffer each, as the Python layer's interned
  // texts do; each request has its own payload.
  const cv::ledger::TxRequest prototypes[2] = {swap_request("amount0_in", "0.01"), swap_request("amount1_in", "20")};
  std::vector<cv::ledger::TxRequest> requests;
  requests.reserve(swaps);
  for (std::size_t k = 0; k < swaps; ++k) requests.push_back(prototypes[k % 2]);
  handle->submit_txs(std::move(requests));
  auto sim = std::move(builder).build();
  if (!sim) throw std::runtime_error(sim.error().alternate());
  return std::move(*sim);
}

void run_to_end(cv::engine::Simulator& sim, benchmark::State& state) {
  while (auto step = sim.next()) {
    if (!*step) {
      state.SkipWithError("step failed");
      return;
    }
  }
}

// The timed run, out of line so that a profiler can be pointed at it alone (valgrind
// --tool=callgrind --collect-atstart=no --toggle-collect='*timed_run*'); the count it keeps stops
// the compiler from folding it into run_to_end, which the check before the timing calls.
[[gnu::noinline]] void timed_run(cv::engine::Simulator& sim, benchmark::State& state) {
  static volatile int runs = 0;
  runs = runs + 1;
  run_to_end(sim, state);
}

void BM_ActorSubmittedSwaps(benchmark::State& state) {
  const auto swaps = static_cast<std::size_t>(state.range(0));
  {
    // Every swap of the batch must go through: a failed request is an error event.
    cv::logging::CaptureSink errors(cv::logging::LevelFilter::Error);
    auto sim = batch_simulator(swaps);
    run_to_end(sim, state);
    if (!errors.messages().empty()) state.SkipWithError(errors.messages().front().c_str());
  }
  for (auto _ : state) {
    state.PauseTiming();
    auto sim = batch_simulator(swaps);
    state.ResumeTiming();
    timed_run(sim, state);
    state.PauseTiming();
    {
      auto done = std::move(sim);  // the simulator's teardown is not timed
    }
    state.ResumeTiming();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * swaps));
  state.counters["per_swap"] = benchmark::Counter(static_cast<double>(state.iterations() * swaps),
                                                 benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ActorSubmittedSwaps)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
