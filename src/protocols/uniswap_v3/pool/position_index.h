#pragma once

// Which of the collector's positions have a range that meets a span of ticks, without a walk over
// every position: the ranges, grouped by the bit width of their tick width and ordered by lower
// tick within a group, so that a query looks only at the lower ticks that could reach the span.
//
// It is a cache beside the positions it indexes: it holds no state of its own (it compares equal to
// any other), starts out stale, is rebuilt from the positions when stale, and is kept current by
// the changes that add or remove a position record (a change it cannot follow marks it stale).
//
// An entry also points at its record, so that a pass over the ranges it finds looks nothing up. The
// records are nodes of the collector's maps: they stay where they are while other records come and
// go and when the maps are moved, and the index is told of each one removed. A copy of the index
// would point into the maps it was copied from, so a copy starts stale instead (and so does an
// index moved from).
//
// An entry also caches the pool's own record of the same owner and range once a refresh has found
// it, so that later refreshes reach it without a lookup. Those records are nodes of the pool's maps,
// a sibling of the collector: they stay where they are while others are added (a rehash moves no
// node), and go only when a change is undone or a map is replaced, which calls
// forget_pool_positions(). A cached record counts only while its entry's epoch is the index's; a
// moved index takes a new epoch, so it never answers a record of the state it was moved from.
//
// A group that a query walked for a good part gets a flat copy in the same order (each range with
// its entry), kept in step by insert and erase from then on: the next queries read it in sequence
// and fetch the entries they pass a few places ahead, instead of following the tree's links from
// node to node. Groups that queries only touch at a few places never get one.

#include <algorithm>
#include <array>
#include <bit>
#include <compare>
#include <limits>
#include <cstddef>
#include <cstdint>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

#include "protocols/uniswap_v3/pool/types.h"
#include "types/eth_address.h"

namespace corvane::uniswap_v3 {

struct PositionMetrics;
struct Position;

class PositionIndex {
 public:
  // Ordered and compared by range and owner; `record` (when known) is the record they key.
  struct Entry {
    TickIndex lower = 0;
    TickIndex upper = 0;
    types::AddressBytes owner{};
    PositionMetrics* record = nullptr;
    // The pool's record, valid while `pool_epoch` is the index's (see pool_position()).
    mutable Position* pool = nullptr;
    mutable std::uint64_t pool_epoch = 0;
    friend auto operator<=>(const Entry& a, const Entry& b) {
      return std::tie(a.lower, a.upper, a.owner) <=> std::tie(b.lower, b.upper, b.owner);
    }
    friend bool operator==(const Entry& a, const Entry& b) { return (a <=> b) == 0; }
  };

  PositionIndex() = default;
  PositionIndex(const PositionIndex&) {}
  PositionIndex& operator=(const PositionIndex& other) {
    if (this != &other) mark_stale();
    return *this;
  }
  // The sets' nodes move with them, so do the flat copies that point at them.
  PositionIndex(PositionIndex&& other) noexcept
      : groups_(std::move(other.groups_)), flat_(std::move(other.flat_)), flat_current_(other.flat_current_),
        edits_(other.edits_), size_(other.size_), current_(other.current_), pool_epoch_(other.pool_epoch_ + 1) {
    other.mark_stale();
  }
  PositionIndex& operator=(PositionIndex&& other) noexcept {
    if (this != &other) {
      groups_ = std::move(other.groups_);
      flat_ = std::move(other.flat_);
      flat_current_ = other.flat_current_;
      edits_ = other.edits_;
      size_ = other.size_;
      current_ = other.current_;
      pool_epoch_ = std::max(pool_epoch_, other.pool_epoch_) + 1;
      other.mark_stale();
    }
    return *this;
  }

  bool current() const { return current_; }
  // The number of ranges indexed (0 while stale).
  std::size_t size() const { return size_; }
  void mark_stale() {
    current_ = false;
    size_ = 0;
    for (auto& group : groups_) group.clear();
    drop_flat();
  }
  // Empties the index and marks it current, for a rebuild by insert().
  void restart() {
    mark_stale();
    current_ = true;
  }
  // Both do nothing while the index is stale.
  void insert(const Entry& e) {
    if (!current_) return;
    const std::size_t g = group_of(e);
    auto [it, inserted] = groups_[g].insert(e);
    if (!inserted) return;
    ++size_;
    if (keep_flat_through_edit(g)) flat_[g].insert(flat_place(g, e), Flat{e.lower, e.upper, &*it});
  }
  void erase(const Entry& e) {
    if (!current_) return;
    const std::size_t g = group_of(e);
    auto it = groups_[g].find(e);
    if (it == groups_[g].end()) return;
    if (keep_flat_through_edit(g)) flat_[g].erase(flat_place(g, e));
    groups_[g].erase(it);
    --size_;
  }

