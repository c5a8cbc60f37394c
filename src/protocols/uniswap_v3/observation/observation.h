#pragma once

// Observation of a native Uniswap V3 pool: the values of its pool fields (`FieldUniswapV3`) and of
// its actors' fields (`FieldActorUniswapV3`), evaluated from the pool's metrics collector and the
// spot oracle at one observation block.
//
// One observe call shares one cache of evaluated keys: a value that several metrics need (the
// per-token parts of a numeraire value, the labelled positions of an aggregate) is computed once,
// and every value computed on the way is part of the result. Nothing here changes the pool.

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include <tl/expected.hpp>

#include "clock/simulation_time.h"
#include "engine/observable.h"
#include "engine/observation_sink.h"
#include "fields/field.h"
#include "ledger/address_book.h"
#include "engine/engine_error.h"
#include "spot/oracle.h"
#include "types/identifier.h"
#include "types/shared_str.h"
#include "types/token_symbol.h"
#include "protocols/uniswap_v3/pool/pool_state.h"
#include "protocols/uniswap_v3/actor_fields/actor_field.h"
#include "protocols/uniswap_v3/fields/field_uniswap_v3.h"
#include "types/fetch_ahead.h"

namespace corvane::uniswap_v3::observation {

using uniswap_v3::Pair;
using uniswap_v3::UniswapV3MetricsCollector;
using uniswap_v3::actor_fields::FieldActorUniswapV3;
using uniswap_v3::fields::FieldUniswapV3;
using types::fetch_bytes;
using types::fetch_line;

struct ObservationErrorAlternatives {
  // "Unknown Position {label}": the actor has no position under this label.
  struct UnknownPosition {
    types::SharedStr label;
  };
  // "Token must be one of ({token0},{token1})": a token index other than 0 and 1.
  struct TokenOutsidePool {
    Pair<types::TokenSymbol> tokens;
  };
  // "Invalid tick index: ..." / "Tick out of I24 range: ...".
  struct InvalidTick {
    uniswap_v3::fields::TickTextError error;
  };
  // Unknown actor ("Unknown actor: {name}"), a spot price or a block date-time that failed; the
  // engine error's causes are the causes of this error.
  struct Engine {
    engine::EngineError error;
  };
  using Variant = std::variant<UnknownPosition, TokenOutsidePool, InvalidTick, Engine>;
};

// Why a value could not be evaluated. Debug: UnknownPosition { label: "lp1" } / TokenOutsidePool(...)
// / InvalidTick(...) / Engine(...).
class ObservationError : public errors::VariantError<ObservationError, ObservationErrorAlternatives> {
 public:
  using VariantError::VariantError;

  bool is_unknown_position() const noexcept { return holds<UnknownPosition>(); }

 private:
  friend VariantError;
  static std::string display_of(const UnknownPosition& v) { return "Unknown Position " + v.label.to_string(); }
  static std::string display_of(const TokenOutsidePool& v);
  static std::string display_of(const InvalidTick& v) { return v.error.display(); }
  static std::string display_of(const Engine& v) { return v.error.display(); }
  static std::string debug_of(const UnknownPosition& v) { return "UnknownPosition { label: " + v.label.debug() + " }"; }
  static std::string debug_of(const TokenOutsidePool& v);
  static std::string debug_of(const InvalidTick& v) { return "InvalidTick(" + v.error.debug() + ")"; }
  static std::string debug_of(const Engine& v) { return "Engine(" + v.error.debug() + ")"; }
  static void causes_of(const Engine& v, std::vector<std::string>& out) {
    auto inner = v.error.causes();
    out.insert(out.end(), std::make_move_iterator(inner.begin()), std::make_move_iterator(inner.end()));
  }
};

template <class T>
using Result = tl::expected<T, ObservationError>;

// The identity of one evaluated value: a pool field, or an actor field with the actor's name.
// Equal when the fields are equal (variant and every parameter) and the actor names are equal.
// Immutable; its hash is computed once, since a key is looked up and stored several times.
class ObservationKey {
 public:
  // `field` must be a FieldUniswapV3 (without actor) or a FieldActorUniswapV3 (with one).
  ObservationKey(corvane::fields::DynField field, std::optional<types::Identifier> actor);

  static ObservationKey pool(FieldUniswapV3 field);
  static ObservationKey of_actor(FieldActorUniswapV3 field, types::Identifier actor);

