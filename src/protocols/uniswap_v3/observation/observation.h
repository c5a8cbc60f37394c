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
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <tl/expected.hpp>

#include "clock/simulation_time.h"
#include "engine/observable.h"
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

namespace corvane::uniswap_v3::observation {

using uniswap_v3::Pair;
using uniswap_v3::UniswapV3MetricsCollector;
using uniswap_v3::actor_fields::FieldActorUniswapV3;
using uniswap_v3::fields::FieldUniswapV3;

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
  friend bool operator==(const ObservationKey& a, const ObservationKey& b) {
    return a.hash_ == b.hash_ && a.field_ == b.field_ && a.actor_ == b.actor_;
  }

 private:
  corvane::fields::DynField field_;
  std::optional<types::Identifier> actor_;
  std::uint64_t hash_;
};

using ObservationCache = engine::FixedMap<ObservationKey, double>;

// The pool quantities that every metric of one observation shares, taken once from the collector.
struct PoolQuantities {
  double sqrt_price = 0;     // s = k * x, the decimal-scaled sqrt price (x = sqrt_price_x96 / 2^96)
  double price = 0;          // P = s * s, token0 in token1
  double sqrt_of_price = 0;  // sqrt(P), the anchor of the current value factor
  double liquidity_scale = 0;  // pow(10, -(d0 + d1) / 2): liquidity in whole-token terms

  static PoolQuantities of(const UniswapV3MetricsCollector& collector);
};

// The keys that every observation of one pool repeats, and their engine names, made on first use
// and kept between observe calls: an observation of the default set then makes no field, hashes
// no name and allocates no text for them. The keys are the same values that would be made anew,
// taken in the same order, so the result is unchanged. Grows with the actors, labels and ticks
// ever observed. A copy starts empty (a copied protocol may run on another thread).
class ObservationMemo {
 public:
  ObservationMemo() = default;
  ObservationMemo(const ObservationMemo&) {}
  ObservationMemo& operator=(const ObservationMemo&) {
    actors_.clear();
    pool_.clear();
    ticks_.clear();
    names_.clear();
    return *this;
  }

  // The actor's aggregate keys in the default set's order (with the two token amounts right after
  // the active liquidity).
  const std::vector<ObservationKey>& actor_keys(const types::Identifier& actor);
  // Liquidity, lower bound price and upper bound price of the actor's position `label`.
  const std::array<ObservationKey, 3>& position_keys(const types::Identifier& actor, const types::SharedStr& label);
  // The pool metrics of the default set, in order.
  const std::vector<ObservationKey>& pool_keys();
  // The net liquidity of `tick`, named by its decimal text.
  const ObservationKey& tick_key(uniswap_v3::TickIndex tick);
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

 private:
  struct ActorKeys {
    std::vector<ObservationKey> aggregates;
    engine::FixedMap<types::SharedStr, std::array<ObservationKey, 3>> positions;
  };
  engine::FixedMap<types::Identifier, ActorKeys> actors_;
  std::vector<ObservationKey> pool_;
  std::unordered_map<uniswap_v3::TickIndex, ObservationKey> ticks_;
  std::optional<types::IdentifierOrAddr> protocol_;  // the protocol of the kept names
  engine::FixedMap<ObservationKey, Named> names_;
};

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

  // The memo kept between calls (set by the observable that owns it), or one for this call alone.
  void use_memo(ObservationMemo* memo) noexcept { memo_ = memo; }
  ObservationMemo& memo() {
    if (memo_ == nullptr) {
      own_memo_ = std::make_unique<ObservationMemo>();
      memo_ = own_memo_.get();
    }
    return *memo_;
  }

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

 private:
  const clock::SimulationTime& time_;
  std::uint64_t block_;
  const ledger::AddressBook::ActorAddrs& actors_;
  const spot::SpotOracle& spot_oracle_;
  std::optional<double> spots_[2];
  std::optional<double> variance_;
  std::optional<Pair<double>> holdings_;
  std::optional<PoolQuantities> pool_;
  ObservationMemo* memo_ = nullptr;
  std::unique_ptr<ObservationMemo> own_memo_;
};

// ---- pool metrics ----

// (amount0 * p0, amount1 * p1) with p0, p1 the prices of token0 and token1 in the numeraire.
Result<std::pair<double, double>> amounts_to_numeraire(ObservationContext& context,
                                                      const UniswapV3MetricsCollector& collector, double amount0,
                                                      double amount1);

// The token amounts that the pool's liquidity holds at `sqrt_price_x96`, in whole tokens.
Pair<double> pool_holdings(const uniswap_v3::U160& sqrt_price_x96, const uniswap_v3::TicksLiquidityNet& ticks,
                           std::uint8_t d0, std::uint8_t d1);

// The net liquidity of the tick written in `tick_text` (0 for a tick that is not initialized).
Result<double> tick_liquidity_net_value(const UniswapV3MetricsCollector& collector, std::string_view tick_text);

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

// Every cache entry as an observation of `protocol`: pool keys as protocol fields, actor keys as
// actor-protocol fields; a value without decimal form (NaN, infinite, too large) has no value.
// With a memo the names are taken from it.
engine::Observations collect_observations(ObservationCache&& cache, const types::IdentifierOrAddr& protocol,
                                          ObservationMemo* memo = nullptr);

// Observes the requested keys (in order; a key naming a label that its actor does not have is
// skipped), or the default set when `requested` is null. The first other error is the result.
Result<engine::Observations> observe(const UniswapV3MetricsCollector& collector,
                                     const types::IdentifierOrAddr& protocol,
                                     const std::vector<ObservationKey>* requested, ObservationContext& context);

}  // namespace corvane::uniswap_v3::observation
