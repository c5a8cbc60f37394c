#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <tl/expected.hpp>

#include "clock/clock_error.h"
#include "clock/date_time.h"

namespace corvane::clock {

// The ideal chain: block 0 at 2015-07-30T15:26:13Z, one block every 12 s.
struct SimulationBlockProvider {
  static constexpr DateTime kOrigin{1438269973, 0};
  static constexpr std::int64_t kBlockSeconds = 12;
  static constexpr std::int64_t kBlockMillis = 12000;
  // Block numbers from here on have no date-time on the synthetic chain.
  static constexpr std::uint64_t kBlockLimit = std::uint64_t{1} << 31;

  [[nodiscard]] tl::expected<DateTime, ClockError> time_at(std::uint64_t block) const;
  [[nodiscard]] std::uint64_t block_at(const DateTime& t) const;
  // The date-time of a block below kBlockLimit (always representable).
  [[nodiscard]] static constexpr DateTime time_below_limit(std::uint64_t block) noexcept {
    return DateTime{kOrigin.unix_seconds + static_cast<std::int64_t>(block) * kBlockSeconds, kOrigin.nanos};
  }

  friend bool operator==(const SimulationBlockProvider&, const SimulationBlockProvider&) = default;
};

// A block row as the market data delivers it.
struct BlockInfo {
  std::uint64_t number = 0;
  std::optional<DateTime> timestamp;
};

// A bound of a block interval: a block number or a date-time.
using BlockNumberOrTimestamp = std::variant<std::uint64_t, DateTime>;

// The narrow interface through which the block provider reaches the market
// data (the cached block queries). Implemented by the market-data adapters;
// tests use an in-process fake.
class BlockSource {
 public:
  virtual ~BlockSource() = default;
  // Nothing when the source can answer, else its `Kestrix` error (the data context cannot be
  // made). Asked before the bounds of a fetch are looked at; sources that need no set-up keep it.
  virtual tl::expected<void, ClockError> ready() { return {}; }
  // The rows of [begin, end] (open-ended without end), in the service's order,
  // or `Generic` for a failed query / `Kestrix` when the data context cannot
  // be initialised.
  virtual tl::expected<std::vector<BlockInfo>, ClockError> blocks_by_number(std::uint64_t begin,
                                                                            std::optional<std::uint64_t> end) = 0;
  virtual tl::expected<std::vector<BlockInfo>, ClockError> blocks_by_timestamp(DateTime begin,
                                                                               std::optional<DateTime> end) = 0;
};

// The real blocks of a range, fetched once. Sorted ascending by number and by
// date-time, numbers unique; never changed after construction.
class KestrixBlockProvider {
 public:
  using Entry = std::pair<std::uint64_t, DateTime>;

  KestrixBlockProvider() = default;
  // Takes a list read back from a stored form; it must hold the ordering
  // invariant (see `is_sorted`).
  explicit KestrixBlockProvider(std::vector<Entry> cache) : cache_(std::move(cache)) {}

  // Fetches the blocks between the bounds. The rows up to the first one
  // without a date-time are kept, sorted by number; of a number given twice
  // the row received first stays, and a row dated before the listed block
  // below it is dropped, so that the list holds the ordering invariant.
  static tl::expected<KestrixBlockProvider, ClockError> fetch(BlockSource& source, const BlockNumberOrTimestamp& begin,
                                                              const std::optional<BlockNumberOrTimestamp>& end);

  [[nodiscard]] tl::expected<DateTime, ClockError> time_at(std::uint64_t block) const;
  [[nodiscard]] tl::expected<std::uint64_t, ClockError> block_at(const DateTime& t) const;
  [[nodiscard]] std::optional<std::uint64_t> first_block() const;
  [[nodiscard]] std::optional<DateTime> first_timestamp() const;

  [[nodiscard]] const std::vector<Entry>& cache() const { return cache_; }
  // Ascending by number and by date-time, numbers unique.
  [[nodiscard]] static bool is_sorted(const std::vector<Entry>& cache);

  friend bool operator==(const KestrixBlockProvider&, const KestrixBlockProvider&) = default;

 private:
  std::vector<Entry> cache_;
};

// Block number <-> date-time over the synthetic chain or over real blocks.
class BlockProvider {
 public:
  BlockProvider() : value_(SimulationBlockProvider{}) {}
  BlockProvider(SimulationBlockProvider p) : value_(p) {}  // NOLINT(implicit)
  BlockProvider(KestrixBlockProvider p) : value_(std::move(p)) {}  // NOLINT(implicit)

  // Variants in their stored order: "Kestrix", "Simulation".
  using Variant = std::variant<KestrixBlockProvider, SimulationBlockProvider>;
  explicit BlockProvider(Variant v) : value_(std::move(v)) {}
  [[nodiscard]] const Variant& variant() const { return value_; }

  [[nodiscard]] tl::expected<DateTime, ClockError> time_at(std::uint64_t block) const;
  [[nodiscard]] tl::expected<std::uint64_t, ClockError> block_at(const DateTime& t) const;
  // `block_at`, or the first block when the date-time lies before it.
  [[nodiscard]] tl::expected<std::uint64_t, ClockError> block_at_or_first(const DateTime& t) const;
  [[nodiscard]] std::optional<std::uint64_t> first_block() const;
  [[nodiscard]] std::optional<DateTime> first_timestamp() const;

  [[nodiscard]] bool is_simulation() const { return std::holds_alternative<SimulationBlockProvider>(value_); }
  [[nodiscard]] const KestrixBlockProvider* kestrix() const { return std::get_if<KestrixBlockProvider>(&value_); }

  // "Simulation(SimulationBlockProvider)" or "Backtest(KestrixBlockProvider { cache: [...] })".
  [[nodiscard]] std::string debug() const;

  friend bool operator==(const BlockProvider&, const BlockProvider&) = default;

 private:
  Variant value_;
};

}  // namespace corvane::clock
