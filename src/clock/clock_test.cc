/*
 * Tests the date-time and duration types, the two block providers and the simulation clock built
 * on them. The synthetic chain is checked against 12 s steps from a fixed origin. The real-block
 * provider is checked against small fixed lists, including extrapolation past the last entry,
 * gaps, equal dates and an empty list. FakeBlockSource answers in place of the market data with
 * its stored rows or a set error, and logs each query, so the fetch tests can check sorting,
 * deduplication, cutting and the query and bounds used. The last tests cover SimulationClock and
 * SimulationTime, whose lookups can fall back to the first known block.
 */
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "clock/block_provider.h"
#include "clock/date_time.h"
#include "clock/simulation_time.h"

namespace corvane::clock {
namespace {

// Same seconds as SimulationBlockProvider::kOrigin, so synthetic expectations are written as
// offsets from it.
constexpr std::int64_t kOriginSecs = 1438269973;  // 2015-07-30T15:26:13Z

DateTime at(std::int64_t secs, std::uint32_t nanos = 0) { return DateTime{secs, nanos}; }

// Each date-time must write to its text and parse back to itself. The fraction has 0, 3, 6 or 9
// digits by precision: 1000 nanos give ".000001", 7 nanos give nine digits. The cases include
// negative seconds, a leap day and both ends of the year range.
TEST(DateTime, Rfc3339TextRoundTrip) {
  struct Case {
    DateTime t;
    const char* text;
  } cases[] = {
      {at(kOriginSecs), "2015-07-30T15:26:13Z"},
      {at(kOriginSecs, 500000000), "2015-07-30T15:26:13.500Z"},
      {at(kOriginSecs, 1000), "2015-07-30T15:26:13.000001Z"},
      {at(kOriginSecs, 7), "2015-07-30T15:26:13.000000007Z"},
      {at(0), "1970-01-01T00:00:00Z"},
      {at(-1), "1969-12-31T23:59:59Z"},
      {at(951782400), "2000-02-29T00:00:00Z"},
      {at(DateTime::kMaxUnixSeconds), "9999-12-31T23:59:59Z"},
      {at(DateTime::kMinUnixSeconds), "0000-01-01T00:00:00Z"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.t.to_rfc3339(), c.text);
    auto back = DateTime::parse_rfc3339(c.text);
    ASSERT_TRUE(back) << c.text;
    EXPECT_EQ(*back, c.t) << c.text;
  }
  // An offset is accepted and converted to UTC: 17:26:13+02:00 is 15:26:13Z.
  EXPECT_EQ(*DateTime::parse_rfc3339("2015-07-30T17:26:13+02:00"), at(kOriginSecs));
  // Refused: a date alone, February 30, no zone, trailing text, a dot without digits, and hour 24.
  for (const char* bad : {"2015-07-30", "2015-02-30T00:00:00Z", "2015-07-30T15:26:13", "2015-07-30T15:26:13Zx",
                          "2015-07-30T15:26:13.Z", "2015-07-30T24:00:00Z"}) {
    EXPECT_FALSE(DateTime::parse_rfc3339(bad)) << bad;
  }
}

// A failed parse returns a short text that names the cause, compared here as a plain string.
TEST(DateTime, ParseFailuresNameTheirCause) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"2015-07-30", "premature end of input"},
      {"2015-07-30T15:26:13Zx", "trailing input"},
      {"2015-13-30T15:26:13Z", "input is out of range"},
      {"+10000-01-01T00:00:00Z", "input is out of range"},  // the clock keeps to years 0 to 9999
      {"2015-07-30X15:26:13Z", "input contains invalid characters"},
  };
  for (const auto& c : cases) {
    auto parsed = DateTime::parse_rfc3339(c.text);
    ASSERT_FALSE(parsed) << c.text;
    EXPECT_EQ(parsed.error(), c.error) << c.text;
  }
  // The lenient forms of the one date-time reader: a blank for T, an offset without colon.
  EXPECT_EQ(*DateTime::parse_rfc3339("2015-07-30 17:26:13+0200"), *DateTime::parse_rfc3339("2015-07-30T15:26:13Z"));
}

