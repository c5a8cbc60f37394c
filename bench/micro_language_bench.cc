// The metric expression language: evaluation time against the length of a field's history, and
// parse time against the nesting depth of a condition.

#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "micro_language/check.h"
#include "micro_language/eval.h"
#include "micro_language/parser.h"
#include "micro_language/test_env.h"

namespace {

namespace ml = corvane::micro_language;
using corvane::clock::DateTime;
using corvane::clock::Duration;

constexpr std::int64_t kBlockSeconds = 12;

// One field observed at every block, 12 seconds apart; the clock stands after the last block.
class History final : public ml::EvaluationEnvironment {
 public:
  History(corvane::fields::SimulationField field, std::size_t n) : field_(std::move(field)) {
    obs_.reserve(n);
    for (std::size_t b = 0; b < n; ++b) {
      obs_.push_back({b, corvane::decimal::Decimal::from_u64(1000 + (b * 7919) % 113)});
    }
  }
  std::uint64_t current_block() const override { return obs_.size(); }
  tl::expected<Duration, std::string> elapsed() const override {
    return Duration::from_seconds(static_cast<std::int64_t>(obs_.size() - 1) * kBlockSeconds);
  }
  tl::expected<DateTime, std::string> current_datetime() const override {
    return ml::testing::start_date().checked_add(*elapsed());
  }
  tl::expected<DateTime, std::string> start_datetime() const override { return ml::testing::start_date(); }
  tl::expected<std::optional<DateTime>, std::string> block_datetime(std::uint64_t b) const override {
    return std::optional<DateTime>(
        DateTime{ml::testing::start_date().unix_seconds + static_cast<std::int64_t>(b) * kBlockSeconds, 0});
  }
  const std::vector<ml::Observation>* observations(const corvane::fields::SimulationField& f) const override {
    return f == field_ ? &obs_ : nullptr;
  }

 private:
  corvane::fields::SimulationField field_;
  std::vector<ml::Observation> obs_;
};

void evaluate(benchmark::State& state, const char* text) {
  const ml::SealedParameters sealed(ml::Parameters::make(ml::testing::sample_registry(), ml::testing::start_date()));
  auto condition = ml::parse(text, sealed);
  if (!condition) {
    state.SkipWithError(condition.error().message().c_str());
    return;
  }
  const History env(*sealed.internal().registry.parse_metric_name("alice.all.total_fees"),
                    static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    auto r = ml::evaluate(*condition, sealed, env);
    benchmark::DoNotOptimize(r);
  }
  state.SetComplexityN(state.range(0));
}

// A one-hour window (300 points) cut from the history by bisection: flat in the history length.
void BM_EvaluateMeanOverOneHour(benchmark::State& state) {
  evaluate(state, "mean of alice.all.total_fees between t=t-hours(1) and t > 1000");
}
BENCHMARK(BM_EvaluateMeanOverOneHour)->RangeMultiplier(10)->Range(1000, 1000000)->Complexity();

// The latest value only.
void BM_EvaluateLatestValue(benchmark::State& state) { evaluate(state, "alice.all.total_fees > 1000"); }
BENCHMARK(BM_EvaluateLatestValue)->RangeMultiplier(10)->Range(1000, 1000000);

// A daily statistic reads the first point (the grid's anchor) and the window with the day before
// it, cut from the history by bisection: flat in the history length once it is longer than that.
void BM_EvaluateVolatilityOverOneDay(benchmark::State& state) {
  evaluate(state, "volatility of alice.all.total_fees between t=t-days(1) and t > 0");
}
BENCHMARK(BM_EvaluateVolatilityOverOneDay)->RangeMultiplier(10)->Range(1000, 1000000)->Complexity();

void BM_EvaluateSharpeOverOneWeek(benchmark::State& state) {
  evaluate(state, "sharpe_ratio of alice.all.total_fees between t=t-days(7) and t > 0");
}
BENCHMARK(BM_EvaluateSharpeOverOneWeek)->RangeMultiplier(10)->Range(1000, 1000000)->Complexity();

std::string nested_value(int depth) {
  return std::string(static_cast<std::size_t>(depth), '(') + "a.b + 1" + std::string(static_cast<std::size_t>(depth), ')') +
         " > 2";
}
std::string nested_condition(int depth) {
  return std::string(static_cast<std::size_t>(depth), '(') + "a.b >= 1" + std::string(static_cast<std::size_t>(depth), ')');
}
std::string nested_calls(int depth) {
  std::string s;
  for (int i = 0; i < depth; ++i) s += "abs(";
  s += "x";
  return s + std::string(static_cast<std::size_t>(depth), ')') + " >= 1";
}

void parse(benchmark::State& state, std::string (*make)(int)) {
  const std::string text = make(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto r = ml::parse_condition(text);
    benchmark::DoNotOptimize(r);
  }
  state.SetComplexityN(state.range(0));
}

void BM_ParseNestedValue(benchmark::State& state) { parse(state, nested_value); }
BENCHMARK(BM_ParseNestedValue)->RangeMultiplier(4)->Range(1, 250)->Complexity();
void BM_ParseNestedCondition(benchmark::State& state) { parse(state, nested_condition); }
BENCHMARK(BM_ParseNestedCondition)->RangeMultiplier(4)->Range(1, 250)->Complexity();
void BM_ParseNestedCalls(benchmark::State& state) { parse(state, nested_calls); }
BENCHMARK(BM_ParseNestedCalls)->RangeMultiplier(4)->Range(1, 250)->Complexity();

}  // namespace