  const corvane::fields::DynField& field() const noexcept { return field_; }
  const std::optional<types::Identifier>& actor() const noexcept { return actor_; }
  const FieldUniswapV3* pool_field() const noexcept { return actor_ ? nullptr : field_.as<FieldUniswapV3>(); }
  const FieldActorUniswapV3* actor_field() const noexcept {
    return actor_ ? field_.as<FieldActorUniswapV3>() : nullptr;
  }
  // The observation's name: a protocol field of `protocol`, or an actor-protocol field.
  corvane::fields::SimulationField simulation_field(const types::IdentifierOrAddr& protocol) const;

  std::uint64_t hash() const noexcept { return hash_; }
  std::string debug() const;
  // The memo's mark (which memo made the key, and its place there) is no part of the identity.
  friend bool operator==(const ObservationKey& a, const ObservationKey& b) {
    return a.hash_ == b.hash_ && a.field_ == b.field_ && a.actor_ == b.actor_;
  }

 private:
  friend class ObservationMemo;

  corvane::fields::DynField field_;
  std::optional<types::Identifier> actor_;
  std::uint64_t hash_;
  // Set by the memo that made the key: the memo's tag (0: made elsewhere) and the key's slot there,
  // where its name is found without a hash lookup.
  std::uint32_t memo_tag_ = 0;
  std::uint32_t memo_slot_ = 0;
};

class ObservationMemo;
class ObservationCache;

// Every cache entry, in the cache's map order, as an observation of `protocol`: pool keys as
// protocol fields, actor keys as actor-protocol fields; a value without decimal form (NaN,
// infinite, too large) has no value. With a memo the names are taken from it. Empties the cache.
engine::Observations collect_observations(ObservationCache&& cache, const types::IdentifierOrAddr& protocol,
                                          ObservationMemo* memo = nullptr);

// collect_observations's entries merged into `into` one by one (`engine::merge_observation`) in
// the order of the map it gives, without making that map: with the memo that keeps the cache's
// keys, that order is worked out from the names' hashes once per sequence of names and kept in
// the memo; otherwise the map is made and merged. Empties the cache.
tl::expected<void, errors::ChainedError> collect_observations_into(ObservationCache&& cache,
                                                                   const types::IdentifierOrAddr& protocol,
                                                                   ObservationMemo* memo, engine::Observations& into);

// The same entries put into `sink` one by one (`engine::ObservationSink::put`), in the same order;
// without the memo that keeps the cache's keys the map is made and given whole. Empties the cache.
tl::expected<void, errors::ChainedError> collect_observations_to(ObservationCache&& cache,
                                                                 const types::IdentifierOrAddr& protocol,
                                                                 ObservationMemo* memo, engine::ObservationSink& sink);

// A key kept by a memo, and its slot there.
struct KeptKey {
  const ObservationKey* key = nullptr;
  std::uint32_t slot = 0;
};

// The values of one observe call by key: a map from key to value whose iteration order is the
// order of an `engine::FixedMap<ObservationKey, double>` given the same insertions and
// reservations, which is the order of the result.
//
// Its keys are kept by a memo (the context's kept memo, or one of its own): an entry is the key's
// slot in the memo and the value, appended in insertion order, and the memo notes where each slot's
// entry is, so that a key the memo made is found without hashing. The map order is worked out from
// the insertion sequence when the entries are read in it, and kept in the memo: the next
// observation that inserts the same keys in the same sequence takes it as it is.
//
// A memo serves one cache at a time: a cache given a memo that another living cache uses keeps
// one of its own.
class ObservationCache {
 public:
  ObservationCache() = default;
  ObservationCache(ObservationCache&& other) noexcept;
  ObservationCache& operator=(ObservationCache&& other) noexcept;
  ObservationCache(const ObservationCache&) = delete;
  ObservationCache& operator=(const ObservationCache&) = delete;
  ~ObservationCache();

