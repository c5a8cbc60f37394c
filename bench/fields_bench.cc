// Field formatting, resolution and hashing: the engine formats and looks fields up at every
// observation block.
#include <string>
#include <unordered_map>

#include <benchmark/benchmark.h>

#include "fields/actor_any_protocol_field.h"
#include "fields/protocol_config.h"
#include "fields/registry.h"
#include "fields/simulation_field_forms.h"
#include "protocols/uniswap_v3/metrics/catalogue.h"

namespace {

using namespace corvane::fields;

// The build result is dereferenced directly, so every benchmark that uses this registry assumes
// these inputs (four common tokens, agents alice and bob) are accepted.
SimulatorRegistry make_registry() {
  RegistryInputs inputs;
  inputs.common_tokens = {"USD", "WETH", "USDC", "DAI"};
  ObservableRegistration actors;
  actors.agent_ids = {"alice", "bob"};
  inputs.generators.push_back(std::move(actors));
  return *SimulatorRegistry::build(std::move(inputs));
}

// The three name parts follow the actor.protocol.metric order of the parsed names below, with USDC
// as the single token; format, resolve and hash benchmarks share this one name so they measure the
// same field.
ComposedIdentifier wallet_name() { return ComposedIdentifier{{"alice", "all", "wallet_holdings"}, {"USDC"}, {}}; }

// Only the loop body is timed, and the field is resolved once before it, so this measures
// format_field alone on an already-resolved wallet_holdings field.
void BM_FormatWalletHoldings(benchmark::State& state) {
  const auto registry = make_registry();
  const auto field = *registry.resolve_field(wallet_name());
  for (auto _ : state) benchmark::DoNotOptimize(registry.format_field(field));
}
BENCHMARK(BM_FormatWalletHoldings);

void BM_FormatTotalFees(benchmark::State& state) {
  const auto registry = make_registry();
  // total_fees takes no token, so comparing this with BM_FormatWalletHoldings shows what the token
  // argument adds to formatting.
  const auto field = *registry.resolve_field(ComposedIdentifier{{"alice", "all", "total_fees"}, {}, {}});
  for (auto _ : state) benchmark::DoNotOptimize(registry.format_field(field));
}
BENCHMARK(BM_FormatTotalFees);

void BM_ResolveWalletHoldings(benchmark::State& state) {
  const auto registry = make_registry();
  const auto name = wallet_name();
  // The same composed name is resolved on every iteration; DoNotOptimize keeps the returned result
  // so the lookup cannot be dropped.
  for (auto _ : state) benchmark::DoNotOptimize(registry.resolve_field(name));
}
BENCHMARK(BM_ResolveWalletHoldings);

void BM_SimulationFieldHash(benchmark::State& state) {
  const auto registry = make_registry();
  const auto field = *registry.resolve_field(wallet_name());
  // Times hashing alone, on one field resolved before the loop.
  for (auto _ : state) benchmark::DoNotOptimize(field.hash());
}
BENCHMARK(BM_SimulationFieldHash);

// A map keyed by fields, as the engine keeps observations; size given by the argument.
void BM_ObservationMapLookup(benchmark::State& state) {
  const auto registry = make_registry();
  // FixedHash is passed as the hasher, so lookups here pay the same hashing cost that
  // BM_SimulationFieldHash measures.
  std::unordered_map<SimulationField, int, corvane::types::FixedHash<SimulationField>> map;
  const auto protocol = *corvane::types::IdentifierOrAddr::from_str("all");
  const auto actor = *corvane::types::Identifier::make("alice");
  // Keys differ only in their whitelist index 0..N-1, with the same protocol and actor; with Arg
  // 16 the map holds 16 entries that the hash must tell apart by index alone.
  for (std::int64_t i = 0; i < state.range(0); ++i) {
    map.emplace(SimulationField::actor_protocol_field(
                    DynField::make<ActorAnyProtocolField>(ActorAnyProtocolField::wallet_holdings(
                        WhitelistIndex{static_cast<std::uint64_t>(i)})),
                    protocol, actor),
                static_cast<int>(i));
  }
  // The probe is built separately from the map's keys but equals the index-0 key, so every find is
  // a hit.
  const auto probe = SimulationField::actor_protocol_field(
      DynField::make<ActorAnyProtocolField>(ActorAnyProtocolField::wallet_holdings(WhitelistIndex{0})), protocol, actor);
  for (auto _ : state) benchmark::DoNotOptimize(map.find(probe));
}
BENCHMARK(BM_ObservationMapLookup)->Arg(16)->Arg(1024);

// A configured pool: parsing and formatting a metric with a token and a named option.
SimulatorRegistry make_pool_registry() {
  ObservableRegistration pool;
  pool.agent_ids = {"alice"};
  (void)corvane::uniswap_v3::metrics::add_pool_protocol(pool, "pool", "WETH", "USDC");
  RegistryInputs inputs;
  inputs.generators.push_back(std::move(pool));
  return *SimulatorRegistry::build(std::move(inputs));
}

void BM_ParseConfiguredMetric(benchmark::State& state) {
  const auto registry = make_pool_registry();
  for (auto _ : state) {
    // The name carries both a named option (position="p1") and a bare token (USDC) inside the
    // braces, so parsing covers both kinds of argument.
    benchmark::DoNotOptimize(registry.parse_metric_name("alice.pool.token_amount:{position=\"p1\", USDC}"));
  }
}
BENCHMARK(BM_ParseConfiguredMetric);

void BM_FormatConfiguredMetric(benchmark::State& state) {
  const auto registry = make_pool_registry();
  const auto field = *registry.parse_metric_name("alice.pool.token_amount:{position=\"p1\", USDC}");
  // field_name turns the parsed field back into text, the reverse of BM_ParseConfiguredMetric on
  // the same name.
  for (auto _ : state) benchmark::DoNotOptimize(registry.field_name(field));
}
BENCHMARK(BM_FormatConfiguredMetric);

// Stored forms: a pickled metric name and its JSON form, written and read back.
void BM_SimulationFieldMsgpackRoundTrip(benchmark::State& state) {
  const auto registry = make_pool_registry();
  const auto field = *registry.parse_metric_name("alice.pool.token_amount:{position=\"p1\", USDC}");
  for (auto _ : state) {
    // Encoding and decoding both sit inside the timed loop, so each iteration measures a full
    // round trip.
    const auto bytes = simulation_field_to_msgpack(field);
    benchmark::DoNotOptimize(
        simulation_field_from_msgpack(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())));
  }
}
BENCHMARK(BM_SimulationFieldMsgpackRoundTrip);

void BM_SimulationFieldJsonRoundTrip(benchmark::State& state) {
  const auto registry = make_pool_registry();
  const auto field = *registry.parse_metric_name("alice.pool.token_amount:{position=\"p1\", USDC}");
  // Same field as the MessagePack round trip, so the two stored forms can be compared directly.
  for (auto _ : state) benchmark::DoNotOptimize(simulation_field_from_json(simulation_field_to_json(field)));
}
BENCHMARK(BM_SimulationFieldJsonRoundTrip);

}  // namespace
