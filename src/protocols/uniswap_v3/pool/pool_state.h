#pragma once

// The mutable state of one pool (slot0, ticks, tick bitmap, positions, observations, fee growth and
// the metrics collector), the record of one change of it, and the undo of such a record.
//
// Every mutation goes through a StateHandle, which hands the record of the previous value to a
// ChangeSink (the running transaction's recorder, or a construction log that is dropped). Undoing
// the records of a transaction newest first restores the state exactly, absent keys included.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "clock/date_time.h"
#include "revertible/change.h"
#include "revertible/dyn.h"
#include "revertible/journal.h"
#include "types/eth_address.h"
#include "types/shared_str.h"
#include "types/siphash.h"
#include "types/token_symbol.h"
#include "protocols/uniswap_v3/pool/record_change.h"
#include "protocols/uniswap_v3/math/types.h"
#include "protocols/uniswap_v3/pool/position_index.h"

namespace corvane::uniswap_v3 {

// One value per token, token0's first.
template <class T>
struct Pair {
  T first;
  T second;
  friend bool operator==(const Pair&, const Pair&) = default;
};

struct Slot0 {
  U160 sqrt_price_x96;
  TickIndex tick = 0;
  std::uint16_t observation_index = 0;
  std::uint16_t observation_cardinality = 0;
  std::uint16_t observation_cardinality_next = 0;
  std::uint8_t fee_protocol = 0;
  bool unlocked = false;

  static constexpr auto fields() {
    return std::make_tuple(&Slot0::sqrt_price_x96, &Slot0::tick, &Slot0::observation_index,
                           &Slot0::observation_cardinality, &Slot0::observation_cardinality_next,
                           &Slot0::fee_protocol, &Slot0::unlocked);
  }
  friend bool operator==(const Slot0&, const Slot0&) = default;
};

// The per-tick record. A tick absent from the map reads as the zero value.
struct Tick {
  U128 liquidity_gross;
  I128 liquidity_net;
  Pair<U256> fee_growth_outside_x128;
  std::int64_t tick_cumulative_outside = 0;  // signed 56-bit
  U160 seconds_per_liquidity_outside_x128;
  std::uint32_t seconds_outside = 0;
  bool initialized = false;

  static constexpr auto fields() {
    return std::make_tuple(&Tick::liquidity_gross, &Tick::liquidity_net, &Tick::fee_growth_outside_x128,
                           &Tick::tick_cumulative_outside, &Tick::seconds_per_liquidity_outside_x128,
                           &Tick::seconds_outside, &Tick::initialized);
  }
  friend bool operator==(const Tick&, const Tick&) = default;
};

struct Position {
  U128 liquidity;
  Pair<U256> fee_growth_inside_last_x128;
  Pair<U128> tokens_owed;

  static constexpr auto fields() {
    return std::make_tuple(&Position::liquidity, &Position::fee_growth_inside_last_x128, &Position::tokens_owed);
  }
  friend bool operator==(const Position&, const Position&) = default;
};

struct Observation {
  std::uint32_t block_timestamp = 0;
  std::int64_t tick_cumulative = 0;  // signed 56-bit, wrapping
  U160 seconds_per_liquidity_cumulative_x128;
  bool initialized = false;

