// The event-driven generator: the cost of a due event with and without a condition, and a whole
// run of many actors' generators called at every block as the engine calls them, with the memory
// they hold at its start and its end.

#include <sys/resource.h>

#include <chrono>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "allocation_counter.h"
#include "engine/engine_test_support.h"
#include "engine/observation.h"
#include "event_generator/generator.h"

namespace {

namespace eg = corvane::event_generator;
using corvane::ledger::EthAddr;
using corvane::ledger::TxRequest;

eg::ActionConfig action_config(bool with_condition) {
  // Only the condition differs between the two forms. The args object closes inside this literal,
  // and the outer object is closed after the optional condition is appended.
  std::string text = R"({"action_name":"swap","protocol_id":"pool","name":"swap","args":{"amount0_in":"0.001"})";
  if (with_condition) text += R"(,"condition":"1 > 0 AND 2 >= 1")";
  return *eg::read_json<eg::ActionConfig>(text + "}");
}

// `events` events of one action each, event j from block `first + j` every `frequency + j * step`
// blocks; event j has a condition when `condition_every` divides j (0: none).
std::shared_ptr<eg::EventBasedTxGenerator> make_generator(std::size_t actor, std::size_t events, std::uint64_t first,
                                                          std::uint64_t frequency, std::uint64_t step,
                                                          std::size_t condition_every) {
  // Every generator gets the same default-constructed wallet address; only its name, actor<n>,
  // differs.
  const std::string name = fmt::format("actor{}", actor);
  EthAddr wallet;
  std::vector<eg::ActorEvent> list;
  for (std::size_t j = 0; j < events; ++j) {
    eg::ActorEvent e;
    e.name = corvane::types::SharedStr(fmt::format("ev{}", j));
    e.execute_at = first + j;
    e.repeat = frequency + j * step;
    // condition_every = 1 puts a condition on every event; 2 puts one on events 0, 2, 4, 6 and 8.
    const bool condition = condition_every != 0 && j % condition_every == 0;
    e.actions.push_back(*eg::ActorAction::from_config(name, e.name.as_str(), action_config(condition), wallet));
    list.push_back(std::move(e));
  }
  auto g = std::make_shared<eg::EventBasedTxGenerator>(*corvane::types::Identifier::make(name), wallet, std::move(list));
  g->start_at(0);
  return g;
}

// Counts only the event vector's capacity times the event size, not memory the events' actions or
// names hold elsewhere. A change between start and end therefore shows growth of that vector.
std::size_t held_bytes(const eg::EventBasedTxGenerator& g) {
  return g.events().capacity() * sizeof(eg::ActorEvent);
}

// ru_maxrss is the process's peak resident size (kilobytes on Linux), and it never decreases.
long max_rss_kb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// One generator whose 10 events are all due at every block (interval 1): the time per due event.
void BM_DueEvent(benchmark::State& state) {
  const bool conditions = state.range(0) != 0;
  // Event j is first due at block j and repeats every block. Starting the clock at block 10 puts
  // every event's first block (0 to 9) behind it, so each call has ten due events.
  auto g = make_generator(0, 10, 0, 1, 0, conditions ? 1 : 0);
  auto shared = corvane::engine::testing::make_state({});
  auto time = std::make_shared<const corvane::clock::SimulationTime>(corvane::engine::testing::block_range(0, std::nullopt));
  const corvane::engine::ObserverOutputs metrics;
  std::vector<TxRequest> out;
  std::uint64_t block = 10;
  for (auto _ : state) {
    // Clearing out keeps the vector from growing across iterations, so the timing covers the
    // generator's work.
    out.clear();
    const corvane::clock::SimulationClock clock(time, block++);
    auto got = g->next(clock, shared, {}, metrics, out);
    benchmark::DoNotOptimize(got);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 10);
  // An inverted rate of iterations × 10 is the elapsed time divided by the due events, that is,
  // the time per due event.
  state.counters["ns_per_due_event"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * 10, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.SetLabel(conditions ? "every event with a condition" : "no conditions");
}
BENCHMARK(BM_DueEvent)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// A call that finds nothing due (the engine calls every generator at every block it visits):
// 10^3 generators whose events all lie far ahead.
void BM_IdleCall(benchmark::State& state) {
  std::vector<std::shared_ptr<eg::EventBasedTxGenerator>> generators;
  // Events first fall due at block 10^9 + j, while the clock counts up from 0. Events 0, 2, 4, 6
  // and 8 carry conditions.
  for (std::size_t a = 0; a < 1000; ++a) generators.push_back(make_generator(a, 10, 1'000'000'000, 100, 1, 2));
  auto shared = corvane::engine::testing::make_state({});
  auto time = std::make_shared<const corvane::clock::SimulationTime>(corvane::engine::testing::block_range(0, std::nullopt));
  const corvane::engine::ObserverOutputs metrics;
  std::vector<TxRequest> out;
  std::uint64_t block = 0;
  for (auto _ : state) {
    const corvane::clock::SimulationClock clock(time, block++);
    for (auto& g : generators) {
      auto got = g->next(clock, shared, {}, metrics, out);
      benchmark::DoNotOptimize(got);
    }
  }
  // Inverted as in BM_DueEvent: the time per generator call, at 1000 calls per iteration.
  state.counters["ns_per_call"] = benchmark::Counter(static_cast<double>(state.iterations()) * 1000,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_IdleCall)->Unit(benchmark::kMicrosecond);

// 10^3 actors with 10 continuous events each (intervals 100 to 109, half with a condition), every
// generator called at every block of 10^5 blocks.
void BM_ManyActors(benchmark::State& state) {
  const auto actors = static_cast<std::size_t>(state.range(0));
  const auto blocks = static_cast<std::uint64_t>(state.range(1));
  auto shared = corvane::engine::testing::make_state({});
  auto time = std::make_shared<const corvane::clock::SimulationTime>(corvane::engine::testing::block_range(0, std::nullopt));
  const corvane::engine::ObserverOutputs metrics;
  double due_events = 0;
  double seconds = 0;
  std::size_t bytes_start = 0;
  std::size_t bytes_end = 0;
  std::uint64_t allocations_first_half = 0;
  std::uint64_t allocations_second_half = 0;
  long rss_before = 0;
  long rss_after = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<std::shared_ptr<eg::EventBasedTxGenerator>> generators;
    // Actor a's event j first falls due at block a % 100 + j and repeats every 100 + j blocks.
    // First blocks thus spread over 0 to 108, and over 10^5 blocks an event with interval 100 is
    // due about 1000 times.
    for (std::size_t a = 0; a < actors; ++a) generators.push_back(make_generator(a, 10, a % 100, 100, 1, 2));
    bytes_start = 0;
    for (const auto& g : generators) bytes_start += held_bytes(*g);
    std::vector<TxRequest> out;
    // actors × 10 is the most one block can add, when every event of every actor is due, so out
    // never reallocates inside the timed loop.
    out.reserve(actors * 10);
    state.ResumeTiming();
    const auto t0 = std::chrono::steady_clock::now();
    for (std::uint64_t b = 0; b < blocks; ++b) {
      // At the middle block (50,000 of 10^5) the allocation counter and the peak RSS are sampled,
      // so the second-half figures leave out the growth of the first half.
      if (b == blocks / 2) {
        allocations_first_half = g_allocations.load();
        rss_before = max_rss_kb();
      }
      const corvane::clock::SimulationClock clock(time, b);
      out.clear();
      for (auto& g : generators) {
        auto got = g->next(clock, shared, {}, metrics, out);
        benchmark::DoNotOptimize(got);
      }
      due_events += static_cast<double>(out.size());
    }
    // The counter's rise since the middle sample: the allocations of the second half only.
    allocations_second_half = g_allocations.load() - allocations_first_half;
    // The steady_clock span covers the same block loop as the benchmark timer and feeds the
    // per-block and per-event counters.
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.PauseTiming();
    rss_after = max_rss_kb();
    bytes_end = 0;
    for (const auto& g : generators) bytes_end += held_bytes(*g);
    state.ResumeTiming();
  }
  const double iterations = static_cast<double>(state.iterations());
  state.counters["blocks_per_s"] = static_cast<double>(blocks) * iterations / seconds;
  state.counters["ns_per_due_event"] = seconds * 1e9 / due_events;
  state.counters["due_events"] = due_events / iterations;
  state.counters["event_bytes_start"] = static_cast<double>(bytes_start);
  state.counters["event_bytes_end"] = static_cast<double>(bytes_end);
  // Divides by half of one iteration's due events, taking them as split evenly between the two
  // halves.
  state.counters["allocs_per_due_event_2nd_half"] = static_cast<double>(allocations_second_half) / (due_events / iterations / 2);
  // Because ru_maxrss only grows, this is the rise of the peak over the second half. It is zero
  // when the earlier peak was not exceeded.
  state.counters["max_rss_kb_growth_2nd_half"] = static_cast<double>(rss_after - rss_before);
}
// One iteration, so the byte counts and half samples, which each iteration overwrites, describe
// that single run.
BENCHMARK(BM_ManyActors)->Args({1000, 100000})->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
