/*
 * Checks build_configured_protocols with one factory registered as "pool". Two entries give their
 * protocols and generators in entry order, an unknown kind fails with its message, and a factory's
 * own failure is passed through unchanged.
 */
#include "engine/protocol_factories.h"

#include <gtest/gtest.h>

#include "engine/engine_test_support.h"

namespace corvane::engine {
namespace {

using namespace testing;

// Makes one protocol named by the configuration's text, or fails on the text "bad".
class NamedFactory final : public ProtocolFactory {
 public:
  tl::expected<ConfiguredParts, ChainedError> build_from_config(const clock::SimulationTime&, SharedStateBuilder&,
                                                                records::Content config) override {
    const auto* name = config.get<std::string>();
    // A configuration that is not a string fails like "bad", so both give the error the third case
    // expects.
    if (name == nullptr || *name == "bad") return tl::make_unexpected(ChainedError("bad pool"));
    ConfiguredParts parts;
    // Each entry yields one protocol and one generator, so both counts below equal the number of
    // expected ids.
    parts.protocols.push_back(std::make_shared<ScriptProtocol>(*name, nullptr));
    parts.generators.push_back(std::make_shared<QueueGenerator>(*name));
    return parts;
  }
};

TEST(ConfiguredProtocols, EntriesInOrderThroughTheirFactories) {
  auto shared = SharedStateBuilder::make(spot::SpotOracleBuilder(sym("USDC")));
  ASSERT_TRUE(shared);
  ProtocolFactories factories{{"pool", std::make_shared<NamedFactory>()}};
  const auto time = block_range(0, 10);
  struct Case {
    std::vector<ProtocolEntry> entries;
    std::vector<std::string> ids;  // of the protocols made
    std::string_view error;
  };
  // The second case fails at "lending" after the first entry already built, so no parts come back
  // at all.
  const Case cases[] = {
      {{{"pool", records::Content(std::string("a"))}, {"pool", records::Content(std::string("b"))}}, {"a", "b"}, ""},
      {{{"pool", records::Content(std::string("a"))}, {"lending", records::Content(std::string("c"))}}, {},
       "Expected protocol kind lending which does not exist"},
      {{{"pool", records::Content(std::string("bad"))}}, {}, "bad pool"},
  };
  for (const auto& c : cases) {
    auto parts = build_configured_protocols(c.entries, factories, time, *shared);
    if (!c.error.empty()) {
      ASSERT_FALSE(parts);
      EXPECT_EQ(parts.error().message(), c.error);
      continue;
    }
    ASSERT_TRUE(parts) << parts.error().alternate();
    ASSERT_EQ(parts->protocols.size(), c.ids.size());
    ASSERT_EQ(parts->generators.size(), c.ids.size());
    // Only the protocol ids are checked against the configured names; the generators are only
    // counted.
    for (std::size_t i = 0; i < c.ids.size(); ++i) EXPECT_EQ(parts->protocols[i]->id().as_str(), c.ids[i]);
  }
}

}  // namespace
}  // namespace corvane::engine
