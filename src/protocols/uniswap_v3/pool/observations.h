#pragma once

// The oracle ring of the pool: at most one observation per block, each holding the running sums
// of the tick and of seconds per unit of liquidity. Slots that were never written are absent and
// read as the zero observation.

#include <cstdint>
#include <utility>

#include <tl/expected.hpp>

#include "protocols/uniswap_v3/pool/types.h"
#include "protocols/uniswap_v3/pool/pool_state.h"

namespace corvane::uniswap_v3::observations {

// A ring of cardinality 0 cannot hold an observation (the slot arithmetic would divide by zero);
// states carrying one are refused where they are read and by the ring operations.
inline constexpr const char* kZeroCardinality = "observation cardinality must not be zero";

// The observation that follows `last` at `time` with the given tick and liquidity.
Observation transform(const Observation& last, std::uint32_t time, TickIndex tick, const U128& liquidity);

// The observation in a slot, or the zero observation when the slot is absent.
Observation at(const ObservationArray& observations, std::uint16_t index);

struct WriteResult {
  std::uint16_t index;
  std::uint16_t cardinality;
  friend bool operator==(const WriteResult&, const WriteResult&) = default;
};

// The observation of the present block: the last one written when it is of this block
// (`written`), else the one a write at `time` would store.
struct Present {
  Observation observation;
  bool written = false;
};
Present present(const ObservationArray& observations, std::uint32_t time, TickIndex tick, std::uint16_t index,
                const U128& liquidity);

// Writes the observation of the current block and returns the new (index, cardinality), which the
// caller stores into slot0. A second write at the same time changes and records nothing. The
// store is handed to `record` (a callable taking ObservationsChange&&) as an insertion carrying
// the slot's previous observation, or none when the slot was absent. `now` is `present` at the
// ring's `index` (an action that has just read the oracle hands its reading on).
template <class Record>
tl::expected<WriteResult, GenericError> write(ObservationArray& observations, std::uint16_t index,
                                              const Present& now, std::uint16_t cardinality,
                                              std::uint16_t cardinality_next, Record&& record) {
  if (now.written) return WriteResult{index, cardinality};
  const std::uint16_t cardinality_updated =
      cardinality_next > cardinality && index == static_cast<std::uint16_t>(cardinality - 1) ? cardinality_next
                                                                                             : cardinality;
  if (cardinality_updated == 0) return tl::unexpected(GenericError(kZeroCardinality));
  const auto index_updated = static_cast<std::uint16_t>(static_cast<std::uint16_t>(index + 1) % cardinality_updated);
  const Observation& next = now.observation;
  auto it = observations.find(index_updated);
  std::optional<Observation> previous;
  if (it == observations.end()) {
    observations.emplace(index_updated, next);
  } else {
    previous = it->second;
    it->second = next;
  }
  record(ObservationsChange{typename ObservationsChange::Entry{index_updated, std::move(previous)}});
  return WriteResult{index_updated, cardinality_updated};
}

// The same, reading the present from the ring.
template <class Record>
tl::expected<WriteResult, GenericError> write(ObservationArray& observations, std::uint16_t index,
                                              std::uint32_t time, TickIndex tick, const U128& liquidity,
                                              std::uint16_t cardinality, std::uint16_t cardinality_next,
                                              Record&& record) {
  return write(observations, index, present(observations, time, tick, index, liquidity), cardinality,
               cardinality_next, std::forward<Record>(record));
}

// The recorded forms used during a transaction.
tl::expected<WriteResult, GenericError> write(const StateHandle& h, std::uint16_t index, std::uint32_t time,
                                              TickIndex tick, const U128& liquidity, std::uint16_t cardinality,
                                              std::uint16_t cardinality_next);
tl::expected<WriteResult, GenericError> write(const StateHandle& h, std::uint16_t index, const Present& now,
                                              std::uint16_t cardinality, std::uint16_t cardinality_next);

struct Cumulatives {
  std::int64_t tick_cumulative;  // signed 56-bit
  U160 seconds_per_liquidity_cumulative_x128;
  friend bool operator==(const Cumulatives&, const Cumulatives&) = default;
};

// The sums as of time - seconds_ago; "OLD" when that lies before the oldest observation. Reads only.
tl::expected<Cumulatives, GenericError> observe_single(const ObservationArray& observations, std::uint32_t time,
                                                       std::uint32_t seconds_ago, TickIndex tick,
                                                       std::uint16_t index, const U128& liquidity,
                                                       std::uint16_t cardinality);

}  // namespace corvane::uniswap_v3::observations
