// The metrics collector's share of a swap: swaps per second through the pool with change recording
// while the collector tracks 10 to 10,000 positions, one block or 10^5 or 10^6 idle blocks apart; and the
// integration of the variance over an idle gap, with and without the fixed-interval shortcut.
//
// Every address has a wallet with an unlimited balance that records nothing, so that the figures
// show the pool and its collector.

#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

#include "protocols/uniswap_v3/pool/lvr.h"
#include "protocols/uniswap_v3/pool/pool_actions.h"
#include "protocols/uniswap_v3/pool/testing.h"

namespace corvane::uniswap_v3 {
namespace {

constexpr std::int64_t kStart = 1'700'000'000;

class OpenWallets final : public PoolWallets {
 public:
  bool has_wallet(const Owner&) const override { return true; }
  Balance balance(const Owner&, const types::TokenSymbol&) const override { return Balance{true, plenty_}; }
  void set_balance(const Owner&, const types::TokenSymbol&, const U128&) override {}
  void credit(const Owner&, const types::TokenSymbol&, const U128&) override {}

 private:
  U128 plenty_ = U128::from_dec_or_throw("10000000000000000000000000000");
};

Owner owner_number(std::uint32_t i) {
  Owner o{};
  o[0] = 0x77;
  o[16] = static_cast<std::uint8_t>(i >> 24);
  o[17] = static_cast<std::uint8_t>(i >> 16);
  o[18] = static_cast<std::uint8_t>(i >> 8);
  o[19] = static_cast<std::uint8_t>(i);
  return o;
}

struct One {
  NumerairePrice::Result operator()() const { return 1.0; }
};

struct Fixture {
  UniswapV3 pool = testing::weth_usdc_pool("pool_1", kStart, 1);
  UniswapV3State state = pool.initial_state;
  UniswapV3State initial;
  PoolChangeLog log;
  OpenWallets wallets;
  clock::SimulationTime time;
  std::uint64_t block = 2;
  One one;

  ActionContext ctx(const Owner& who) {
    return ActionContext{pool, StateHandle{state, log}, wallets, who, kStart, false, time, block, one};
  }
  template <class R>
  static void check(const R& r) {
    if (!r) throw std::runtime_error(r.error().message());
  }

  // One wide position around the price, and `positions` owners each with a narrow position: above
  // the price (the swaps never reach them) or around it (every swap goes through them).
  Fixture(int positions, bool in_path) {
    check(execute_mint(ctx(owner_number(0)), MintArgs{std::nullopt, -60000, 60000,
                                                      U128::from_dec_or_throw("100000000000000000000"), std::nullopt}));
    for (int i = 1; i < positions; ++i) {
      const TickIndex lower = in_path ? -600 - 60 * (i % 50) : 6000 + 60 * (i % 500);
      check(execute_mint(ctx(owner_number(static_cast<std::uint32_t>(i))),
                         MintArgs{std::nullopt, lower, lower + 1200 + 60 * (i % 7),
                                  U128::from_dec_or_throw("1000000000000"), std::nullopt}));
    }
    log.clear();
    initial = state;
  }
};

// Alternating in-tick swaps, `gap` blocks apart.
void run_swaps(benchmark::State& bench, int positions, std::uint64_t gap, bool in_path) {
  Fixture f(positions, in_path);
  const Owner swapper = owner_number(0xfffffff0);
  const std::uint64_t restart = clock::SimulationBlockProvider::kBlockLimit - 4 * gap - 10;
  bool zero_for_one = true;
  std::size_t changes = 0;
  for (auto _ : bench) {
    f.block += gap;
    if (f.block >= restart) {
      // The synthetic chain has no date-times from 2^31 blocks on: start the run over.
      bench.PauseTiming();
      f.state = f.initial;
      f.block = 2 + gap;
      // A copied state rebuilds its position index on its first action: that action is part of
      // the restart, not of a swap after a gap.
      auto first = execute_swap(f.ctx(swapper), SwapArgs{std::nullopt, zero_for_one, I256(1'000'000), std::nullopt});
      if (!first) {
        bench.SkipWithError(first.error().message().c_str());
        break;
      }
      f.log.clear();
      zero_for_one = !zero_for_one;
      f.block += gap;
      bench.ResumeTiming();
    }
    auto r = execute_swap(f.ctx(swapper), SwapArgs{std::nullopt, zero_for_one, I256(1'000'000), std::nullopt});
    if (!r) {
      bench.SkipWithError(r.error().message().c_str());
      break;
    }
    changes += f.log.size();
    f.log.clear();
    zero_for_one = !zero_for_one;
  }
  bench.SetItemsProcessed(bench.iterations());
  bench.counters["changes_per_swap"] = static_cast<double>(changes) / static_cast<double>(bench.iterations());
}

void BM_SwapWithPositionsOutOfPath(benchmark::State& bench) {
  run_swaps(bench, static_cast<int>(bench.range(0)), static_cast<std::uint64_t>(bench.range(1)), false);
}
BENCHMARK(BM_SwapWithPositionsOutOfPath)
    ->ArgNames({"positions", "gap"})
    ->ArgsProduct({{10, 1000, 10000}, {1, 100000, 1000000}});

void BM_SwapThroughEveryPosition(benchmark::State& bench) {
  run_swaps(bench, static_cast<int>(bench.range(0)), static_cast<std::uint64_t>(bench.range(1)), true);
}
BENCHMARK(BM_SwapThroughEveryPosition)->ArgNames({"positions", "gap"})->ArgsProduct({{10, 1000, 10000}, {1, 100000}});

// The variance integrated over `gap` idle blocks of the synthetic chain.
void BM_IntegratedVariance(benchmark::State& bench) {
  const clock::SimulationTime time;
  const auto gap = static_cast<std::uint64_t>(bench.range(0));
  const bool by_block = bench.range(1) != 0;
  ProtocolLvr pool{1000, 4.0, 4.2, 0.8, 0.6};
  for (auto _ : bench) {
    auto v = by_block ? lvr::integrated_variance_by_block(pool, time, pool.last_block + gap)
                      : lvr::integrated_variance(pool, time, pool.last_block + gap);
    benchmark::DoNotOptimize(v);
  }
  bench.SetItemsProcessed(bench.iterations());
}
BENCHMARK(BM_IntegratedVariance)->ArgNames({"gap", "by_block"})->ArgsProduct({{1, 100, 100000}, {0, 1}});

}  // namespace
}  // namespace corvane::uniswap_v3
