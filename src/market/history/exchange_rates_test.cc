/*
 * Tests the exchange-rate records: looking up the rate at a block, building sorted records from
 * loader rows, merging a loaded chunk into records already present, and keeping NaN rates.
 */
#include "market/history/exchange_rates.h"

#include <cmath>

#include <gtest/gtest.h>

namespace corvane::market::history {
namespace {

// A fixed timestamp, so records differ only in block and rate.
RateRecord rec(std::uint64_t block, double rate) { return RateRecord{block, records::DateTime{1700000000, 0}, rate}; }

// Blocks 150 and 199 fall back to block 100's rate of 1.5. Blocks 50 and 0 lie before every record
// and take the first record's rate. Empty records give no rate.
TEST(ExchangeRates, RateAtBlock) {
  const ExchangeRates rates({rec(100, 1.5), rec(200, 2.5)});
  struct Case {
    std::uint64_t block;
    double want;
  };
  const Case cases[] = {{100, 1.5}, {150, 1.5}, {199, 1.5}, {200, 2.5}, {250, 2.5}, {50, 1.5}, {0, 1.5}};
  for (const auto& c : cases) EXPECT_EQ(rates.rate_at(c.block), c.want) << c.block;
  EXPECT_FALSE(ExchangeRates().rate_at(100).has_value());
}

TEST(ExchangeRates, FromRowsSortsStablyAndKeepsTheFirstOfABlock) {
  // Rows are listed as timestamp, block, rate. Blocks 30 and 10 each appear twice; the stable sort
  // keeps the earlier row of each, with rates 3.0 and 1.0, and drops 9.0 and 8.0.
  std::vector<market::data::ExchangeRateRow> rows = {{records::DateTime{3, 0}, 30, 3.0},
                                                     {records::DateTime{1, 0}, 10, 1.0},
                                                     {records::DateTime{2, 0}, 30, 9.0},
                                                     {records::DateTime{4, 0}, 20, 2.0},
                                                     {records::DateTime{5, 0}, 10, 8.0}};
  auto r = ExchangeRates::from_rows(rows);
  ASSERT_EQ(r.size(), 3U);
  EXPECT_EQ(r.records()[0], (RateRecord{10, {1, 0}, 1.0}));
  EXPECT_EQ(r.records()[1], (RateRecord{20, {4, 0}, 2.0}));
  EXPECT_EQ(r.records()[2], (RateRecord{30, {3, 0}, 3.0}));
}

// In "interleaved", only the tail from 30, the first existing block not below the chunk's first
// block 20, takes part in the merge, and block 30 keeps rate 3. In "before everything", the merge
// starts at the first record; block 5 is added and block 10 keeps rate 1.
TEST(ExchangeRates, MergeKeepsOrderAndTheRecordAlreadyPresent) {
  struct Case {
    const char* name;
    std::vector<RateRecord> have;
    std::vector<RateRecord> chunk;
    std::vector<RateRecord> want;
  };
  const Case cases[] = {
      {"into nothing", {}, {rec(1, 1)}, {rec(1, 1)}},
      {"empty chunk", {rec(1, 1)}, {}, {rec(1, 1)}},
      {"after everything: appended", {rec(1, 1), rec(2, 2)}, {rec(3, 3), rec(4, 4)},
       {rec(1, 1), rec(2, 2), rec(3, 3), rec(4, 4)}},
      {"duplicate block: earlier record wins", {rec(100, 1), rec(200, 2)}, {rec(200, 9), rec(300, 3)},
       {rec(100, 1), rec(200, 2), rec(300, 3)}},
      {"interleaved", {rec(10, 1), rec(30, 3), rec(50, 5)}, {rec(20, 2), rec(30, 9), rec(40, 4), rec(60, 6)},
       {rec(10, 1), rec(20, 2), rec(30, 3), rec(40, 4), rec(50, 5), rec(60, 6)}},
      {"before everything", {rec(10, 1)}, {rec(5, 5), rec(10, 7)}, {rec(5, 5), rec(10, 1)}},
  };
  for (const auto& c : cases) {
    ExchangeRates r(c.have);
    r.merge_chunk(ExchangeRates(c.chunk));
    EXPECT_EQ(r.records(), c.want) << c.name;
  }
}

// NaN compares equal to itself through the record's equality, and block 5 falls back to the NaN
// record at block 1.
TEST(ExchangeRates, NonFiniteRatesAreKept) {
  ExchangeRates r({rec(1, std::nan(""))});
  EXPECT_TRUE(std::isnan(*r.rate_at(5)));
}

}  // namespace
}  // namespace corvane::market::history