  std::size_t size() const noexcept { return slots_.size(); }
  bool empty() const noexcept { return slots_.empty(); }
  // The value stored under `key`, or null.
  const double* find(const ObservationKey& key) const;
  bool contains(const ObservationKey& key) const { return find(key) != nullptr; }
  // The value stored under `key`; throws std::out_of_range when there is none.
  double at(const ObservationKey& key) const;
  // Stores `value` under `key` when nothing is stored there (true), else leaves the entry (false).
  bool emplace(const ObservationKey& key, double value);
  // Stores `value` under `key`, a new entry or in place of the stored value.
  void insert_or_assign(const ObservationKey& key, double value);
  // The same for a key of this cache's memo, by its slot (the key is not read).
  const double* find(const KeptKey& key) const;
  bool emplace(const KeptKey& key, double value);
  void insert_or_assign(const KeptKey& key, double value);
  // Fetches ahead what storing under `key` reads (the memo's note of the slot's entry).
  void prefetch(const KeptKey& key) const;
  // A new entry for the memo's key in `slot`, which the caller knows to have none, appended without
  // the memo's note of where it is: the caller notes it (`note`) before the key is looked up. A run
  // of entries appended in one order whose notes lie together in another is noted in theirs.
  void append_unnoted(std::uint32_t slot, double value);
  // The same for `count` entries at once: slots[i] with values[i].
  void append_unnoted(const std::uint32_t* slots, const double* values, std::size_t count);
  // Notes that the entry of `slot` is the `at`-th (appended by append_unnoted).
  void note(std::uint32_t slot, std::size_t at);
  // Room for `count` entries: part of the insertion sequence, since it may reorder the map.
  void reserve(std::size_t count);
  void clear() noexcept;

  // The memo that keeps the keys: the one given, or one of its own made on first use.
  ObservationMemo& memo() {
    if (memo_ == nullptr) use_memo(nullptr);
    return *memo_;
  }
  // Keys this cache's entries with `memo` from now on (null: one of its own), unless another
  // living cache uses that memo.
  void use_memo(ObservationMemo* memo);

  // Calls f(key, value) for every entry in map order.
  template <class F>
  void for_each(F&& f);

  struct Reservation {
    std::size_t at;  // the number of entries when reserve was called
    std::size_t count;
    friend bool operator==(const Reservation&, const Reservation&) = default;
  };

 private:
  friend class ObservationMemo;
  friend engine::Observations collect_observations(ObservationCache&& cache, const types::IdentifierOrAddr& protocol,
                                                   ObservationMemo* memo);
  friend tl::expected<void, errors::ChainedError> collect_observations_to(ObservationCache&& cache,
                                                                          const types::IdentifierOrAddr& protocol,
                                                                          ObservationMemo* memo,
                                                                          engine::ObservationSink& sink);
  // The value of the entry of `slot`, or null.
  const double* entry_of(std::uint32_t slot) const;
  double* entry_of(std::uint32_t slot) { return const_cast<double*>(std::as_const(*this).entry_of(slot)); }
  void append(std::uint32_t slot, double value);
  void push(std::uint32_t slot, double value) {
    slots_.push_back(slot);
    values_.push_back(value);
  }
  // Counts on `following_` over the entries that follow the memo's last sequence, as long as they do.
  void follow();
  // The indices of the entries in map order.
  const std::vector<std::uint32_t>& map_order();
  void release() noexcept;

  ObservationMemo* memo_ = nullptr;
  std::unique_ptr<ObservationMemo> own_memo_;
  // The entries in insertion order: the key's slot in the memo, and the value (apart, since the
  // sequence of slots and the values are each read alone, once all are in).
  std::vector<std::uint32_t> slots_;
  std::vector<double> values_;
  std::vector<Reservation> reservations_;
  // How many of the first entries are known to have the slots of the memo's last sequence, in its
  // order: counted on after each run of entries appended at once, while the data is at hand.
  std::size_t following_ = 0;
};

// The pool quantities that every metric of one observation shares, taken once from the collector.
struct PoolQuantities {
  double sqrt_price = 0;     // s = k * x, the decimal-scaled sqrt price (x = sqrt_price_x96 / 2^96)
  double price = 0;          // P = s * s, token0 in token1
  double sqrt_of_price = 0;  // sqrt(P), the anchor of the current value factor
  double liquidity_scale = 0;  // pow(10, -(d0 + d1) / 2): liquidity in whole-token terms

