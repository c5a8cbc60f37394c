#pragma once

// The bitmap of initialized ticks: one bit per compressed tick (tick / spacing), 256 to a word,
// words keyed by their position (compressed >> 8). Lets a swap find the next initialized tick
// within one word without scanning the tick map.

#include <cstdint>
#include <string>
#include <utility>

#include <tl/expected.hpp>

#include "protocols/uniswap_v3/pool/types.h"
#include "protocols/uniswap_v3/math/liquidity_math.h"
#include "protocols/uniswap_v3/pool/pool_state.h"
#include "wide_int/int.h"

namespace corvane::uniswap_v3::tick_bitmap {

struct NextTick {
  TickIndex tick;
  bool initialized;
  friend bool operator==(const NextTick&, const NextTick&) = default;
};

// Toggles the bit of `tick`, handing each change record to `record` (a callable taking
// TickBitmapChange&&): the first flip in an absent word records the key added and then the value
// changed, every other flip only the value changed. A tick outside [MIN_TICK, MAX_TICK] ("T") or
// not a multiple of the spacing is refused and nothing changes.
template <class Record>
tl::expected<void, GenericError> flip_tick(TickBitmap& bitmap, TickIndex tick, TickIndex tick_spacing,
                                           Record&& record) {
  if (auto ok = math::validate_tick_spacing(tick_spacing); !ok) return ok;
  // Only ticks of the price range carry liquidity; anything else (a raw 24-bit value such as
  // 8388608 included) is refused rather than narrowed.
  if (tick < MIN_TICK || tick > MAX_TICK) return tl::unexpected(GenericError("T"));
  const TickIndex remainder = tick % tick_spacing;
  if (remainder != 0) {
    return tl::unexpected(GenericError("Condition failed: `tick % tick_spacing == Signed::ZERO` (" +
                                       std::to_string(remainder) + " vs 0)"));
  }
  const TickIndex compressed = tick / tick_spacing;
  const auto word_position = static_cast<std::int16_t>(compressed >> 8);
  const unsigned bit_position = static_cast<unsigned>(compressed & 255);
  auto it = bitmap.find(word_position);
  if (it == bitmap.end()) {
    it = bitmap.emplace(word_position, U256()).first;
    record(TickBitmapChange{typename TickBitmapChange::KeyAdded{word_position}});
  }
  const U256 previous = it->second;
  it->second = previous ^ U256::pow2(bit_position);
  record(TickBitmapChange{typename TickBitmapChange::ValueChanged{word_position, previous}});
  return {};
}

// The recorded form used during a transaction.
tl::expected<void, GenericError> flip_tick(const StateHandle& h, TickIndex tick, TickIndex tick_spacing);

// The next initialized tick at or below `tick` (lte) or strictly above it, within the word of the
// starting point; when none is set, the word's last tick in the search direction, not initialized.
tl::expected<NextTick, GenericError> next_initialized_tick_within_one_word(const TickBitmap& bitmap,
                                                                          TickIndex tick,
                                                                          TickIndex tick_spacing, bool lte);

}  // namespace corvane::uniswap_v3::tick_bitmap
