// Cost of observing a native pool: every default field (the actors' aggregates and labelled
// positions, the pool metrics and the net liquidity of every initialized tick) over a pool with
// 100, 1,000 and 10,000 initialized ticks and five actors with 20 positions each (half of them
// labelled); and a short requested list on the largest pool.

#include <cstdint>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "engine/observation_sink.h"
#include "engine/step_columns.h"
#include "protocols/uniswap_v3/pool/types.h"
#include "protocols/uniswap_v3/observation/observation.h"

namespace corvane::uniswap_v3::observation {
namespace {

using uniswap_v3::I128;
using uniswap_v3::PositionMetrics;
using uniswap_v3::TickRange;
using uniswap_v3::U128;

constexpr std::int64_t kOrigin = 1438269973;
constexpr int kActors = 5;
constexpr int kPositionsPerActor = 20;

types::TokenSymbol sym(std::string_view text) { return *types::TokenSymbol::make(text); }

std::string actor_name(int i) { return "actor" + std::to_string(i); }

UniswapV3MetricsCollector pool_with_ticks(int ticks) {
  UniswapV3MetricsCollector c;
  c.id = types::SharedStr("pool_a");
  c.fee = 3000;
  c.tick_spacing = 60;
  c.tokens = {sym("USDC"), sym("WETH")};
  c.token_decimals = {18, 18};
  c.last_tick = 0;
  c.last_liquidity = U128(std::uint64_t{1'000'000'000'000'000'000ULL});
  c.last_sqrt_price_x96 = uniswap_v3::Q96.resize<160>();
  c.lvr = {0, 1.0, 1.0, 0.5, 0.2};
  const I128 unit = I128::from_bits(U128(std::uint64_t{1'000'000'000'000'000ULL}));
  // Pairs of ticks around the price, each range [-60(k+1), 60(k+1)).
  for (int k = 0; k < ticks / 2; ++k) {
    c.ticks_liquidity_net[-60 * (k + 1)] = unit;
    c.ticks_liquidity_net[60 * (k + 1)] = -unit;
  }
  for (int a = 0; a < kActors; ++a) {
    const auto owner = ledger::AddressBook::address_of(actor_name(a)).bytes();
    for (int p = 0; p < kPositionsPerActor; ++p) {
      const TickRange range{-60 * (p + 1), 60 * (p + 1 + a)};
      auto m = PositionMetrics::create(clock::DateTime{kOrigin, 0}, c.last_sqrt_price_x96, range, 18, 18);
      m.liquidity = U128(std::uint64_t{1'000'000'000'000'000ULL});
      m.il_open_positions = {{0.99, m.liquidity}, {1.01, m.liquidity}};
      m.fees_owed = {U128(std::uint64_t{1000}), U128(std::uint64_t{2000})};
      if (p % 2 == 0) {
        types::SharedStr label("lp" + std::to_string(p));
        m.label = label;
        c.labeled_positions[owner][label] = range;
      }
      c.positions[owner][range] = std::move(m);
    }
  }
  return c;
}

struct World {
  clock::SimulationTime time{0, std::nullopt, clock::BlockProvider(clock::SimulationBlockProvider{})};
  ledger::AddressBook::ActorAddrs actors;
  spot::SpotOracle oracle = make_oracle();
  types::IdentifierOrAddr protocol = *types::IdentifierOrAddr::from_str("pool_a");

  World() {
    for (int a = 0; a < kActors; ++a) {
      actors.emplace(types::SharedStr(actor_name(a)), ledger::AddressBook::address_of(actor_name(a)));
    }
  }
  static spot::SpotOracle make_oracle() {
    spot::SpotOracleBuilder builder(sym("USDC"));
    (void)builder.add_custom_process(*types::TokenSymbolPair::make(sym("WETH"), sym("USDC")),
                                     {clock::DateTime{kOrigin, 0}, clock::DateTime{kOrigin + 100000000, 0}},
                                     {decimal::Decimal::from_i64(2000), decimal::Decimal::from_i64(2000)});
    return std::move(*spot::SpotOracle::compute_paths(std::move(builder)));
  }
};

void BM_ObserveAll(benchmark::State& state) {
  World w;
  const auto collector = pool_with_ticks(static_cast<int>(state.range(0)));
  std::size_t entries = 0;
  for (auto _ : state) {
    ObservationContext context(w.time, 100, w.actors, w.oracle);
    auto out = observe(collector, w.protocol, nullptr, context);
    if (!out) state.SkipWithError(out.error().display().c_str());
    entries = out ? out->size() : 0;
    benchmark::DoNotOptimize(out);
  }
  state.counters["entries"] = static_cast<double>(entries);
  state.counters["entries/s"] =
      benchmark::Counter(static_cast<double>(entries) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ObserveAll)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

// The evaluation alone, without building the result map.
void BM_EvaluateAllOnly(benchmark::State& state) {
  World w;
  const auto collector = pool_with_ticks(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    ObservationContext context(w.time, 100, w.actors, w.oracle);
    auto done = observe_all(context, collector);
    if (!done) state.SkipWithError(done.error().display().c_str());
    benchmark::DoNotOptimize(context.cache);
  }
}
BENCHMARK(BM_EvaluateAllOnly)->Arg(100)->Arg(10000)->Unit(benchmark::kMicrosecond);

// `positions` labelled positions of ten actors, one per range (the pool of pool_with_ticks(100)
// otherwise).
UniswapV3MetricsCollector pool_with_positions(World& w, int positions) {
  constexpr int kOwners = 10;
  for (int a = kActors; a < kOwners; ++a) {
    w.actors.emplace(types::SharedStr(actor_name(a)), ledger::AddressBook::address_of(actor_name(a)));
  }
  UniswapV3MetricsCollector c = pool_with_ticks(100);
  c.positions.clear();
  c.labeled_positions.clear();
  for (int p = 0; p < positions; ++p) {
    const auto owner = ledger::AddressBook::address_of(actor_name(p % kOwners)).bytes();
    const TickRange range{-60 * (p / kOwners + 1), 60 * (p / kOwners + 1)};
    auto m = PositionMetrics::create(clock::DateTime{kOrigin, 0}, c.last_sqrt_price_x96, range, 18, 18);
    m.liquidity = U128(std::uint64_t{1'000'000'000'000'000ULL});
    m.il_open_positions = {{0.99, m.liquidity}};
    types::SharedStr label("lp" + std::to_string(p));
    m.label = label;
    c.labeled_positions[owner][label] = range;
    c.positions[owner][range] = std::move(m);
  }
  return c;
}

void count_positions(benchmark::State& state, std::size_t entries) {
  state.counters["entries"] = static_cast<double>(entries);
  state.counters["per_position"] = benchmark::Counter(static_cast<double>(state.range(0)) * static_cast<double>(state.iterations()),
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The default set over `positions` labelled positions, observed again and again as the pool
// observes itself (its memo kept between calls); reported per position. The first observation,
// which fills the memo, comes before the timing: a run of one iteration (the largest pool) would
// otherwise time it alone.
void BM_ObservePositions(benchmark::State& state) {
  World w;
  const UniswapV3MetricsCollector c = pool_with_positions(w, static_cast<int>(state.range(0)));
  ObservationMemo memo;
  {
    ObservationContext context(w.time, 100, w.actors, w.oracle);
    context.use_memo(&memo);
    if (!observe(c, w.protocol, nullptr, context)) state.SkipWithError("the first observation failed");
  }
  std::size_t entries = 0;
  for (auto _ : state) {
    ObservationContext context(w.time, 100, w.actors, w.oracle);
    context.use_memo(&memo);  // KEPT MEMO
    auto out = observe(c, w.protocol, nullptr, context);
    if (!out) state.SkipWithError(out.error().display().c_str());
    entries = out ? out->size() : 0;
    benchmark::DoNotOptimize(out);
  }
  count_positions(state, entries);
}
BENCHMARK(BM_ObservePositions)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

// The same repeated observation as the engine takes it into the run's columns, one block per
// observation, reported per position: merged into the step's map and gathered from it
// (`engine::gather_step`, the way every step went before the sink), or put into the engine's sink,
// which follows the last observation's sequence of names, and gathered by position
// (`engine::gather_values`). Two observations before the timing: the first fills the memo, the
// second the sink's layout.
template <bool kBySink>
void BM_ObservePositionsIntoColumns(benchmark::State& state) {
  World w;
  const UniswapV3MetricsCollector c = pool_with_positions(w, static_cast<int>(state.range(0)));
  ObservationMemo memo;
  engine::ObservationSink sink;
  engine::StepColumns columns;
  engine::ObserverOutputs outputs;
  std::uint64_t block = 0;
  auto observe_once = [&]() -> bool {
    ObservationContext context(w.time, 100, w.actors, w.oracle);
    context.use_memo(&memo);
    if (!observe_all(context, c)) return false;
    engine::SingleStepObservables step;
    step.block = ++block;
    if constexpr (!kBySink) {
      if (!collect_observations_into(std::move(context.cache), w.protocol, &context.memo(), step.observables)) {
        return false;
      }
      engine::gather_step(columns, outputs, step);
      return true;
    }
    sink.begin();
    if (!collect_observations_to(std::move(context.cache), w.protocol, &context.memo(), sink)) return false;
    const bool followed = sink.end();
    if (followed) {
      engine::gather_values(columns, outputs, step.block, sink);
    } else {
      step.observables = std::move(sink.map());
      engine::gather_step(columns, outputs, step);
    }
    return followed;
  };
  observe_once();
  observe_once();
  for (auto _ : state) {
    if (!observe_once()) state.SkipWithError("a repeated observation was not followed");
  }
  if (!outputs.empty()) state.SkipWithError("the columns ended");
  count_positions(state, columns.fields().size());
}
BENCHMARK(BM_ObservePositionsIntoColumns<false>)
    ->Name("BM_ObservePositionsIntoColumnsByMap")
    ->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ObservePositionsIntoColumns<true>)
    ->Name("BM_ObservePositionsIntoColumns")
    ->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

// The same pool's first observation: a memo of its own, filled by the call.
void BM_ObservePositionsFirst(benchmark::State& state) {
  World w;
  const UniswapV3MetricsCollector c = pool_with_positions(w, static_cast<int>(state.range(0)));
  std::size_t entries = 0;
  for (auto _ : state) {
    ObservationMemo memo;
    ObservationContext context(w.time, 100, w.actors, w.oracle);
    context.use_memo(&memo);
    auto out = observe(c, w.protocol, nullptr, context);
    if (!out) state.SkipWithError(out.error().display().c_str());
    entries = out ? out->size() : 0;
    benchmark::DoNotOptimize(out);
  }
  count_positions(state, entries);
}
BENCHMARK(BM_ObservePositionsFirst)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

void BM_ObserveRequested(benchmark::State& state) {
  World w;
  const auto collector = pool_with_ticks(10000);
  const types::Identifier actor = *types::Identifier::make(actor_name(0));
  const std::vector<ObservationKey> requested = {
      ObservationKey::pool(FieldUniswapV3::dex_spot()),
      ObservationKey::pool(FieldUniswapV3::total_value_locked()),
      ObservationKey::of_actor(FieldActorUniswapV3::of_position(FieldActorUniswapV3::Kind::NetPosition, std::nullopt),
                               actor),
      ObservationKey::of_actor(FieldActorUniswapV3::of_position(FieldActorUniswapV3::Kind::TotalFees, std::nullopt),
                               actor),
  };
  for (auto _ : state) {
    ObservationContext context(w.time, 100, w.actors, w.oracle);
    auto out = observe(collector, w.protocol, &requested, context);
    if (!out) state.SkipWithError(out.error().display().c_str());
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_ObserveRequested)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace corvane::uniswap_v3::observation
