#include "protocols/uniswap_v3/pool/ticks.h"

#include <cstddef>
#include <string>
#include <utility>

#include "logging/subscriber.h"
#include "protocols/uniswap_v3/math/full_math.h"
#include "protocols/uniswap_v3/math/liquidity_math.h"
#include "wide_int/int.h"

namespace corvane::uniswap_v3 {

namespace ticks {
namespace {

const Tick kZeroTick{};

// The nodes of removed ticks, kept for the ticks added next. A node handle owns its node and frees
// it when dropped; nodes of one map type move between any two maps of that type.
class SpareNodes {
 public:
  bool empty() const { return count_ == 0; }
  void put(TicksMap::node_type&& node) {
    if (count_ < kKept) spares_[count_++] = std::move(node);
  }
  TicksMap::node_type take() { return std::move(spares_[--count_]); }

 private:
  static constexpr std::size_t kKept = 4;
  TicksMap::node_type spares_[kKept];
  std::size_t count_ = 0;
};
thread_local SpareNodes spare_nodes;

// The tick's place in the map, added as the zero record when absent (a kept node when there is one).
std::pair<TicksMap::iterator, bool> find_or_add(TicksMap& ticks, TickIndex tick) {
  if (spare_nodes.empty()) return ticks.try_emplace(tick, kZeroTick);
  if (auto it = ticks.find(tick); it != ticks.end()) return {it, false};
  TicksMap::node_type node = spare_nodes.take();
  node.key() = tick;
  node.mapped() = kZeroTick;
  return {ticks.insert(std::move(node)).position, true};
}

// Records a tick's previous value, none for a tick that was absent.
void record_previous(const StateHandle& h, TickIndex tick, const Tick* previous) {
  auto previous_value = made_in_place<std::optional<Tick>>([previous]() -> std::optional<Tick> {
    if (previous == nullptr) return std::nullopt;
    return std::optional<Tick>(std::in_place, *previous);
  });
  auto change = made_in_place<TicksChange>([&] {
    return TicksChange{decltype(TicksChange::kind)(std::in_place_type<TicksChange::Entry>, tick, previous_value)};
  });
  h.sink.emplace(std::in_place_type<UniswapV3StateChange::Ticks>, change);
}

}  // namespace

const Tick& get(const TicksMap& ticks, TickIndex tick) {
  auto it = ticks.find(tick);
  return it == ticks.end() ? kZeroTick : it->second;
}

tl::expected<Updated, GenericError> update(const StateHandle& h, TickIndex tick, TickIndex tick_current,
                                           const I128& liquidity_delta, const Pair<U256>& fee_growth_global_x128,
                                           const U160& seconds_per_liquidity_cumulative_x128,
                                           std::int64_t tick_cumulative, std::uint32_t time, bool upper,
                                           const U128& max_liquidity) {
  // One lookup: the tick is found, or created from the zero value, and checked where it lies; a
  // check that fails takes a created tick out again, so the map is as it was.
  auto [it, inserted] = find_or_add(h.state.ticks, tick);
  Tick& info = it->second;
  auto refuse = [&](GenericError error) -> tl::expected<Updated, GenericError> {
    if (inserted) remove(h.state.ticks, it);
    return tl::unexpected(std::move(error));
  };
  const bool was_referenced = !info.liquidity_gross.is_zero();
  auto gross_after = math::liquidity_add_delta(info.liquidity_gross, liquidity_delta);
  if (!gross_after) return refuse(to_generic(gross_after.error()));
  if (*gross_after > max_liquidity) return refuse(GenericError("LO"));
  const auto net = upper ? I128::checked_sub(info.liquidity_net, liquidity_delta)
                         : I128::checked_add(info.liquidity_net, liquidity_delta);
  if (!net) return refuse(GenericError(math::MathError::overflow()));

  // The record of what was there before is made straight from the stored tick, before it changes.
  record_previous(h, tick, inserted ? nullptr : &info);
  if (!was_referenced) {
    // By convention all growth before a tick is initialised happened below it.
    if (tick <= tick_current) {
      info.fee_growth_outside_x128 = fee_growth_global_x128;
      info.seconds_per_liquidity_outside_x128 = seconds_per_liquidity_cumulative_x128;
      info.tick_cumulative_outside = tick_cumulative;
      info.seconds_outside = time;
    }
    info.initialized = true;
  }
  const bool flipped = was_referenced == gross_after->is_zero();
  info.liquidity_gross = *gross_after;
  info.liquidity_net = *net;
  return Updated{it, flipped};
}

void remove(TicksMap& ticks, TicksMap::iterator it) { spare_nodes.put(ticks.extract(it)); }

I128 cross(const StateHandle& h, TickIndex tick, const Pair<U256>& fee_growth_global_x128,
           const U160& seconds_per_liquidity_cumulative_x128, std::int64_t tick_cumulative, std::uint32_t time) {
  // One lookup: the tick is changed where it lies (or created from the zero value). The record of
  // what was there before is made first, straight from the stored tick: its outside values alone
  // (all the crossing moves), or none for a tick that was absent.
  auto [it, inserted] = h.state.ticks.try_emplace(tick, kZeroTick);
  Tick& info = it->second;
  if (inserted) {
    record_previous(h, tick, nullptr);
  } else {
    h.push(UniswapV3StateChange::TickCrossed{tick, info.seconds_outside, info.tick_cumulative_outside,
                                             info.fee_growth_outside_x128, info.seconds_per_liquidity_outside_x128});
  }
  // In place: each outside value becomes the global one less itself.
  info.fee_growth_outside_x128.first.subtract_from(fee_growth_global_x128.first);
  info.fee_growth_outside_x128.second.subtract_from(fee_growth_global_x128.second);
  info.seconds_per_liquidity_outside_x128.subtract_from(seconds_per_liquidity_cumulative_x128);
  info.tick_cumulative_outside = wide_int::wrap_signed<56>(static_cast<std::int64_t>(
      static_cast<std::uint64_t>(tick_cumulative) - static_cast<std::uint64_t>(info.tick_cumulative_outside)));
  info.seconds_outside = time - info.seconds_outside;
  return info.liquidity_net;
}

void clear(const StateHandle& h, TickIndex tick) {
  auto it = h.state.ticks.find(tick);
  std::optional<Tick> previous;
  if (it != h.state.ticks.end()) {
    previous = std::move(it->second);
    h.state.ticks.erase(it);
  }
  h.push(UniswapV3StateChange::Ticks{TicksChange{TicksChange::Entry{tick, std::move(previous)}}});
}

Pair<U256> get_fee_growth_inside(const TicksMap& ticks, const TickRange& range, TickIndex tick_current,
                                 const Pair<U256>& global) {
  return get_fee_growth_inside(get(ticks, range.lower), get(ticks, range.upper), range, tick_current, global);
}

Pair<U256> get_fee_growth_inside(const Tick& lower, const Tick& upper, const TickRange& range, TickIndex tick_current,
                                 const Pair<U256>& global) {
  // g - below - above, with below the lower outside value (or g less it when the current tick is
  // below the range) and above the upper one (or g less it when the tick is at or above the upper
  // end). Modulo 2^256 g - (g - x) is x, so on one side of the range g drops out: one subtraction.
  const bool below_range = tick_current < range.lower;
  const bool above_range = tick_current >= range.upper;
  auto inside = [&](const U256& g, const U256& lower_outside, const U256& upper_outside) {
    if (below_range != above_range) return below_range ? lower_outside - upper_outside : upper_outside - lower_outside;
    if (!below_range) return g - lower_outside - upper_outside;
    return lower_outside + upper_outside - g;  // both: only an inverted range
  };
  return Pair<U256>{
      inside(global.first, lower.fee_growth_outside_x128.first, upper.fee_growth_outside_x128.first),
      inside(global.second, lower.fee_growth_outside_x128.second, upper.fee_growth_outside_x128.second)};
}

}  // namespace ticks

std::string owner_text(const Owner& owner) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out = "0x";
  out.reserve(2 + 2 * owner.size());
  for (std::uint8_t b : owner) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 15]);
  }
  return out;
}