// Duration{seconds, nanos} keeps nanos non-negative, so {-1, 500000000} is -0.5 s, which gives
// -500 ms. {-1, 999999} is -0.999000001 s, which truncates to -999, not -1000.
TEST(Duration, MillisecondsTruncateTowardZero) {
  EXPECT_EQ((Duration{-1, 500000000}).whole_milliseconds(), -500);
  EXPECT_EQ((Duration{-1, 999999}).whole_milliseconds(), -999);
  EXPECT_EQ((Duration{120, 0}).whole_milliseconds(), 120000);
  // Counts beyond 64 bits are not wrapped: the 128-bit count stays exact, the 64-bit one is absent.
  EXPECT_EQ((Duration{9223372036854775, 807999999}).whole_milliseconds(), INT64_MAX);
  // One nanosecond more than the case above gives 9223372036854775808 ms, one past INT64_MAX, so
  // the count is absent.
  EXPECT_EQ((Duration{9223372036854775, 808000000}).whole_milliseconds(), std::nullopt);
  // -9223372036854776 s plus 0.192 s is exactly INT64_MIN ms. Taking one millisecond off, as the
  // next case does, leaves the 64-bit range.
  EXPECT_EQ((Duration{-9223372036854776, 192000000}).whole_milliseconds(), INT64_MIN);
  EXPECT_EQ((Duration{-9223372036854776, 191000000}).whole_milliseconds(), std::nullopt);
  EXPECT_EQ((Duration{INT64_MIN, 0}).whole_milliseconds(), std::nullopt);
  // The 128-bit total stays exact where the 64-bit count could overflow: 2^62 s times 1000.
  EXPECT_TRUE((Duration{std::int64_t{1} << 62, 0}).total_milliseconds() ==
              static_cast<__int128>(std::int64_t{1} << 62) * 1000);
  // 10 s minus 11.5 s is -1.5 s, stored as -2 s plus 500000000 nanos.
  EXPECT_EQ(at(10).since(at(11, 500000000)), (Duration{-2, 500000000}));
}

// Block n is at origin plus 12·n seconds. The last block with a date-time is 2^31-1, and from
// kBlockLimit (2^31) on time_at fails with NoTimeForBlock.
TEST(SyntheticProvider, TimeAt) {
  const SimulationBlockProvider p;
  struct Case {
    std::uint64_t block;
    std::optional<std::int64_t> secs;
  } cases[] = {
      {0, kOriginSecs},
      {1, kOriginSecs + 12},
      {10, kOriginSecs + 120},
      {2147483647, kOriginSecs + 12 * std::int64_t{2147483647}},
      {2147483648, std::nullopt},
      {std::numeric_limits<std::uint64_t>::max(), std::nullopt},
  };
  for (const auto& c : cases) {
    auto t = p.time_at(c.block);
    ASSERT_EQ(t.has_value(), c.secs.has_value()) << c.block;
    if (c.secs) {
      EXPECT_EQ(*t, at(*c.secs)) << c.block;
    } else {
      EXPECT_EQ(t.error().kind(), ClockError::Kind::NoTimeForBlock);
    }
  }
  EXPECT_EQ(p.time_at(0)->to_rfc3339(), "2015-07-30T15:26:13Z");
  EXPECT_EQ(p.time_at(1)->to_rfc3339(), "2015-07-30T15:26:25Z");
}

// The block is the whole count of 12 s steps since the origin: 11.999999999 s is still block 0.
// Any date-time before the origin gives 0, not an error.
TEST(SyntheticProvider, BlockAtRoundsDown) {
  const SimulationBlockProvider p;
  struct Case {
    DateTime t;
    std::uint64_t block;
  } cases[] = {
      {at(kOriginSecs - 1), 0},          {at(kOriginSecs - 1000000), 0},       {at(kOriginSecs), 0},
      {at(kOriginSecs + 11, 999000000), 0}, {at(kOriginSecs + 11, 999999999), 0}, {at(kOriginSecs + 12), 1},
      {at(kOriginSecs + 120), 10},       {at(DateTime::kMaxUnixSeconds), (DateTime::kMaxUnixSeconds - kOriginSecs) / 12},
  };
  for (const auto& c : cases) EXPECT_EQ(p.block_at(c.t), c.block) << c.t.to_rfc3339();
}

// Real-block fixtures start 1000000 s after the synthetic origin.
const std::int64_t T = kOriginSecs + 1000000;

