#include "protocols/uniswap_v3/pool/tick_bitmap.h"

#include <bit>
#include <cstdint>

namespace corvane::uniswap_v3::tick_bitmap {

tl::expected<void, GenericError> flip_tick(const StateHandle& h, TickIndex tick, TickIndex tick_spacing) {
  return flip_tick(h.state.tick_bitmap, tick, tick_spacing, [&](TickBitmapChange&& change) {
    h.push(UniswapV3StateChange::TickBitmap{std::move(change)});
  });
}

tl::expected<NextTick, GenericError> next_initialized_tick_within_one_word(const TickBitmap& bitmap,
                                                                          TickIndex tick,
                                                                          TickIndex tick_spacing, bool lte) {
  if (auto ok = math::validate_tick_spacing(tick_spacing); !ok) return tl::unexpected(ok.error());
  if (!wide_int::fits_signed<24>(tick)) return tl::unexpected(GenericError("T"));
  // Rounded toward negative infinity.
  std::int64_t compressed = tick / tick_spacing;
  if (tick < 0 && tick % tick_spacing != 0) --compressed;
  // The word's limbs are searched in place, from the starting bit's limb outward: no 256-bit masks
  // or copies, and an empty or absent word costs one lookup.
  auto word_at = [&](std::int64_t word_position) -> const std::uint64_t* {
    auto it = bitmap.find(static_cast<std::int16_t>(word_position));
    return it == bitmap.end() ? nullptr : it->second.limbs().data();
  };
  // Results are taken in 24-bit arithmetic like ticks; with valid ticks nothing wraps.
  auto to_tick = [](std::int64_t v) { return static_cast<TickIndex>(wide_int::wrap_signed<24>(v)); };
  if (lte) {
    const std::int64_t word_position = compressed >> 8;
    const unsigned bit_position = static_cast<unsigned>(compressed & 255);
    if (const std::uint64_t* w = word_at(word_position)) {
      // The highest set bit at or below bit_position.
      const unsigned k = bit_position / 64;
      const unsigned b = bit_position % 64;
      std::uint64_t limb = w[k] & ((std::uint64_t{2} << b) - 1);  // bits 0..b (all of them for b = 63)
      for (unsigned i = k + 1; i-- > 0;) {
        if (i != k) limb = w[i];
        if (limb != 0) {
          const unsigned msb = i * 64 + 63 - static_cast<unsigned>(std::countl_zero(limb));
          return NextTick{to_tick((compressed - (static_cast<std::int64_t>(bit_position) - msb)) * tick_spacing),
                          true};
        }
      }
    }
    return NextTick{to_tick((compressed - bit_position) * tick_spacing), false};
  }
  const std::int64_t c = compressed + 1;
  const std::int64_t word_position = c >> 8;
  const unsigned bit_position = static_cast<unsigned>(c & 255);
  if (const std::uint64_t* w = word_at(word_position)) {
    // The lowest set bit at or above bit_position.
    const unsigned k = bit_position / 64;
    std::uint64_t limb = w[k] & (~std::uint64_t{0} << (bit_position % 64));
    for (unsigned i = k; i < 4; ++i) {
      if (i != k) limb = w[i];
      if (limb != 0) {
        const unsigned lsb = i * 64 + static_cast<unsigned>(std::countr_zero(limb));
        return NextTick{to_tick((c + (static_cast<std::int64_t>(lsb) - bit_position)) * tick_spacing), true};
      }
    }
  }
  return NextTick{to_tick((c + (255 - static_cast<std::int64_t>(bit_position))) * tick_spacing), false};
}

}  // namespace corvane::uniswap_v3::tick_bitmap
