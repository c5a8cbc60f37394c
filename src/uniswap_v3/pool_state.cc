/*
 * Undoes recorded changes to a pool's state, and records changes when liquidity, global fee growth
 * or protocol fees are set. Each change variant carries what was there before. revert_change
 * dispatches on the kind: it either restores a whole member from the saved copy or hands a nested
 * change to the helper for the matching map. The helpers cover plain maps, maps of records, the
 * two-level positions map keyed by owner then range, and the metrics collector. Record-field
 * changes go deeper through undo_record_change. An undo aimed at an entry no longer present throws
 * InternalError, so a field change depends on its entry still existing when it is undone.
 */
#include "uniswap_v3/pool_state.h"

#include <type_traits>

namespace corvane::uniswap_v3 {
namespace {

// Thrown when a change names a key absent from the map, so the undo cannot be applied.
[[noreturn]] void missing_entry() {
  throw revertible::InternalError("called `Option::unwrap()` on a `None` value");
}

// Combines several lambdas into one visitor for std::visit. The deduction guide below lets the
// aggregate be built from the lambdas without naming their types.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

template <class K, class V, class Map>
void undo_plain(Map& map, PlainMapChange<K, V, Map>&& change) {
  using C = PlainMapChange<K, V, Map>;
  // KeyAdded is undone by erasing the key. KeyReplaced writes the old value back, inserting it if
  // absent. ValueChanged applies only to an existing key. MapReplaced swaps in the saved map.
  std::visit(Overloaded{
                 [&](typename C::KeyAdded& c) { map.erase(c.key); },
                 [&](typename C::KeyReplaced& c) { map.insert_or_assign(c.key, std::move(c.previous)); },
                 [&](typename C::ValueChanged& c) {
                   auto it = map.find(c.key);
                   if (it == map.end()) missing_entry();
                   it->second = std::move(c.previous);
                 },
                 [&](typename C::MapReplaced& c) { map = std::move(*c.previous); },
             },
             change.kind);
}

template <class K, class R, class Map>
void undo_records(Map& map, RecordMapChange<K, R, Map>&& change) {
  using C = RecordMapChange<K, R, Map>;
  std::visit(Overloaded{
                 [&](typename C::Entry& c) {
                   // An empty previous means the entry did not exist before the change, so undoing
                   // removes it.
                   if (c.previous) {
                     map.insert_or_assign(c.key, std::move(*c.previous));
                   } else {
                     map.erase(c.key);
                   }
                 },
                 [&](typename C::Field& c) {
                   auto it = map.find(c.key);
                   if (it == map.end()) missing_entry();
                   // A field change edits one record in place rather than replacing it, so the
                   // record must still exist.
                   undo_record_change(it->second, std::move(c.change));
                 },
                 [&](typename C::MapReplaced& c) { map = std::move(*c.previous); },
             },
             change.kind);
}

void undo_positions(Positions& map, PositionsChange&& change) {
  using C = PositionsChange;
  std::visit(Overloaded{
                 [&](C::OwnerEntry& c) {
                   if (c.previous) {
                     map.insert_or_assign(c.owner, std::move(*c.previous));
                   } else {
                     map.erase(c.owner);
                   }
                 },
                 [&](C::MapReplaced& c) { map = std::move(*c.previous); },
                 [&](C::PositionEntry& c) {
                   // Position changes sit one level down, so the owner's inner map must exist even
                   // when the position itself is being erased or reinserted.
                   auto owner = map.find(c.owner);
                   if (owner == map.end()) missing_entry();
                   if (c.previous) {
                     owner->second.insert_or_assign(c.range, std::move(*c.previous));
                   } else {
                     owner->second.erase(c.range);
                   }
                 },
                 [&](C::PositionField& c) {
                   auto owner = map.find(c.owner);
                   if (owner == map.end()) missing_entry();
                   auto position = owner->second.find(c.range);
                   if (position == owner->second.end()) missing_entry();
                   undo_record_change(position->second, std::move(c.change));
                 },
             },
             change.kind);
}

void undo_collector(UniswapV3MetricsCollector& collector, MetricsCollectorChange&& change) {
  using C = MetricsCollectorChange;
  std::visit(Overloaded{
                 [&](C::Whole& c) { collector = std::move(*c.previous); },
                 [&](C::Field& c) { undo_record_change(collector, std::move(c.change)); },
                 [&](C::TickLiquidityNetEntry& c) {
                   if (c.previous) {
                     // Puts back the tick's earlier net liquidity, or removes the tick if no
                     // earlier value was recorded.
                     collector.ticks_liquidity_net.insert_or_assign(c.tick, *c.previous);
                   } else {
                     collector.ticks_liquidity_net.erase(c.tick);
                   }
                 },
             },
             change.kind);
}

}  // namespace

void revert_change(UniswapV3State& s, UniswapV3StateChange&& change) {
  using C = UniswapV3StateChange;
  std::visit(Overloaded{
                 [&](C::State& c) { s = std::move(*c.previous); },
                 [&](C::Liquidity& c) { s.liquidity = c.previous; },
                 [&](C::SetLiquidity& c) { s.liquidity = c.previous; },
                 [&](C::FeeGrowthGlobalX128& c) { s.fee_growth_global_x128 = c.previous; },
                 [&](C::ProtocolFees& c) { s.protocol_fees = c.previous; },
                 [&](C::Positions& c) { undo_positions(s.positions, std::move(c.change)); },
                 [&](C::SetPositions& c) { s.positions = std::move(*c.previous); },
                 [&](C::Ticks& c) { undo_records(s.ticks, std::move(c.change)); },
                 [&](C::SetTicks& c) { s.ticks = std::move(*c.previous); },
                 [&](C::TickBitmap& c) { undo_plain(s.tick_bitmap, std::move(c.change)); },
                 [&](C::SetTickBitmap& c) { s.tick_bitmap = std::move(*c.previous); },
                 [&](C::Observations& c) { undo_records(s.observations, std::move(c.change)); },
                 [&](C::SetObservations& c) { s.observations = std::move(*c.previous); },
                 [&](C::Slot0& c) { undo_record_change(s.slot0, std::move(c.change)); },
                 [&](C::SetSlot0& c) { s.slot0 = std::move(c.previous); },
                 [&](C::MetricsCollector& c) { undo_collector(s.metrics_collector, std::move(c.change)); },
                 [&](C::SetMetricsCollector& c) { s.metrics_collector = std::move(*c.previous); },
             },
             change.kind);
}

// The call is qualified because an unqualified name would find this member first, not the free
// function.
void UniswapV3State::revert_change(Change&& change) { uniswap_v3::revert_change(*this, std::move(change)); }

void set_liquidity(const StateHandle& h, const U128& liquidity) {
  // The old value is read before the assignment so the pushed change can restore it; recording the
  // new value would make the undo do nothing.
  const U128 previous = h.state.liquidity;
  h.state.liquidity = liquidity;
  h.push(UniswapV3StateChange::SetLiquidity{previous});
}

void set_fee_growth_global_x128(const StateHandle& h, const Pair<U256>& value) {
  const Pair<U256> previous = h.state.fee_growth_global_x128;
  h.state.fee_growth_global_x128 = value;
  h.push(UniswapV3StateChange::FeeGrowthGlobalX128{previous});
}

void set_protocol_fees(const StateHandle& h, const Pair<U128>& value) {
  const Pair<U128> previous = h.state.protocol_fees;
  h.state.protocol_fees = value;
  h.push(UniswapV3StateChange::ProtocolFees{previous});
}

}  // namespace corvane::uniswap_v3
