// The protocol configuration's schema: building the documents, the first validation on a thread
// (generation and compilation), validating a 1 MB configuration, and the field checks of a clean
// configuration of 10^3 pools with their allocations.
#include <benchmark/benchmark.h>

#include <string>
#include <thread>

#include "allocation_counter.h"
#include "config_validation/schema_check.h"
#include "config_validation/validated_road.h"
#include "records/json.h"
#include "protocols/uniswap_v3/factory/config_checks.h"
#include "protocols/uniswap_v3/factory/schema.h"
#include "protocols/uniswap_v3/factory/validated_factory.h"

namespace {

using namespace corvane;
using uniswap_v3::factory::SimulationOrBacktest;

// 10^3 custom pools and 10^3 generation pools (three parameter sets each): about 1 MB of JSON.
std::string large_config() {
  std::string custom, generation;
  for (int i = 0; i < 1000; ++i) {
    if (i) custom += ",", generation += ",";
    const std::string name = "\"pool_" + std::to_string(i) + "\"";
    custom += R"({"pool_name":)" + name +
              R"(,"symbol_token0":"WETH","symbol_token1":"USDC","fee_tier":"0.0005","initial_balance":{"amount":"1000.5","unit":"token1"},"decimals0":18,"decimals1":6})";
    generation += R"({"pool_name":)" + name;
    for (const char* set : {"mint", "burn", "swap"}) {
      generation += std::string(",\"") + set +
                    R"(":{"tick_spacing":"10","frequency":{"poisson":{"nb_of_users_to_simulate":"3.5"}},"values":{"amount":{"uniform":{"min":"1","max":"5"}},"price":{"normal":{"mean":"2000","std":"20.25"}},"token_to_add":{"discrete":{"weights":["0.2","0.8"]}}}})";
    }
    generation += "}";
  }
  return R"({"initial_state":{"custom_state":{"pools":[)" + custom + R"(]}},"random_generation_params":{"pools":[)" +
         generation + "]}}";
}

const std::string& config_text() {
  static const std::string text = large_config();
  return text;
}

const records::Content& config_content() {
  static const records::Content content = *records::from_json<records::Content>(config_text());
  return content;
}

void BM_ProtocolConfigSchema(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(uniswap_v3::factory::protocol_config_schema().dump());
}
BENCHMARK(BM_ProtocolConfigSchema)->Unit(benchmark::kMicrosecond);

void BM_OneSchema(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(uniswap_v3::factory::initial_state_schema_text());
}
BENCHMARK(BM_OneSchema)->Unit(benchmark::kMicrosecond);

// What the first validation on a thread adds: the document built and compiled.
void BM_GenerateAndCompile(benchmark::State& state) {
  for (auto _ : state) {
    auto compiled = config_validation::compile_schema(uniswap_v3::factory::protocol_config_schema().to_json());
    benchmark::DoNotOptimize(compiled);
  }
}
BENCHMARK(BM_GenerateAndCompile)->Unit(benchmark::kMicrosecond);

// The first call of the road on a fresh thread, thread start included.
void BM_FirstCallOnAThread(benchmark::State& state) {
  const records::Content small = *records::from_json<records::Content>(R"({"initial_state":{}})");
  for (auto _ : state) {
    std::thread([&] { benchmark::DoNotOptimize(config_validation::validate_json<SimulationOrBacktest>(small)); }).join();
  }
}
BENCHMARK(BM_FirstCallOnAThread)->Unit(benchmark::kMicrosecond);

// The schema check of the 1 MB configuration with the thread's compiled schema (the content read in
// place).
void BM_ValidateLargeConfig(benchmark::State& state) {
  const auto& content = config_content();
  if (!config_validation::validate_json<SimulationOrBacktest>(content)) state.SkipWithError("invalid");
  for (auto _ : state) benchmark::DoNotOptimize(config_validation::validate_json<SimulationOrBacktest>(content));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * config_text().size()));
  state.counters["bytes"] = static_cast<double>(config_text().size());
}
BENCHMARK(BM_ValidateLargeConfig)->Unit(benchmark::kMillisecond);

// The whole road: check, read, field checks.
void BM_DeserializeValidatedLargeConfig(benchmark::State& state) {
  const auto& content = config_content();
  for (auto _ : state) benchmark::DoNotOptimize(config_validation::deserialize_validated<SimulationOrBacktest>(content));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * config_text().size()));
}
BENCHMARK(BM_DeserializeValidatedLargeConfig)->Unit(benchmark::kMillisecond);

void BM_FieldChecksClean(benchmark::State& state) {
  const auto config = *uniswap_v3::factory::read_simulation_or_backtest(config_content());
  std::uint64_t allocations = 0;
  for (auto _ : state) {
    types::ValidationReport report;
    const auto before = g_allocations.load();
    uniswap_v3::factory::validate_simulation_or_backtest(config, report);
    allocations += g_allocations.load() - before;
    if (!report.empty()) state.SkipWithError("not clean");
  }
  state.counters["allocations_per_check"] =
      benchmark::Counter(static_cast<double>(allocations) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_FieldChecksClean)->Unit(benchmark::kMicrosecond);

}  // namespace
