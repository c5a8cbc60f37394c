// The YAML and JSON forms of each fixture in testdata/ hold the same content (the Python tests
// check that with an independent YAML reader) and read into the same records.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "config/common.h"
#include "config/distribution.h"
#include "config/spot.h"
#include "config/test_forms.h"

namespace corvane::config {
namespace {

// Reads the whole fixture from the `CORVANE_CONFIG_TESTDATA` directory. A missing file records a
// non-fatal failure and yields empty text, so the reader that follows reports its own error as
// well.
std::string fixture(const std::string& name) {
  std::ifstream in(std::string(CORVANE_CONFIG_TESTDATA) + "/" + name);
  EXPECT_TRUE(in.good()) << name;
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Both forms must read and compare equal, and the expected debug text fixes the layout field by
// field. For example, `gas_fee` is pinned as `AmountConfig(Normal(0.0005))` and an unset
// `collect_all_observables` as `None`.
TEST(Fixtures, CommonSection) {
  auto y = common_config_from_yaml(fixture("common.yaml"));
  auto j = common_config_from_json(fixture("common.json"));
  ASSERT_TRUE(y.has_value()) << y.error().to_string();
  ASSERT_TRUE(j.has_value()) << j.error().to_string();
  EXPECT_EQ(*y, *j);
  EXPECT_EQ(debug_string(*y),
            "BlockNumber { block_number_start: UInt64Config(UInt64(1000)), block_number_end: UInt64Config(UInt64(2000)), "
            "common: CommonConfigParams { numeraire: TokenSymbol(SharedStr(\"USDC\")), block_step_metrics: "
            "Some(UInt64Config(UInt64(10))), collect_all_observables: None, use_arbitrageur: true, "
            "arbitrage_block_frequency: UInt64Config(UInt64(100)), mandatory_tokens: [TokenSymbol(SharedStr(\"WETH\")), "
            "TokenSymbol(SharedStr(\"DAI\"))], plot_output: false, save_metrics: true, gas_fee_ccy: "
            "Some(TokenSymbol(SharedStr(\"WETH\"))), gas_fee: AmountConfig(Normal(0.0005)) } }");
}

TEST(Fixtures, SpotList) {
  auto y = spot_list_from_yaml(fixture("spot.yaml"));
  auto j = spot_list_from_json(fixture("spot.json"));
  ASSERT_TRUE(y.has_value()) << y.error().to_string();
  ASSERT_TRUE(j.has_value()) << j.error().to_string();
  EXPECT_EQ(*y, *j);
  ASSERT_EQ(y->spot_list.size(), 7u);
  // Expected variant index of each entry, in the order that `kKinds` in records.cc follows: 0 wgn,
  // 1 gbm, 2 ou, 3 custom, 4 historical. So entry 3 is the Ou entry that the next check reads with
  // `std::get<OuSpot>`.
  const size_t kinds[] = {1, 0, 0, 2, 3, 4, 4};
  for (size_t i = 0; i < 7; ++i) EXPECT_EQ(y->spot_list[i].index(), kinds[i]) << i;
  EXPECT_EQ(debug_string(std::get<OuSpot>(y->spot_list[3]).ou),
            "SpotMeanProps { s0: AmountConfig(Normal(10)), mean: AmountConfig(Normal(12)), vol: AmountConfig(Normal(0.5)) }");
  ASSERT_TRUE(y->correlation.has_value());
  EXPECT_EQ(y->correlation->rows[1].size(), 3u);
  // The correlation matrix is read row by row: row 1 has three cells, and its last cell keeps the
  // written value 1000.
  EXPECT_EQ(y->correlation->rows[1][2].value.to_string(), "1000");
}

TEST(Fixtures, GenerationSetsOfAProtocolConfiguration) {
  // A pool entry holds `pool_name` beside its flattened named sets, so the entry is rebuilt
  // without that key, keeping the written order of the rest. It is then read as a
  // `TransactionGeneration`, the same way for the YAML and the JSON content.
  auto sets_of = [](const records::Content& root) {
    // random_generation_params.pools[0] without its pool_name
    const auto& entry = (*root.find("random_generation_params")->find("pools")->get<records::Content::Seq>())[0];
    records::Content::Map rest;
    for (const auto& kv : *entry.get<records::Content::Map>())
      if (*kv.first.get<std::string>() != "pool_name") rest.push_back(kv);
    return records::from_content<TransactionGeneration>(records::Content(std::move(rest)));
  };
  auto y = sets_of(testing::yaml_content(fixture("protocol.yaml")));
  auto j = sets_of(testing::json_content(fixture("protocol.json")));
  ASSERT_TRUE(y.has_value()) << y.error().to_string();
  ASSERT_TRUE(j.has_value()) << j.error().to_string();
  EXPECT_EQ(*y, *j);
  ASSERT_EQ(y->size(), 2u);
  types::ValidationReport report;
  // The sets are checked against an empty second argument, and the report must come back empty.
  validate_transaction_generation(*y, {}, report);
  EXPECT_TRUE(report.empty()) << report.display();
  // The map keeps written order, so `begin()` is the first set in the fixture, whose
  // `tick_spacing` is 60.
  EXPECT_EQ(y->begin()->second.tick_spacing->get(), 60u);
}

}  // namespace
}  // namespace corvane::config
