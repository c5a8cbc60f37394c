#include "protocols/uniswap_v3/pool/metrics.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "protocols/uniswap_v3/pool/fees_calculator.h"
#include "protocols/uniswap_v3/math/full_math.h"
#include "protocols/uniswap_v3/math/liquidity_math.h"
#include "protocols/uniswap_v3/pool/lvr.h"
#include "protocols/uniswap_v3/pool/pool.h"
#include "protocols/uniswap_v3/pool/ticks.h"

namespace corvane::uniswap_v3 {
namespace {

using CollectorChange = MetricsCollectorChange;

// Replaces the owner's record for `range` (inserting the owner's map when missing) and records
// what it replaced.
PositionMetrics& store_position(const StateHandle& h, const Owner& owner, const TickRange& range,
                                PositionMetrics&& entry) {
  auto& positions = h.state.metrics_collector.positions;
  auto owner_it = positions.find(owner);
  if (owner_it == positions.end()) {
    owner_it = positions.emplace(owner, PositionMetricsMap{}).first;
    h.push_collector(CollectorChange::PositionsOwnerEntry{owner, nullptr});
  }
  auto& map = owner_it->second;
  auto it = map.find(range);
  std::unique_ptr<PositionMetrics> previous;
  PositionMetrics* stored = nullptr;
  if (it == map.end()) {
    stored = &map.emplace(range, std::move(entry)).first->second;
    h.state.metrics_collector.position_index.insert(PositionIndex::Entry{range.lower, range.upper, owner, stored});
  } else {
    previous = std::make_unique<PositionMetrics>(std::move(it->second));
    it->second = std::move(entry);
    stored = &it->second;
  }
  h.push_collector(CollectorChange::PositionEntry{owner, range, std::move(previous)});
  return *stored;
}

std::string tick_range_debug(const TickRange& r) {
  return "TickRange { lower: " + std::to_string(r.lower) + ", upper: " + std::to_string(r.upper) + " }";
}

template <std::size_t I, class V>
void set_collector_field(const StateHandle& h, V&& value) {
  h.push_collector(CollectorChange::Field{set_record_field_only<I>(h.state.metrics_collector, std::forward<V>(value))});
}
namespace field {
inline constexpr std::size_t last_tick = 5, last_liquidity = 6, last_sqrt_price_x96 = 7, total_volume = 9,
                             total_fee = 10, lvr = 11;
}

double u256_to_float(const U256& v) {
  const auto& l = v.limbs();
  return static_cast<double>(l[3]) * 0x1p192 + static_cast<double>(l[2]) * 0x1p128 +
         static_cast<double>(l[1]) * 0x1p64 + static_cast<double>(l[0]);
}

GenericError clock_error(const clock::ClockError& e) { return GenericError(e.display()); }

// sqrt_price_x96_to_price, remembered for the last price per thread: the refreshes after a swap
// convert the price the swap has just converted.
double pool_price(const U160& sqrt_price_x96, std::uint8_t d0, std::uint8_t d1) {
  struct Last {
    U160 sqrt_price_x96;
    std::uint8_t d0 = 0;
    std::uint8_t d1 = 0;
    bool set = false;
    double price = 0;
  };
  thread_local Last last;
  if (last.set && last.d0 == d0 && last.d1 == d1 && last.sqrt_price_x96 == sqrt_price_x96) return last.price;
  const double price = sqrt_price_x96_to_price(sqrt_price_x96, d0, d1);
  last = Last{sqrt_price_x96, d0, d1, true, price};
  return price;
}

}  // namespace

namespace {

// The factor from a position's liquidity to the in-range liquidity its LVR accrues on.
double liquidity_scale(std::uint8_t d0, std::uint8_t d1) {
  return pow10_of_half_steps(-(static_cast<int>(d0) + static_cast<int>(d1)));
}

// Accrues one position's LVR with the action's shared accrual and stores its new in-range liquidity
// at `tick`, recording the LVR only when it changes. Lists the position in `touched` (when given)
// when it has liquidity and its range meets [lo, hi].
// Asks for the lines of a metrics record that an accrual reads (its liquidity and LVR, first).
void prefetch_record(const PositionMetrics* record) {
  const char* at = reinterpret_cast<const char*>(record);
  __builtin_prefetch(at, 1);
  __builtin_prefetch(at + sizeof(U128) + sizeof(PositionLvr) - 1, 1);
}

void accrue_position(const StateHandle& h, const Owner& owner, const TickRange& range, PositionMetrics& metrics,
                     const lvr::Accrual& accrual, TickIndex tick, double scale, TouchedPositions* touched,
                     std::vector<TouchedRecord>* touched_records, TickIndex lo, TickIndex hi,
                     const PositionIndex::Entry* entry = nullptr) {
  const double active = range.contains(tick) ? u128_to_float(metrics.liquidity) * scale : 0.0;
  const PositionLvr previous = metrics.lvr;
  lvr::apply(metrics.lvr, accrual, active);
  // Compared bit for bit: a NaN that stays a NaN is no change to record.
  if (std::memcmp(&metrics.lvr, &previous, sizeof previous) != 0) {
    h.push_collector(CollectorChange::PositionLvrEntry{owner, range, previous});
  }
  if (touched != nullptr && !metrics.liquidity.is_zero() && range.upper >= lo && range.lower <= hi) {
    touched->emplace_back(owner, range);
    if (touched_records != nullptr) touched_records->push_back(TouchedRecord{&metrics, entry});
  }
}

void rebuild_index(UniswapV3MetricsCollector& c) {
  c.position_index.restart();
  for (auto& [owner, map] : c.positions) {
    for (auto& [range, metrics] : map) {
      c.position_index.insert(PositionIndex::Entry{range.lower, range.upper, owner, &metrics});
    }
  }
}

// Accrues the LVR of the positions with the action's shared accrual and stores their new in-range
// liquidity at `tick`; the collector's tick was `tick_before` at the pass before. When `touched` is
// given, also lists the positions with liquidity whose range meets [lo, hi] (which holds both ticks).
//
// Only the positions whose range meets the span of the two ticks can change: any other was out of
// range at the pass before, so its stored in-range liquidity is 0, its accrual adds 0 and it stays
// out of range. That holds while the accrual rate is finite; an infinite or NaN rate turns the 0 of
// every position into a NaN, so then every position is walked. So are a few positions: walking
// them costs less than looking each one up.
void accrue_positions(const StateHandle& h, const lvr::Accrual& accrual, TickIndex tick_before, TickIndex tick,
                      std::uint8_t d0, std::uint8_t d1, TouchedPositions* touched,
                      std::vector<TouchedRecord>* touched_records, TickIndex lo, TickIndex hi) {
  const double scale = liquidity_scale(d0, d1);
  UniswapV3MetricsCollector& c = h.state.metrics_collector;
  constexpr std::size_t kWalkUpTo = 16;
  if (!c.position_index.current()) rebuild_index(c);
  if (c.position_index.size() <= kWalkUpTo || (accrual.integrates && !std::isfinite(accrual.rate))) {
    for (auto& [owner, map] : c.positions) {
      for (auto& [range, metrics] : map) {
        accrue_position(h, owner, range, metrics, accrual, tick, scale, touched, touched_records, lo, hi);
      }
    }
    return;
  }
  const TickIndex from = std::min({tick_before, tick, lo});
  const TickIndex to = std::max({tick_before, tick, hi});
  // Each entry leads to its record: no owner or range is looked up. The records lie wherever they
  // were made, so each is fetched a few entries before its accrual, while the walk goes on; the
  // accruals keep the walk's order.
  constexpr std::size_t kAhead = 4;
  std::array<const PositionIndex::Entry*, kAhead> pending{};
  std::size_t met = 0;
  auto accrue = [&](const PositionIndex::Entry& e) {
    accrue_position(h, e.owner, TickRange{e.lower, e.upper}, *e.record, accrual, tick, scale, touched, touched_records,
                    lo, hi, &e);
  };
  c.position_index.for_each_meeting(from, to, [&](const PositionIndex::Entry& e) {
    prefetch_record(e.record);
    if (met >= kAhead) accrue(*pending[met % kAhead]);
    pending[met % kAhead] = &e;
    ++met;
  });
  for (std::size_t i = met > kAhead ? met - kAhead : 0; i < met; ++i) accrue(*pending[i % kAhead]);
}

}  // namespace

tl::expected<void, GenericError> update_positions_lvr(const StateHandle& h, const ProtocolLvr& pool,
                                                      const lvr::BlockTimes& time, std::uint64_t block,
                                                      TickIndex tick, std::uint8_t d0, std::uint8_t d1) {
  auto accrual = lvr::accrual_at(pool, time, block);
  if (!accrual) return tl::unexpected(clock_error(accrual.error()));
  const TickIndex before = h.state.metrics_collector.last_tick;
  accrue_positions(h, *accrual, before, tick, d0, d1, nullptr, nullptr, std::min(before, tick), std::max(before, tick));
  return {};
}

tl::expected<void, GenericError> record_swap(const StateHandle& h, const SwapParams& params, const SwapResult& result,
                                             const clock::SimulationTime& time, std::uint64_t block,
                                             TouchedPositions& touched,
                                             std::vector<TouchedRecord>* touched_records) {
  touched.clear();
  if (touched_records != nullptr) touched_records->clear();
  const UniswapV3MetricsCollector& c = h.state.metrics_collector;
  const bool same_path = result.path != nullptr &&
                         fees_calculator::takes_same_path(c, params.zero_for_one, c.ticks_liquidity_net, *result.path);
  auto fees = same_path ? tl::expected<U256, GenericError>(result.fee_total)
                        : fees_calculator::simulate_swap_fees(c, params.zero_for_one, params.amount_specified,
                                                              params.sqrt_price_limit_x96, c.ticks_liquidity_net);
  if (!fees) return tl::unexpected(fees.error());
  const I256& amount_in = params.zero_for_one ? result.amount0 : result.amount1;
  if (amount_in.is_negative()) return tl::unexpected(GenericError("Initial amount must be positive"));
  const std::uint8_t d0 = c.token_decimals.first;
  const std::uint8_t d1 = c.token_decimals.second;
  const double s = pow10_of_half_steps(-2 * static_cast<int>(params.zero_for_one ? d0 : d1));
  const TickIndex tick_before = c.last_tick;

  Pair<double> volume = c.total_volume;
  Pair<double> fee = c.total_fee;
  double& volume_in = params.zero_for_one ? volume.first : volume.second;
  double& fee_in = params.zero_for_one ? fee.first : fee.second;
  volume_in += u256_to_float(amount_in.bits() - *fees) * s;
  fee_in += u256_to_float(*fees) * s;

  // The positions accrue against the pool's LVR as it was before this swap. Everything that can
  // fail is computed before anything changes.
  ProtocolLvr pool = c.lvr;
  const lvr::BlockTimes times(time);
  auto accrual = lvr::accrual_at(pool, times, block);
  if (!accrual) return tl::unexpected(clock_error(accrual.error()));
  const double price = pool_price(result.sqrt_price_x96, d0, d1);
  if (auto ok = lvr::update_volatility(pool, times, block, price); !ok) return tl::unexpected(clock_error(ok.error()));

  // The totals, the shadow fields and the LVR state as one record.
  UniswapV3MetricsCollector& m = h.state.metrics_collector;
  h.push_collector(CollectorChange::SwapFields{m.total_volume, m.total_fee, m.last_tick, m.last_liquidity,
                                               m.last_sqrt_price_x96, m.lvr});
  m.total_volume = volume;
  m.total_fee = fee;
  m.last_tick = result.tick;
  m.last_liquidity = result.liquidity;
  m.last_sqrt_price_x96 = result.sqrt_price_x96;
  m.lvr = pool;
  // The touched positions are listed in the same pass (the accrual changes no liquidity).
  accrue_positions(h, *accrual, tick_before, result.tick, d0, d1, &touched, touched_records,
                   std::min(tick_before, result.tick), std::max(tick_before, result.tick));
  return {};
}

tl::expected<TouchedPositions, GenericError> record_swap(const StateHandle& h, const SwapParams& params,
                                                         const SwapResult& result, const clock::SimulationTime& time,
                                                         std::uint64_t block) {
  TouchedPositions touched;
  if (auto ok = record_swap(h, params, result, time, block, touched); !ok) return tl::unexpected(ok.error());
  return touched;
}

tl::expected<void, GenericError> record_liquidity_change(PositionMetrics& entry, const I128& delta, std::uint8_t d0,
                                                         std::uint8_t d1, double price, double numeraire_price) {
  if (delta.is_zero()) return {};
  if (!delta.is_negative()) {
    entry.il_open_positions.push_back(ImpermanentLossOpenPosition{price, delta.bits()});
    return {};
  }
  U128 remaining = delta.unsigned_abs();
  const double h = pow10_of_half_steps(-(static_cast<int>(d0) + static_cast<int>(d1)));
  const double sa = entry.sqrt_price_range.first;
  const double sb = entry.sqrt_price_range.second;
  // Only an inverted range (never accepted by a mint) has sa > sb; clamping to an ordered pair
  // keeps such a record from reaching std::clamp's precondition.
  const double lo = std::min(sa, sb);
  const double hi = std::max(sa, sb);
  const auto c = [&](double x) { return std::clamp(x, lo, hi); };
  const double a = price / sb + sa;
  while (!remaining.is_zero()) {
    if (entry.il_open_positions.empty()) return tl::unexpected(GenericError("expected liquidity position but was missing"));
    const ImpermanentLossOpenPosition tranche = entry.il_open_positions.back();
    entry.il_open_positions.pop_back();
    const U128 take = std::min(tranche.liquidity, remaining);
    const double l = u128_to_float(take) * h;
    const double sp = c(std::sqrt(price));
    const double se = c(std::sqrt(tranche.price));
    const double value_lp = l * (price / sp + sp - a);
    const double value_hold = l * (price / se + se - a);
    entry.abs_pl_num += (value_lp - value_hold) * numeraire_price;
    if (take < tranche.liquidity) {
      entry.il_open_positions.push_back(ImpermanentLossOpenPosition{tranche.price, tranche.liquidity - take});
    }
    remaining = remaining - take;
  }
  return {};
}

void record_collect(const StateHandle& h, const Pair<U128>& amounts, const TickRange& range, const Owner& owner) {
  const PositionMetrics* known = h.state.metrics_collector.find_position(owner, range);
  if (known == nullptr) return;
  PositionMetrics entry = *known;
  const auto collect_one = [](U128& tokens_owed, U128& fees_owed, U128& tokens_collected, U128& fees_collected,
                              const U128& amount) {
    const U128 collected = std::min(tokens_owed, amount);
    tokens_owed = tokens_owed - collected;
    const U128 new_fees = std::min(fees_owed, tokens_owed);
    const U128 fees = fees_owed - new_fees;
    fees_owed = new_fees;
    tokens_collected = tokens_collected + (collected - fees);
    fees_collected = fees_collected + fees;
  };
  collect_one(entry.tokens_owed.first, entry.fees_owed.first, entry.tokens_collected.first, entry.fees_collected.first,
              amounts.first);
  collect_one(entry.tokens_owed.second, entry.fees_owed.second, entry.tokens_collected.second,
              entry.fees_collected.second, amounts.second);
  store_position(h, owner, range, std::move(entry));
}

tl::expected<void, GenericError> register_position_label(const StateHandle& h, const Owner& owner,
                                                         const types::SharedStr& label, const TickRange& range) {
  auto& collector = h.state.metrics_collector;
  const PositionMetrics* known = collector.find_position(owner, range);
  if (known == nullptr) {
    return tl::unexpected(
        GenericError("position " + std::string(label.as_str()) + " cannot be registered on inexistent position ()"));
  }
  PositionMetrics entry = *known;
  entry.label = label;
  store_position(h, owner, range, std::move(entry));

  auto owner_it = collector.labeled_positions.find(owner);
  if (owner_it == collector.labeled_positions.end()) {
    owner_it = collector.labeled_positions.emplace(owner, LabelMap{}).first;
    h.push_collector(CollectorChange::LabelsOwnerEntry{owner, nullptr});
  }
  std::optional<TickRange> previous;
  if (auto it = owner_it->second.find(label); it != owner_it->second.end()) previous = it->second;
  owner_it->second.insert_or_assign(label, range);
  h.push_collector(CollectorChange::LabelEntry{owner, label, previous});
  if (previous && *previous != range) {
    return tl::unexpected(GenericError("position " + std::string(label.as_str()) + " already exists and is not identical: is " +
                                       tick_range_debug(range) + ", was " + tick_range_debug(*previous)));
  }
  return {};
}

namespace {
// Adds `delta` to the net liquidity of `tick` (the entry created at 0 when missing), starting the
// search at `hint`, the first entry not before the tick; returns the entry and sets `previous` to
// what it held (none when it was missing).
TicksLiquidityNet::iterator add_tick_net(TicksLiquidityNet& net, TicksLiquidityNet::iterator hint, TickIndex tick,
                                         const I128& delta, std::optional<I128>& previous) {
  auto it = hint;
  if (it == net.end() || it->first != tick) {
    previous.reset();
    it = net.emplace_hint(it, tick, I128(0));
  } else {
    previous = it->second;
  }
  if (!delta.is_zero()) it->second = it->second + delta;  // wrapping, like the pool's own net liquidity
  return it;
}

// The first entry not before `upper`, looked for from `lower`'s entry: a range's ends are mostly
// neighbours in the map, so a few steps find it sooner than a search from the root.
TicksLiquidityNet::iterator entry_from(TicksLiquidityNet& net, TicksLiquidityNet::iterator lower,
                                       TickIndex upper) {
  constexpr int kSteps = 4;
  int steps = 0;
  auto it = lower;
  for (++it; it != net.end() && it->first < upper && steps < kSteps; ++it) ++steps;
  if (it != net.end() && it->first < upper) it = net.lower_bound(upper);
  return it;
}

// The range's change of liquidity, in one record: +delta of net liquidity at its lower tick, -delta
// at its upper one, and delta of active liquidity when the range holds the collector's tick. The
// upper tick is looked for from the lower one. A change that moves nothing and finds both entries
// (a refresh) records nothing.
tl::expected<void, GenericError> add_range_liquidity(const StateHandle& h, const TickRange& range,
                                                     const I128& delta, NetCursor* cursor = nullptr) {
  UniswapV3MetricsCollector& c = h.state.metrics_collector;
  std::optional<U128> active;
  if (range.contains(c.last_tick) && !delta.is_zero()) {
    auto next = math::liquidity_add_delta(c.last_liquidity, delta);
    if (!next) return tl::unexpected(GenericError(to_generic(next.error())));
    active = *next;
  }
  auto& net = c.ticks_liquidity_net;
  CollectorChange::RangeLiquidityEntry record{range, std::nullopt, std::nullopt, std::nullopt};
  const bool from_cursor = cursor != nullptr && cursor->set && cursor->tick == range.lower;
  auto it = add_tick_net(net, from_cursor ? cursor->entry : net.lower_bound(range.lower), range.lower, delta,
                         record.lower_previous);
  it = range.upper <= range.lower ? net.lower_bound(range.upper) : entry_from(net, it, range.upper);
  it = add_tick_net(net, it, range.upper, -delta, record.upper_previous);
  if (cursor != nullptr) *cursor = NetCursor{true, range.upper, it};
  if (active) {
    record.last_liquidity = c.last_liquidity;
    c.last_liquidity = *active;
  }
  if (delta.is_zero() && record.lower_previous && record.upper_previous) return {};
  h.push_collector(std::move(record));
  return {};
}

// Whether both net liquidity entries of the range are there, the lower one looked for where the
// cursor points (and the cursor then moved to the upper one): a zero change of the range (a refresh)
// then moves nothing and records nothing.
bool range_entries_found(TicksLiquidityNet& net, const TickRange& range, NetCursor& cursor) {
  if (range.lower >= range.upper) return false;
  auto it = cursor.set && cursor.tick == range.lower ? cursor.entry : net.lower_bound(range.lower);
  if (it == net.end() || it->first != range.lower) return false;
  it = entry_from(net, it, range.upper);
  if (it == net.end() || it->first != range.upper) return false;
  cursor = NetCursor{true, range.upper, it};
  return true;
}
}  // namespace

namespace {

GenericError no_numeraire_price(std::string cause) {
  return GenericError("numeraire price must be provided if sender is provided").with_cause(std::move(cause));
}

PositionMetrics* find_position_mut(UniswapV3MetricsCollector& c, const Owner& owner, const TickRange& range) {
  auto o = c.positions.find(owner);
  if (o == c.positions.end()) return nullptr;
  auto p = o->second.find(range);
  return p == o->second.end() ? nullptr : &p->second;
}

// The fees owed for the fee growth since the record's last update, at the record's liquidity.
tl::expected<Pair<U128>, GenericError> fees_owed_after(const PositionMetrics& entry, const Position& pool_position,
                                                       const FeeCredit* credit = nullptr) {
  Pair<U128> owed = entry.fees_owed;
  // The same products of the same operands as the pool's refresh: its results, taken modulo
  // 2^128 as the pool takes them.
  if (credit != nullptr && entry.liquidity == credit->liquidity &&
      entry.fee_growth_inside_last_x128 == credit->fee_growth_inside_before) {
    owed.first = owed.first + credit->fees.first;
    owed.second = owed.second + credit->fees.second;
    return owed;
  }
  const auto add = [&](const U256& inside, const U256& last, U128& fees_owed) -> tl::expected<void, GenericError> {
    auto fees = positions::fees_earned(inside, last, entry.liquidity);
    if (!fees) return tl::unexpected(fees.error());
    // Owed amounts wrap modulo 2^128 like the pool's (which warns when they do).
    fees_owed = fees_owed + fees->resize<128>();
    return {};
  };
  if (auto ok = add(pool_position.fee_growth_inside_last_x128.first, entry.fee_growth_inside_last_x128.first, owed.first);
      !ok) {
    return tl::unexpected(ok.error());
  }
  if (auto ok = add(pool_position.fee_growth_inside_last_x128.second, entry.fee_growth_inside_last_x128.second,
                    owed.second);
      !ok) {
    return tl::unexpected(ok.error());
  }
  return owed;
}

// A change of no liquidity on a known record: only its fees owed, fee growth and tokens owed move
// (no tranche opens or closes), recorded as those fields alone.
tl::expected<void, GenericError> refresh_position(const StateHandle& h, const Owner& owner, const TickRange& range,
                                                  PositionMetrics& entry, const Position& pool_position,
                                                  const NumerairePrice& numeraire_price, const FeeCredit* credit) {
  auto owed = fees_owed_after(entry, pool_position, credit);
  if (!owed) return tl::unexpected(owed.error());
  if (auto q = numeraire_price(); !q) return tl::unexpected(no_numeraire_price(std::move(q.error())));
  // What the pool's refresh recorded needs no record here. Otherwise a refresh that moves nothing
  // (no fees grew inside the range since the last one) leaves nothing to undo.
  if (credit == nullptr || !credit->recorded) {
    if (*owed == entry.fees_owed && pool_position.fee_growth_inside_last_x128 == entry.fee_growth_inside_last_x128 &&
        pool_position.tokens_owed == entry.tokens_owed) {
      return {};
    }
    h.push_collector(CollectorChange::PositionAccountsEntry{owner, range, entry.tokens_owed, entry.fees_owed,
                                                            entry.fee_growth_inside_last_x128});
  }
  entry.fees_owed = *owed;
  entry.fee_growth_inside_last_x128 = pool_position.fee_growth_inside_last_x128;
  entry.tokens_owed = pool_position.tokens_owed;
  return {};
}

// Any other change of the owner's record (created when missing): fees (`owed`, from
// fees_owed_after), owed tokens, liquidity and its tranches, at the collector's pool price `price`.
tl::expected<void, GenericError> apply_position_change(PositionMetrics& entry, const Position& pool_position,
                                                       const Pair<U128>& owed, const I128& delta, std::uint8_t d0,
                                                       std::uint8_t d1, double price,
                                                       const NumerairePrice& numeraire_price) {
  entry.fees_owed = owed;
  entry.fee_growth_inside_last_x128 = pool_position.fee_growth_inside_last_x128;
  entry.tokens_owed = pool_position.tokens_owed;
  auto liquidity = math::liquidity_add_delta(entry.liquidity, delta);
  if (!liquidity) return tl::unexpected(GenericError(to_generic(liquidity.error())));
  entry.liquidity = *liquidity;
  auto q = numeraire_price();
  if (!q) return tl::unexpected(no_numeraire_price(std::move(q.error())));
  return record_liquidity_change(entry, delta, d0, d1, price, *q);
}

// How many tranches record_liquidity_change takes off the record for `delta`: none for an
// addition, else the newest ones until their liquidity covers what is removed (all of them when
// it does not).
std::size_t tranches_taken(const PositionMetrics& entry, const I128& delta) {
  if (!delta.is_negative()) return 0;
  U128 remaining = delta.unsigned_abs();
  std::size_t n = 0;
  for (auto it = entry.il_open_positions.rbegin(); it != entry.il_open_positions.rend() && !remaining.is_zero(); ++it) {
    ++n;
    remaining = it->liquidity >= remaining ? U128() : remaining - it->liquidity;
  }
  return n;
}

// A new record is stored whole. A known record is changed where the caller found it (no second
// lookup of its owner). What the change will move is recorded first, as fields: the liquidity and
// the tranches (a mint adds one, a burn mostly takes at most one), and the owed amounts and fee
// growth when they move. A burn that takes several tranches records one copy of the whole record
// instead. Either way a change that fails half-way is taken back by the undo of the request.
tl::expected<PositionMetrics*, GenericError> change_position(const StateHandle& h, const Owner& owner,
                                                              const TickRange& range, PositionMetrics* known,
                                                              const Position& pool_position, const I128& delta,
                                                              double price, const lvr::BlockTimes& time,
                                                              std::uint64_t block,
                                                              const NumerairePrice& numeraire_price,
                                                              const FeeCredit* credit) {
  const UniswapV3MetricsCollector& c = h.state.metrics_collector;
  const std::uint8_t d0 = c.token_decimals.first;
  const std::uint8_t d1 = c.token_decimals.second;
  if (known == nullptr) {
    auto start = time.at(block);
    if (!start) return tl::unexpected(clock_error(start.error()));
    PositionMetrics entry = PositionMetrics::create(*start, c.last_sqrt_price_x96, range, d0, d1);
    auto owed = fees_owed_after(entry, pool_position);
    if (!owed) return tl::unexpected(owed.error());
    if (auto ok = apply_position_change(entry, pool_position, *owed, delta, d0, d1, price, numeraire_price);
        !ok) {
      return tl::unexpected(ok.error());
    }
    return &store_position(h, owner, range, std::move(entry));
  }
  PositionMetrics& entry = *known;
  auto owed = fees_owed_after(entry, pool_position, credit);
  if (!owed) return tl::unexpected(owed.error());
  const std::vector<ImpermanentLossOpenPosition>& tranches = entry.il_open_positions;
  const std::size_t taken = tranches_taken(entry, delta);
  if (taken <= 1 && tranches.size() <= std::numeric_limits<std::uint32_t>::max()) {
    h.push_collector(CollectorChange::PositionTranchesEntry{
        owner, range, static_cast<std::uint32_t>(tranches.size() - taken), taken == 1, entry.liquidity,
        entry.abs_pl_num, taken == 1 ? tranches.back() : ImpermanentLossOpenPosition{}});
    if (*owed != entry.fees_owed || pool_position.fee_growth_inside_last_x128 != entry.fee_growth_inside_last_x128 ||
        pool_position.tokens_owed != entry.tokens_owed) {
      h.push_collector(CollectorChange::PositionAccountsEntry{owner, range, entry.tokens_owed, entry.fees_owed,
                                                              entry.fee_growth_inside_last_x128});
    }
  } else {
    h.push_collector(CollectorChange::PositionEntry{owner, range, std::make_unique<PositionMetrics>(entry)});
  }
  if (auto ok = apply_position_change(entry, pool_position, *owed, delta, d0, d1, price, numeraire_price);
      !ok) {
    return tl::unexpected(ok.error());
  }
  return &entry;
}

}  // namespace

namespace {

tl::expected<void, GenericError> position_change(const StateHandle& h, const PositionChange& change,
                                                 Direction direction, const Position* pool_position,
                                                 const std::optional<types::SharedStr>& label,
                                                 const clock::SimulationTime& time, std::uint64_t block,
                                                 const NumerairePrice& numeraire_price, const FeeCredit* credit,
                                                 PositionMetrics* record, NetCursor* cursor) {
  const I128 delta = signed_u128_to_i128(direction == Direction::Remove, change.liquidity);
  const lvr::BlockTimes times(time);  // the blocks the booking dates, each looked up once
  if (auto ok = add_range_liquidity(h, change.range, delta, cursor); !ok) return ok;
  const UniswapV3MetricsCollector& c = h.state.metrics_collector;
  const std::uint8_t d0 = c.token_decimals.first;
  const std::uint8_t d1 = c.token_decimals.second;
  const double price = pool_price(c.last_sqrt_price_x96, d0, d1);

  PositionMetrics* changed = nullptr;  // the record whose liquidity this change moved
  if (change.owner && pool_position != nullptr) {
    const Owner& owner = *change.owner;
    PositionMetrics* known =
        record != nullptr ? record : find_position_mut(h.state.metrics_collector, owner, change.range);
    if (known != nullptr && delta.is_zero()) {
      if (auto ok = refresh_position(h, owner, change.range, *known, *pool_position, numeraire_price, credit); !ok) {
        return ok;
      }
    } else {
      auto stored = change_position(h, owner, change.range, known, *pool_position, delta, price, times, block,
                                    numeraire_price, credit);
      if (!stored) return tl::unexpected(stored.error());
      changed = *stored;
    }
  }

  ProtocolLvr pool = h.state.metrics_collector.lvr;
  if (block == pool.last_block) {
    // Within the pool's last block no LVR accrues, and the collector's tick is the one of that
    // block's last pass, where every record stored its in-range liquidity. Since then only this
    // change has moved a record's liquidity, so a pass would store a new value for that record
    // alone: it is the only one visited. (After a swap, its refreshes of no liquidity visit none.)
    if (changed != nullptr) {
      const TickIndex tick = c.last_tick;
      accrue_position(h, *change.owner, change.range, *changed, lvr::Accrual{}, tick, liquidity_scale(d0, d1), nullptr,
                      nullptr, tick, tick);
    }
    // A second price update within the block at the same price leaves the pool's LVR state as it is.
    if (price == pool.last_price) {
      if (label && change.owner) return register_position_label(h, *change.owner, *label, change.range);
      return {};
    }
  } else if (auto ok = update_positions_lvr(h, pool, times, block, h.state.metrics_collector.last_tick, d0, d1); !ok) {
    return ok;
  }
  if (auto ok = lvr::update_volatility(pool, times, block, price); !ok) return tl::unexpected(clock_error(ok.error()));
  set_collector_field<field::lvr>(h, pool);

  if (label && change.owner) return register_position_label(h, *change.owner, *label, change.range);
  return {};
}

}  // namespace

tl::expected<void, GenericError> record_position_change(const StateHandle& h, const PositionChange& change,
                                                        Direction direction, const Position* pool_position,
                                                        const std::optional<types::SharedStr>& label,
                                                        const clock::SimulationTime& time, std::uint64_t block,
                                                        const NumerairePrice& numeraire_price, const FeeCredit* credit) {
  return position_change(h, change, direction, pool_position, label, time, block, numeraire_price, credit, nullptr,
                         nullptr);
}

tl::expected<void, GenericError> record_refresh(const StateHandle& h, const Owner& owner, const TickRange& range,
                                                PositionMetrics* record, const Position* pool_position,
                                                const FeeCredit* credit,
                                                const clock::SimulationTime& time, std::uint64_t block,
                                                const NumerairePrice& numeraire_price, NetCursor& cursor) {
  // Within the block of the pool's last LVR update and at its price (after the swap's own booking,
  // as always), a refresh of a known record whose range has both its net liquidity entries moves its
  // accounts and nothing else: all that position_change would do.
  UniswapV3MetricsCollector& c = h.state.metrics_collector;
  if (pool_position != nullptr && block == c.lvr.last_block) {
    PositionMetrics* known = record != nullptr ? record : find_position_mut(c, owner, range);
    if (known != nullptr &&
        pool_price(c.last_sqrt_price_x96, c.token_decimals.first, c.token_decimals.second) == c.lvr.last_price &&
        range_entries_found(c.ticks_liquidity_net, range, cursor)) {
      return refresh_position(h, owner, range, *known, *pool_position, numeraire_price, credit);
    }
  }
  return position_change(h, PositionChange{range, U128(), owner}, Direction::Remove, pool_position, std::nullopt,
                         time, block, numeraire_price, credit, record, &cursor);
}

}  // namespace corvane::uniswap_v3