  static PoolQuantities of(const UniswapV3MetricsCollector& collector);
};

// The sqrt prices of the initialized ticks as pool_holdings computes them (each a power), kept by
// place in the order of the last map of ticks walked, for one difference of the tokens' decimals:
// the ticks of a pool mostly stay the same from one observation to the next.
struct TickSqrtPrices {
  int decimals_difference = 0;
  std::vector<std::pair<uniswap_v3::TickIndex, double>> known;
};

// The keys that every observation of one pool repeats, and their engine names, made on first use
// and kept between observe calls: an observation of the default set then makes no field, hashes
// no name and allocates no text for them. The keys are the same values that would be made anew,
// taken in the same order, so the result is unchanged. Grows with the actors, labels, ticks and
// requested keys ever observed. A copy starts empty (a copied protocol may run on another thread).
//
// Every key it keeps has a slot, where its name and its place in the cache that uses the memo
// are; the keys it makes are marked with the memo's tag and their slot, so that they are found
// without hashing. A key made elsewhere is looked up by value. A copy or an assignment takes a new
// tag, so keys marked by another memo are never read by slot.
class ObservationMemo {
 public:
  ObservationMemo() : tag_(next_tag()) {}
  ObservationMemo(const ObservationMemo&) : tag_(next_tag()) {}
  // Empties the memo; not while a cache uses it (std::logic_error).
  ObservationMemo& operator=(const ObservationMemo&);

  struct LabelKeys;
  struct ActorKeys;
  // The labels met at each place of the last walk of one kind (the actor's labels, its
  // positions), with their keys: a label that is the very text met at that place the last time
  // (the kept copy holds it) has the same keys, found without hashing it.
  using LabelWalk = std::vector<std::pair<types::SharedStr, LabelKeys*>>;

  // The actor's memo entry (made on first use); its address stays the same while the memo lives.
  ActorKeys& actor(const types::Identifier& actor);
  // The actor's aggregate keys in the default set's order (with the two token amounts right after
  // the active liquidity).
  const std::vector<const ObservationKey*>& actor_keys(const types::Identifier& actor);
  // The same, `entry` being `actor(actor)`.
  const std::vector<const ObservationKey*>& actor_keys(ActorKeys& entry, const types::Identifier& actor);
  // The keys of the actor's position `label`, made on first use (its liquidity, lower bound price
  // and upper bound price first). `entry` is `actor(actor)`.
  LabelKeys& label_keys(ActorKeys& entry, const types::Identifier& actor, const types::SharedStr& label);
  // The same for the label met at place `at` of a walk of the actor's labels or positions.
  LabelKeys& label_keys(ActorKeys& entry, LabelWalk& walk, std::size_t at, const types::Identifier& actor,
                        const types::SharedStr& label) {
    if (at < walk.size() && walk[at].first.same_buffer(label)) return *walk[at].second;
    return walked_label_keys(entry, walk, at, actor, label);
  }
  // The key of the position `label` under the kind and token of a field without label (whose
  // value is a sum over the actor's positions), or null when the memo keeps no such key.
  const KeptKey* labelled_key(LabelKeys& keys, const types::Identifier& actor, const types::SharedStr& label,
                              FieldActorUniswapV3::Kind kind,
                              const std::optional<corvane::fields::WhitelistIndex>& token);
  // The pool metrics of the default set, in order.
  const std::vector<const ObservationKey*>& pool_keys();
  // The net liquidity of `tick`, named by its decimal text.
  const ObservationKey& tick_key(uniswap_v3::TickIndex tick);
  // The same for the tick met at place `at` of a walk of the pool's initialized ticks: the tick
  // met there the last time has the same key, found without a look-up.
  KeptKey tick_key(std::size_t at, uniswap_v3::TickIndex tick);
  // The sqrt prices of the ticks of the last walk for pool_holdings.
  TickSqrtPrices& tick_sqrt_prices() { return tick_sqrt_prices_; }
  // The key's observation name for `protocol` (`ObservationKey::simulation_field`) and its last
  // value: most values stay the same from one observation to the next, so the decimal form of the
  // last one is kept with it.
  struct Named {
    corvane::fields::SimulationField name;
    std::uint64_t last_bits = 0;
    engine::MetricValue last_value;
    bool has_last = false;

    // `Decimal::try_from_f64(value)`, converted only when the value's bits differ from the last.
    const engine::MetricValue& value_of(double value);
  };
  Named& named(const ObservationKey& key, const types::IdentifierOrAddr& protocol);

  // The key of part `part` (0 or 1) of the value of `whole`: the token parts of a sum in the
  // numeraire, the collected and owed fees of a total. `make()` gives the part's key; it is made
  // and looked up by value once per whole key, after which its slot is read from the whole key's.
  template <class Make>
  const ObservationKey& part_key(const ObservationKey& whole, std::size_t part, Make make);

