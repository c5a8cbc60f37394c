/*
 * Renders pool state values as nested debug text of the form `Name { field: value, ... }`. Numbers
 * go through the `num` overloads and floats through `flt`, and pairs are written as `Pair(a, b)`.
 * Every map is written by `map_text` with its entries sorted by key, so the text does not depend
 * on a container's iteration order. Composite values call the `debug_text` of their parts, so the
 * state's text embeds those of its ticks, positions, observations, slot0 and metrics collector.
 */
#include "protocols/uniswap_v3/actions/pool_state_debug.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "errors/chained_error.h"
#include "records/json.h"
#include "protocols/uniswap_v3/actions/value_types.h"

namespace corvane::uniswap_v3::actions {

namespace {

// Each narrower field is cast at the call site to std::int64_t or std::uint64_t, so exactly one of
// these overloads is chosen.
std::string num(std::int64_t v) { return std::to_string(v); }
std::string num(std::uint64_t v) { return std::to_string(v); }
template <unsigned B>
std::string num(const wide_int::UInt<B>& v) { return v.to_string(); }
template <unsigned B>
std::string num(const wide_int::Int<B>& v) { return v.to_string(); }
// NaN and infinities get fixed words here before the JSON float writer sees them; finite values
// take that writer's text.
std::string flt(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  std::string out;
  records::append_json_float(out, v);
  return out;
}
std::string boolean(bool b) { return b ? "true" : "false"; }

// Takes texts that are already formatted, so callers choose how each side is rendered.
template <class A, class B>
std::string pair(const A& a, const B& b) {
  return "Pair(" + a + ", " + b + ")";
}
template <class T>
std::string num_pair(const Pair<T>& p) {
  return pair(num(p.first), num(p.second));
}
std::string flt_pair(const Pair<double>& p) { return pair(flt(p.first), flt(p.second)); }

// `{k: v, ...}` over entries sorted by key.
template <class Map, class Less, class Key, class Val>
std::string map_text(const Map& m, Less less, Key key, Val val) {
  // Sorts pointers to the entries, so the map itself is neither copied nor reordered.
  std::vector<const typename Map::value_type*> entries;
  entries.reserve(m.size());
  for (const auto& e : m) entries.push_back(&e);
  std::sort(entries.begin(), entries.end(), [&](auto* a, auto* b) { return less(a->first, b->first); });
  std::string out = "{";
  for (size_t i = 0; i < entries.size(); ++i) {
    if (i) out += ", ";
    out += key(entries[i]->first);
    out += ": ";
    out += val(entries[i]->second);
  }
  return out + "}";
}

template <class K>
std::string int_key(const K& k) {
  return std::to_string(k);
}
const auto kLess = [](const auto& a, const auto& b) { return a < b; };
// Orders by lower tick, then by upper tick, e.g. {1, 5} < {1, 9} < {2, 3}.
bool range_less(const TickRange& a, const TickRange& b) {
  return a.lower != b.lower ? a.lower < b.lower : a.upper < b.upper;
}

}  // namespace

std::string debug_text(const Slot0& v) {
  return "Slot0 { sqrt_price_x96: " + num(v.sqrt_price_x96) + ", tick: " + num(std::int64_t{v.tick}) +
         ", observation_index: " + num(std::uint64_t{v.observation_index}) +
         ", observation_cardinality: " + num(std::uint64_t{v.observation_cardinality}) +
         ", observation_cardinality_next: " + num(std::uint64_t{v.observation_cardinality_next}) +
         ", fee_protocol: " + num(std::uint64_t{v.fee_protocol}) + ", unlocked: " + boolean(v.unlocked) + " }";
}

std::string debug_text(const Tick& v) {
  return "Tick { liquidity_gross: " + num(v.liquidity_gross) + ", liquidity_net: " + num(v.liquidity_net) +
         ", fee_growth_outside_x128: " + num_pair(v.fee_growth_outside_x128) +
         ", tick_cumulative_outside: " + num(v.tick_cumulative_outside) +
         ", seconds_per_liquidity_outside_x128: " + num(v.seconds_per_liquidity_outside_x128) +
         ", seconds_outside: " + num(std::uint64_t{v.seconds_outside}) + ", initialized: " + boolean(v.initialized) +
         " }";
}

std::string debug_text(const Position& v) {
  return "Position { liquidity: " + num(v.liquidity) +
         ", fee_growth_inside_last_x128: " + num_pair(v.fee_growth_inside_last_x128) +
         ", tokens_owed: " + num_pair(v.tokens_owed) + " }";
}

std::string debug_text(const Observation& v) {
  return "Observation { block_timestamp: " + num(std::uint64_t{v.block_timestamp}) +
         ", tick_cumulative: " + num(v.tick_cumulative) +
         ", seconds_per_liquidity_cumulative_x128: " + num(v.seconds_per_liquidity_cumulative_x128) +
         ", initialized: " + boolean(v.initialized) + " }";
}

std::string debug_text(const TickRange& v) {
  return "TickRange { lower: " + num(std::int64_t{v.lower}) + ", upper: " + num(std::int64_t{v.upper}) + " }";
}

std::string debug_text(const ProtocolLvr& v) {
  return "ProtocolLvr { last_block: BlockNumber(" + num(v.last_block) + "), last_price: " + flt(v.last_price) +
         ", last_price_before: " + flt(v.last_price_before) + ", current_vol_delta: " + flt(v.current_vol_delta) +
         ", volatility: " + flt(v.volatility) + " }";
}

std::string debug_text(const UniswapV3MetricsCollector& v) {
  // The id is quoted and escaped by `debug_quote` inside the `ArcStr(...)` wrapper.
  return "UniswapV3MetricsCollector { id: ArcStr(" + errors::debug_quote(v.id.as_str()) +
         "), fee: " + num(std::uint64_t{v.fee}) + ", tick_spacing: " + num(std::int64_t{v.tick_spacing}) +
         ", tokens: " + pair(v.tokens.first.debug(), v.tokens.second.debug()) +
         ", token_decimals: " + pair(num(std::uint64_t{v.token_decimals.first}), num(std::uint64_t{v.token_decimals.second})) +
         ", last_tick: " + num(std::int64_t{v.last_tick}) + ", last_liquidity: " + num(v.last_liquidity) +
         ", last_sqrt_price_x96: " + num(v.last_sqrt_price_x96) + ", ticks_liquidity_net: " +
         map_text(v.ticks_liquidity_net, kLess, int_key<TickIndex>, [](const I128& n) { return num(n); }) +
         ", total_volume: " + flt_pair(v.total_volume) + ", total_fee: " + flt_pair(v.total_fee) +
         ", lvr: " + debug_text(v.lvr) + " }";
}

std::string debug_text(const UniswapV3State& v) {
  // Positions form a two-level map. Owners are sorted with `kLess` and written as address text.
  // Each owner's positions are then sorted by tick range with `range_less`.
  const std::string positions = map_text(
      v.positions, kLess, [](const Owner& o) { return address_text(o); },
      [](const PositionMap& inner) {
        return map_text(
            inner, range_less, [](const TickRange& r) { return debug_text(r); },
            [](const Position& p) { return debug_text(p); });
      });
  return "UniswapV3State { liquidity: " + num(v.liquidity) +
         ", fee_growth_global_x128: " + num_pair(v.fee_growth_global_x128) +
         ", protocol_fees: " + num_pair(v.protocol_fees) + ", positions: Positions(" + positions + ")" +
         ", ticks: TicksMap(" +
         map_text(v.ticks, kLess, int_key<TickIndex>, [](const Tick& t) { return debug_text(t); }) + ")" +
         ", tick_bitmap: TickBitmap(" +
         map_text(v.tick_bitmap, kLess, int_key<std::int16_t>, [](const U256& w) { return num(w); }) + ")" +
         ", observations: ObservationArray(" +
         map_text(v.observations, kLess, int_key<std::uint16_t>, [](const Observation& o) { return debug_text(o); }) +
         ")" + ", slot0: " + debug_text(v.slot0) + ", metrics_collector: " + debug_text(v.metrics_collector) + " }";
}

std::string debug_text(const UniswapV3& v) {
  return "UniswapV3 { id: " + v.id.debug() + ", token: " + pair(v.token.first.debug(), v.token.second.debug()) +
         ", token_decimals: " + pair(num(std::uint64_t{v.token_decimals.first}), num(std::uint64_t{v.token_decimals.second})) +
         ", fee: " + num(std::uint64_t{v.fee}) + ", tick_spacing: " + num(std::int64_t{v.tick_spacing}) +
         ", max_liquidity_per_tick: " + num(v.max_liquidity_per_tick) + ", initial_state: " + debug_text(v.initial_state) +
         " }";
}

// Writes only the fee number inside the tier wrapper, e.g. 3000 becomes "UniswapV3FeeTier(3000)".
std::string fee_tier_debug_text(std::uint32_t fee) { return "UniswapV3FeeTier(" + std::to_string(fee) + ")"; }

}  // namespace corvane::uniswap_v3::actions