  // Calls f(entry) for every range with lower <= hi and upper >= lo (lo <= hi), group by group,
  // each in (lower, upper, owner) order. The index must be current.
  template <class F>
  void for_each_meeting(TickIndex lo, TickIndex hi, F&& f) const {
    for (std::size_t g = 0; g < kGroups; ++g) {
      const auto& group = groups_[g];
      if (group.empty()) continue;
      // A range of this group is narrower than 2^g ticks: one that reaches lo starts after lo - 2^g.
      const std::int64_t from = static_cast<std::int64_t>(lo) - (std::int64_t{1} << g);
      const TickIndex first_lower = static_cast<TickIndex>(from < kMinTick ? kMinTick : from);
      if (flat_current_[g]) {
        const auto& flat = flat_[g];
        edits_[g] = 0;
        auto it = std::lower_bound(flat.begin(), flat.end(), first_lower,
                                   [](const Flat& a, TickIndex lower) { return a.lower < lower; });
        for (; it != flat.end() && it->lower <= hi; ++it) {
          if (flat.end() - it > kFetchAhead) __builtin_prefetch((it + kFetchAhead)->entry);
          if (it->upper >= lo) f(*it->entry);
        }
        continue;
      }
      std::size_t walked = 0;
      for (auto it = group.lower_bound(Entry{first_lower, kMinTick, {}}); it != group.end() && it->lower <= hi; ++it) {
        ++walked;
        if (it->upper >= lo) f(*it);
      }
      if (walked >= kFlatFrom && 4 * walked >= group.size()) make_flat(g);
    }
  }

  // The pool's record cached for `e` (an entry of this index), or null when none is known since
  // the pool's records last went.
  Position* pool_position(const Entry& e) const { return e.pool_epoch == pool_epoch_ ? e.pool : nullptr; }
  void remember_pool_position(const Entry& e, Position* position) const {
    e.pool = position;
    e.pool_epoch = pool_epoch_;
  }
  // Drops every cached pool record: one of the pool's records may have gone.
  void forget_pool_positions() { ++pool_epoch_; }

  friend bool operator==(const PositionIndex&, const PositionIndex&) { return true; }

 private:
  static constexpr std::size_t kGroups = 34;
  static constexpr std::int64_t kMinTick = std::numeric_limits<TickIndex>::min();
  static std::size_t group_of(const Entry& e) {
    const std::int64_t width = static_cast<std::int64_t>(e.upper) - static_cast<std::int64_t>(e.lower);
    return static_cast<std::size_t>(std::bit_width(static_cast<std::uint64_t>(width < 0 ? 0 : width)));
  }

  // One range of a flat copy, in the group's order, with its entry.
  struct Flat {
    TickIndex lower;
    TickIndex upper;
    const Entry* entry;
  };
  // A walk over at least this many ranges, and a quarter of its group, makes the group's flat copy.
  static constexpr std::size_t kFlatFrom = 64;
  static constexpr std::ptrdiff_t kFetchAhead = 8;
  // A flat copy is kept in step (a move of its tail) through this many inserts and erases in a row
  // without a walk over it; the next one drops it, until a walk makes it again. Edits without walks
  // (mints among many positions that no swap meets) then cost no more than the tree's.
  static constexpr std::uint32_t kEditsKept = 16;

  bool keep_flat_through_edit(std::size_t g) {
    if (!flat_current_[g]) return false;
    if (++edits_[g] <= kEditsKept) return true;
    flat_current_[g] = false;
    flat_[g].clear();
    return false;
  }

  void make_flat(std::size_t g) const {
    auto& flat = flat_[g];
    flat.clear();
    flat.reserve(groups_[g].size());
    for (const Entry& e : groups_[g]) flat.push_back(Flat{e.lower, e.upper, &e});
    flat_current_[g] = true;
    edits_[g] = 0;
  }
  void drop_flat() {
    for (auto& flat : flat_) {
      flat.clear();
      flat.shrink_to_fit();
    }
    flat_current_.fill(false);
  }
  // Where `e` is or would go in the flat copy of group g (in the set's order).
  std::vector<Flat>::iterator flat_place(std::size_t g, const Entry& e) const {
    return std::lower_bound(flat_[g].begin(), flat_[g].end(), e, [](const Flat& a, const Entry& b) {
      return std::tie(a.lower, a.upper, a.entry->owner) < std::tie(b.lower, b.upper, b.owner);
    });
  }

  std::array<std::set<Entry>, kGroups> groups_;
  // Made by the walks of a const index: a cache of the groups, like the index is of the positions.
  mutable std::array<std::vector<Flat>, kGroups> flat_;
  mutable std::array<bool, kGroups> flat_current_{};
  mutable std::array<std::uint32_t, kGroups> edits_{};  // since the last walk over the flat copy
  std::size_t size_ = 0;
  bool current_ = false;
  std::uint64_t pool_epoch_ = 1;  // entries start at 0: nothing cached
};

}  // namespace corvane::uniswap_v3
