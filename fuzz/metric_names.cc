// Metric names ("alice.pool_a.liquidity", "pool_a.total_fees:{token=\"WETH\"}", "all.pnl") against a
// registry with one actor, one native pool and the reserved keys: parse -> canonical name ->
// parse is stable. The same texts as aggregation fields ("*.pool_a.liquidity", "a -> b"), which
// have no writer, must read and expand or fail cleanly.
#include <memory>
#include <stdexcept>
#include <utility>

#include "engine/aggregation.h"
#include "fields/common_field.h"
#include "fields/registry.h"
#include "fields/whitelist.h"
#include "fuzz_support.h"
#include "protocols/uniswap_v3/actor_fields/actor_parser.h"
#include "protocols/uniswap_v3/fields/uniswap_v3_parser.h"

namespace fields = corvane::fields;

namespace {

// One protocol entry, pool_a, trading USDC/WETH with the actor alice, inside a registry whose
// common tokens also include DAI. This gives metric names a pool, an actor and a token outside the
// pool.
fields::SimulatorRegistry pool_registry() {
  fields::ObservableRegistration pool;
  pool.common_tokens = {"USDC", "WETH"};
  pool.agent_ids = {"alice"};
  // The pool parser and the actor parser are both built for the same USDC/WETH pair.
  pool.protocol_entries.push_back(
      fields::ProtocolEntryRegistration{"pool_a",
                                        std::make_unique<corvane::uniswap_v3::fields::UniswapV3Parser>(
                                            *corvane::uniswap_v3::fields::UniswapV3Parser::for_pool("USDC", "WETH")),
                                        std::make_unique<corvane::uniswap_v3::actor_fields::ActorUniswapV3Parser>(
                                            *fields::Whitelist::from_pool_tokens("USDC", "WETH"))});
  fields::RegistryInputs inputs;
  inputs.common_tokens = {"USDC", "WETH", "DAI"};
  inputs.protocols.emplace_back("pool_a", std::move(pool));
  auto registry = fields::SimulatorRegistry::build(std::move(inputs));
  // A failed build throws with the registry's error text, so a bad fixed setup stops the target
  // instead of fuzzing against a partial registry.
  if (!registry) throw std::logic_error(registry.error().alternate());
  return std::move(*registry);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Static, so the registry is built on the first input only and shared by every later run.
  static const fields::SimulatorRegistry registry = pool_registry();
  corvane::fuzz::check_stable(
      corvane::fuzz::as_text(data, size), [](std::string_view t) { return registry.parse_metric_name(t); },
      [](const fields::SimulationField& f) {
        // The writer for check_stable: every field that parse_metric_name accepts must have a
        // canonical name, or the run aborts with the formatter's error.
        auto name = registry.try_format_field(f);
        if (!name) corvane::fuzz::fail("a parsed field has no name", "", name.error().alternate());
        return *name;
      });
  const auto text = corvane::fuzz::as_text(data, size);
  // Expansion is only tried when the aggregation field parses. Its result is not compared, so any
  // clean answer passes.
  if (auto field = corvane::engine::AggregationField::parse(text, registry)) (void)field->expand(registry);
  // Aggregation outputs have no writer, so they only need to parse or fail cleanly.
  corvane::fuzz::check_reads(
      text, [](std::string_view t) { return corvane::engine::AggregationOutputInfo::parse(t, registry); });
  return 0;
}
