// The pool parser inside a simulation's field registry: full metric names in and out, and the
// registry's stored form with the pool parser and pool fields in it.

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fields/common_field.h"
#include "fields/registry.h"
#include "fields/simulation_field_forms.h"
#include "protocols/uniswap_v3/fields/stored_forms.h"
#include "protocols/uniswap_v3/fields/uniswap_v3_parser.h"

namespace corvane::uniswap_v3::fields {
namespace {

// Builds a registry with one protocol entry, "pool_a", whose parsers are a pool parser over USDC
// and WETH and the empty field parser. A build failure throws with the error chain's alternate
// text, so a test fails at once.
corvane::fields::SimulatorRegistry pool_registry() {
  corvane::fields::ObservableRegistration pool;
  pool.common_tokens = {"USDC", "WETH"};
  // The parser returned by for_pool is copied into an owned heap object for the registry entry.
  pool.protocol_entries.push_back(corvane::fields::ProtocolEntryRegistration{
      "pool_a", std::make_unique<UniswapV3Parser>(*UniswapV3Parser::for_pool("USDC", "WETH")),
      std::make_unique<corvane::fields::EmptyFieldParser>()});
  corvane::fields::RegistryInputs inputs;
  inputs.protocols.emplace_back("pool_a", std::move(pool));
  auto registry = corvane::fields::SimulatorRegistry::build(std::move(inputs));
  if (!registry) throw std::logic_error(registry.error().alternate());
  return std::move(*registry);
}

TEST(PoolFieldsInTheRegistry, MetricNamesReadAndWriteBack) {
  // Registration must happen before any field or parser is read or written, and repeating it adds
  // nothing, so each test calls it.
  ASSERT_TRUE(register_stored_forms());
  const auto registry = pool_registry();
  struct Case {
    std::string_view name;
    std::string_view canonical;  // empty: an error with this display text
    std::string_view error;
  };
  // The keyed form token="WETH" and the bare positional form {"WETH"} read to the same field and
  // are written back in the keyed form. total_fees without a token is accepted because its token
  // is optional, whereas total_volume requires one.
  const std::vector<Case> cases{
      {R"(pool_a.total_fees:{token="WETH"})", R"(pool_a.total_fees:{token="WETH"})", ""},
      {R"(pool_a.total_fees:{"WETH"})", R"(pool_a.total_fees:{token="WETH"})", ""},
      {"pool_a.total_fees", "pool_a.total_fees", ""},
      {R"(pool_a.tick_liquidity_net:{tick="-60"})", R"(pool_a.tick_liquidity_net:{tick="-60"})", ""},
      {"pool_a.total_volume", "", "Missing named positional parameter token(0)"},
      {"pool_a.no_such_field", "", "Unknown field no_such_field"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    // The "pool_a." prefix selects the protocol entry; the rest is parsed by that entry's parsers.
    const auto field = registry.parse_metric_name(c.name);
    if (!c.canonical.empty()) {
      ASSERT_TRUE(field) << field.error().alternate();
      EXPECT_EQ(registry.field_name(*field), c.canonical);
    } else {
      ASSERT_FALSE(field);
      // The registry may wrap the parser's report; the parser's text is in the chain.
      EXPECT_NE(field.error().alternate().find(c.error), std::string::npos) << field.error().alternate();
    }
  }
}

TEST(PoolFieldsInTheRegistry, StoredRegistryAndFieldsReadBack) {
  ASSERT_TRUE(register_stored_forms());
  const auto registry = pool_registry();
  const std::string json = corvane::fields::registry_to_json(registry);
  // The stored registry holds the pool parser in its tagged form, with the whitelist in order.
  EXPECT_NE(json.find(R"({"UniswapV3Parser":{"whitelist":["USDC","WETH"]}})"), std::string::npos) << json;
  const auto back = corvane::fields::registry_from_json(json);
  ASSERT_TRUE(back) << back.error().to_string();
  // Writing the registry that was read back gives identical text, so the stored form round-trips
  // exactly.
  EXPECT_EQ(corvane::fields::registry_to_json(*back), json);

  const auto field = registry.parse_metric_name(R"(pool_a.total_fees:{token="WETH"})");
  ASSERT_TRUE(field);
  const std::string stored = corvane::fields::simulation_field_to_json(*field);
  // WETH is stored as index 1, its position in the pool's whitelist, rather than as a symbol.
  EXPECT_NE(stored.find(R"({"FieldUniswapV3":{"TotalFees":{"token":[1,null]}}})"), std::string::npos) << stored;
  const auto field_back = corvane::fields::simulation_field_from_json(stored);
  ASSERT_TRUE(field_back) << field_back.error().to_string();
  EXPECT_EQ(*field_back, *field);
  // The field read back is named through the registry read back, so the stored index resolves
  // against the stored whitelist and gives WETH again.
  EXPECT_EQ(back->field_name(*field_back), R"(pool_a.total_fees:{token="WETH"})");
}

}  // namespace
}  // namespace corvane::uniswap_v3::fields