  // The per-position parts of the default set's sums and the per-token fees of a labelled position.
  static constexpr std::size_t kLabelledKinds = 13;
  struct LabelKeys {
    // What a walk of the actor's positions reads and writes of a label, together at the front (a
    // cache line): the walk that last met a position with this label (its stamp), and that
    // position's place among the labelled positions of that walk; the slots of `labelled` once
    // all of them are made.
    std::uint64_t walk_stamp = 0;
    std::uint32_t walk_index = 0;
    std::array<std::uint32_t, kLabelledKinds> labelled_slots{};
    bool all_labelled = false;  // every key of `labelled` made, their slots in labelled_slots
    std::array<KeptKey, 3> position;  // liquidity, lower and upper bound price
    std::array<KeptKey, kLabelledKinds> labelled{};  // made when key is null
  };
  // The slots of every per-position key of the position `label` (`labelled_key` of each kind and
  // token), made on first use; indexed as `labelled_key` places them.
  const std::array<std::uint32_t, kLabelledKinds>& all_labelled_slots(LabelKeys& keys, const types::Identifier& actor,
                                                                      const types::SharedStr& label);
  // What one walk of an actor's positions gathers for the default set: by labelled position (in
  // the order of the walk) its range, its liquidity and bounds, and its per-position values and
  // their keys' slots (indexed as its keys are); the sums over all positions. Kept by the memo so
  // that its room is reused from actor to actor and from call to call.
  struct PositionWalk {
    std::uint64_t stamp = 0;  // raised by each walk; never 0 after the first
    std::size_t labelled = 0;
    std::vector<uniswap_v3::TickRange> ranges;
    std::array<std::vector<double>, 3> own;  // liquidity, lower and upper bound price
    std::array<std::vector<double>, kLabelledKinds> values;
    std::array<std::vector<std::uint32_t>, kLabelledKinds> slots;
  };
  PositionWalk& position_walk() { return walk_; }
  struct ActorKeys {
    std::vector<const ObservationKey*> aggregates;
    // Worked out once `aggregates` are made (they never change): whether a single walk of the
    // actor's positions stores every one of them, and by aggregate the place of its sum among a
    // label's keys (kLabelledKinds: not a sum).
    bool walk_checked = false;
    bool walk_covers = false;
    std::vector<std::uint8_t> summed_places;
    engine::FixedMap<types::SharedStr, LabelKeys> positions;
    LabelWalk labels_walk;
    LabelWalk positions_walk;
    // Where the entries of the actor's label map and positions map lay, by place, in the last walk
    // of each: the next walk mostly meets the same entries in the same order, and fetches them
    // ahead from there instead of waiting for each link (an address is only fetched, never read:
    // its entry may be gone, so it is kept as a number).
    std::vector<std::uintptr_t> label_entries;
    std::vector<std::uintptr_t> position_entries;
  };
  // Where the entries of the last sequence went when they were last put into a sink that followed
  // its layout: the layout, the index of the first put there, and by entry (in insertion order)
  // the position of its value. Dropped when the sequence or the names change.
  // The sink and its step where the values were last written (and their bits, by entry): in the
  // next step of that sink a value with the same bits is there already.
  struct SinkPlan {
    bool valid = false;
    std::uint64_t generation = 0;
    std::size_t offset = 0;
    std::vector<std::uint32_t> positions;
    std::uint64_t sink = 0;
    std::uint64_t step = 0;
    std::vector<std::uint64_t> bits;
  };

 private:
  friend class ObservationCache;
  friend engine::Observations collect_observations(ObservationCache&& cache, const types::IdentifierOrAddr& protocol,
                                                   ObservationMemo* memo);
  friend tl::expected<void, errors::ChainedError> collect_observations_to(ObservationCache&& cache,
                                                                          const types::IdentifierOrAddr& protocol,
                                                                          ObservationMemo* memo,
                                                                          engine::ObservationSink& sink);
  static constexpr std::uint32_t kNoEntry = ~std::uint32_t{0};

