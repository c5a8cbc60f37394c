// Throughput of the pool's actions with change recording: swaps within one tick and across 10 and
// 100 initialized ticks (also the pool's own swap alone across 10), and mint-burn pairs. Wallets
// are a flat two-token ledger with its own undo log, so that the figures show the pool's own cost.

#include <array>
#include <chrono>
#include <vector>

#include <benchmark/benchmark.h>

#include "protocols/uniswap_v3/pool/testing.h"
#include "protocols/uniswap_v3/pool/pool_actions.h"
#include "protocols/uniswap_v3/pool/swap.h"
#include "protocols/uniswap_v3/math/tick_math.h"

namespace corvane::uniswap_v3 {
namespace {

constexpr std::int64_t kStart = 1'700'000'000;

class FlatWallets final : public PoolWallets {
 public:
  explicit FlatWallets(const Owner& owner) : owner_(owner) {
    balances_[0] = balances_[1] = U128::from_dec_or_throw("10000000000000000000000000000");
  }
  bool has_wallet(const Owner& owner) const override { return owner == owner_; }
  Balance balance(const Owner&, const types::TokenSymbol& token) const override {
    return Balance{true, balances_[index(token)]};
  }
  void set_balance(const Owner&, const types::TokenSymbol& token, const U128& amount) override {
    const std::size_t i = index(token);
    log_.push_back({i, balances_[i]});
    balances_[i] = amount;
  }
  void credit(const Owner&, const types::TokenSymbol& token, const U128& amount) override {
    const std::size_t i = index(token);
    log_.push_back({i, balances_[i]});
    balances_[i] = balances_[i] + amount;
  }
  void commit() { log_.clear(); }
  void tokens(const types::TokenSymbol& t0, const types::TokenSymbol& t1) {
    token0_ = t0;
    token1_ = t1;
  }

 private:
  // The pool asks with its own token values: one buffer each, compared by address first.
  std::size_t index(const types::TokenSymbol& token) const {
    if (token.text().same_buffer(token0_.text())) return 0;
    if (token.text().same_buffer(token1_.text())) return 1;
    return token == token0_ ? 0 : 1;
  }
  Owner owner_;
  types::TokenSymbol token0_ = *types::TokenSymbol::make("WETH");
  types::TokenSymbol token1_;
  std::array<U128, 2> balances_;
  std::vector<std::pair<std::size_t, U128>> log_;
};

struct Fixture {
  UniswapV3 pool;
  UniswapV3State state;
  PoolChangeLog log;
  Owner owner{};
  FlatWallets wallets{owner};
  std::int64_t now = kStart + 12;

