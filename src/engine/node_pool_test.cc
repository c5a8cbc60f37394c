#include "engine/node_pool.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace corvane::engine {
namespace {

using PooledMap = std::unordered_map<int, std::string, std::hash<int>, std::equal_to<int>,
                                     NodePoolAllocator<std::pair<const int, std::string>>>;

PooledMap filled(int from, int count) {
  PooledMap map;
  for (int k = from; k < from + count; ++k) map.emplace(k, "value " + std::to_string(k));
  return map;
}

void expect_filled(const PooledMap& map, int from, int count) {
  ASSERT_EQ(map.size(), static_cast<std::size_t>(count));
  for (int k = from; k < from + count; ++k) EXPECT_EQ(map.at(k), "value " + std::to_string(k));
}

// Nodes given back and taken again, on one thread or made on one and dropped on another, never
// serve two live entries at once and keep what is stored in them.
TEST(NodePool, NodesTakenAgainHoldTheirOwnEntries) {
  PooledMap first = filled(0, 100);
  {
    PooledMap dropped = filled(1000, 300);
    expect_filled(dropped, 1000, 300);
  }
  PooledMap second = filled(100, 300);  // mostly nodes the dropped map gave back
  expect_filled(first, 0, 100);
  expect_filled(second, 100, 300);
  std::set<const void*> nodes;
  for (const auto& entry : first) nodes.insert(&entry);
  for (const auto& entry : second) nodes.insert(&entry);
  EXPECT_EQ(nodes.size(), 400U);

  PooledMap made_here = filled(500, 200);
  std::thread([moved = std::move(made_here)]() mutable {
    expect_filled(moved, 500, 200);
    moved.clear();  // these nodes join the other thread's list and go with it
    PooledMap there = filled(0, 50);
    expect_filled(there, 0, 50);
  }).join();
  PooledMap after = filled(900, 60);
  expect_filled(after, 900, 60);
  expect_filled(second, 100, 300);
}

}  // namespace
}  // namespace corvane::engine