  static std::uint32_t next_tag();
  LabelKeys& walked_label_keys(ActorKeys& entry, LabelWalk& walk, std::size_t at, const types::Identifier& actor,
                               const types::SharedStr& label);
  // The slot of `key`, given one if the memo does not keep it yet.
  std::uint32_t intern(const ObservationKey& key) {
    if (key.memo_tag_ == tag_ && key.memo_slot_ < keys_.size()) return key.memo_slot_;
    return intern_by_value(key);
  }
  // The slot of `key`, if the memo keeps it.
  std::optional<std::uint32_t> find_slot(const ObservationKey& key) const {
    if (key.memo_tag_ == tag_ && key.memo_slot_ < keys_.size()) return key.memo_slot_;
    return find_slot_by_value(key);
  }
  // The same for a key the memo did not make (or another memo did).
  std::uint32_t intern_by_value(const ObservationKey& key);
  std::optional<std::uint32_t> find_slot_by_value(const ObservationKey& key) const;
  // The kept (marked) key equal to `key`, a key the memo makes for one of its lists: no two of
  // those are equal, so it is looked for only among the keys met by value.
  const ObservationKey& keep(ObservationKey key) { return *keys_[keep_slot(std::move(key))]; }
  KeptKey keep_with_slot(ObservationKey key) {
    const std::uint32_t slot = keep_slot(std::move(key));
    return KeptKey{keys_[slot], slot};
  }
  std::uint32_t keep_slot(ObservationKey key);
  // A new slot for `key`.
  std::uint32_t add_slot(ObservationKey key);
  // Puts the keys the memo made since the last call into the index.
  void index_made_keys() const;
  // The name of the key in `slot` for `protocol`.
  Named& named_slot(std::uint32_t slot, const types::IdentifierOrAddr& protocol);
  // The same in two steps: the protocol of the names (the kept names dropped when it changes),
  // then the name of a slot for it.
  void name_for(const types::IdentifierOrAddr& protocol);
  Named& named_of(std::uint32_t slot);
  // The names, their hashes and the values of the cache's entries in `order` (its map order),
  // into result_names_, result_hashes_ and result_values_.
  void name_sequence(const ObservationCache& cache, const std::vector<std::uint32_t>& order,
                     const types::IdentifierOrAddr& protocol);

