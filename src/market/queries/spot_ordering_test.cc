/*
 * Tests for the spot-ordering helpers, covering stable time ordering, untouched already-ordered
 * input, the gathers and the at-or-before sampling rule. Times are built with `at`, which turns
 * whole seconds plus an optional nanosecond fraction into a DateTime.
 */
#include "market/queries/spot_ordering.h"

#include <cmath>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace corvane::market::queries {
namespace {

using ::testing::ElementsAre;

DateTime at(std::int64_t seconds, std::uint32_t nanos = 0) { return DateTime{seconds, nanos}; }

TEST(SpotOrdering, NoRowOrOneRowIsLeftAlone) {
  std::vector<DateTime> none;
  std::vector<double> no_values;
  // The empty case has nothing to compare, so it reports no reordering.
  EXPECT_FALSE(order_by_time(none, no_values));
  std::vector<DateTime> one{at(5)};
  std::vector<double> one_value{1.5};
  EXPECT_FALSE(order_by_time(one, one_value));
  EXPECT_THAT(one_value, ElementsAre(1.5));
}

TEST(SpotOrdering, AscendingWithRunsOfEqualTimesIsUsedAsIs) {
  std::vector<DateTime> times{at(10), at(20), at(20), at(30)};
  std::vector<double> values{1.0, 2.0, 2.5, 3.0};
  // The buffer addresses are taken before the call so the test can show the vectors were neither
  // reallocated nor replaced.
  const auto* storage = times.data();
  const auto* value_storage = values.data();
  EXPECT_FALSE(order_by_time(times, values));
  // Not even a new buffer: the lists are the ones given.
  EXPECT_EQ(times.data(), storage);
  EXPECT_EQ(values.data(), value_storage);
  EXPECT_THAT(values, ElementsAre(1.0, 2.0, 2.5, 3.0));
}

TEST(SpotOrdering, StrictlyDescendingIsReversedWithEachRateBesideItsTime) {
  std::vector<DateTime> times{at(30), at(20), at(10)};
  std::vector<double> values{3.0, 2.0, 1.0};
  EXPECT_TRUE(order_by_time(times, values));
  EXPECT_THAT(times, ElementsAre(at(10), at(20), at(30)));
  EXPECT_THAT(values, ElementsAre(1.0, 2.0, 3.0));
}

TEST(SpotOrdering, EqualTimesKeepTheirDeliveredOrderAndTheLastAnswers) {
  // B (2.0) then A (2.5) at 20 s, among rows out of order.
  std::vector<DateTime> times{at(30), at(20), at(10), at(20)};
  std::vector<double> values{3.0, 2.0, 1.0, 2.5};
  // Stable order traced: 10 s is at index 2, then the two 20 s rows in delivered order (index 1,
  // then index 3), then 30 s at index 0.
  EXPECT_THAT(argsort_by_time(times), ElementsAre(2u, 1u, 3u, 0u));
  EXPECT_TRUE(order_by_time(times, values));
  EXPECT_THAT(values, ElementsAre(1.0, 2.0, 2.5, 3.0));
  const std::vector<DateTime> instants{at(20), at(25)};
  // Both instants land on the later of the two 20 s rows, 2.5: at 20 s the last row at or before
  // it is that one, and nothing lies between 20 s and 25 s.
  EXPECT_THAT(sample_at(times, values, instants), ElementsAre(2.5, 2.5));
}

TEST(SpotOrdering, TimesDifferingInTheirFractionAreOrderedByIt) {
  // Both rows share second 10, so only the nanosecond field (0.5 s against 0.25 s) decides their
  // order.
  std::vector<DateTime> times{at(10, 500'000'000), at(10, 250'000'000)};
  std::vector<double> values{2.0, 1.0};
  EXPECT_TRUE(order_by_time(times, values));
  EXPECT_THAT(values, ElementsAre(1.0, 2.0));
}

TEST(SpotOrdering, GathersFollowTheOrder) {
  const std::vector<std::uint64_t> order{2, 0, 1};
  const std::vector<DateTime> times{at(1), at(2), at(3)};
  const std::vector<double> values{1.0, 2.0, 3.0};
  // Each output slot takes the entry at the index `order` gives, so {2, 0, 1} yields the third,
  // first, then second entry.
  EXPECT_THAT(gather_times(order, times), ElementsAre(at(3), at(1), at(2)));
  EXPECT_THAT(gather_values(order, values), ElementsAre(3.0, 1.0, 2.0));
}

TEST(SpotOrdering, SamplesTakeTheLastRowAtOrBeforeAnInstant) {
  const std::vector<DateTime> times{at(10), at(20), at(20)};
  const std::vector<double> values{1.0, 2.0, 2.5};
  struct Case {
    std::int64_t instant;
    double want;
  };
  // The cases are: an exact hit on a run of equal times, which gives its last row (2.5); a gap
  // (1.0); an instant before every row, which looks ahead to the first row (1.0); an instant after
  // every row (2.5); and an exact hit on the first row (1.0).
  for (const auto& c : {Case{20, 2.5}, Case{15, 1.0}, Case{5, 1.0}, Case{25, 2.5}, Case{10, 1.0}}) {
    const std::vector<DateTime> instants{at(c.instant)};
    EXPECT_THAT(sample_at(times, values, instants), ElementsAre(c.want)) << "at " << c.instant << " s";
  }
  const std::vector<DateTime> none;
  const std::vector<double> no_values;
  const std::vector<DateTime> instants{at(5), at(50)};
  // With no rows, every instant still gets a slot, and each slot holds NaN.
  const auto nan = sample_at(none, no_values, instants);
  ASSERT_EQ(nan.size(), 2u);
  EXPECT_TRUE(std::isnan(nan[0]) && std::isnan(nan[1]));
}

}  // namespace
}  // namespace corvane::market::queries