  static constexpr auto fields() {
    return std::make_tuple(&Observation::block_timestamp, &Observation::tick_cumulative,
                           &Observation::seconds_per_liquidity_cumulative_x128, &Observation::initialized);
  }
  friend bool operator==(const Observation&, const Observation&) = default;
};

// The key of a position within its owner's map.
struct TickRange {
  TickIndex lower = 0;
  TickIndex upper = 0;
  // lower <= tick < upper: the lower tick belongs to the range, the upper one does not.
  constexpr bool contains(TickIndex tick) const { return lower <= tick && tick < upper; }
  friend bool operator==(const TickRange&, const TickRange&) = default;
};

struct TickRangeHash {
  std::size_t operator()(const TickRange& r) const noexcept {
    const std::uint64_t x = (static_cast<std::uint64_t>(static_cast<std::uint32_t>(r.lower)) << 32) |
                            static_cast<std::uint32_t>(r.upper);
    return static_cast<std::size_t>(x * 0x9e3779b97f4a7c15ULL);
  }
};
// An action looks its owner up in the pool's positions and in the collector's, and the next action
// mostly comes from the same owner: the last owner's hash is kept per thread, so that the keyed hash
// runs once for a run of lookups of one owner instead of once per lookup.
struct OwnerHash {
  std::size_t operator()(const types::AddressBytes& a) const noexcept {
    struct Last {
      types::AddressBytes owner{};
      std::size_t hash = 0;
      bool set = false;
    };
    thread_local Last last;
    if (last.set && last.owner == a) return last.hash;
    const auto hash = static_cast<std::size_t>(types::siphash13(a.data(), a.size()));
    last = Last{a, hash, true};
    return hash;
  }
};

// Ticks and bitmap words hash to their offset from the lowest one: small non-negative values, so
// that the bucket's division by the table size (a hardware division per lookup) stays short, where
// a negative key widened to 64 bits makes the slowest one. Iteration order never reaches a stored
// form (the codecs sort) nor a sum.
struct TickHash {
  std::size_t operator()(TickIndex tick) const noexcept {
    return static_cast<std::uint32_t>(tick) - static_cast<std::uint32_t>(MIN_TICK);
  }
};
struct TickWordHash {
  std::size_t operator()(std::int16_t word) const noexcept {
    return static_cast<std::size_t>(static_cast<std::int32_t>(word) + 32768);
  }
};

using Owner = types::AddressBytes;
using TicksMap = std::unordered_map<TickIndex, Tick, TickHash>;
using PositionMap = std::unordered_map<TickRange, Position, TickRangeHash>;
using Positions = std::unordered_map<Owner, PositionMap, OwnerHash>;
using TickBitmap = std::unordered_map<std::int16_t, U256, TickWordHash>;
using ObservationArray = std::unordered_map<std::uint16_t, Observation>;
using TicksLiquidityNet = std::map<TickIndex, I128>;

// The pool-level state of the loss-versus-rebalancing estimate.
struct ProtocolLvr {
  std::uint64_t last_block = 0;
  double last_price = 0;
  double last_price_before = 0;
  double current_vol_delta = 0;
  double volatility = 0;
  friend bool operator==(const ProtocolLvr&, const ProtocolLvr&) = default;
};

// The position-level state of the loss-versus-rebalancing estimate.
struct PositionLvr {
  double active_liquidity = 0;  // scaled liquidity in range at the last update, 0 when out of range
  double last_delta = 0;        // carried with the record; no update changes it
  double lvr = 0;               // accrued so far
  friend bool operator==(const PositionLvr&, const PositionLvr&) = default;
};
static_assert(sizeof(PositionLvr) == 3 * sizeof(double), "compared bit for bit: no padding");

// One liquidity tranche still open, with the price at which it entered.
struct ImpermanentLossOpenPosition {
  double price = 0;
  U128 liquidity;
  friend bool operator==(const ImpermanentLossOpenPosition&, const ImpermanentLossOpenPosition&) = default;
};

// What the metrics know of one owner's position in one tick range.
//
// The two fields that every action's pass over all positions reads come first, beside the map's
// key, so that the pass touches one or two cache lines of each record instead of three; what an
// observation of the position reads follows them, before the rest (up to `tokens_owed`), so that it
// touches four lines instead of six. The serialised order of the fields is set by the record's
// description, not by this layout.
struct PositionMetrics {
  U128 liquidity;
  PositionLvr lvr;
  std::optional<types::SharedStr> label;
  Pair<U128> fees_owed;  // the part of tokens_owed that is fees
  Pair<U128> fees_collected;
  std::vector<ImpermanentLossOpenPosition> il_open_positions;  // oldest first
  double abs_pl_num = 0;  // realised profit or loss against holding, in the numeraire
  Pair<double> price_range{};
  Pair<double> sqrt_price_range{};
  double initial_sqrt_price = 0;
  Pair<U128> tokens_owed;
  Pair<U256> fee_growth_inside_last_x128;
  Pair<U128> tokens_collected;  // principal collected, fees excluded
  double current_unscaled_lvr = 0;
  clock::DateTime last_lvr_update;  // time of the block at which the record was created

  // A fresh record for `range`, opened at time `time` with the pool at `sqrt_price_x96`.
  static PositionMetrics create(const clock::DateTime& time, const U160& sqrt_price_x96, const TickRange& range,
                                std::uint8_t d0, std::uint8_t d1);

