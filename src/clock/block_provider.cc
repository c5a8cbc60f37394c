#include "clock/block_provider.h"

#include <algorithm>
#include <limits>

namespace corvane::clock {

namespace {

// Whole 12-second intervals from `from` to `to` (to >= from), milliseconds truncated.
std::uint64_t intervals_between(const DateTime& from, const DateTime& to) {
  const Duration d = to.since(from);
  const __int128 millis = static_cast<__int128>(d.seconds) * 1000 + d.nanos / 1000000;
  if (millis <= 0) return 0;
  return static_cast<std::uint64_t>(millis / SimulationBlockProvider::kBlockMillis);
}

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  std::uint64_t r = 0;
  return __builtin_add_overflow(a, b, &r) ? std::numeric_limits<std::uint64_t>::max() : r;
}

// `base` plus 12 s per block, for counts below 2^31.
tl::expected<DateTime, ClockError> blocks_after(const DateTime& base, std::uint64_t count, std::uint64_t block) {
  if (count >= SimulationBlockProvider::kBlockLimit) return tl::make_unexpected(ClockError::no_time_for_block(block));
  const auto secs = static_cast<std::int64_t>(count) * SimulationBlockProvider::kBlockSeconds;
  auto t = base.checked_add(Duration::from_seconds(secs));
  if (!t) return tl::make_unexpected(ClockError::no_time_for_block(block));
  return *t;
}

}  // namespace

// Every block below the limit has a representable date-time on the synthetic chain, so the
// engine's many lookups per request skip the checked addition.
static_assert(SimulationBlockProvider::kOrigin.unix_seconds +
                      static_cast<std::int64_t>(SimulationBlockProvider::kBlockLimit - 1) *
                          SimulationBlockProvider::kBlockSeconds <=
                  DateTime::kMaxUnixSeconds,
              "a synthetic block below the limit always has a date-time");

tl::expected<DateTime, ClockError> SimulationBlockProvider::time_at(std::uint64_t block) const {
  if (block < kBlockLimit) return time_below_limit(block);
  return tl::make_unexpected(ClockError::no_time_for_block(block));
}

std::uint64_t SimulationBlockProvider::block_at(const DateTime& t) const {
  if (t < kOrigin) return 0;
  return intervals_between(kOrigin, t);
}

tl::expected<KestrixBlockProvider, ClockError> KestrixBlockProvider::fetch(
    BlockSource& source, const BlockNumberOrTimestamp& begin, const std::optional<BlockNumberOrTimestamp>& end) {
  // A source without its data context fails alike whatever the bounds.
  if (auto ready = source.ready(); !ready) return tl::make_unexpected(std::move(ready.error()));
  tl::expected<std::vector<BlockInfo>, ClockError> rows;
  if (const auto* b = std::get_if<std::uint64_t>(&begin)) {
    std::optional<std::uint64_t> e;
    if (end) {
      if (!std::holds_alternative<std::uint64_t>(*end)) return tl::make_unexpected(ClockError::mismatched_bounds());
      e = std::get<std::uint64_t>(*end);
    }
    rows = source.blocks_by_number(*b, e);
  } else {
    std::optional<DateTime> e;
    if (end) {
      if (!std::holds_alternative<DateTime>(*end)) return tl::make_unexpected(ClockError::mismatched_bounds());
      e = std::get<DateTime>(*end);
    }
    rows = source.blocks_by_timestamp(std::get<DateTime>(begin), e);
  }
  if (!rows) return tl::make_unexpected(std::move(rows.error()));
  std::vector<Entry> cache;
  cache.reserve(rows->size());
  for (const BlockInfo& row : *rows) {
    if (!row.timestamp) break;
    cache.emplace_back(row.number, *row.timestamp);
  }
  // Every lookup searches the list by number and by date-time, and the stored form refuses a
  // list out of order, so the service's order is not trusted: sort by number, keep the row
  // received first for a number given twice, and drop a row dated before the block under it.
  std::stable_sort(cache.begin(), cache.end(), [](const Entry& a, const Entry& b) { return a.first < b.first; });
  std::vector<Entry> ordered;
  ordered.reserve(cache.size());
  for (Entry& e : cache) {
    if (!ordered.empty() && (ordered.back().first == e.first || e.second < ordered.back().second)) continue;
    ordered.push_back(std::move(e));
  }
  ordered.shrink_to_fit();
  return KestrixBlockProvider(std::move(ordered));
}

