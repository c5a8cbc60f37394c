// Cost of log statements on hot paths: disabled (nothing installed) and captured.
#include <benchmark/benchmark.h>

#include "logging/capture.h"
#include "logging/subscriber.h"

namespace {

using corvane::logging::CaptureSink;
using corvane::logging::field;

// No sink is installed, so this times a disabled event; incrementing block inside the field and
// passing it to DoNotOptimize keeps the loop from being optimised away.
void BM_DisabledEvent(benchmark::State& state) {
  std::uint64_t block = 0;
  for (auto _ : state) {
    CORVANE_DEBUG("simulator::engine", "executed request", {field("block", ++block)});
    benchmark::DoNotOptimize(block);
  }
}
BENCHMARK(BM_DisabledEvent);

void BM_DisabledSpan(benchmark::State& state) {
  for (auto _ : state) {
    corvane::logging::Span span(corvane::logging::Level::Trace, "corvane::simulator", "run");
    benchmark::DoNotOptimize(span.active());
  }
}
BENCHMARK(BM_DisabledSpan);

void BM_CapturedEvent(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    // A fresh CaptureSink is built per iteration with timing paused, so each batch of 1000 events
    // is captured from empty.
    CaptureSink sink;
    state.ResumeTiming();
    for (int i = 0; i < 1000; ++i) CORVANE_INFO("simulator::wallet", "transfer", {field("amount", i)});
  }
  // Items are events: 1000 per iteration.
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_CapturedEvent);

}  // namespace