  friend bool operator==(const PositionMetrics&, const PositionMetrics&) = default;
};

using PositionMetricsMap = std::unordered_map<TickRange, PositionMetrics, TickRangeHash>;
using MetricsPositions = std::unordered_map<Owner, PositionMetricsMap, OwnerHash>;
using LabelMap = std::unordered_map<types::SharedStr, TickRange, types::FixedHash<types::SharedStr>>;
using LabeledPositions = std::unordered_map<Owner, LabelMap, OwnerHash>;

// (The sqrt-price conversions of the metrics live with the pool, in pool.h.)
// An unsigned 128-bit value as the nearest float of each half: high * 2^64 + low.
// Inline: a pass over many positions converts several of each.
inline double u128_to_float(const U128& value) {
  return static_cast<double>(value.limbs()[1]) * 18446744073709551616.0 + static_cast<double>(value.limbs()[0]);
}
// The sign flag applied to a 128-bit magnitude, two's complement.
I128 signed_u128_to_i128(bool negative, const U128& magnitude);

// The metrics record kept inside the pool state: the shadow copy of price, tick, liquidity and
// per-tick net liquidity from which the fee of a swap is recomputed, the totals, the LVR state and
// the metrics of every owned position with its label.
struct UniswapV3MetricsCollector {
  types::SharedStr id;
  std::uint32_t fee = 0;
  TickIndex tick_spacing = 0;
  Pair<types::TokenSymbol> tokens;
  Pair<std::uint8_t> token_decimals{};
  TickIndex last_tick = 0;
  U128 last_liquidity;
  U160 last_sqrt_price_x96;
  TicksLiquidityNet ticks_liquidity_net;
  Pair<double> total_volume{};
  Pair<double> total_fee{};
  ProtocolLvr lvr;
  MetricsPositions positions;
  LabeledPositions labeled_positions;
  // Which positions a span of ticks meets; a cache of `positions`, not part of the record.
  PositionIndex position_index;

  static constexpr auto fields() {
    return std::make_tuple(&UniswapV3MetricsCollector::id, &UniswapV3MetricsCollector::fee,
                           &UniswapV3MetricsCollector::tick_spacing, &UniswapV3MetricsCollector::tokens,
                           &UniswapV3MetricsCollector::token_decimals, &UniswapV3MetricsCollector::last_tick,
                           &UniswapV3MetricsCollector::last_liquidity,
                           &UniswapV3MetricsCollector::last_sqrt_price_x96,
                           &UniswapV3MetricsCollector::ticks_liquidity_net,
                           &UniswapV3MetricsCollector::total_volume, &UniswapV3MetricsCollector::total_fee,
                           &UniswapV3MetricsCollector::lvr);
  }

  const PositionMetricsMap* positions_of(const Owner& owner) const;
  const PositionMetrics* find_position(const Owner& owner, const TickRange& range) const;
  // The labelled position of the owner, or the label itself when the owner, the label or the
  // position is unknown.
  std::variant<std::pair<TickRange, const PositionMetrics*>, types::SharedStr> find_labeled_position(
      const Owner& owner, const types::SharedStr& label) const;

  friend bool operator==(const UniswapV3MetricsCollector&, const UniswapV3MetricsCollector&) = default;
};

struct UniswapV3StateChange;

struct UniswapV3State {
  using Change = UniswapV3StateChange;

  U128 liquidity;
  Pair<U256> fee_growth_global_x128;
  Pair<U128> protocol_fees;
  Positions positions;
  TicksMap ticks;
  TickBitmap tick_bitmap;
  ObservationArray observations;
  Slot0 slot0;
  UniswapV3MetricsCollector metrics_collector;

  // Undoes one recorded change (the revert operation of the state as a revertible value).
  void revert_change(Change&& change);