  // One wide position, and `ticks` narrow positions on consecutive spacings around tick 0.
  explicit Fixture(int ticks) {
    pool = testing::weth_usdc_pool("pool_1", kStart, 1);
    state = pool.initial_state;
    wallets.tokens(pool.token.first, pool.token.second);
    check(execute_mint(ctx(), MintArgs{std::nullopt, -60000, 60000, U128::from_dec_or_throw("100000000000000000000"), std::nullopt}));
    for (int i = -ticks; i <= ticks; ++i) {
      check(execute_mint(ctx(), MintArgs{std::nullopt, i * 60, i * 60 + 60, U128::from_dec_or_throw("1000000000000000"), std::nullopt}));
    }
    commit();
  }
  clock::SimulationTime time;
  std::uint64_t block = 2;
  struct One {
    NumerairePrice::Result operator()() const { return 1.0; }
  } one;
  ActionContext ctx() {
    return ActionContext{pool, StateHandle{state, log}, wallets, owner, now, false, time, block, one};
  }
  void commit() {
    log.clear();
    wallets.commit();
  }
  // Moves the price into the middle of the tick of spacing 30..31 (inside the narrow position
  // [0, 60], away from its initialized ends), so that small swaps neither cross a tick nor change
  // the running tick.
  void move_inside_tick() {
    const U160 low = *math::tick_math::get_sqrt_ratio_at_tick(30);
    const U160 high = *math::tick_math::get_sqrt_ratio_at_tick(31);
    const U160 middle = low + ((high - low) >> 1);
    check(execute_swap(ctx(), SwapArgs{std::nullopt, false, I256::from_dec_or_throw("1000000000000000000000"), middle}));
    commit();
  }
  template <class R>
  static void check(const R& r) {
    if (!r) throw std::runtime_error(r.error().message());
  }
};

void BM_SwapWithinTick(benchmark::State& bench) {
  Fixture f(0);
  f.move_inside_tick();
  bool zero_for_one = true;
  for (auto _ : bench) {
    auto r = execute_swap(f.ctx(), SwapArgs{std::nullopt, zero_for_one, I256(1'000'000), std::nullopt});
    benchmark::DoNotOptimize(r);
    f.commit();
    zero_for_one = !zero_for_one;
    ++f.now;
    ++f.block;
  }
  bench.SetItemsProcessed(bench.iterations());
}
BENCHMARK(BM_SwapWithinTick);

// The same swap replayed for an address without a wallet: the pool's share of the cost alone.
void BM_SwapWithinTickWithoutSettlement(benchmark::State& bench) {
  Fixture f(0);
  f.move_inside_tick();
  Owner stranger{};
  stranger[0] = 1;
  bool zero_for_one = true;
  for (auto _ : bench) {
    ActionContext ctx = f.ctx();
    ctx.sender = stranger;
    ctx.replay = true;
    auto r = execute_swap(ctx, SwapArgs{std::nullopt, zero_for_one, I256(1'000'000), std::nullopt});
    benchmark::DoNotOptimize(r);
    f.commit();
    zero_for_one = !zero_for_one;
    ++f.now;
    ++f.block;
  }
  bench.SetItemsProcessed(bench.iterations());
}
BENCHMARK(BM_SwapWithinTickWithoutSettlement);

// Price limits and an amount for swaps back and forth across the n initialized ticks of a
// Fixture(n + 2); the pool is moved to the upper end first, so that every timed swap crosses them.
struct Crossing {
  U160 low;
  U160 high;
  I256 amount = I256::from_dec_or_throw("1000000000000000000000");
  Crossing(Fixture& f, int n)
      : low(*math::tick_math::get_sqrt_ratio_at_tick(-n * 60 + 1)), high(*math::tick_math::get_sqrt_ratio_at_tick(1)) {
    Fixture::check(execute_swap(f.ctx(), SwapArgs{std::nullopt, false, amount, high}));
    f.commit();
  }
};

void BM_SwapCrossingTicks(benchmark::State& bench) {
  const int n = static_cast<int>(bench.range(0));
  Fixture f(n + 2);
  const Crossing c(f, n);
  bool zero_for_one = true;
  for (auto _ : bench) {
    auto r = execute_swap(f.ctx(), SwapArgs{std::nullopt, zero_for_one, c.amount, zero_for_one ? c.low : c.high});
    benchmark::DoNotOptimize(r);
    f.commit();
    zero_for_one = !zero_for_one;
    ++f.now;
    ++f.block;
  }
  bench.SetItemsProcessed(bench.iterations());
}
BENCHMARK(BM_SwapCrossingTicks)->Arg(10)->Arg(100);

// The pool's own swap (swap.h) across the same ticks, without settlement or the collector: the
// swap loop, its step math and the crossings alone.
void BM_PoolSwapCrossingTicks(benchmark::State& bench) {
  const int n = static_cast<int>(bench.range(0));
  Fixture f(n + 2);
  const Crossing c(f, n);
  SwapPath path;
  bool zero_for_one = true;
  for (auto _ : bench) {
    auto r = swap(f.pool, StateHandle{f.state, f.log}, PoolSwapArgs{zero_for_one, c.amount, zero_for_one ? c.low : c.high},
                  f.now, &path);
    if (!r) throw std::runtime_error(r.error().message());
    benchmark::DoNotOptimize(r);
    f.commit();
    zero_for_one = !zero_for_one;
    ++f.now;
  }
  bench.SetItemsProcessed(bench.iterations());
}
BENCHMARK(BM_PoolSwapCrossingTicks)->Arg(10);

void BM_MintBurnPair(benchmark::State& bench) {
  Fixture f(0);
  const U128 amount = U128::from_dec_or_throw("1000000000000");
  for (auto _ : bench) {
    auto m = execute_mint(f.ctx(), MintArgs{std::nullopt, -600, 600, amount, std::nullopt});
    auto b = execute_burn(f.ctx(), BurnArgs{std::nullopt, -600, 600, amount});
    benchmark::DoNotOptimize(m);
    benchmark::DoNotOptimize(b);
    f.commit();
    ++f.now;
    ++f.block;
  }
  bench.SetItemsProcessed(2 * bench.iterations());
}
BENCHMARK(BM_MintBurnPair);

}  // namespace
}  // namespace corvane::uniswap_v3