// The gaps are 12 s and then 13 s, so extrapolated and listed date-times can be told apart.
KestrixBlockProvider three_blocks() {
  return KestrixBlockProvider({{100, at(T)}, {101, at(T + 12)}, {102, at(T + 25)}});
}

// Listed blocks give their own date-times. Past the last one, time_at adds 12 s per block: block
// 103 is T+25+12 = T+37, and block 104 is T+49. Any block below 100 is under range.
TEST(MarketDataProvider, TimeAt) {
  const auto p = three_blocks();
  struct Case {
    std::uint64_t block;
    std::optional<std::int64_t> secs;  // none: before the first block
  } cases[] = {
      {100, T}, {101, T + 12}, {102, T + 25}, {103, T + 37}, {104, T + 49}, {99, std::nullopt}, {0, std::nullopt},
  };
  for (const auto& c : cases) {
    auto t = p.time_at(c.block);
    ASSERT_EQ(t.has_value(), c.secs.has_value()) << c.block;
    if (c.secs) {
      EXPECT_EQ(*t, at(*c.secs)) << c.block;
    } else {
      EXPECT_EQ(t.error().display(), "Cannot retrieve block info before first known block");
    }
  }
  // 2^31 blocks past the last listed one fails like the synthetic limit.
  auto far = p.time_at(102 + (std::uint64_t{1} << 31));
  ASSERT_FALSE(far);
  EXPECT_EQ(far.error().kind(), ClockError::Kind::NoTimeForBlock);
}

// block_at gives the last listed block dated at or before t, plus whole 12 s steps past the last
// entry. T+20 lies between blocks 101 and 102, so it gives 101. T+50 is 25 s past block 102, so it
// gives 102 + 2 = 104. T+36.999 is under 12 s past block 102, so it stays 102.
TEST(MarketDataProvider, BlockAt) {
  const auto p = three_blocks();
  struct Case {
    DateTime t;
    std::optional<std::uint64_t> block;
  } cases[] = {
      {at(T), 100},           {at(T + 20), 101}, {at(T + 25), 102}, {at(T + 50), 104},
      {at(T + 36, 999000000), 102}, {at(T - 1), std::nullopt},
  };
  for (const auto& c : cases) {
    auto b = p.block_at(c.t);
    ASSERT_EQ(b.has_value(), c.block.has_value()) << c.t.to_rfc3339();
    if (c.block) {
      EXPECT_EQ(*b, *c.block);
    } else {
      EXPECT_EQ(b.error().kind(), ClockError::Kind::UnderRangeBlockRetrieve);
    }
  }
  // Saturates at the largest block number.
  const KestrixBlockProvider high({{std::numeric_limits<std::uint64_t>::max() - 1, at(T)}});
  // max-1 plus 1200/12 = 100 steps would overflow, and the result is clamped to the largest
  // number.
  EXPECT_EQ(*high.block_at(at(T + 1200)), std::numeric_limits<std::uint64_t>::max());
}

// When several entries share a date-time, the last of them is returned: 11, not 10.
TEST(MarketDataProvider, EqualTimesEndOnTheLastEntry) {
  const KestrixBlockProvider p({{10, at(T)}, {11, at(T)}, {12, at(T + 12)}});
  EXPECT_EQ(*p.block_at(at(T)), 11U);
}

// Blocks inside a gap are extrapolated from the entry below. Block 11 is T+12, while block 19
// would be T+108, so it takes block 20's T+30 and the order is kept.
TEST(MarketDataProvider, BlockMissingInsideTheListStaysInOrder) {
  const KestrixBlockProvider p({{10, at(T)}, {20, at(T + 30)}});
  EXPECT_EQ(*p.time_at(11), at(T + 12));
  EXPECT_EQ(*p.time_at(19), at(T + 30));  // capped at the next listed block
}

// With no entries, both lookups match the synthetic chain, including the 2^31 limit and a
// date-time before the origin giving block 0.
TEST(MarketDataProvider, EmptyListAnswersLikeTheSyntheticChain) {
  const KestrixBlockProvider empty;
  const SimulationBlockProvider synthetic;
  for (std::uint64_t b : {0ULL, 1ULL, 12345ULL}) EXPECT_EQ(*empty.time_at(b), *synthetic.time_at(b));
  EXPECT_FALSE(empty.time_at(std::uint64_t{1} << 31));
  EXPECT_EQ(*empty.block_at(at(kOriginSecs + 25)), 2U);
  EXPECT_EQ(*empty.block_at(at(0)), 0U);
}