  friend bool operator==(const UniswapV3State&, const UniswapV3State&) = default;
};

// ---- change records ----

// A change of a map of plain values (the tick bitmap's words).
template <class K, class V, class Map>
struct PlainMapChange {
  struct KeyAdded {
    K key;
  };
  struct KeyReplaced {
    K key;
    V previous;
  };
  struct ValueChanged {
    K key;
    V previous;
  };
  struct MapReplaced {
    std::unique_ptr<Map> previous;
  };
  std::variant<KeyAdded, KeyReplaced, ValueChanged, MapReplaced> kind;
};

// A change of a map of records (ticks, observations): an insertion or a removal carrying the
// previous value or none, a field change of a stored record, or the whole map replaced.
template <class K, class R, class Map>
struct RecordMapChange {
  struct Entry {
    K key;
    std::optional<R> previous;
  };
  struct Field {
    K key;
    RecordChange<R> change;
  };
  struct MapReplaced {
    std::unique_ptr<Map> previous;
  };
  std::variant<Entry, Field, MapReplaced> kind;
};

// A change of the positions map: of the outer map (an owner's inner map inserted or removed, or
// the whole map replaced) or of one owner's inner map (a position inserted or removed, or one
// field of a position).
struct PositionsChange {
  struct OwnerEntry {
    Owner owner;
    std::optional<PositionMap> previous;
  };
  struct MapReplaced {
    std::unique_ptr<Positions> previous;
  };
  struct PositionEntry {
    Owner owner;
    TickRange range;
    std::optional<Position> previous;
  };
  struct PositionField {
    Owner owner;
    TickRange range;
    RecordChange<Position> change;
  };
  std::variant<OwnerEntry, MapReplaced, PositionEntry, PositionField> kind;
};

// A change of the metrics collector: the whole collector, one field, or one entry of its
// per-tick net liquidity.
struct MetricsCollectorChange {
  struct Whole {
    std::unique_ptr<UniswapV3MetricsCollector> previous;
  };
  // Field-only: the whole collector would make every change record of the pool as large as it.
  struct Field {
    RecordFieldChange<UniswapV3MetricsCollector> change;
  };
  struct TickLiquidityNetEntry {
    TickIndex tick;
    std::optional<I128> previous;
  };
  // What a mint or burn books of a range in one record: the net liquidity at its two ticks
  // (each none when the entry was absent; the upper one as found after the lower one changed) and
  // the active liquidity, when it changed.
  struct RangeLiquidityEntry {
    TickRange range;
    std::optional<I128> lower_previous;
    std::optional<I128> upper_previous;
    std::optional<U128> last_liquidity;
  };
  // An owner's map of position metrics inserted (previous none) or replaced.
  struct PositionsOwnerEntry {
    Owner owner;
    std::unique_ptr<PositionMetricsMap> previous;
  };
  // One position record inserted (previous none) or replaced; boxed, the record is large.
  struct PositionEntry {
    Owner owner;
    TickRange range;
    std::unique_ptr<PositionMetrics> previous;
  };
  struct LabelsOwnerEntry {
    Owner owner;
    std::unique_ptr<LabelMap> previous;
  };
  struct LabelEntry {
    Owner owner;
    types::SharedStr label;
    std::optional<TickRange> previous;
  };
  // The LVR state of one position record; the accrual of every position on each action records
  // only this, never the whole position record.
  struct PositionLvrEntry {
    Owner owner;
    TickRange range;
    PositionLvr previous;
  };
  // The owed amounts and fee growth of one position record, before a change of no liquidity (the
  // refresh of a position a swap went through), which changes nothing else of the record.
  struct PositionAccountsEntry {
    Owner owner;
    TickRange range;
    Pair<U128> tokens_owed;
    Pair<U128> fees_owed;
    Pair<U256> fee_growth_inside_last_x128;
  };
  // The liquidity of one position record and its tranches, before a mint or a burn that took at
  // most one tranche: the tranches were the first `kept` of those there now, followed by `taken`
  // when one was taken (a burn; a mint adds one and takes none). With the owed amounts and fee
  // growth in a `PositionAccountsEntry`, this undoes a mint or burn without a copy of the record.
  struct PositionTranchesEntry {
    Owner owner;
    TickRange range;
    std::uint32_t kept = 0;
    bool took_one = false;
    U128 liquidity;
    double abs_pl_num = 0;
    ImpermanentLossOpenPosition taken;
  };
  // The fields a swap books, in one record: totals, the shadow of the pool and the LVR state.
  struct SwapFields {
    Pair<double> total_volume;
    Pair<double> total_fee;
    TickIndex last_tick;
    U128 last_liquidity;
    U160 last_sqrt_price_x96;
    ProtocolLvr lvr;
  };
  using Kind = std::variant<Whole, Field, TickLiquidityNetEntry, RangeLiquidityEntry, PositionsOwnerEntry,
                            PositionEntry, LabelsOwnerEntry, LabelEntry, PositionLvrEntry, PositionAccountsEntry,
                            PositionTranchesEntry, SwapFields>;
  Kind kind;
};

using TicksChange = RecordMapChange<TickIndex, Tick, TicksMap>;
using ObservationsChange = RecordMapChange<std::uint16_t, Observation, ObservationArray>;
using TickBitmapChange = PlainMapChange<std::int16_t, U256, TickBitmap>;

// One change of a pool state, carrying the previous value of what changed (never the new one).
// The whole-value kinds box their value so that a change record stays small.
struct UniswapV3StateChange {
  static constexpr std::string_view type_name = "uniswap_v3_native::protocol::UniswapV3StateChange";

