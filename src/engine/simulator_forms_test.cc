#include "engine/simulator_forms.h"

#include <gtest/gtest.h>

#include "engine/engine_test_support.h"
#include "engine/simulator_builder.h"
#include "records/json.h"

namespace corvane::engine {
namespace {

using namespace testing;

class NoTokenInfo final : public simulator::TokenInfoSource {
 public:
  tl::expected<std::optional<simulator::TokenInfo>, ChainedError> load_token_info(const types::TokenSymbol&) override {
    return std::optional<simulator::TokenInfo>{};
  }
};

Simulator built_simulator() {
  auto shared = SharedStateBuilder::make(spot::SpotOracleBuilder(sym("USDC")));
  EXPECT_TRUE(shared);
  SimulatorBuilder b(block_range(10, 40), std::move(*shared));
  NoTokenInfo none;
  for (const char* name : {"alice", "bob"}) {
    ActorSpec spec{name, {}, {}};
    spec.balances[sym("USDC")] = dec(name[0] == 'a' ? "5" : "7.25");
    EXPECT_TRUE(b.add_actor(spec, none));
  }
  b.set_observe_all_interval(5).set_collect_all_observables(true).with_rng_seed(7);
  auto sim = std::move(b).build();
  EXPECT_TRUE(sim) << sim.error().alternate();
  return std::move(*sim);
}

std::vector<std::pair<std::uint64_t, std::string>> run(Simulator& sim, int steps) {
  std::vector<std::pair<std::uint64_t, std::string>> out;
  for (int i = 0; i < steps; ++i) {
    auto step = sim.next();
    if (!step) break;
    EXPECT_TRUE(*step);
    std::vector<std::string> rows;
    for (const auto& [field, value] : (*step)->observables) {
      rows.push_back(sim.shared_state().registry.field_name(field) + "=" + (value ? value->to_string() : "NaN"));
    }
    std::sort(rows.begin(), rows.end());
    std::string joined;
    for (const auto& r : rows) joined += r + ";";
    out.emplace_back((*step)->block, joined);
  }
  return out;
}

TEST(SimulatorForms, RoundTripContinuesTheRun) {
  Simulator sim = built_simulator();
  sim.rng = random::Pcg64(~static_cast<random::u128>(0) - 12345, 99);
  auto first = run(sim, 2);
  ASSERT_EQ(first.size(), 2U);
  const std::string text = simulator_to_json(sim);
  EXPECT_NE(text.find("\"rng\":{\"state\":340282366920938463463374607431768199110,\"increment\":99}"), std::string::npos)
      << text;
  auto back = simulator_from_json(text);
  ASSERT_TRUE(back) << back.error().to_string();
  EXPECT_EQ(back->current_block(), sim.current_block());
  EXPECT_EQ(back->observe_all_interval, 5U);
  EXPECT_TRUE(back->collect_all_observables);
  EXPECT_EQ(back->rng.state(), sim.rng.state());
  EXPECT_EQ(back->rng.increment(), sim.rng.increment());
  EXPECT_TRUE(back->fee_models.empty());
  EXPECT_TRUE(back->execution_cost_models.empty());
  ASSERT_EQ(back->generators.size(), sim.generators.size());
  for (std::size_t i = 0; i < sim.generators.size(); ++i) {
    EXPECT_EQ(back->generators[i]->debug().substr(0, 60), sim.generators[i]->debug().substr(0, 60));
  }
  EXPECT_EQ(back->aggregations.size(), sim.aggregations.size());
  auto expected = run(sim, 3);
  auto continued = run(*back, 3);
  ASSERT_EQ(expected.size(), 3U);
  EXPECT_EQ(continued, expected);
}

TEST(SimulatorForms, ReadingFailures) {
  Simulator sim = built_simulator();
  const std::string text = simulator_to_json(sim);
  const auto rng_at = text.find(",\"rng\":");
  ASSERT_NE(rng_at, std::string::npos);
  const std::string without_rng = text.substr(0, rng_at) + "}";
  auto missing = simulator_from_json(without_rng);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().to_string().rfind("missing field `rng`", 0), 0U) << missing.error().to_string();

  auto content = records::from_json<records::Content>(text);
  ASSERT_TRUE(content);
  const auto* map = content->get<records::Content::Map>();
  ASSERT_NE(map, nullptr);
  ASSERT_EQ(map->size(), 10U);
  std::string nine = "[";
  for (std::size_t i = 0; i < 9; ++i) {
    if (i != 0) nine += ",";
    nine += records::to_json((*map)[i].second);
  }
  nine += "]";
  auto short_array = simulator_from_json(nine);
  ASSERT_FALSE(short_array);
  EXPECT_EQ(short_array.error().to_string().rfind("invalid length 9, expected struct Simulator with 10 elements", 0), 0U)
      << short_array.error().to_string();

  auto bad_ref = simulator_from_json(
      std::string(text).replace(text.find("{\"Generator\":0}"), 15, "{\"Nothing\":0}"));
  ASSERT_FALSE(bad_ref);
}

}  // namespace
}  // namespace corvane::engine
