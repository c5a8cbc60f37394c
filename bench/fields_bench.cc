// Field formatting, resolution and hashing: the engine formats and looks fields up at every
// observation block.
#include <string>
#include <unordered_map>

#include <benchmark/benchmark.h>

#include "fields/actor_any_protocol_field.h"
#include "fields/registry.h"

namespace {

using namespace corvane::fields;

SimulatorRegistry make_registry() {
  RegistryInputs inputs;
  inputs.common_tokens = {"USD", "WETH", "USDC", "DAI"};
  ObservableRegistration actors;
  actors.agent_ids = {"alice", "bob"};
  inputs.generators.push_back(std::move(actors));
  return *SimulatorRegistry::build(std::move(inputs));
}

ComposedIdentifier wallet_name() { return ComposedIdentifier{{"alice", "all", "wallet_holdings"}, {"USDC"}, {}}; }

void BM_FormatWalletHoldings(benchmark::State& state) {
  const auto registry = make_registry();
  const auto field = *registry.resolve_field(wallet_name());
  for (auto _ : state) benchmark::DoNotOptimize(registry.format_field(field));
}
BENCHMARK(BM_FormatWalletHoldings);

void BM_FormatTotalFees(benchmark::State& state) {
  const auto registry = make_registry();
  const auto field = *registry.resolve_field(ComposedIdentifier{{"alice", "all", "total_fees"}, {}, {}});
  for (auto _ : state) benchmark::DoNotOptimize(registry.format_field(field));
}
BENCHMARK(BM_FormatTotalFees);

void BM_ResolveWalletHoldings(benchmark::State& state) {
  const auto registry = make_registry();
  const auto name = wallet_name();
  for (auto _ : state) benchmark::DoNotOptimize(registry.resolve_field(name));
}
BENCHMARK(BM_ResolveWalletHoldings);

void BM_SimulationFieldHash(benchmark::State& state) {
  const auto registry = make_registry();
  const auto field = *registry.resolve_field(wallet_name());
  for (auto _ : state) benchmark::DoNotOptimize(field.hash());
}
BENCHMARK(BM_SimulationFieldHash);

// A map keyed by fields, as the engine keeps observations; size given by the argument.
void BM_ObservationMapLookup(benchmark::State& state) {
  const auto registry = make_registry();
  std::unordered_map<SimulationField, int, corvane::types::FixedHash<SimulationField>> map;
  const auto protocol = *corvane::types::IdentifierOrAddr::from_str("all");
  const auto actor = *corvane::types::Identifier::make("alice");
  for (std::int64_t i = 0; i < state.range(0); ++i) {
    map.emplace(SimulationField::actor_protocol_field(
                    DynField::make<ActorAnyProtocolField>(ActorAnyProtocolField::wallet_holdings(
                        WhitelistIndex{static_cast<std::uint64_t>(i)})),
                    protocol, actor),
                static_cast<int>(i));
  }
  const auto probe = SimulationField::actor_protocol_field(
      DynField::make<ActorAnyProtocolField>(ActorAnyProtocolField::wallet_holdings(WhitelistIndex{0})), protocol, actor);
  for (auto _ : state) benchmark::DoNotOptimize(map.find(probe));
}
BENCHMARK(BM_ObservationMapLookup)->Arg(16)->Arg(1024);

}  // namespace
