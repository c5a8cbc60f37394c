/*
 * Tests validate_entry on configurations read from JSON. Each configuration has a fixed common
 * section and environment, and only its actors and spot sections change between cases. Each case
 * compares the displayed report, so both the failure lines and their check order are pinned.
 */
#include "config/config_checks.h"

#include <gtest/gtest.h>

#include <string>

namespace corvane::config {
namespace {

// The actors and spot texts are inserted raw, so "null" gives an absent spot section.
std::string report_of(std::string_view actors, std::string_view spot) {
  const std::string text = std::string(R"({"version":"1.0.0","common":{"block_number_start":0,"block_number_end":5,)") +
                           R"("numeraire":"USDC"},"simulation_environment":{"protocols_to_simulate":{"uniswap_v3":{}}},)" +
                           R"("actors":)" + std::string(actors) + R"(,"spot":)" + std::string(spot) + "}";
  auto file = ConfigFile::deserialize_json(text);
  EXPECT_TRUE(file.has_value()) << text << ": " << (file ? "" : file.error().to_string());
  // A read failure yields "unread", so the case's report comparison fails too.
  return file ? validate_entry(file->config()).display() : "unread";
}

TEST(ValidateEntry, ReportsEveryFailureInCheckOrder) {
  struct Case {
    std::string_view actors;
    std::string_view spot;
    std::string report;
  };
  const std::string_view every_zero =
      R"([{"name":"a","strategy":{"continuous_events":[{"block_number":1,"name":"e","frequency":0}]}}])";
  // The cases cover: nothing to check; an s0 of 0 and a negative mu passing; each of a negative s0
  // and vol reported; a zero frequency reported before the spot failure; and a frequency of 1
  // passing.
  const Case cases[] = {
      {"[]", "null", ""},
      {R"([{"name":"a"}])", R"({"spot_list":[{"name":"ETH/USDC","gbm":{"s0":0,"mu":-1,"vol":0.2}}]})", ""},
      {"[]", R"({"spot_list":[{"name":"ETH/USDC","gbm":{"s0":-1,"vol":-0.1}}]})",
       "[0].spot.spot_list[0].gbm.s0: lower than 0\n[0].spot.spot_list[0].gbm.vol: lower than 0\n"},
      {every_zero, R"({"spot_list":[{"name":"ETH/USDC","ou":{"vol":-1}}]})",
       "[0].actors[0].strategy.continuous_events[0].event.frequency: lower than 1\n"
       "[0].spot.spot_list[0].ou.vol: lower than 0\n"},
      {R"([{"name":"a","strategy":{"continuous_events":[{"block_number":1,"name":"e","frequency":1}]}}])", "null", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(report_of(c.actors, c.spot), c.report) << c.actors << c.spot;
}

}  // namespace
}  // namespace corvane::config