  struct State {
    std::unique_ptr<UniswapV3State> previous;
  };
  struct Liquidity {
    U128 previous;
  };
  struct SetLiquidity {
    U128 previous;
  };
  struct FeeGrowthGlobalX128 {
    Pair<U256> previous;
  };
  struct ProtocolFees {
    Pair<U128> previous;
  };
  struct Positions {
    PositionsChange change;
  };
  struct SetPositions {
    std::unique_ptr<uniswap_v3::Positions> previous;
  };
  struct Ticks {
    TicksChange change;
  };
  struct SetTicks {
    std::unique_ptr<TicksMap> previous;
  };
  // A crossing of a stored tick: its outside values before it, the only fields a crossing moves.
  // (A crossing that finds no record makes one, recorded as a `Ticks` entry instead.)
  struct TickCrossed {
    TickIndex tick = 0;
    std::uint32_t seconds_outside = 0;
    std::int64_t tick_cumulative_outside = 0;
    Pair<U256> fee_growth_outside_x128;
    U160 seconds_per_liquidity_outside_x128;
  };
  struct TickBitmap {
    TickBitmapChange change;
  };
  struct SetTickBitmap {
    std::unique_ptr<uniswap_v3::TickBitmap> previous;
  };
  struct Observations {
    ObservationsChange change;
  };
  struct SetObservations {
    std::unique_ptr<ObservationArray> previous;
  };
  struct Slot0 {
    RecordChange<uniswap_v3::Slot0> change;
  };
  struct SetSlot0 {
    uniswap_v3::Slot0 previous;
  };
  // What the end of a swap writes, undone together: slot0 and the swap's input token's global fee
  // growth as they were, and the oracle slot it wrote (none when it wrote none). One record instead
  // of one per piece: a swap records on every request.
  struct SwapEnd {
    uniswap_v3::Slot0 slot0;
    U256 fee_growth;
    bool zero_for_one = false;  // whose growth `fee_growth` is: token0's when true
    std::optional<ObservationsChange::Entry> observation;
  };
  struct MetricsCollector {
    MetricsCollectorChange change;
  };
  struct SetMetricsCollector {
    std::unique_ptr<UniswapV3MetricsCollector> previous;
  };
  // The refresh after a swap of a position in the pool and in the collector at once, when the
  // collector's record was in step with the pool's (the same fee growth inside and owed tokens):
  // what both held before, and the fees owed of the collector's. The refresh moves nothing else
  // of either; one record undoes both.
  struct PositionRefresh {
    Owner owner;
    TickRange range;
    Pair<U256> fee_growth_inside_last_x128;
    Pair<U128> tokens_owed;
    Pair<U128> fees_owed;
  };

  using Kind = std::variant<State, Liquidity, SetLiquidity, FeeGrowthGlobalX128, ProtocolFees, Positions,
                            SetPositions, Ticks, SetTicks, TickBitmap, SetTickBitmap, Observations,
                            SetObservations, Slot0, SetSlot0, SwapEnd, MetricsCollector, SetMetricsCollector,
                            PositionRefresh, TickCrossed>;

  // A record of one kind K made in place from K's arguments (how the sinks build them), or from a kind.
  template <class K, class... Args>
  explicit UniswapV3StateChange(std::in_place_type_t<K> k, Args&&... args) : kind(k, std::forward<Args>(args)...) {}
  template <class K>
    requires std::is_constructible_v<Kind, K&&>
  UniswapV3StateChange(K&& k) : kind(std::forward<K>(k)) {}  // NOLINT(google-explicit-constructor): as the aggregate was

  Kind kind;
};

// Undoes one change. An undo that needs an entry that is not there is a broken invariant (the
// records were not undone newest first against the state that produced them) and throws
// revertible::InternalError.
void revert_change(UniswapV3State& state, UniswapV3StateChange&& change);

// Where change records go: to `push`, or, for a sink made with a journal writer (the engine's
// protocol), straight into the state's journal, each record made in place where it stays.
class ChangeSink {
 public:
  virtual void push(UniswapV3StateChange&& change) = 0;

