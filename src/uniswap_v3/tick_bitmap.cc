/*
 * Keeps and searches a bitmap of initialized ticks, in which each 256-bit word, keyed by a 16-bit
 * position, covers 256 compressed ticks (tick divided by the spacing). The handle form of
 * flip_tick flips a bit in the state's bitmap and records every change it makes as a state change
 * on the handle. The search looks inside a single word only. It returns either the initialized
 * tick it finds, or the word's edge tick marked as uninitialized so the caller can resume its
 * search from there.
 */
#include "uniswap_v3/tick_bitmap.h"

#include "uniswap_v3/bit_math.h"

namespace corvane::uniswap_v3::tick_bitmap {

tl::expected<void, GenericError> flip_tick(const StateHandle& h, TickIndex tick, TickIndex tick_spacing) {
  // The callback receives each bitmap change and pushes it to the handle wrapped as a TickBitmap
  // state change.
  return flip_tick(h.state.tick_bitmap, tick, tick_spacing, [&](TickBitmapChange&& change) {
    h.push(UniswapV3StateChange::TickBitmap{std::move(change)});
  });
}

tl::expected<NextTick, GenericError> next_initialized_tick_within_one_word(const TickBitmap& bitmap,
                                                                          TickIndex tick,
                                                                          TickIndex tick_spacing, bool lte) {
  if (auto ok = validate_tick_spacing(tick_spacing); !ok) return tl::unexpected(ok.error());
  if (!wide_int::fits_signed<24>(tick)) return tl::unexpected(GenericError("T"));
  // Rounded toward negative infinity.
  std::int64_t compressed = tick / tick_spacing;
  if (tick < 0 && tick % tick_spacing != 0) --compressed;
  auto word_at = [&](std::int64_t word_position) {
    // An absent word reads as zero, meaning no tick in that word is initialized.
    auto it = bitmap.find(static_cast<std::int16_t>(word_position));
    return it == bitmap.end() ? U256() : it->second;
  };
  // Results are taken in 24-bit arithmetic like ticks; with valid ticks nothing wraps.
  auto to_tick = [](std::int64_t v) { return static_cast<TickIndex>(wide_int::wrap_signed<24>(v)); };
  if (lte) {
    // The shift is arithmetic and `& 255` stays in 0..255, so a compressed value of -1 lands in
    // word -1 at bit 255.
    const std::int64_t word_position = compressed >> 8;
    const unsigned bit_position = static_cast<unsigned>(compressed & 255);
    // Sets bits 0 through bit_position inclusive: for bit 3 this is 7 + 8 = 15. For bit 255 the
    // sum is 2^256 - 1, which still fits.
    const U256 mask = U256::pow2(bit_position) - U256(1u) + U256::pow2(bit_position);
    const U256 masked = word_at(word_position) & mask;
    if (!masked.is_zero()) {
      // The highest set bit at or below the current bit is the nearest initialized tick at or to
      // the left of the tick.
      const unsigned msb = *bit_math::most_significant_bit(masked);
      return NextTick{to_tick((compressed - (static_cast<std::int64_t>(bit_position) - msb)) * tick_spacing), true};
    }
    // With no initialized tick found, the result is the word's lowest tick, flagged false.
    return NextTick{to_tick((compressed - bit_position) * tick_spacing), false};
  }
  // The rightward search starts one compressed tick further on, so the current tick itself is
  // never returned.
  const std::int64_t c = compressed + 1;
  const std::int64_t word_position = c >> 8;
  const unsigned bit_position = static_cast<unsigned>(c & 255);
  // Keeps bits bit_position through 255.
  const U256 mask = ~(U256::pow2(bit_position) - U256(1u));
  const U256 masked = word_at(word_position) & mask;
  if (!masked.is_zero()) {
    const unsigned lsb = bit_math::least_significant_bit(masked);
    return NextTick{to_tick((c + (static_cast<std::int64_t>(lsb) - bit_position)) * tick_spacing), true};
  }
  // With no initialized tick found, the result is the word's highest tick, flagged false.
  return NextTick{to_tick((c + (255 - static_cast<std::int64_t>(bit_position))) * tick_spacing), false};
}

}  // namespace corvane::uniswap_v3::tick_bitmap