// In-process stand-in for the market data.
class FakeBlockSource : public BlockSource {
 public:
  // Returned as is by either query, whatever the bounds.
  std::vector<BlockInfo> rows;
  // When set, every query returns this error instead of the rows.
  std::optional<ClockError> failure;
  // One line per query, such as "number 5..9" or "timestamp …..open" for an open end, so tests can
  // check the kind of query and its bounds.
  std::vector<std::string> calls;

  tl::expected<std::vector<BlockInfo>, ClockError> blocks_by_number(std::uint64_t begin,
                                                                    std::optional<std::uint64_t> end) override {
    calls.push_back("number " + std::to_string(begin) + ".." + (end ? std::to_string(*end) : "open"));
    if (failure) return tl::make_unexpected(*failure);
    return rows;
  }
  tl::expected<std::vector<BlockInfo>, ClockError> blocks_by_timestamp(DateTime begin,
                                                                       std::optional<DateTime> end) override {
    calls.push_back("timestamp " + begin.to_rfc3339() + ".." + (end ? end->to_rfc3339() : "open"));
    if (failure) return tl::make_unexpected(*failure);
    return rows;
  }
};

// Row 2 has no date-time and ends the list, so row 3 is dropped although it is dated. One
// open-ended query by number is made.
TEST(MarketDataProvider, FetchKeepsRowsUpToTheFirstWithoutTime) {
  FakeBlockSource src;
  src.rows = {{1, at(T)}, {2, std::nullopt}, {3, at(T + 24)}};
  auto p = KestrixBlockProvider::fetch(src, BlockNumberOrTimestamp{std::uint64_t{1}}, std::nullopt);
  ASSERT_TRUE(p);
  ASSERT_EQ(p->cache().size(), 1U);
  EXPECT_EQ(p->cache()[0], (KestrixBlockProvider::Entry{1, at(T)}));
  EXPECT_EQ(src.calls, std::vector<std::string>{"number 1..open"});
}

// The service's rows may come in any order and repeat a block: the list is sorted by number,
// the row received first wins, and a row dated before the block below it is dropped.
TEST(MarketDataProvider, FetchSortsAndDeduplicates) {
  // The "cut" case shows the cut happens in received order before sorting: rows 5 and 1 are kept,
  // row 3 ends the list, and row 2 after it is lost. In "dated before the block below", block 3 at
  // T+24 precedes block 2 at T+30 and is dropped.
  struct Case {
    const char* name;
    std::vector<BlockInfo> rows;
    std::vector<KestrixBlockProvider::Entry> want;
  };
  const Case cases[] = {
      {"reversed", {{3, at(T + 24)}, {2, at(T + 12)}, {1, at(T)}}, {{1, at(T)}, {2, at(T + 12)}, {3, at(T + 24)}}},
      {"repeated blocks", {{1, at(T)}, {2, at(T + 12)}, {1, at(T + 5)}, {2, at(T + 12)}, {3, at(T + 24)}},
       {{1, at(T)}, {2, at(T + 12)}, {3, at(T + 24)}}},
      {"dated before the block below", {{1, at(T)}, {2, at(T + 30)}, {3, at(T + 24)}, {4, at(T + 36)}},
       {{1, at(T)}, {2, at(T + 30)}, {4, at(T + 36)}}},
      {"equal dates kept", {{11, at(T)}, {10, at(T)}}, {{10, at(T)}, {11, at(T)}}},
      {"cut at the first row without a date", {{5, at(T + 48)}, {1, at(T)}, {3, std::nullopt}, {2, at(T + 12)}},
       {{1, at(T)}, {5, at(T + 48)}}},
  };
  for (const auto& c : cases) {
    FakeBlockSource src;
    src.rows = c.rows;
    auto p = KestrixBlockProvider::fetch(src, BlockNumberOrTimestamp{std::uint64_t{1}}, std::nullopt);
    ASSERT_TRUE(p) << c.name;
    EXPECT_EQ(p->cache(), c.want) << c.name;
    // Every fetched list must pass the same check the JSON reader applies.
    EXPECT_TRUE(KestrixBlockProvider::is_sorted(p->cache())) << c.name;
  }
  // Looked up after sorting: block 2 has its own date-time, not an extrapolated one.
  FakeBlockSource src;
  // Block 2 is given T+13, one second off the 12 s step, to show its own date-time is used.
  src.rows = {{3, at(T + 25)}, {1, at(T)}, {2, at(T + 13)}};
  auto p = KestrixBlockProvider::fetch(src, BlockNumberOrTimestamp{std::uint64_t{1}}, std::nullopt);
  ASSERT_TRUE(p);
  EXPECT_EQ(*p->time_at(2), at(T + 13));
  // T+20 lies between block 2 (T+13) and block 3 (T+25).
  EXPECT_EQ(*p->block_at(at(T + 20)), 2U);
}