  // Appends the record made from `args` (UniswapV3StateChange's constructor arguments).
  template <class... Args>
  void emplace(Args&&... args) {
    if (writer_ != nullptr) {
      writer_->emplace(std::forward<Args>(args)...);
    } else {
      push(UniswapV3StateChange(std::forward<Args>(args)...));
    }
  }

 protected:
  ChangeSink() = default;
  // `writer` must outlive the sink.
  explicit ChangeSink(const revertible::JournalWriter<UniswapV3StateChange>* writer) : writer_(writer) {}
  ~ChangeSink() = default;

 private:
  const revertible::JournalWriter<UniswapV3StateChange>* writer_ = nullptr;
};

// A plain list of change records: the construction log of a state being built (dropped
// afterwards), and the per-transaction log of tests and of callers without an engine recorder.
class PoolChangeLog final : public ChangeSink {
 public:
  void push(UniswapV3StateChange&& change) override { changes_.push_back(std::move(change)); }
  std::size_t size() const { return changes_.size(); }
  const std::vector<UniswapV3StateChange>& changes() const { return changes_; }
  // Undoes every recorded change, newest first, and empties the log.
  void revert_all(UniswapV3State& state) {
    while (!changes_.empty()) {
      UniswapV3StateChange change = std::move(changes_.back());
      changes_.pop_back();
      revert_change(state, std::move(change));
    }
  }
  void clear() { changes_.clear(); }

 private:
  std::vector<UniswapV3StateChange> changes_;
};

// A value made where it is wanted: a wrapper initialised from `InPlace<T>{make}` gets its member
// straight from `make()` (a conversion to T yields the prvalue the member is built from), so the
// wide previous value of a change record is copied once, into the record, instead of once more
// per wrapper it would be moved through.
template <class T, class Make>
struct InPlace {
  Make make;
  operator T() const { return make(); }  // NOLINT(google-explicit-constructor): the in-place build
};
template <class T, class Make>
InPlace<T, Make> made_in_place(Make make) {
  return InPlace<T, Make>{std::move(make)};
}

// The state and the recorder every mutating operation receives.
struct StateHandle {
  UniswapV3State& state;
  ChangeSink& sink;
  void push(UniswapV3StateChange::Kind&& kind) const { sink.emplace(std::move(kind)); }
  // One kind of change, built where the record is made: no intermediate variant to move through.
  template <class K>
    requires(!std::is_same_v<std::remove_cvref_t<K>, UniswapV3StateChange::Kind>)
  void push(K&& kind) const {
    sink.emplace(std::in_place_type<std::remove_cvref_t<K>>, std::forward<K>(kind));
  }
  // A kind that wraps a change of one part (a map's), built around that change where the record is
  // made: the change is moved once, into the record.
  template <class K, class C>
  void push_wrapped(C&& change) const {
    sink.emplace(std::in_place_type<K>, std::forward<C>(change));
  }
  // One kind of change of the metrics collector, built the same way: the collector's change is made
  // inside the record, not moved into it.
  template <class K>
  void push_collector(K&& kind) const {
    auto change = made_in_place<MetricsCollectorChange>([&] {
      return MetricsCollectorChange{
          MetricsCollectorChange::Kind(std::in_place_type<std::remove_cvref_t<K>>, std::forward<K>(kind))};
    });
    sink.emplace(std::in_place_type<UniswapV3StateChange::MetricsCollector>, change);
  }
};

// ---- recorded single-field updates of the state ----

void set_liquidity(const StateHandle& h, const U128& liquidity);
void set_fee_growth_global_x128(const StateHandle& h, const Pair<U256>& value);
void set_protocol_fees(const StateHandle& h, const Pair<U128>& value);

template <std::size_t I, class V>
void set_slot0_field(const StateHandle& h, V&& value) {
  h.push(UniswapV3StateChange::Slot0{set_record_field<I>(h.state.slot0, std::forward<V>(value))});
}
// Field positions in Slot0::fields().
namespace slot0_field {
inline constexpr std::size_t sqrt_price_x96 = 0, tick = 1, observation_index = 2, observation_cardinality = 3,
                             observation_cardinality_next = 4, fee_protocol = 5, unlocked = 6;
}

}  // namespace corvane::uniswap_v3
