// The pool's metric catalogue: its contents, and a registry built with it (beside the lending
// protocol's) resolving metric names.
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fields/metric_catalogues.h"
#include "fields/registry.h"
#include "protocols/compound_v2/metrics/catalogue.h"
#include "protocols/uniswap_v3/metrics/catalogue.h"

namespace corvane::uniswap_v3::metrics {
namespace {

using ::testing::HasSubstr;
using namespace corvane::fields;

// Turns each metric config into its symbol text, in catalogue order, so that a whole list of
// metrics can be checked with a single EXPECT_EQ.
std::vector<std::string> symbols(const std::vector<ProtocolParserFieldConfig>& metrics) {
  std::vector<std::string> out;
  for (const auto& m : metrics) out.emplace_back(m.symbol.as_str());
  return out;
}

TEST(MetricCatalogue, Contents) {
  const auto& uni = register_metric_catalogue();
  EXPECT_EQ(uni.name(), "UniswapV3");
  // The lookup by name returns the very object that register_metric_catalogue gave back, compared
  // by address rather than by contents.
  EXPECT_EQ(corvane::fields::metric_catalogue("UniswapV3"), &uni);
  EXPECT_FALSE(uni.singleton());
  ASSERT_EQ(uni.components().size(), 1U);
  EXPECT_EQ(symbols(uni.protocol_metrics()),
            (std::vector<std::string>{"dex_spot", "liquidity", "total_volume_numeraire", "total_volume",
                                      "total_holdings", "total_fees", "total_value_locked", "current_tick"}));
  EXPECT_EQ(uni.actor_metrics().size(), 14U);
  // The actor metric at place 2 is token_amount; its first parameter may be written bare, while
  // its second must be named, as the parsing cases below rely on.
  EXPECT_EQ(uni.actor_metrics()[2].symbol.as_str(), "token_amount");
  EXPECT_EQ(uni.actor_metrics()[2].parameters.size(), 2U);
  EXPECT_TRUE(uni.actor_metrics()[2].parameters[0].optional_name);
  EXPECT_FALSE(uni.actor_metrics()[2].parameters[1].optional_name);
  EXPECT_EQ(uni.actor_metrics()[13].parameters[0].type, ConfigFieldParameterType::String);
  // The doc text is compared byte for byte, including its non-ASCII letter.
  EXPECT_EQ(uni.protocol_metrics()[2].doc, "Total volume of swaps in the pool in units of the user numéraire");
}

// Registering the pool's and the lending protocol's catalogues and resolving metric names through
// the registry.
TEST(MetricRegistry, ConfiguredProtocols) {
  ObservableRegistration registration;
  // The common tokens are set before the pool is added; the common.market_spot case below names a
  // pair of them.
  registration.common_tokens = {"WETH", "USDC"};
  ASSERT_TRUE(add_pool_protocol(registration, "pool", "WETH", "USDC"));
  const std::vector<std::string> tokens = {"DAI", "USDC"};
  ASSERT_TRUE(compound_v2::metrics::add_lending_protocol(registration, tokens));
  // Actor ids go into the same registration; "alice" is the actor in the actor-scoped names parsed
  // below.
  registration.agent_ids = {"alice"};
  // Entries keep the order in which they were added: the pool's first, then the lending
  // protocol's.
  ASSERT_EQ(registration.protocol_entries.size(), 2U);
  EXPECT_EQ(registration.protocol_entries[1].name, "compound_v2");

  RegistryInputs inputs;
  inputs.generators.push_back(std::move(registration));
  // The build consumes the inputs; on failure the error's display text is streamed so it shows up
  // in the test output.
  auto registry = SimulatorRegistry::build(std::move(inputs));
  ASSERT_TRUE(registry) << registry.error().display();

  struct Case {
    std::string text;
    std::string expected;  // canonical text, or the error text
  };
  // Bare token options gain their parameter name, e.g. {USDC} becomes {token="USDC"}, and
  // token_amount's options are written token first, whatever order the text gives. DAI is refused
  // in the pool, whose tokens are WETH and USDC, but accepted by compound_v2. An overlong or
  // truncated byte sequence is reported with its start index, while a complete multi-byte sequence
  // passes through unchanged.
  const std::vector<Case> cases = {
      {"pool.dex_spot", "pool.dex_spot"},
      {"common.market_spot:{pair=\"WETH/USDC\"}", "common.market_spot:{pair=\"WETH/USDC\"}"},
      {"pool.total_fees", "pool.total_fees"},
      {"pool.total_fees:{USDC}", "pool.total_fees:{token=\"USDC\"}"},
      {"alice.pool.token_amount:{position=\"p1\", WETH}", "alice.pool.token_amount:{token=\"WETH\",position=\"p1\"}"},
      {"pool.foo", "Error parsing field: Invalid field foo"},
      {"pool.total_volume:{DAI}", "Error parsing field: Symbol DAI is not allowed here"},
      {"compound_v2.borrow_rate_apr:{DAI}", "compound_v2.borrow_rate_apr:{token=\"DAI\"}"},
      {"alice.compound_v2.total_debt", "alice.compound_v2.total_debt"},
      // Option texts are kept and written into stored forms: they must be UTF-8.
      {"alice.pool.token_amount:{position=\"p\xff\", WETH}",
       "Error parsing field: string found to be invalid utf8: invalid utf-8 sequence of 1 bytes from index 1"},
      {"alice.pool.token_amount:{position=\"p\xE2\x82\", WETH}",
       "Error parsing field: string found to be invalid utf8: incomplete utf-8 byte sequence from index 1"},
      {"pool.total_fees:{\"\xC0\x80\"}",
       "Error parsing field: string found to be invalid utf8: invalid utf-8 sequence of 1 bytes from index 0"},
      {"alice.pool.token_amount:{position=\"\xE2\x82\xAC\", WETH}",
       "alice.pool.token_amount:{token=\"WETH\",position=\"\xE2\x82\xAC\"}"},
  };
  for (const auto& c : cases) {
    auto field = registry->parse_metric_name(c.text);
    // A parsed field is compared by its canonical name and a failure by its error text, so one
    // expected string covers both outcomes; the input text labels any mismatch.
    EXPECT_EQ(field ? registry->field_name(*field) : field.error().display(), c.expected) << c.text;
  }
}


TEST(MetricRegistry, AddProtocolRules) {
  // A singleton names the entry whatever name the caller passes; twice is refused by the build.
  ObservableRegistration first;
  ObservableRegistration second;
  const std::vector<std::string> tokens = {"DAI"};
  ASSERT_TRUE(compound_v2::metrics::add_lending_protocol(first, tokens));
  // The component value is one empty sequence, and the entry name "mine" is passed in; the
  // expectation that follows checks which name the entry actually gets.
  ASSERT_TRUE(add_protocol(second, compound_v2::metrics::register_metric_catalogue(), "mine",
                           std::vector<records::Content>{records::Content(records::Content::Seq{})}));
  EXPECT_EQ(second.protocol_entries[0].name, "compound_v2");
  RegistryInputs inputs;
  inputs.generators.push_back(std::move(first));
  inputs.generators.push_back(std::move(second));
  auto built = SimulatorRegistry::build(std::move(inputs));
  // Both registrations succeed on their own; the duplicate is detected only when the generators
  // are combined in the build.
  ASSERT_FALSE(built);
  EXPECT_EQ(built.error().display(), "Protocol already exists compound_v2");

  // A reserved name is accepted by the registration and refused by the build.
  ObservableRegistration reserved;
  // "all" is accepted as a pool name here; the refusal comes only from the build.
  ASSERT_TRUE(add_pool_protocol(reserved, "all", "A", "B"));
  RegistryInputs reserved_inputs;
  reserved_inputs.generators.push_back(std::move(reserved));
  auto refused = SimulatorRegistry::build(std::move(reserved_inputs));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().display(), "Cannot add all protocol with reserved word 'all'");

  // A component value that is not a token array leaves the registration unchanged.
  ObservableRegistration bad;
  // The component is a plain string where a sequence of tokens is expected.
  auto failed = add_protocol(bad, register_metric_catalogue(), "pool",
                             std::vector<records::Content>{records::Content(std::string("WETH"))});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().display(), "Expected Token array");
  // The alternate text carries the lower-level cause, which the display text omits.
  EXPECT_THAT(failed.error().alternate(), HasSubstr("expected a sequence"));
  EXPECT_TRUE(bad.protocol_entries.empty());
  // A token text "A/B" also makes add_pool_protocol fail.
  EXPECT_FALSE(add_pool_protocol(bad, "pool", "A/B", "C"));
}


}  // namespace
}  // namespace corvane::uniswap_v3::metrics
