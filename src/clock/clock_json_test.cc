/*
 * Checks the stored JSON forms of SimulationTime through the record framework. Writing a synthetic
 * and a real-block time must give the exact texts, and the real-block text must read back to an
 * equal value. A table of inputs then checks which texts reading accepts and the whole error
 * message of each refusal.
 */
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "clock/clock_json.h"

namespace corvane::clock {
namespace {

namespace rec = corvane::records;

TEST(SimulationTimeJson, WrittenForms) {
  const SimulationTime synthetic(0, 100, BlockProvider(SimulationBlockProvider{}));
  // The synthetic provider is written as its variant name over null, since its codec writes the
  // unit record as null.
  EXPECT_EQ(rec::to_json(synthetic), R"({"start_block":0,"stop_block":100,"block_provider":{"Simulation":null}})");
  const SimulationTime open(5, std::nullopt,
                            BlockProvider(KestrixBlockProvider({{4, DateTime{1438269973, 0}},
                                                                {5, DateTime{1438269985, 500000000}}})));
  // A whole second is written without a fraction, and 500000000 nanos as the three digits ".500".
  const std::string text = rec::to_json(open);
  EXPECT_EQ(text,
            R"({"start_block":5,"stop_block":null,"block_provider":{"Kestrix":{"cache":[[4,"2015-07-30T15:26:13Z"],)"
            R"([5,"2015-07-30T15:26:25.500Z"]]}}})");
  // Defaulted equality compares the cached entries as well, so the whole list must survive the
  // round trip.
  auto back = rec::from_json<SimulationTime>(text);
  ASSERT_TRUE(back) << back.error().to_string();
  EXPECT_EQ(*back, open);
}

// Reading accepts a missing stop_block as none, fields in any order, an unknown field "x", and the
// positional array form [start, stop, provider].
TEST(SimulationTimeJson, Reading) {
  struct Case {
    const char* text;
    std::optional<std::uint64_t> start;  // none: the read fails with `error`
    std::optional<std::uint64_t> stop;
    const char* error;  // the whole message of a failed read
  } cases[] = {
      {R"({"start_block":3,"block_provider":{"Simulation":null}})", 3, std::nullopt, ""},
      {R"({"block_provider":{"Simulation":null},"start_block":3,"stop_block":null,"x":1})", 3, std::nullopt, ""},
      {R"([7, 9, {"Simulation":null}])", 7, 9, ""},
      {R"({"stop_block":3,"block_provider":{"Simulation":null}})", std::nullopt, std::nullopt,
       "missing field `start_block`"},
      {R"({"start_block":1,"start_block":2,"block_provider":{"Simulation":null}})", std::nullopt, std::nullopt,
       "duplicate field `start_block`"},
      // Both variants carry a value: a bare name is not a provider.
      {R"({"start_block":1,"block_provider":"Simulation"})", std::nullopt, std::nullopt,
       "invalid type: unit variant, expected newtype variant"},
      {R"({"start_block":1,"block_provider":{"Other":null}})", std::nullopt, std::nullopt,
       "unknown variant `Other`, expected `Kestrix` or `Simulation`"},
      {R"({"start_block":1,"block_provider":{"Kestrix":{}}})", std::nullopt, std::nullopt, "missing field `cache`"},
      {R"({"start_block":1,"block_provider":{"Kestrix":{"cache":[[2,"2015-07-30T15:26:13Z"],[1,"2015-07-30T15:26:13Z"]]}}})",
       std::nullopt, std::nullopt, "block list is not sorted by block number and date-time"},
  };
  for (const auto& c : cases) {
    auto t = rec::from_json<SimulationTime>(c.text);
    // A read must succeed exactly when the case names a start block; the input text is printed on
    // a mismatch.
    ASSERT_EQ(t.has_value(), c.start.has_value()) << c.text;
    if (t) {
      EXPECT_EQ(t->start_block(), *c.start);
      EXPECT_EQ(t->stop_block(), c.stop);
    } else {
      // The whole message is compared, so a change in wording or in the field name quoted breaks
      // the test.
      EXPECT_EQ(t.error().message(), c.error) << c.text;
    }
  }
}

}  // namespace
}  // namespace corvane::clock