  engine::FixedMap<types::Identifier, ActorKeys> actors_;
  std::vector<const ObservationKey*> pool_;
  std::unordered_map<uniswap_v3::TickIndex, const ObservationKey*> ticks_;
  std::vector<std::pair<uniswap_v3::TickIndex, KeptKey>> ticks_walk_;  // by place in the last walk
  TickSqrtPrices tick_sqrt_prices_;
  // Every kept key, marked (a deque: its elements stay where they are); by slot: the key, its entry
  // in the cache that uses the memo (checked against that cache's entries), its name.
  std::deque<ObservationKey> kept_;
  std::vector<const ObservationKey*> keys_;
  // The slots by key value: the keys met by value (requested ones) at once, the keys the memo made
  // for its lists only when a key is looked for by value (an observation of the default set alone
  // never is). The slots below `indexed_` are all there.
  struct KeyHash {
    std::size_t operator()(const ObservationKey* key) const noexcept { return static_cast<std::size_t>(key->hash()); }
  };
  struct KeyEqual {
    bool operator()(const ObservationKey* a, const ObservationKey* b) const { return *a == *b; }
  };
  mutable std::unordered_map<const ObservationKey*, std::uint32_t, KeyHash, KeyEqual> index_;
  mutable std::uint32_t indexed_ = 0;
  std::vector<std::uint32_t> entries_;
  std::vector<std::optional<Named>> names_;
  std::optional<types::IdentifierOrAddr> protocol_;  // the protocol of the kept names
  std::uint32_t tag_;
  const ObservationCache* user_ = nullptr;  // the cache that uses the memo
  // The map order of the last insertion sequence read in map order (by slot, with its reservations).
  std::vector<std::uint32_t> last_sequence_;
  std::vector<ObservationCache::Reservation> last_reservations_;
  std::vector<std::uint32_t> last_order_;
  // The names of the cache's entries in its map order (as collect_observations inserts them), their
  // hashes, and the order of the map they make (positions in that sequence), worked out for the
  // last sequence of hashes.
  std::vector<Named*> result_names_;
  std::vector<std::uint64_t> result_hashes_;
  std::vector<double> result_values_;
  engine::ObservationOrder result_order_;
  SinkPlan sink_plan_;
  // By slot of a whole key: the slots of its two parts (kNoEntry: not made yet).
  std::vector<std::array<std::uint32_t, 2>> parts_;
  PositionWalk walk_;
};

template <class Make>
const ObservationKey& ObservationMemo::part_key(const ObservationKey& whole, std::size_t part, Make make) {
  const std::uint32_t whole_slot = intern(whole);
  if (parts_.size() <= whole_slot) parts_.resize(keys_.size(), {kNoEntry, kNoEntry});
  std::uint32_t slot = parts_[whole_slot][part];
  if (slot == kNoEntry) {
    slot = intern(make());
    parts_[whole_slot][part] = slot;
  }
  return *keys_[slot];
}

// The paths of every evaluated value, inline.

inline const double* ObservationCache::entry_of(std::uint32_t slot) const {
  const std::uint32_t at = memo_->entries_[slot];
  // The memo's note is this cache's when the entry there holds the slot; otherwise it is left from
  // an earlier cache, or the slot has no entry.
  if (at < slots_.size() && slots_[at] == slot) return &values_[at];
  return nullptr;
}

inline void ObservationCache::append(std::uint32_t slot, double value) {
  memo_->entries_[slot] = static_cast<std::uint32_t>(slots_.size());
  push(slot, value);
}

inline void ObservationCache::append_unnoted(std::uint32_t slot, double value) { push(slot, value); }

inline const double* ObservationCache::find(const ObservationKey& key) const {
  if (memo_ == nullptr || slots_.empty()) return nullptr;
  const auto slot = memo_->find_slot(key);
  if (!slot) return nullptr;
  return entry_of(*slot);
}

inline void ObservationCache::insert_or_assign(const ObservationKey& key, double value) {
  const std::uint32_t slot = memo().intern(key);
  if (double* entry = entry_of(slot)) {
    *entry = value;
    return;
  }
  append(slot, value);
}

inline void ObservationCache::prefetch(const KeptKey& key) const {
  if (key.slot < memo_->entries_.size()) fetch_line(&memo_->entries_[key.slot]);
}

inline void ObservationCache::note(std::uint32_t slot, std::size_t at) {
  memo_->entries_[slot] = static_cast<std::uint32_t>(at);
}

inline const double* ObservationCache::find(const KeptKey& key) const { return entry_of(key.slot); }

inline bool ObservationCache::emplace(const KeptKey& key, double value) {
  if (entry_of(key.slot) != nullptr) return false;
  append(key.slot, value);
  return true;
}

inline void ObservationCache::insert_or_assign(const KeptKey& key, double value) {
  if (double* entry = entry_of(key.slot)) {
    *entry = value;
    return;
  }
  append(key.slot, value);
}

template <class F>
void ObservationCache::for_each(F&& f) {
  ObservationMemo& keys = memo();
  for (std::uint32_t i : map_order()) f(*keys.keys_[slots_[i]], values_[i]);
}

// What every evaluation of one observe call reads, and the call's cache.
class ObservationContext {
 public:
  ObservationContext(const clock::SimulationTime& time, std::uint64_t block,
                     const ledger::AddressBook::ActorAddrs& actors, const spot::SpotOracle& spot_oracle)
      : time_(time), block_(block), actors_(actors), spot_oracle_(spot_oracle) {}

  const clock::SimulationTime& time() const noexcept { return time_; }
  std::uint64_t block() const noexcept { return block_; }
  const ledger::AddressBook::ActorAddrs& actors() const noexcept { return actors_; }
  const spot::SpotOracle& spot_oracle() const noexcept { return spot_oracle_; }

  ObservationCache cache;

  // Whether observe_all takes an actor's aggregates in one walk of its positions where it can (the
  // default) or evaluates each of them key by key, the general path that the walk is compared with.
  bool single_walk() const noexcept { return single_walk_; }
  void set_single_walk(bool on) noexcept { single_walk_ = on; }

  // The memo kept between calls (set by the observable that owns it, before the first
  // evaluation), or one for this call alone.
  void use_memo(ObservationMemo* memo) { cache.use_memo(memo); }
  ObservationMemo& memo() { return cache.memo(); }

  // The actor's address, or the engine's unknown-actor error.
  Result<types::AddressBytes> resolve_actor_address(const types::Identifier& actor) const;
  // The token's price in the numeraire at the observation block. The oracle's answer is fixed for
  // the block, so each token is asked once per call.
  Result<double> spot_in_numeraire(const types::TokenSymbol& token, std::size_t slot);
  // The pool's variance integrated up to the observation block; the same for every position, so
  // computed once per call.
  Result<double> integrated_variance(const uniswap_v3::ProtocolLvr& pool_lvr);
  // The pool's token holdings (`pool_holdings` of the collector), walked once per call for both
  // tokens.
  const Pair<double>& holdings(const UniswapV3MetricsCollector& collector);
  // The shared pool quantities of the collector, taken once per call.
  const PoolQuantities& pool_quantities(const UniswapV3MetricsCollector& collector) {
    if (!pool_) pool_ = PoolQuantities::of(collector);
    return *pool_;
  }