// A block-number begin queries by number, and a date-time begin queries by timestamp. Mixed kinds
// are refused before any query, which is why the call log stays empty.
TEST(MarketDataProvider, FetchBounds) {
  struct Case {
    BlockNumberOrTimestamp begin;
    std::optional<BlockNumberOrTimestamp> end;
    std::string call;  // empty: mismatched bounds
  } cases[] = {
      {std::uint64_t{5}, BlockNumberOrTimestamp{std::uint64_t{9}}, "number 5..9"},
      {at(T), BlockNumberOrTimestamp{at(T + 60)}, "timestamp " + at(T).to_rfc3339() + ".." + at(T + 60).to_rfc3339()},
      {at(T), std::nullopt, "timestamp " + at(T).to_rfc3339() + "..open"},
      {std::uint64_t{5}, BlockNumberOrTimestamp{at(T)}, ""},
      {at(T), BlockNumberOrTimestamp{std::uint64_t{5}}, ""},
  };
  for (const auto& c : cases) {
    FakeBlockSource src;
    auto p = KestrixBlockProvider::fetch(src, c.begin, c.end);
    if (c.call.empty()) {
      ASSERT_FALSE(p);
      EXPECT_EQ(p.error().display(),
                "Mismatched block interval bounds: start and end must be the same type (both BlockNumber or both "
                "Timestamp)");
      EXPECT_TRUE(src.calls.empty());
    } else {
      ASSERT_TRUE(p);
      EXPECT_EQ(src.calls, std::vector<std::string>{c.call});
    }
  }
  // A failing query's error is passed through unchanged.
  FakeBlockSource failing;
  failing.failure = ClockError::generic("service unavailable");
  auto p = KestrixBlockProvider::fetch(failing, BlockNumberOrTimestamp{std::uint64_t{5}}, std::nullopt);
  ASSERT_FALSE(p);
  EXPECT_EQ(p.error().display(), "Generic error: service unavailable");
}

std::shared_ptr<const SimulationTime> synthetic(std::uint64_t start, std::optional<std::uint64_t> stop) {
  return std::make_shared<const SimulationTime>(start, stop, BlockProvider(SimulationBlockProvider{}));
}

// A clock is finished only once its block is past the stop block. With no stop, only the largest
// block number counts as finished, and a stop at that number is never passed.
TEST(SimulationClock, IsFinished) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  struct Case {
    std::optional<std::uint64_t> stop;
    std::uint64_t block;
    bool finished;
  } cases[] = {
      {100, 100, false}, {100, 101, true}, {100, 0, false},         {std::nullopt, 1000000000000ULL, false},
      {std::nullopt, kMax - 1, false}, {std::nullopt, kMax, true}, {kMax, kMax, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SimulationClock(synthetic(0, c.stop), c.block).is_finished(), c.finished) << c.block;
  }
}

// Elapsed time is the block's date-time minus the start block's: block 10 from start 0 is 120 s,
// and block 5 from start 10 is -60 s.
TEST(SimulationClock, CurrentAndElapsedTime) {
  auto time = synthetic(0, 100);
  EXPECT_EQ(time->start_time()->to_rfc3339(), "2015-07-30T15:26:13Z");
  EXPECT_EQ(*SimulationClock(time, 10).elapsed_time(), Duration::from_seconds(120));
  EXPECT_EQ(*SimulationClock(time, 0).elapsed_time(), Duration{});
  EXPECT_EQ(*SimulationClock(synthetic(10, 100), 5).elapsed_time(), Duration::from_seconds(-60));
  EXPECT_EQ(*SimulationClock(time, 3).current_time(), at(kOriginSecs + 36));
  // current_time reports the synthetic limit with the block number in its display text.
  auto far = SimulationClock(time, std::uint64_t{1} << 31).current_time();
  ASSERT_FALSE(far);
  EXPECT_EQ(far.error().display(), "No representable date-time for block 2147483648");
}