namespace positions {

const Position* get(const Positions& positions, const std::optional<Owner>& owner, const TickRange& range) {
  if (!owner) return nullptr;
  auto o = positions.find(*owner);
  if (o == positions.end()) return nullptr;
  auto p = o->second.find(range);
  return p == o->second.end() ? nullptr : &p->second;
}

std::optional<PositionHandle> get_or_create(const StateHandle& h, const std::optional<Owner>& owner,
                                            const TickRange& range) {
  if (!owner) return std::nullopt;
  // Each key is hashed once: found, or added empty, by the same lookup.
  auto [o, owner_added] = h.state.positions.try_emplace(*owner);
  if (owner_added) {
    h.push(UniswapV3StateChange::Positions{PositionsChange{PositionsChange::OwnerEntry{*owner, std::nullopt}}});
  }
  auto [p, position_added] = o->second.try_emplace(range);
  if (position_added) {
    h.push(UniswapV3StateChange::Positions{
        PositionsChange{PositionsChange::PositionEntry{*owner, range, std::nullopt}}});
  }
  return PositionHandle{h, *owner, range, &p->second};
}

void warn_owed_wrapped(const U128& owed, const U256& credit, const Owner& owner, const TickRange& range, int token) {
  CORVANE_WARN(kLogTarget, kOwedWrapped,
               {logging::Field{"owner", owner_text(owner)}, logging::Field{"tick_lower", std::to_string(range.lower)},
                logging::Field{"tick_upper", std::to_string(range.upper)},
                logging::Field{"token", std::to_string(token)}, logging::Field{"owed", owed.to_string()},
                logging::Field{"credit", credit.to_string()}});
}

tl::expected<void, GenericError> update(const PositionHandle& p, const I128& liquidity_delta,
                                        const Pair<U256>& fee_growth_inside_x128, Pair<U128>* credited) {
  Position& position = *p.position;
  auto tokens0 = fees_earned(fee_growth_inside_x128.first, position.fee_growth_inside_last_x128.first, position.liquidity);
  if (!tokens0) return tl::unexpected(tokens0.error());
  auto tokens1 =
      fees_earned(fee_growth_inside_x128.second, position.fee_growth_inside_last_x128.second, position.liquidity);
  if (!tokens1) return tl::unexpected(tokens1.error());
  auto liquidity_next = math::liquidity_add_delta(position.liquidity, liquidity_delta);
  if (!liquidity_next) return tl::unexpected(to_generic(liquidity_next.error()));

  // All three fields are set: one record of the whole position undoes them together.
  auto previous = made_in_place<RecordChange<Position>>([&] { return whole_record_change(position); });
  auto change = made_in_place<PositionsChange>([&] {
    return PositionsChange{decltype(PositionsChange::kind)(std::in_place_type<PositionsChange::PositionField>, p.owner,
                                                           p.range, previous)};
  });
  p.handle.sink.emplace(std::in_place_type<UniswapV3StateChange::Positions>, change);
  position.liquidity = *liquidity_next;
  position.fee_growth_inside_last_x128 = fee_growth_inside_x128;
  position.tokens_owed = Pair<U128>{credit_owed(position.tokens_owed.first, *tokens0, p.owner, p.range, 0),
                                    credit_owed(position.tokens_owed.second, *tokens1, p.owner, p.range, 1)};
  if (credited != nullptr) *credited = Pair<U128>{tokens0->resize<128>(), tokens1->resize<128>()};
  return {};
}

}  // namespace positions

}  // namespace corvane::uniswap_v3