  // What a sum over the actor's positions needs of each labelled one, in the order of the
  // positions map: the memo's keys of its label, and whether the actor's label names this very
  // position (then its value is computed from it without looking the label up again). Null keys
  // for a position without label.
  struct LabelledPosition {
    const uniswap_v3::PositionMetrics* record = nullptr;
    ObservationMemo::LabelKeys* keys = nullptr;
    bool named_here = false;
  };
  // The list for `positions` (the actor's positions in `collector`), made once per call and actor:
  // the collector stays the same through one call, and so does the order of its maps. `i`-th entry
  // and `m`, the `i`-th record of the map: the list made anew when that entry is not `m`'s (a
  // collector changed since, under a context used again).
  const LabelledPosition& labelled_position(const UniswapV3MetricsCollector& collector,
                                            const types::AddressBytes& owner, const types::Identifier& actor,
                                            const uniswap_v3::PositionMetricsMap& positions, std::size_t i,
                                            const uniswap_v3::PositionMetrics& m);

 private:
  const clock::SimulationTime& time_;
  std::uint64_t block_;
  const ledger::AddressBook::ActorAddrs& actors_;
  const spot::SpotOracle& spot_oracle_;
  // The last actor resolved: the metrics of one actor are evaluated one after the other, and the
  // actors' addresses stay the same through one call.
  mutable std::optional<types::Identifier> resolved_actor_;
  mutable types::AddressBytes resolved_address_{};
  std::optional<double> spots_[2];
  std::optional<double> variance_;
  std::optional<Pair<double>> holdings_;
  std::optional<PoolQuantities> pool_;
  bool single_walk_ = true;
  // The last actor's labelled_positions.
  const uniswap_v3::PositionMetricsMap* labelled_of_ = nullptr;
  std::optional<types::Identifier> labelled_actor_;
  std::vector<LabelledPosition> labelled_;
};

// ---- pool metrics ----

// (amount0 * p0, amount1 * p1) with p0, p1 the prices of token0 and token1 in the numeraire.
Result<std::pair<double, double>> amounts_to_numeraire(ObservationContext& context,
                                                      const UniswapV3MetricsCollector& collector, double amount0,
                                                      double amount1);

// The token amounts that the pool's liquidity holds at `sqrt_price_x96`, in whole tokens. With
// `kept`, the ticks' sqrt prices are taken from there where the ticks are those of its last walk,
// and kept there for the next.
Pair<double> pool_holdings(const uniswap_v3::U160& sqrt_price_x96, const uniswap_v3::TicksLiquidityNet& ticks,
                           std::uint8_t d0, std::uint8_t d1, TickSqrtPrices* kept = nullptr);

// The net liquidity of the tick written in `tick_text` (0 for a tick that is not initialized).
Result<double> tick_liquidity_net_value(const UniswapV3MetricsCollector& collector, std::string_view tick_text);

// std::pow(10.0, -decimals): what one smallest unit of a token with `decimals` decimals is worth.
double pow10_of_decimals(std::uint8_t decimals);

// x^n by repeated squaring; a negative n gives the reciprocal of x^|n|.
double powi(double x, std::int32_t n);

// ---- evaluation ----

// The value of one key: from the cache, or computed (evaluating further keys on the way) and then
// stored. An error stores nothing.
Result<double> evaluate_key(ObservationContext& context, const ObservationKey& key,
                            const UniswapV3MetricsCollector& collector);

// The default set of keys: per actor its labelled positions' liquidity and bounds and its
// aggregates, then the pool metrics, then the net liquidity of every initialized tick.
Result<void> observe_all(ObservationContext& context, const UniswapV3MetricsCollector& collector);

// (collect_observations is declared with the cache.)

// Observes the requested keys (in order; a key naming a label that its actor does not have is
// skipped), or the default set when `requested` is null. The first other error is the result.
Result<engine::Observations> observe(const UniswapV3MetricsCollector& collector,
                                     const types::IdentifierOrAddr& protocol,
                                     const std::vector<ObservationKey>* requested, ObservationContext& context);

}  // namespace corvane::uniswap_v3::observation
