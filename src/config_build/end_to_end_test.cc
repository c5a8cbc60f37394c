// A configuration text read, built and run without any outside service: synthetic blocks from a
// timestamp range, a custom pool, a stochastic price and one actor with a wallet.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "config_build/build.h"
#include "config_build/build_test_support.h"

namespace corvane::config_build {
namespace {

std::string fixture(const std::string& name) {
  std::ifstream in(std::string(CORVANE_CONFIG_TESTDATA) + "/" + name);
  EXPECT_TRUE(in.good()) << name;
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(EndToEnd, TimestampRangeFromYamlBuildsAndRuns) {
  auto file = config::ConfigFile::deserialize_yaml(fixture("simulation.yaml"));
  ASSERT_TRUE(file.has_value()) << file.error().to_string();
  auto same = config::ConfigFile::deserialize_json(fixture("simulation.json"));
  ASSERT_TRUE(same.has_value()) << same.error().to_string();
  EXPECT_TRUE(*file == *same);
  auto sim = build_config(*file, {}, testing::offline_services());
  ASSERT_TRUE(sim.has_value()) << sim.error().error.alternate();
  EXPECT_TRUE(sim->time().block_provider().is_simulation());
  ASSERT_TRUE(sim->time().stop_block().has_value());
  EXPECT_EQ(*sim->time().stop_block() - sim->time().start_block(), 300u);
  EXPECT_EQ(sim->observe_all_interval(), 3u);
  EXPECT_EQ(sim->shared_state().protocols.size(), 1u);
  size_t observations = 0;
  while (auto step = sim->next()) {
    ASSERT_TRUE(step->has_value()) << step->error().alternate();
    ++observations;
  }
  EXPECT_GT(observations, 90u);
  EXPECT_GT(sim->current_block(), *sim->time().stop_block());
}

}  // namespace
}  // namespace corvane::config_build
