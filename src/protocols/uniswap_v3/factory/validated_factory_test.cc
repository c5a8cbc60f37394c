// ValidatedRoad: the schema check with the per-thread cache, the read and the field checks.
#include "protocols/uniswap_v3/factory/validated_factory.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "config/test_forms.h"
#include "schema/blocks.h"

namespace corvane {

namespace validated_road_test {
// The schema's pattern "(a" has an unclosed group, so compiling it always fails.
struct BrokenConfig {};  // its schema does not compile
}  // namespace validated_road_test

// These specializations give `BrokenConfig` a referenceable schema and a road entry whose read and
// check always succeed, so the schema compilation is the only step that can fail.
template <>
struct schema::TypeSchema<validated_road_test::BrokenConfig> {
  static constexpr bool kReferenceable = true;
  static std::string schema_name() { return "BrokenConfig"; }
  static std::string schema_id() { return "tests::BrokenConfig"; }
  static Schema json_schema(SchemaGenerator&) { return Schema{{"type", "string"}, {"pattern", "(a"}}; }
};

template <>
struct config_validation::ValidatedConfig<validated_road_test::BrokenConfig> {
  static constexpr std::string_view kTypeName = "tests::BrokenConfig";
  static schema::RootSchema document() {
    schema::SchemaGenerator gen;
    return schema::root_schema_for<validated_road_test::BrokenConfig>(gen);
  }
  static records::Result<validated_road_test::BrokenConfig> read(const records::Content&) {
    return validated_road_test::BrokenConfig{};
  }
  static void check(const validated_road_test::BrokenConfig&, types::ValidationReport&) {}
};

namespace uniswap_v3::factory {
namespace {

using config_validation::compilations_on_this_thread;
using config_validation::deserialize_validated;
using config_validation::validate_json;

records::Content json(std::string_view text) { return config::testing::json_content(text); }

// Turns success into the alternative that was read (index 0 is "simulation", any other is
// "backtest") and failure into the error's alternate text, so one string comparison covers both
// outcomes.
std::string outcome(const tl::expected<SimulationOrBacktest, errors::ChainedError>& r) {
  if (r) return r->index() == 0 ? "simulation" : "backtest";
  return r.error().alternate();
}

// Each thread has its own compilation cache. The first validation on a thread compiles once, and
// later validations reuse that result; `before` keeps the count relative to what the thread
// already did.
TEST(ValidatedRoad, CompiledOncePerThread) {
  EXPECT_EQ(config_validation::ValidatedConfig<SimulationOrBacktest>::kTypeName.size(), 246u);
  auto on_a_new_thread = [] {
    const size_t before = compilations_on_this_thread();
    EXPECT_TRUE(validate_json<SimulationOrBacktest>(json(R"({"pools":[]})")).has_value());
    EXPECT_EQ(compilations_on_this_thread(), before + 1);
    EXPECT_TRUE(validate_json<SimulationOrBacktest>(json(R"({"initial_state":{}})")).has_value());
    // A value the road rejects still adds no compilation.
    EXPECT_FALSE(deserialize_validated<SimulationOrBacktest>(json("[]")).has_value());
    EXPECT_EQ(compilations_on_this_thread(), before + 1);
  };
  std::thread first(on_a_new_thread);
  first.join();
  std::thread second(on_a_new_thread);  // another thread compiles once for itself
  second.join();
}

// A failed compilation is not stored, so every attempt compiles again. Counting from a fresh
// thread makes the count equal `n` exactly: 1 after the first try, 2 after the second.
TEST(ValidatedRoad, FailedCompilationCachesNothing) {
  std::thread([] {
    for (size_t n = 1; n <= 2; ++n) {
      auto r = validate_json<validated_road_test::BrokenConfig>(json(R"("x")"));
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error().message(), "Schema compilation error: Invalid pattern /(a/: missing ): (a");
      EXPECT_EQ(compilations_on_this_thread(), n);
    }
    // The road's own type is unaffected.
    EXPECT_TRUE(validate_json<SimulationOrBacktest>(json("{}")).has_value());
  }).join();
}

TEST(ValidatedRoad, ReadsChecksAndReports) {
  struct Case {
    const char* json;
    std::string outcome;
  };
  const std::string pool =
      R"({"pool_name":"c1","symbol_token0":"WETH","symbol_token1":"USDC","fee_tier":"0.003","initial_balance":{"amount":1,"unit":"token0"}})";
  // Wraps one pool into the simulation form through `custom_state`.
  const std::string with_fee = R"({"initial_state":{"custom_state":{"pools":[)" + pool + "]}}}";
  std::string negative = with_fee;
  // "-0.5" passes both the schema and the reader, so only the field check fails. Its path starts
  // with "[0]" and goes through ".data".
  negative.replace(negative.find("0.003"), 5, "-0.5");
  std::string unreadable = with_fee;
  unreadable.replace(unreadable.find("c1"), 2, "1a");  // the schema takes any text here, the reader does not
  // Per these cases, an object with `initial_state` is read as a simulation, and one without it,
  // even "{}", as a backtest.
  const Case cases[] = {
      {R"({"initial_state":{}})", "simulation"},
      {"{}", "backtest"},
      {R"({"pools":[]})", "backtest"},
      {with_fee.c_str(), "simulation"},
      {negative.c_str(), "[0].initial_state.custom_state.pools[0].data.fee_tier: lower than 0\n"},
      {unreadable.c_str(),
       "Invalid JSON after validation: data did not match any variant of untagged enum SimulationOrBacktest"},
  };
  // The failing JSON is streamed with each mismatch so the failing case can be identified.
  for (const auto& c : cases) EXPECT_EQ(outcome(deserialize_validated<SimulationOrBacktest>(json(c.json))), c.outcome) << c.json;

  // A pool with only `pool_name` fails the schema itself. The report then lists a missing required
  // property at /pools/0 and the failed `any_of` over the two forms.
  const auto invalid = deserialize_validated<SimulationOrBacktest>(json(R"({"pools":[{"pool_name":"p"}]})"));
  ASSERT_FALSE(invalid.has_value());
  const std::string report = invalid.error().alternate();
  EXPECT_NE(report.find("> error required This property is required /pools/0 \n  detail: Required {\n"), std::string::npos)
      << report;
  EXPECT_NE(report.find("> error any_of AnyOf conditions are not met  \n"), std::string::npos) << report;
  EXPECT_EQ(invalid.error().cause(), nullptr);  // the report itself, no context over it
}

TEST(ValidatedRoad, FactoryForms) {
  // `value()` throws if "uniswap_v3" were not accepted as an identifier.
  UniswapV3Factory factory(types::Identifier::make("uniswap_v3").value());
  EXPECT_EQ(factory.debug(), R"(UniswapV3Factory { id: Identifier(SharedStr("uniswap_v3")) })");
  EXPECT_EQ(factory.id().as_str(), "uniswap_v3");
  // Schemas are compared through their dumped text.
  EXPECT_EQ(factory.protocol_config_schema().dump(), protocol_config_schema().dump());
}

}  // namespace
}  // namespace uniswap_v3::factory
}  // namespace corvane
