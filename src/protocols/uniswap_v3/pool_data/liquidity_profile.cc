/*
 * Validates liquidity positions and derives tick rows and the active liquidity at one tick from
 * them, with the sums kept in native 128-bit integers and each addition checked for overflow.
 * check_positions screens the positions first. ticks_from_positions and liquidity_at_tick then
 * read the same span independently, and each refuses with the tick where a sum left its range. Net
 * sums are signed and go through add_net; gross and active sums are unsigned.
 */
#include "protocols/uniswap_v3/pool_data/liquidity_profile.h"

#include <algorithm>
#include <vector>

#include <fmt/format.h>

namespace corvane::uniswap_v3::pool_data {
namespace {

using u128 = unsigned __int128;
using i128 = __int128;

// The largest signed 128-bit value, 2^127 - 1: an all-ones unsigned value shifted right by one, so
// the sign bit is clear.
constexpr i128 kMaxI128 = static_cast<i128>(~u128{0} >> 1);

std::string overflow_at(std::int32_t tick) { return fmt::format("liquidity overflow at tick {}", tick); }

// Names a position by its half-open range and adds the token id only when one is set, e.g.
// "position [60, 60) (token id 7)"; every refusal message starts with this text.
std::string describe(const Position& p) {
  return fmt::format("position [{}, {})", p.tick_lower, p.tick_upper) +
         (p.token_id ? fmt::format(" (token id {})", *p.token_id) : std::string());
}

// Totals for one tick: gross is unsigned because it only grows, and net is signed because upper
// bounds subtract.
struct Sums {
  u128 gross = 0;
  i128 net = 0;
};

// net += delta (delta = ±amount), false when it leaves the signed range.
bool add_net(i128& net, u128 amount, bool negative) {
  // An amount above 2^127 - 1 has no signed form, so it is refused before the cast rather than
  // turning negative; 2^127 alone fails here even when net is zero.
  if (amount > static_cast<u128>(kMaxI128)) return false;
  const i128 delta = static_cast<i128>(amount);
  // The builtins store the wrapped result in net and return true on overflow, so the negated
  // result is true when the sum stayed in range.
  if (!negative) return !__builtin_add_overflow(net, delta, &net);
  return !__builtin_sub_overflow(net, delta, &net);
}

}  // namespace

tl::expected<void, std::string> check_positions(std::span<const Position> positions, std::int64_t tick_spacing) {
  for (const Position& p : positions) {
    // Equal bounds are refused as well, since [lower, upper) would then be empty.
    if (p.tick_lower >= p.tick_upper) return tl::unexpected(describe(p) + ": lower tick not below upper tick");
    if (p.tick_lower < MIN_TICK || p.tick_upper > MAX_TICK) {
      return tl::unexpected(describe(p) + fmt::format(": tick outside [{}, {}]", MIN_TICK, MAX_TICK));
    }
    // A spacing of zero or below skips this check. In C++, % keeps the dividend's sign, so -30 %
    // 60 is -30, which is non-zero and refused.
    if (tick_spacing > 0 && (p.tick_lower % tick_spacing != 0 || p.tick_upper % tick_spacing != 0)) {
      return tl::unexpected(describe(p) + fmt::format(": tick not a multiple of the tick spacing {}", tick_spacing));
    }
  }
  return {};
}

tl::expected<std::vector<actions::PoolTickRow>, std::string> ticks_from_positions(
    std::span<const Position> positions) {
  // Both bounds of every position as one list sorted by tick, then summed run by run: a sort of
  // plain pairs beats a tree of ticks several times over at pool sizes.
  struct Bound {
    std::int32_t tick;
    bool upper;
    u128 amount;
  };
  std::vector<Bound> bounds;
  bounds.reserve(positions.size() * 2);
  for (const Position& p : positions) {
    bounds.push_back({p.tick_lower, false, p.lp_amount});
    bounds.push_back({p.tick_upper, true, p.lp_amount});
  }
  // Only the tick orders the sort, so bounds at the same tick end up adjacent in some order; the
  // sums below do not depend on that order.
  std::sort(bounds.begin(), bounds.end(), [](const Bound& a, const Bound& b) { return a.tick < b.tick; });
  std::vector<actions::PoolTickRow> rows;
  // The inner loop moves i past one run of equal ticks, so the outer loop never increments i
  // itself.
  for (std::size_t i = 0; i < bounds.size();) {
    const std::int32_t tick = bounds[i].tick;
    Sums s;
    for (; i < bounds.size() && bounds[i].tick == tick; ++i) {
      // Lower bounds add the amount to net and upper bounds subtract it. For [0,60) of 3 and
      // [60,120) of 4, tick 60 gets gross 7 and net -3 + 4 = 1.
      if (__builtin_add_overflow(s.gross, bounds[i].amount, &s.gross) ||
          !add_net(s.net, bounds[i].amount, bounds[i].upper)) {
        // One overflow ends the call, and no partial rows are returned.
        return tl::unexpected(overflow_at(tick));
      }
    }
    actions::PoolTickRow row;
    row.tick = tick;
    row.liquidity_gross = U128(s.gross);
    row.liquidity_net = I128(s.net);
    rows.push_back(row);
  }
  return rows;
}

tl::expected<U128, std::string> liquidity_at_tick(std::int32_t tick, std::span<const Position> positions) {
  u128 sum = 0;
  for (const Position& p : positions) {
    // The range is half-open: a position counts at its lower tick but not at its upper one. The &&
    // skips the addition for positions that do not cover the tick.
    if (p.tick_lower <= tick && tick < p.tick_upper && __builtin_add_overflow(sum, p.lp_amount, &sum)) {
      return tl::unexpected(overflow_at(tick));
    }
  }
  return U128(sum);
}

}  // namespace corvane::uniswap_v3::pool_data