// The real blocks start at 1000. time_at(5) falls back to the first date-time T, while try_time_at
// reports the under-range error. resolve_bound maps a date-time before the list to block 1000 and
// passes a block number through as is.
TEST(SimulationTime, FirstBlockFallbacks) {
  const SimulationTime time(1000, 2000, BlockProvider(KestrixBlockProvider({{1000, at(T)}, {1001, at(T + 12)}})));
  EXPECT_EQ(*time.time_at(5), at(T));
  EXPECT_EQ(time.try_time_at(5).error().kind(), ClockError::Kind::UnderRangeBlockRetrieve);
  EXPECT_EQ(time.block_at(at(T - 100)).error().kind(), ClockError::Kind::UnderRangeBlockRetrieve);
  EXPECT_EQ(*resolve_bound(time, at(T - 100)), 1000U);
  EXPECT_EQ(*resolve_bound(time, std::uint64_t{7}), 7U);

  // A start before the first block falls back to 1000, and the stop T+12 maps to 1001.
  auto created = SimulationTime::create(at(T - 500), at(T + 12), time.block_provider());
  ASSERT_TRUE(created);
  EXPECT_EQ(created->start_block(), 1000U);
  EXPECT_EQ(created->stop_block(), std::optional<std::uint64_t>(1001));

  // A stop date-time before the first block gets no fallback, and its error text is prefixed with
  // "Cannot get the stop block".
  auto failed = SimulationTime::create(at(T), at(T - 1), time.block_provider());
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().alternate(),
            "Cannot get the stop block: Cannot retrieve block info before first known block");

  // The default provider is the synthetic chain: origin+24 s is block 2, and an absent stop stays
  // absent.
  auto open = SimulationTime::create(at(kOriginSecs + 24), std::nullopt, BlockProvider());
  ASSERT_TRUE(open);
  EXPECT_EQ(open->start_block(), 2U);
  EXPECT_FALSE(open->stop_block());
}

// The query starts one block before the start (99 for 100), but stays at 0 for start 0. The
// resulting provider holds real blocks.
TEST(SimulationTime, HistoricalBlockRangeAsksForTheBlockBefore) {
  struct Case {
    std::uint64_t start, stop;
    const char* call;
  } cases[] = {{0, 5, "number 0..5"}, {100, 200, "number 99..200"}};
  for (const auto& c : cases) {
    FakeBlockSource src;
    src.rows = {{c.start, at(T)}};
    auto time = SimulationTime::historical_block_range(src, c.start, c.stop);
    ASSERT_TRUE(time);
    EXPECT_EQ(src.calls, std::vector<std::string>{c.call});
    EXPECT_EQ(time->start_block(), c.start);
    EXPECT_EQ(time->stop_block(), std::optional<std::uint64_t>(c.stop));
    EXPECT_FALSE(time->block_provider().is_simulation());
  }
  // A source error is returned with its display text unchanged.
  FakeBlockSource failing;
  failing.failure = ClockError::kestrix("no configuration file");
  auto time = SimulationTime::historical_block_range(failing, 1, 2);
  ASSERT_FALSE(time);
  EXPECT_EQ(time.error().alternate(), "Kestrix error: no configuration file");
}

// Stop is shown as Some(n) or None. The real-block variant is shown under the name "Backtest",
// with its entries as (number, RFC 3339).
TEST(SimulationTime, DebugText) {
  EXPECT_EQ(synthetic(0, 100)->debug(),
            "SimulationTime { start_block: 0, stop_block: Some(100), block_provider: "
            "Simulation(SimulationBlockProvider) }");
  const SimulationTime t(1, std::nullopt, BlockProvider(KestrixBlockProvider({{1, at(kOriginSecs)}})));
  EXPECT_EQ(t.debug(),
            "SimulationTime { start_block: 1, stop_block: None, block_provider: "
            "Backtest(KestrixBlockProvider { cache: [(1, 2015-07-30T15:26:13Z)] }) }");
}

}  // namespace
}  // namespace corvane::clock
