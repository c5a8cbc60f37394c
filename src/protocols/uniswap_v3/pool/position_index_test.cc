#include "protocols/uniswap_v3/pool/position_index.h"

#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

namespace corvane::uniswap_v3 {
namespace {

using Entry = PositionIndex::Entry;
using Met = std::vector<std::tuple<TickIndex, TickIndex, std::uint8_t>>;

Entry entry(TickIndex lower, TickIndex upper, std::uint8_t owner) {
  Entry e{lower, upper, {}};
  e.owner[19] = owner;
  return e;
}

Met meeting(const PositionIndex& index, TickIndex lo, TickIndex hi) {
  Met met;
  index.for_each_meeting(lo, hi, [&](const Entry& e) { met.emplace_back(e.lower, e.upper, e.owner[19]); });
  return met;
}

// The index rebuilt from `entries` (never walked, so its first walk follows the tree).
Met meeting_afresh(const std::set<Entry>& entries, TickIndex lo, TickIndex hi) {
  PositionIndex fresh;
  fresh.restart();
  for (const Entry& e : entries) fresh.insert(e);
  return meeting(fresh, lo, hi);
}

// An index whose wide walks made flat copies of its groups, kept in step through inserts and
// erases, meets the ranges (and in the order) that an index walking its tree meets.
TEST(PositionIndex, FlatCopiesMeetWhatTheTreeMeets) {
  struct Case {
    const char* name;
    int ranges;
    int width;        // widths from `width` to 2 * width
    int changes;      // inserts and erases after the first wide walk
    int walk_every;   // changes between two walks (more than 16: flat copies dropped and made again)
  };
  const std::vector<Case> cases = {
      {"one narrow group", 300, 60, 200, 1},
      {"widths across groups", 500, 7, 300, 1},
      {"wide ranges", 200, 4000, 150, 1},
      {"a few ranges (no flat copy)", 20, 60, 20, 1},
      {"edits in runs", 400, 60, 400, 23},
  };
  for (const Case& c : cases) {
    std::mt19937 random(7);
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    auto some_entry = [&] {
      const TickIndex lower = static_cast<TickIndex>(60 * (pick(200) - 100));
      return entry(lower, static_cast<TickIndex>(lower + c.width + pick(c.width + 1)), static_cast<std::uint8_t>(pick(4)));
    };
    PositionIndex index;
    index.restart();
    std::set<Entry> entries;
    for (int i = 0; i < c.ranges; ++i) {
      const Entry e = some_entry();
      index.insert(e);
      entries.insert(e);
    }
    EXPECT_EQ(index.size(), entries.size()) << c.name;
    const std::vector<std::pair<TickIndex, TickIndex>> spans = {{-6000, 6000}, {0, 0}, {-600, 60}, {1200, 1500}};
    for (const auto& [lo, hi] : spans) EXPECT_EQ(meeting(index, lo, hi), meeting_afresh(entries, lo, hi)) << c.name;
    for (int i = 0; i < c.changes; ++i) {
      if (pick(3) == 0 && !entries.empty()) {
        auto it = entries.begin();
        std::advance(it, pick(static_cast<int>(entries.size())));
        const Entry gone = *it;
        index.erase(gone);
        entries.erase(gone);
      } else {
        const Entry e = some_entry();  // possibly one already there
        index.insert(e);
        entries.insert(e);
      }
      index.erase(entry(7, 8, 9));  // never there
      if ((i + 1) % c.walk_every != 0) continue;
      const auto& [lo, hi] = spans[static_cast<std::size_t>(i / c.walk_every) % spans.size()];
      ASSERT_EQ(meeting(index, lo, hi), meeting_afresh(entries, lo, hi)) << c.name << " change " << i;
      ASSERT_EQ(index.size(), entries.size()) << c.name << " change " << i;
    }
    // Moved, the flat copies go along with the ranges; copied, the index starts stale.
    PositionIndex moved = std::move(index);
    EXPECT_EQ(meeting(moved, -6000, 6000), meeting_afresh(entries, -6000, 6000)) << c.name;
    PositionIndex copied(moved);
    EXPECT_FALSE(copied.current()) << c.name;
  }
}

}  // namespace
}  // namespace corvane::uniswap_v3
