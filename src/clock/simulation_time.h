#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>

#include <tl/expected.hpp>

#include "clock/block_provider.h"
#include "clock/clock_error.h"
#include "clock/date_time.h"
#include "errors/chained_error.h"
#include "runtime/runtime.h"

namespace corvane::clock {

// The block range of a simulation with the provider that maps its blocks to
// date-times. Built once, read-only afterwards.
class SimulationTime {
 public:
  // Block 0 onwards on the synthetic chain (the starting point of a reader).
  SimulationTime() = default;
  SimulationTime(std::uint64_t start_block, std::optional<std::uint64_t> stop_block, BlockProvider provider)
      : start_block_(start_block), stop_block_(stop_block), block_provider_(std::move(provider)) {}

  // From a start and an optional stop date-time: the start block is the
  // provider's block of the start time, or its first block when the start
  // lies before it; a stop time that cannot be mapped fails with
  // "Cannot get the stop block" over the provider's error.
  static tl::expected<SimulationTime, errors::ChainedError> create(const DateTime& start,
                                                                   const std::optional<DateTime>& stop,
                                                                   BlockProvider provider);

  // Real blocks from start to stop, fetched on the process-wide runtime; the
  // provider also knows the block just before the start block.
  static tl::expected<SimulationTime, errors::ChainedError> historical_block_range(BlockSource& source,
                                                                                   std::uint64_t start_block,
                                                                                   std::uint64_t stop_block);

  // The block's date-time; a block before the provider's first listed block
  // gets the first block's date-time. Fails only for a block whose date-time
  // cannot be represented.
  [[nodiscard]] tl::expected<DateTime, ClockError> time_at(std::uint64_t block) const {
    // The synthetic chain below its limit, inline: the engine asks for a few dates per request.
    if (block < SimulationBlockProvider::kBlockLimit && block_provider_.is_simulation()) {
      return SimulationBlockProvider::time_below_limit(block);
    }
    return time_at_provider(block);
  }
  // The provider's answer without the first-block fallback.
  [[nodiscard]] tl::expected<DateTime, ClockError> try_time_at(std::uint64_t block) const {
    return block_provider_.time_at(block);
  }
  [[nodiscard]] tl::expected<std::uint64_t, ClockError> block_at(const DateTime& t) const {
    return block_provider_.block_at(t);
  }
  [[nodiscard]] tl::expected<DateTime, ClockError> start_time() const { return time_at(start_block_); }

  [[nodiscard]] std::uint64_t start_block() const { return start_block_; }
  [[nodiscard]] const std::optional<std::uint64_t>& stop_block() const { return stop_block_; }
  [[nodiscard]] const BlockProvider& block_provider() const { return block_provider_; }

  // "SimulationTime { start_block: 0, stop_block: Some(100), block_provider: Simulation(...) }"
  [[nodiscard]] std::string debug() const;

  friend bool operator==(const SimulationTime&, const SimulationTime&) = default;

 private:
  friend struct SimulationTimeJson;

  // time_at through the provider, with the first-block fallback.
  tl::expected<DateTime, ClockError> time_at_provider(std::uint64_t block) const;

  std::uint64_t start_block_ = 0;
  std::optional<std::uint64_t> stop_block_;
  BlockProvider block_provider_;
};

// A block bound given either as a block number or as a date-time, resolved
// against a simulation time (a date-time before the first block gives the
// first block).
tl::expected<std::uint64_t, ClockError> resolve_bound(const SimulationTime& time, const BlockNumberOrTimestamp& bound);

// One block of a simulation time; a cheap value the engine builds per use.
class SimulationClock {
 public:
  SimulationClock(std::shared_ptr<const SimulationTime> time, std::uint64_t current_block)
      : simulation_time_(std::move(time)), current_block_(current_block) {}

  // Past the stop block; without one, only at the largest block number.
  [[nodiscard]] bool is_finished() const {
    const auto& stop = simulation_time_->stop_block();
    return stop ? current_block_ > *stop : current_block_ == std::numeric_limits<std::uint64_t>::max();
  }
  [[nodiscard]] tl::expected<DateTime, ClockError> current_time() const {
    return simulation_time_->time_at(current_block_);
  }
  // Current time minus the start block's time (negative before the start).
  [[nodiscard]] tl::expected<Duration, ClockError> elapsed_time() const;

  [[nodiscard]] std::uint64_t current_block() const { return current_block_; }
  [[nodiscard]] const std::shared_ptr<const SimulationTime>& simulation_time() const { return simulation_time_; }
  // The same time at another block: a loop over blocks moves one clock along instead of making
  // one per block (each would take and drop a share of the time).
  void set_current_block(std::uint64_t block) noexcept { current_block_ = block; }

 private:
  std::shared_ptr<const SimulationTime> simulation_time_;
  std::uint64_t current_block_;
};

}  // namespace corvane::clock
