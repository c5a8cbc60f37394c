#pragma once

// The bitmap of initialized ticks: one bit per compressed tick (tick / spacing), 256 to a word,
// words keyed by their position (compressed >> 8). Lets a swap find the next initialized tick
// within one word without scanning the tick map.

#include <bit>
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

// Where a tick's bit lies: its word's key and the bit within the word, for a tick of the price
// range on the spacing (a spacing already validated); errors as `flip_tick`'s.
struct BitPlace {
  std::int16_t word;
  unsigned bit;
};
inline tl::expected<BitPlace, GenericError> bit_place(TickIndex tick, TickIndex tick_spacing) {
  // Only ticks of the price range carry liquidity; anything else (a raw 24-bit value such as
  // 8388608 included) is refused rather than narrowed.
  if (tick < MIN_TICK || tick > MAX_TICK) return tl::unexpected(GenericError("T"));
  const TickIndex remainder = tick % tick_spacing;
  if (remainder != 0) {
    return tl::unexpected(GenericError("Condition failed: `tick % tick_spacing == Signed::ZERO` (" +
                                       std::to_string(remainder) + " vs 0)"));
  }
  const TickIndex compressed = tick / tick_spacing;
  return BitPlace{static_cast<std::int16_t>(compressed >> 8), static_cast<unsigned>(compressed & 255)};
}

// Toggles `mask` in the word at `word`, recording the key added for an absent word and then the
// word's previous value.
template <class Record>
void flip_bits(TickBitmap& bitmap, std::int16_t word, const U256& mask, Record& record) {
  auto [it, added] = bitmap.try_emplace(word);
  if (added) record(TickBitmapChange{typename TickBitmapChange::KeyAdded{word}});
  record(TickBitmapChange{typename TickBitmapChange::ValueChanged{word, it->second}});
  it->second ^= mask;
}

// Toggles the bit of `tick`, handing each change record to `record` (a callable taking
// TickBitmapChange&&): the first flip in an absent word records the key added and then the value
// changed, every other flip only the value changed. A tick outside [MIN_TICK, MAX_TICK] ("T") or
// not a multiple of the spacing is refused and nothing changes.
template <class Record>
tl::expected<void, GenericError> flip_tick(TickBitmap& bitmap, TickIndex tick, TickIndex tick_spacing,
                                           Record&& record) {
  if (auto ok = math::validate_tick_spacing(tick_spacing); !ok) return ok;
  auto place = bit_place(tick, tick_spacing);
  if (!place) return tl::unexpected(place.error());
  flip_bits(bitmap, place->word, U256::pow2(place->bit), record);
  return {};
}

// Toggles the bits of two distinct ticks (a range's bounds), checking both before either changes
// (the first tick's error first). Bits in one word are flipped together under one record of the
// word's previous value.
template <class Record>
tl::expected<void, GenericError> flip_tick_pair(TickBitmap& bitmap, TickIndex first, TickIndex second,
                                                TickIndex tick_spacing, Record&& record) {
  if (auto ok = math::validate_tick_spacing(tick_spacing); !ok) return ok;
  auto a = bit_place(first, tick_spacing);
  if (!a) return tl::unexpected(a.error());
  auto b = bit_place(second, tick_spacing);
  if (!b) return tl::unexpected(b.error());
  if (a->word == b->word) {
    flip_bits(bitmap, a->word, U256::pow2(a->bit) | U256::pow2(b->bit), record);
  } else {
    flip_bits(bitmap, a->word, U256::pow2(a->bit), record);
    flip_bits(bitmap, b->word, U256::pow2(b->bit), record);
  }
  return {};
}

// The recorded forms used during a transaction.
tl::expected<void, GenericError> flip_tick(const StateHandle& h, TickIndex tick, TickIndex tick_spacing);
tl::expected<void, GenericError> flip_tick_pair(const StateHandle& h, TickIndex first, TickIndex second,
                                                TickIndex tick_spacing);

// The next initialized tick at or below `tick` (lte) or strictly above it, within the word of the
// starting point; when none is set, the word's last tick in the search direction, not initialized.
tl::expected<NextTick, GenericError> next_initialized_tick_within_one_word(const TickBitmap& bitmap,
                                                                          TickIndex tick,
                                                                          TickIndex tick_spacing, bool lte);

// The same search over words found by `word_at(std::int16_t position) -> const std::uint64_t*`
// (the word's four limbs, or null for an absent word).
template <class WordAt>
tl::expected<NextTick, GenericError> next_initialized_tick_in_word(WordAt&& word_at, TickIndex tick,
                                                                  TickIndex tick_spacing, bool lte);

// A bitmap search that keeps the last word it looked up: the steps of one swap search the same word
// again and again, and a lookup in the word map costs a hashing division. Valid while no word is
// added or removed (a swap flips no tick).
class WordCursor {
 public:
  explicit WordCursor(const TickBitmap& bitmap) : bitmap_(bitmap) {}
  tl::expected<NextTick, GenericError> next(TickIndex tick, TickIndex tick_spacing, bool lte) {
    return next_initialized_tick_in_word(
        [this](std::int16_t position) -> const std::uint64_t* {
          if (!cached_ || position != position_) {
            auto it = bitmap_.find(position);
            word_ = it == bitmap_.end() ? nullptr : it->second.limbs().data();
            position_ = position;
            cached_ = true;
          }
          return word_;
        },
        tick, tick_spacing, lte);
  }

 private:
  const TickBitmap& bitmap_;
  const std::uint64_t* word_ = nullptr;
  std::int16_t position_ = 0;
  bool cached_ = false;
};

template <class WordAt>
tl::expected<NextTick, GenericError> next_initialized_tick_in_word(WordAt&& word_at, TickIndex tick,
                                                                  TickIndex tick_spacing, bool lte) {
  if (auto ok = math::validate_tick_spacing(tick_spacing); !ok) return tl::unexpected(ok.error());
  if (!wide_int::fits_signed<24>(tick)) return tl::unexpected(GenericError("T"));
  // Rounded toward negative infinity.
  std::int64_t compressed = tick / tick_spacing;
  if (tick < 0 && tick % tick_spacing != 0) --compressed;
  // The word's limbs are searched in place, from the starting bit's limb outward: no 256-bit masks
  // or copies, and an empty or absent word costs one lookup.
  // Results are taken in 24-bit arithmetic like ticks; with valid ticks nothing wraps.
  auto to_tick = [](std::int64_t v) { return static_cast<TickIndex>(wide_int::wrap_signed<24>(v)); };
  if (lte) {
    const std::int64_t word_position = compressed >> 8;
    const unsigned bit_position = static_cast<unsigned>(compressed & 255);
    if (const std::uint64_t* w = word_at(static_cast<std::int16_t>(word_position))) {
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
  if (const std::uint64_t* w = word_at(static_cast<std::int16_t>(word_position))) {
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
