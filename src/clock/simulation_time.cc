/*
 * Builds simulation time ranges in two ways. One maps start and stop date-times through a given
 * block provider. The other fetches a block-number range from a block source, synchronously on the
 * process-wide runtime. Provider and runtime failures are wrapped into chained errors. Lookups
 * fall back to the provider's first block, or its timestamp, when a block or date-time lies before
 * the provider's range. The clock's elapsed time is the signed difference between the current
 * block's date-time and the start block's.
 */
#include "clock/simulation_time.h"

namespace corvane::clock {

tl::expected<SimulationTime, errors::ChainedError> SimulationTime::create(const DateTime& start,
                                                                          const std::optional<DateTime>& stop,
                                                                          BlockProvider provider) {
  auto start_block = provider.block_at_or_first(start);
  if (!start_block) return tl::make_unexpected(errors::ChainedError::from(start_block.error()));
  std::optional<std::uint64_t> stop_block;
  if (stop) {
    auto b = provider.block_at(*stop);
    // Only the stop lookup adds context. A start failure is passed on bare, and an unmapped stop
    // fails the whole build.
    if (!b) return tl::make_unexpected(errors::ChainedError::from(b.error()).context("Cannot get the stop block"));
    stop_block = *b;
  }
  return SimulationTime(*start_block, stop_block, std::move(provider));
}

tl::expected<SimulationTime, errors::ChainedError> SimulationTime::historical_block_range(BlockSource& source,
                                                                                          std::uint64_t start_block,
                                                                                          std::uint64_t stop_block) {
  auto rt = runtime::global_runtime();
  if (!rt) return tl::make_unexpected(errors::ChainedError(rt.error()));
  // Start block 0 has no predecessor, so begin stays 0 instead of wrapping to the largest block
  // number.
  const std::uint64_t begin = start_block == 0 ? 0 : start_block - 1;
  auto fetched = (*rt)->block_on([&source, begin, stop_block] {
    return KestrixBlockProvider::fetch(source, BlockNumberOrTimestamp{begin},
                                       std::optional<BlockNumberOrTimestamp>{stop_block});
  });
  // There are two failure layers. The outer one is the runtime's block_on, and the inner one is
  // the fetch itself.
  if (!fetched) return tl::make_unexpected(errors::ChainedError(fetched.error()));
  if (!*fetched) return tl::make_unexpected(errors::ChainedError::from(fetched->error()));
  return SimulationTime(start_block, stop_block, BlockProvider(std::move(**fetched)));
}

tl::expected<DateTime, ClockError> SimulationTime::time_at_provider(std::uint64_t block) const {
  auto t = block_provider_.time_at(block);
  // Only an under-range lookup falls back to the first timestamp. Every other provider error is
  // returned unchanged.
  if (t || t.error().kind() != ClockError::Kind::UnderRangeBlockRetrieve) return t;
  if (auto first = block_provider_.first_timestamp()) return *first;
  return tl::make_unexpected(ClockError::no_first_block("Cannot get the timestamp at the first block"));
}

std::string SimulationTime::debug() const {
  std::string out = "SimulationTime { start_block: " + std::to_string(start_block_) + ", stop_block: ";
  out += stop_block_ ? "Some(" + std::to_string(*stop_block_) + ")" : std::string("None");
  out += ", block_provider: " + block_provider_.debug() + " }";
  return out;
}

tl::expected<std::uint64_t, ClockError> resolve_bound(const SimulationTime& time, const BlockNumberOrTimestamp& bound) {
  // A block number is returned as given, without checking it against the provider's range.
  if (const auto* b = std::get_if<std::uint64_t>(&bound)) return *b;
  auto b = time.block_at(std::get<DateTime>(bound));
  // Any block_at failure falls back to the first block, not only a date-time before the range.
  if (b) return b;
  if (auto first = time.block_provider().first_block()) return *first;
  return tl::make_unexpected(ClockError::no_first_block("Cannot get the first block"));
}

tl::expected<Duration, ClockError> SimulationClock::elapsed_time() const {
  auto now = simulation_time_->time_at(current_block_);
  // Either lookup's error is returned before subtracting. The subtraction itself cannot fail,
  // because since saturates.
  if (!now) return tl::make_unexpected(now.error());
  auto start = simulation_time_->time_at(simulation_time_->start_block());
  if (!start) return tl::make_unexpected(start.error());
  return now->since(*start);
}

}  // namespace corvane::clock