bool KestrixBlockProvider::is_sorted(const std::vector<Entry>& cache) {
  for (std::size_t i = 1; i < cache.size(); ++i) {
    if (cache[i - 1].first >= cache[i].first || cache[i - 1].second > cache[i].second) return false;
  }
  return true;
}

tl::expected<DateTime, ClockError> KestrixBlockProvider::time_at(std::uint64_t block) const {
  if (cache_.empty()) return SimulationBlockProvider{}.time_at(block);
  std::size_t base = 0;
  std::size_t size = cache_.size();
  while (size > 1) {
    const std::size_t half = size / 2;
    if (cache_[base + half].first <= block) base += half;
    size -= half;
  }
  const Entry& e = cache_[base];
  if (e.first == block) return e.second;
  if (e.first > block) return tl::make_unexpected(ClockError::under_range());
  // `e` is the latest entry below the block. Past the end of the list the
  // chain is extended by 12 s per block. A block missing inside the list is
  // placed the same way after its predecessor, but never past the next listed
  // block's date-time, so that times stay in block order.
  auto t = blocks_after(e.second, block - e.first, block);
  if (base + 1 < cache_.size() && (!t || cache_[base + 1].second < *t)) return cache_[base + 1].second;
  return t;
}

tl::expected<std::uint64_t, ClockError> KestrixBlockProvider::block_at(const DateTime& t) const {
  if (cache_.empty()) return SimulationBlockProvider{}.block_at(t);
  std::size_t base = 0;
  std::size_t size = cache_.size();
  while (size > 1) {
    const std::size_t half = size / 2;
    if (!(t < cache_[base + half].second)) base += half;
    size -= half;
  }
  const Entry& e = cache_[base];
  if (e.second == t) return e.first;
  if (t < e.second) return tl::make_unexpected(ClockError::under_range());
  if (base + 1 < cache_.size()) return e.first;  // between two entries: the latest block at or before t
  return saturating_add(e.first, intervals_between(e.second, t));
}

std::optional<std::uint64_t> KestrixBlockProvider::first_block() const {
  if (cache_.empty()) return std::nullopt;
  return cache_.front().first;
}

std::optional<DateTime> KestrixBlockProvider::first_timestamp() const {
  if (cache_.empty()) return std::nullopt;
  return cache_.front().second;
}

tl::expected<DateTime, ClockError> BlockProvider::time_at(std::uint64_t block) const {
  return std::visit([&](const auto& p) -> tl::expected<DateTime, ClockError> { return p.time_at(block); }, value_);
}

tl::expected<std::uint64_t, ClockError> BlockProvider::block_at(const DateTime& t) const {
  return std::visit([&](const auto& p) -> tl::expected<std::uint64_t, ClockError> { return p.block_at(t); }, value_);
}

tl::expected<std::uint64_t, ClockError> BlockProvider::block_at_or_first(const DateTime& t) const {
  auto b = block_at(t);
  if (b) return b;
  if (auto first = first_block()) return *first;
  return tl::make_unexpected(ClockError::no_first_block("Cannot get the first block"));
}

std::optional<std::uint64_t> BlockProvider::first_block() const {
  if (is_simulation()) return 0;
  return std::get<KestrixBlockProvider>(value_).first_block();
}

std::optional<DateTime> BlockProvider::first_timestamp() const {
  if (is_simulation()) return SimulationBlockProvider::kOrigin;
  return std::get<KestrixBlockProvider>(value_).first_timestamp();
}

std::string BlockProvider::debug() const {
  if (is_simulation()) return "Simulation(SimulationBlockProvider)";
  std::string out = "Backtest(KestrixBlockProvider { cache: [";
  bool first = true;
  for (const auto& [number, time] : std::get<KestrixBlockProvider>(value_).cache()) {
    if (!first) out += ", ";
    first = false;
    out += "(" + std::to_string(number) + ", " + time.to_rfc3339() + ")";
  }
  out += "] })";
  return out;
}

}  // namespace corvane::clock
