/*
 * Gives the bitmap's recorded flips and its plain one-word search. A recorded flip runs the
 * templated flip on the state's bitmap and pushes each change record through the handle as a
 * bitmap state change, in the order the flip makes them.
 */
#include "protocols/uniswap_v3/pool/tick_bitmap.h"

#include <cstdint>

namespace corvane::uniswap_v3::tick_bitmap {

tl::expected<void, GenericError> flip_tick(const StateHandle& h, TickIndex tick, TickIndex tick_spacing) {
  return flip_tick(h.state.tick_bitmap, tick, tick_spacing, [&](TickBitmapChange&& change) {
    // A tick or spacing that fails its check returns before any flip, so nothing is pushed.
    h.push_wrapped<UniswapV3StateChange::TickBitmap>(std::move(change));
  });
}

tl::expected<void, GenericError> flip_tick_pair(const StateHandle& h, TickIndex first, TickIndex second,
                                                TickIndex tick_spacing) {
  return flip_tick_pair(h.state.tick_bitmap, first, second, tick_spacing, [&](TickBitmapChange&& change) {
    h.push_wrapped<UniswapV3StateChange::TickBitmap>(std::move(change));
  });
}

tl::expected<NextTick, GenericError> next_initialized_tick_within_one_word(const TickBitmap& bitmap,
                                                                          TickIndex tick,
                                                                          TickIndex tick_spacing, bool lte) {
  return next_initialized_tick_in_word(
      [&](std::int16_t position) -> const std::uint64_t* {
        auto it = bitmap.find(position);
        // An absent word yields null, and the search then returns that word's last tick in the
        // search direction, not initialized.
        return it == bitmap.end() ? nullptr : it->second.limbs().data();
      },
      tick, tick_spacing, lte);
}

}  // namespace corvane::uniswap_v3::tick_bitmap
