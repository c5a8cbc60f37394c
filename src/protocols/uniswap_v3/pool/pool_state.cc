/*
 * Undoes pool-state change records and provides the recorded setters, the creation of position
 * metrics and the collector's lookups. `revert_change` dispatches on the record's variant kind,
 * and the helpers above it undo the changes of one map or of the metrics collector. Each undo
 * writes back the previous value carried in the record, or erases a key the record shows was
 * absent. An undo that needs a key the state lacks throws through `missing_entry`, which happens
 * when records are not undone newest first. Undos that add or remove position records also
 * invalidate the collector's position index, because it caches pointers into those records.
 */
#include "protocols/uniswap_v3/pool/pool_state.h"

#include <cmath>
#include <type_traits>

namespace corvane::uniswap_v3 {
namespace {

// Called by every undo that must find an existing entry before writing into it; it throws
// `revertible::InternalError`, so the undo stops before any write.
[[noreturn]] void missing_entry() {
  throw revertible::InternalError("called `Option::unwrap()` on a `None` value");
}

// Merges the lambdas passed to `std::visit` into one callable, so each variant alternative picks
// the lambda that takes it.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
// Deduction guide: lets `Overloaded{...}` be built from lambdas without naming their closure
// types.
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

// `KeyAdded` means the key was absent, so it is erased. `KeyReplaced` puts the old value back
// whether or not the key is present now. `ValueChanged` requires the key to be present.
// `MapReplaced` restores the whole boxed map.
template <class K, class V, class Map>
void undo_plain(Map& map, PlainMapChange<K, V, Map>&& change) {
  using C = PlainMapChange<K, V, Map>;
  std::visit(Overloaded{
                 [&](typename C::KeyAdded& c) { map.erase(c.key); },
                 [&](typename C::KeyReplaced& c) { map.insert_or_assign(c.key, std::move(c.previous)); },
                 [&](typename C::ValueChanged& c) {
                   auto it = map.find(c.key);
                   // A value change was recorded while the key was present, and no later record
                   // undone before it removes the key, so a miss here means the records are out of
                   // order.
                   if (it == map.end()) missing_entry();
                   it->second = std::move(c.previous);
                 },
                 [&](typename C::MapReplaced& c) { map = std::move(*c.previous); },
             },
             change.kind);
}

// Shared by the record maps and by `SwapEnd`'s oracle slot. An empty `previous` means the key did
// not exist before the change, so undoing it is an erase.
template <class Map, class Entry>
void undo_entry(Map& map, Entry&& c) {
  if (c.previous) {
    map.insert_or_assign(c.key, std::move(*c.previous));
  } else {
    map.erase(c.key);
  }
}

// The same three shapes as a plain map, except that a field change is undone inside the stored
// record by `undo_record_change`.
template <class K, class R, class Map>
void undo_records(Map& map, RecordMapChange<K, R, Map>&& change) {
  using C = RecordMapChange<K, R, Map>;
  std::visit(Overloaded{
                 [&](typename C::Entry& c) { undo_entry(map, std::move(c)); },
                 [&](typename C::Field& c) {
                   auto it = map.find(c.key);
                   if (it == map.end()) missing_entry();
                   undo_record_change(it->second, std::move(c.change));
                 },
                 [&](typename C::MapReplaced& c) { map = std::move(*c.previous); },
             },
             change.kind);
}

// Works on two levels: owner entries and whole-map replacement act on the outer map, while
// position entries and field changes need the owner's inner map to exist already.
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

// Restores the collector piecewise. Most kinds write back only the fields their record carries,
// and the position-record kinds also keep `position_index` in step.
void undo_collector(UniswapV3MetricsCollector& collector, MetricsCollectorChange&& change) {
  using C = MetricsCollectorChange;
  std::visit(Overloaded{
                 [&](C::Whole& c) { collector = std::move(*c.previous); },
                 [&](C::Field& c) { undo_record_field_change(collector, std::move(c.change)); },
                 [&](C::TickLiquidityNetEntry& c) {
                   if (c.previous) {
                     collector.ticks_liquidity_net.insert_or_assign(c.tick, *c.previous);
                   } else {
                     collector.ticks_liquidity_net.erase(c.tick);
                   }
                 },
                 [&](C::RangeLiquidityEntry& c) {
                   // The active liquidity is carried only when the mint or burn changed it;
                   // otherwise it is left as it is.
                   if (c.last_liquidity) collector.last_liquidity = *c.last_liquidity;
                   auto& net = collector.ticks_liquidity_net;
                   // The upper tick is restored before the lower one, the reverse of the recording
                   // order, because `upper_previous` was read after the lower entry had already
                   // changed. If both ticks were the same key, the lower restore runs last and
                   // leaves the oldest value.
                   for (const auto& [tick, previous] : {std::pair{c.range.upper, c.upper_previous},
                                                        std::pair{c.range.lower, c.lower_previous}}) {
                     if (previous) {
                       net.insert_or_assign(tick, *previous);
                     } else {
                       net.erase(tick);
                     }
                   }
                 },
                 [&](C::PositionsOwnerEntry& c) {
                   // A whole map of ranges comes back or goes: the index cannot follow cheaply.
                   auto owner = collector.positions.find(c.owner);
                   // Bringing a whole map back, or dropping a non-empty one, changes which ranges
                   // the index should hold, so it is marked stale. Removing an absent or empty map
                   // leaves it as it is.
                   if (c.previous || (owner != collector.positions.end() && !owner->second.empty())) {
                     collector.position_index.mark_stale();
                   }
                   if (c.previous) {
                     collector.positions.insert_or_assign(c.owner, std::move(*c.previous));
                   } else {
                     collector.positions.erase(c.owner);
                   }
                 },
                 [&](C::PositionEntry& c) {
                   auto owner = collector.positions.find(c.owner);
                   if (owner == collector.positions.end()) missing_entry();
                   // Only an erase that actually removed a record drops that record's entry from
                   // the index.
                   if (c.previous) {
                     owner->second.insert_or_assign(c.range, std::move(*c.previous));
                   } else if (owner->second.erase(c.range) != 0) {
                     collector.position_index.erase(PositionIndex::Entry{c.range.lower, c.range.upper, c.owner});
                   }
                 },
                 [&](C::LabelsOwnerEntry& c) {
                   if (c.previous) {
                     collector.labeled_positions.insert_or_assign(c.owner, std::move(*c.previous));
                   } else {
                     collector.labeled_positions.erase(c.owner);
                   }
                 },
                 [&](C::PositionLvrEntry& c) {
                   auto owner = collector.positions.find(c.owner);
                   if (owner == collector.positions.end()) missing_entry();
                   auto position = owner->second.find(c.range);
                   if (position == owner->second.end()) missing_entry();
                   // Only the LVR state is restored; an accrual records nothing else of the
                   // position.
                   position->second.lvr = c.previous;
                 },
                 [&](C::PositionAccountsEntry& c) {
                   auto owner = collector.positions.find(c.owner);
                   if (owner == collector.positions.end()) missing_entry();
                   auto position = owner->second.find(c.range);
                   if (position == owner->second.end()) missing_entry();
                   position->second.tokens_owed = c.tokens_owed;
                   position->second.fees_owed = c.fees_owed;
                   position->second.fee_growth_inside_last_x128 = c.fee_growth_inside_last_x128;
                 },
                 [&](C::PositionTranchesEntry& c) {
                   auto owner = collector.positions.find(c.owner);
                   if (owner == collector.positions.end()) missing_entry();
                   auto position = owner->second.find(c.range);
                   if (position == owner->second.end()) missing_entry();
                   PositionMetrics& m = position->second;
                   // `kept` cannot exceed the tranches present now. After a mint, [a,b] became
                   // [a,b,n] with kept=2, so the resize gives back [a,b]. After a burn that took c
                   // from [a,b,c], the list is [a,b] with kept=2, so the resize and push give back
                   // [a,b,c].
                   if (m.il_open_positions.size() < c.kept) missing_entry();
                   m.il_open_positions.resize(c.kept);
                   if (c.took_one) m.il_open_positions.push_back(c.taken);
                   m.liquidity = c.liquidity;
                   m.abs_pl_num = c.abs_pl_num;
                 },
                 [&](C::SwapFields& c) {
                   // The six fields a swap books are restored as one unit, matching the one
                   // `SwapFields` record written per swap.
                   collector.total_volume = c.total_volume;
                   collector.total_fee = c.total_fee;
                   collector.last_tick = c.last_tick;
                   collector.last_liquidity = c.last_liquidity;
                   collector.last_sqrt_price_x96 = c.last_sqrt_price_x96;
                   collector.lvr = c.lvr;
                 },
                 [&](C::LabelEntry& c) {
                   auto owner = collector.labeled_positions.find(c.owner);
                   if (owner == collector.labeled_positions.end()) missing_entry();
                   if (c.previous) {
                     owner->second.insert_or_assign(c.label, *c.previous);
                   } else {
                     owner->second.erase(c.label);
                   }
                 },
             },
             change.kind);
}

}  // namespace

// Applies the inverse of one record to `s`. It must get records newest first against the state
// that produced them.
void revert_change(UniswapV3State& s, UniswapV3StateChange&& change) {
  using C = UniswapV3StateChange;
  std::visit(Overloaded{
                 [&](C::State& c) { s = std::move(*c.previous); },
                 [&](C::Liquidity& c) { s.liquidity = c.previous; },
                 [&](C::SetLiquidity& c) { s.liquidity = c.previous; },
                 [&](C::FeeGrowthGlobalX128& c) { s.fee_growth_global_x128 = c.previous; },
                 [&](C::ProtocolFees& c) { s.protocol_fees = c.previous; },
                 [&](C::Positions& c) {
                   // Anything but a field change may take a pool record away from the collector's
                   // cached pointers.
                   const bool field = std::holds_alternative<PositionsChange::PositionField>(c.change.kind);
                   // Whether this was a field change is read before `c.change` is moved into
                   // `undo_positions`.
                   undo_positions(s.positions, std::move(c.change));
                   if (!field) s.metrics_collector.position_index.forget_pool_positions();
                 },
                 [&](C::SetPositions& c) {
                   s.positions = std::move(*c.previous);
                   // Every pool position record may be replaced, so every cached pointer into the
                   // pool's records is dropped.
                   s.metrics_collector.position_index.forget_pool_positions();
                 },
                 [&](C::Ticks& c) { undo_records(s.ticks, std::move(c.change)); },
                 [&](C::SetTicks& c) { s.ticks = std::move(*c.previous); },
                 [&](C::TickCrossed& c) {
                   // Only the four outside fields are restored; the crossing leaves liquidity and
                   // the initialized flag untouched.
                   auto it = s.ticks.find(c.tick);
                   if (it == s.ticks.end()) missing_entry();
                   Tick& tick = it->second;
                   tick.fee_growth_outside_x128 = c.fee_growth_outside_x128;
                   tick.seconds_per_liquidity_outside_x128 = c.seconds_per_liquidity_outside_x128;
                   tick.tick_cumulative_outside = c.tick_cumulative_outside;
                   tick.seconds_outside = c.seconds_outside;
                 },
                 [&](C::TickBitmap& c) { undo_plain(s.tick_bitmap, std::move(c.change)); },
                 [&](C::SetTickBitmap& c) { s.tick_bitmap = std::move(*c.previous); },
                 [&](C::Observations& c) { undo_records(s.observations, std::move(c.change)); },
                 [&](C::SetObservations& c) { s.observations = std::move(*c.previous); },
                 [&](C::Slot0& c) { undo_record_change(s.slot0, std::move(c.change)); },
                 [&](C::SetSlot0& c) { s.slot0 = std::move(c.previous); },
                 [&](C::SwapEnd& c) {
                   // The oracle slot is undone first, then slot0 and the one side of global fee
                   // growth the swap charged: token0's when `zero_for_one` holds, token1's
                   // otherwise.
                   if (c.observation) undo_entry(s.observations, std::move(*c.observation));
                   s.slot0 = c.slot0;
                   (c.zero_for_one ? s.fee_growth_global_x128.first : s.fee_growth_global_x128.second) = c.fee_growth;
                 },
                 [&](C::MetricsCollector& c) { undo_collector(s.metrics_collector, std::move(c.change)); },
                 [&](C::SetMetricsCollector& c) { s.metrics_collector = std::move(*c.previous); },
                 [&](C::PositionRefresh& c) {
                   // All four lookups come before any write, so a missing entry throws with both
                   // records still unchanged.
                   auto owner = s.positions.find(c.owner);
                   if (owner == s.positions.end()) missing_entry();
                   auto position = owner->second.find(c.range);
                   if (position == owner->second.end()) missing_entry();
                   auto metrics_owner = s.metrics_collector.positions.find(c.owner);
                   if (metrics_owner == s.metrics_collector.positions.end()) missing_entry();
                   auto metrics = metrics_owner->second.find(c.range);
                   if (metrics == metrics_owner->second.end()) missing_entry();
                   position->second.fee_growth_inside_last_x128 = c.fee_growth_inside_last_x128;
                   position->second.tokens_owed = c.tokens_owed;
                   metrics->second.fee_growth_inside_last_x128 = c.fee_growth_inside_last_x128;
                   metrics->second.tokens_owed = c.tokens_owed;
                   metrics->second.fees_owed = c.fees_owed;
                 },
             },
             change.kind);
}

// Lets the state act as a revertible value; the work is done by the free function.
void UniswapV3State::revert_change(Change&& change) { uniswap_v3::revert_change(*this, std::move(change)); }

// The previous value is read before the write and pushed as a `SetLiquidity` record. For example,
// 100 set to 250 records 100, and its undo writes 100 back.
void set_liquidity(const StateHandle& h, const U128& liquidity) {
  const U128 previous = h.state.liquidity;
  h.state.liquidity = liquidity;
  h.push(UniswapV3StateChange::SetLiquidity{previous});
}

// Same pattern for both tokens' global fee growth, recorded as one `FeeGrowthGlobalX128` record.
void set_fee_growth_global_x128(const StateHandle& h, const Pair<U256>& value) {
  const Pair<U256> previous = h.state.fee_growth_global_x128;
  h.state.fee_growth_global_x128 = value;
  h.push(UniswapV3StateChange::FeeGrowthGlobalX128{previous});
}

// Same pattern for both tokens' protocol fees.
void set_protocol_fees(const StateHandle& h, const Pair<U128>& value) {
  const Pair<U128> previous = h.state.protocol_fees;
  h.state.protocol_fees = value;
  h.push(UniswapV3StateChange::ProtocolFees{previous});
}

// ---- metrics conversions and lookups ----

I128 signed_u128_to_i128(bool negative, const U128& magnitude) {
  // The magnitude's bits are reinterpreted, then negated when the flag is set. For example, (true,
  // 5) gives -5.
  const I128 value = I128::from_bits(magnitude);
  return negative ? -value : value;
}

// Builds the price range, sqrt-price range and starting sqrt price of a new record, scaled by the
// two tokens' decimals. All other fields keep their defaults.
PositionMetrics PositionMetrics::create(const clock::DateTime& time, const U160& sqrt_price_x96,
                                        const TickRange& range, std::uint8_t d0, std::uint8_t d1) {
  // 10^(d0 - d1) as an integer power of ten: exact for the usual decimal differences.
  const int diff = static_cast<int>(d0) - static_cast<int>(d1);
  // k = 10^(d0-d1). With d0=18 and d1=6, diff=12 and k=1e12; with d0=6 and d1=18, the loop gives
  // 1e12 and the inversion below gives k=1e-12.
  double k = 1.0;
  for (int i = 0; i < (diff < 0 ? -diff : diff); ++i) k *= 10.0;
  if (diff < 0) k = 1.0 / k;
  PositionMetrics m;
  // Each bound is 1.0001^tick scaled by k. With tick 0 and k=1e12, the bound is 1e12.
  m.price_range = {std::pow(1.0001, static_cast<double>(range.lower)) * k,
                   std::pow(1.0001, static_cast<double>(range.upper)) * k};
  m.sqrt_price_range = {std::sqrt(m.price_range.first), std::sqrt(m.price_range.second)};
  // Converts the Q64.96 sqrt price to a double from its three low 64-bit limbs, weighted 2^-96,
  // 2^-32 and 2^32, then scales it by 10^(diff/2), the square root of k. For example, 2^96 has
  // limb1 = 2^32, which gives 1.0 when diff is 0.
  m.initial_sqrt_price = std::pow(10.0, static_cast<double>(diff) * 0.5) *
                         (static_cast<double>(sqrt_price_x96.limbs()[0]) * 0x1p-96 +
                          static_cast<double>(sqrt_price_x96.limbs()[1]) * 0x1p-32 +
                          static_cast<double>(sqrt_price_x96.limbs()[2]) * 0x1p32);
  // The LVR clock starts at the creation time, so the first accrual measures from this block.
  m.last_lvr_update = time;
  return m;
}

// Null when the owner has no metrics map. The pointer stays valid only until the map changes.
const PositionMetricsMap* UniswapV3MetricsCollector::positions_of(const Owner& owner) const {
  auto it = positions.find(owner);
  return it == positions.end() ? nullptr : &it->second;
}

// Null when either the owner or the range has no record.
const PositionMetrics* UniswapV3MetricsCollector::find_position(const Owner& owner, const TickRange& range) const {
  const PositionMetricsMap* map = positions_of(owner);
  if (map == nullptr) return nullptr;
  auto it = map->find(range);
  return it == map->end() ? nullptr : &it->second;
}

std::variant<std::pair<TickRange, const PositionMetrics*>, types::SharedStr>
UniswapV3MetricsCollector::find_labeled_position(const Owner& owner, const types::SharedStr& label) const {
  auto labels = labeled_positions.find(owner);
  if (labels == labeled_positions.end()) return label;
  auto range = labels->second.find(label);
  if (range == labels->second.end()) return label;
  const PositionMetrics* metrics = find_position(owner, range->second);
  if (metrics == nullptr) return label;
  return std::pair<TickRange, const PositionMetrics*>{range->second, metrics};
}

}  // namespace corvane::uniswap_v3
