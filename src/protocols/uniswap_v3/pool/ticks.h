#pragma once

// Per-tick and per-position operations on a pool state: tick update, crossing and clearing, fee
// growth inside a range, and position lookup, creation and update. Every mutation goes through
// the state handle and records one change.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "protocols/uniswap_v3/math/full_math.h"
#include "protocols/uniswap_v3/pool/types.h"
#include "protocols/uniswap_v3/pool/pool_state.h"

namespace corvane::uniswap_v3 {

namespace ticks {

// The tick's record, or the zero record when the tick is absent.
const Tick& get(const TicksMap& ticks, TickIndex tick);

// What a tick update changed: the tick's place in the map and whether it flipped between
// referenced and unreferenced. The record stays where it is while the map changes; the iterator
// stays valid until the map gains an entry (a removal, a negative delta, never adds one).
struct Updated {
  TicksMap::iterator tick;
  bool flipped = false;
};

// Adds a liquidity delta to a bound of a range. Errors: "LO" (gross liquidity above the cap),
// LiquidityUnderflow, LiquidityOverflow, "ovewrflow" (net liquidity past 128 bits); the tick is then
// left unchanged (and absent if it was).
tl::expected<Updated, GenericError> update(const StateHandle& h, TickIndex tick, TickIndex tick_current,
                                        const I128& liquidity_delta, const Pair<U256>& fee_growth_global_x128,
                                        const U160& seconds_per_liquidity_cumulative_x128,
                                        std::int64_t tick_cumulative, std::uint32_t time, bool upper,
                                        const U128& max_liquidity);

// Takes the tick at `it` out of the map. Its map node is kept (a few per thread) for the next tick
// an update adds, so that a range that comes and goes, a mint then a burn, allocates nothing in
// the long run. The caller records what the removal needs for its undo.
void remove(TicksMap& ticks, TicksMap::iterator it);

// Flips the tick's outside values as the price crosses it; returns its liquidity_net.
I128 cross(const StateHandle& h, TickIndex tick, const Pair<U256>& fee_growth_global_x128,
           const U160& seconds_per_liquidity_cumulative_x128, std::int64_t tick_cumulative, std::uint32_t time);

// Removes the tick, recording the removed value.
void clear(const StateHandle& h, TickIndex tick);

// The fee growth per unit of liquidity inside a range, per token (wrapping arithmetic).
Pair<U256> get_fee_growth_inside(const TicksMap& ticks, const TickRange& range, TickIndex tick_current,
                                 const Pair<U256>& fee_growth_global_x128);
// The same from the records of the range's two ticks, for a caller that has them at hand.
Pair<U256> get_fee_growth_inside(const Tick& lower, const Tick& upper, const TickRange& range, TickIndex tick_current,
                                 const Pair<U256>& global);

}  // namespace ticks

// "0x" and 40 lower-case hexadecimal digits.
std::string owner_text(const Owner& owner);

namespace positions {

// The position of an owner on a range; none without an owner or when absent.
const Position* get(const Positions& positions, const std::optional<Owner>& owner, const TickRange& range);

// A position inside the state, with what is needed to record its changes.
struct PositionHandle {
  StateHandle handle;
  Owner owner;
  TickRange range;
  Position* position;
};

// The owner's position on the range, creating the owner's map and a zero position when missing
// (one recorded change each); none when no owner is given (positions of owners without a wallet
// are not tracked).
std::optional<PositionHandle> get_or_create(const StateHandle& h, const std::optional<Owner>& owner,
                                            const TickRange& range);

// Credits the fees grown inside the range since the last update to tokens_owed and applies the
// liquidity delta; one record of the whole position before the update undoes all three fields.
// The credit wraps modulo 2^128 (see `credit_owed`); `credited`, when given, gets the fees as
// credited (their low 128 bits).
tl::expected<void, GenericError> update(const PositionHandle& p, const I128& liquidity_delta,
                                        const Pair<U256>& fee_growth_inside_x128, Pair<U128>* credited = nullptr);

// The fees a position of `liquidity` earned while the fee growth inside its range moved from
// `last` to `now` (both X128, modulo 2^256). No growth or no liquidity owes nothing, without the
// wide product.
inline tl::expected<U256, GenericError> fees_earned(const U256& now, const U256& last, const U128& liquidity) {
  if (now == last || liquidity.is_zero()) return U256{};
  auto amount = math::full_math::mul_div_x128(now - last, liquidity.resize<256>());
  if (!amount) return tl::unexpected(GenericError(amount.error()));
  return *amount;
}

// tokens_owed + credit modulo 2^128, the way the published pool keeps owed tokens: a credit wider
// than 128 bits keeps its low 128 bits and a sum past 2^128 - 1 wraps. Its owners must collect
// before then; a simulation that replays the chain must do what the chain did, so no action fails
// for it. When a credit wraps (`token` 0 or 1), a warning event "tokens owed wrapped modulo 2^128"
// (target `uniswap_v3_native::protocol`) names the position, the token, the owed amount before
// and the credit. The sum that does not wrap, the common case, is made inline.
void warn_owed_wrapped(const U128& owed, const U256& credit, const Owner& owner, const TickRange& range, int token);
inline U128 credit_owed(const U128& owed, const U256& credit, const Owner& owner, const TickRange& range, int token) {
  const U128 sum = owed + credit.resize<128>();
  if ((credit.limb(2) | credit.limb(3)) != 0 || sum < owed) warn_owed_wrapped(owed, credit, owner, range, token);
  return sum;
}
inline constexpr std::string_view kLogTarget = "uniswap_v3_native::protocol";
inline constexpr const char* kOwedWrapped = "tokens owed wrapped modulo 2^128";

}  // namespace positions

}  // namespace corvane::uniswap_v3
