/*
 * Checks that each StatsError factory yields its kind's display text, that to_string equals
 * display for every kind, and that text() and kind() report what the factory was given.
 */
#include "stats/stats_error.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace corvane::stats {
namespace {

TEST(StatsError, Texts) {
  const std::vector<std::pair<StatsError, std::string>> cases = {
      {StatsError::initialization("negative values"), "InitializationError: negative values"},
      {StatsError::calibration("too few prices"), "CalibrationError: too few prices"},
      {StatsError::not_initialized(), "Not initialized"},
      {StatsError::invalid_parameters(), "Invalid parameters"},
      {StatsError::weighted("invalid weight"), "WeightedError: invalid weight"},
      {StatsError::wrong_process_type(), "Wrong type requested for the process"},
      {StatsError::metrics("Incompatible sampling"), "MetricsError: Incompatible sampling"},
  };
  for (const auto& [error, text] : cases) {
    EXPECT_EQ(error.display(), text);
    EXPECT_EQ(error.to_string(), text);
  }
  // text() keeps only what was passed in, without the prefix that display adds.
  EXPECT_EQ(StatsError::metrics("x").kind(), StatsError::Kind::Metrics);
  EXPECT_EQ(StatsError::metrics("x").text(), "x");
}

}  // namespace
}  // namespace corvane::stats
