// Reading a large configuration (10^4 actors with 10 events each) from YAML and from JSON, and
// building a simulator with 10^3 actors. Counters: input size, and the process's peak resident
// size after the runs (ru_maxrss; it only grows, so run one benchmark at a time with
// --benchmark_filter to read a case's own peak).

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <string>

#include "config/config_file.h"
#include "config_build/build.h"
#include "config_build/build_test_support.h"

namespace {

using namespace corvane;

double peak_mib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

std::string actors_yaml(int actors, int events) {
  std::string out =
      "version: 1.0.0\ncommon: {timestamp_start: 1700000000, timestamp_end: 1700003600, numeraire: USDC}\n"
      "simulation_environment: {}\nactors:\n";
  for (int a = 0; a < actors; ++a) {
    out += "  - name: actor_" + std::to_string(a) + "\n    wallet: {USDC: 1000, WETH: \"0.5\"}\n";
    if (events == 0) continue;
    out += "    strategy:\n      timed_events:\n";
    for (int e = 0; e < events; ++e) {
      out += "        - {block_number: " + std::to_string(100 + e) + ", name: e" + std::to_string(e) +
             ", actions: [{action_name: swap, protocol_id: pool, condition: \"price > 1\", name: swap, "
             "args: {amount: 1.5, zero_for_one: true}}]}\n";
    }
  }
  return out;
}

std::string as_json(const std::string& yaml) {
  // The same content in JSON: read the YAML into content and write it back.
  auto content = records::parse_yaml(yaml);
  return records::to_json(*content);
}

const std::string& big_yaml() {
  static const std::string text = actors_yaml(10000, 10);
  return text;
}

void BM_ReadYaml(benchmark::State& state) {
  const std::string& text = big_yaml();
  for (auto _ : state) {
    auto file = config::ConfigFile::deserialize_yaml(text);
    if (!file) state.SkipWithError(file.error().to_string().c_str());
    benchmark::DoNotOptimize(file);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.counters["input_MiB"] = static_cast<double>(text.size()) / (1024.0 * 1024.0);
  state.counters["peak_MiB"] = peak_mib();
}
BENCHMARK(BM_ReadYaml)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ReadJson(benchmark::State& state) {
  static const std::string text = as_json(big_yaml());
  for (auto _ : state) {
    auto file = config::ConfigFile::deserialize_json(text);
    if (!file) state.SkipWithError(file.error().to_string().c_str());
    benchmark::DoNotOptimize(file);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.counters["input_MiB"] = static_cast<double>(text.size()) / (1024.0 * 1024.0);
  state.counters["peak_MiB"] = peak_mib();
}
BENCHMARK(BM_ReadJson)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Build1000Actors(benchmark::State& state) {
  auto file = config::ConfigFile::deserialize_yaml(actors_yaml(1000, 0));
  const auto services = config_build::testing::offline_services();
  for (auto _ : state) {
    auto sim = config_build::build_config(*file, {}, services);
    if (!sim) state.SkipWithError(sim.error().error.alternate().c_str());
    benchmark::DoNotOptimize(sim);
  }
  state.counters["peak_MiB"] = peak_mib();
}
BENCHMARK(BM_Build1000Actors)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
