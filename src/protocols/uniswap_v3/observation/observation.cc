#include "protocols/uniswap_v3/observation/observation.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <unordered_map>

#include <fmt/format.h>

#include "decimal/decimal.h"
#include "types/siphash.h"
#include "protocols/uniswap_v3/pool/lvr.h"
#include "protocols/uniswap_v3/pool/pool.h"

namespace corvane::uniswap_v3::observation {

namespace {

using ActorKind = FieldActorUniswapV3::Kind;
using PoolKind = FieldUniswapV3::Kind;
using uniswap_v3::PositionMetrics;
using uniswap_v3::TickRange;
using uniswap_v3::U128;
using uniswap_v3::u128_to_float;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

ObservationError spot_failure(const spot::SpotError& error) {
  return ObservationError::Engine{engine::EngineError::from_spot(error)};
}

ObservationError outside_pool(const UniswapV3MetricsCollector& collector) {
  return ObservationError::TokenOutsidePool{collector.tokens};
}

// Index 0 or 1 of a whitelist index, or the "Token must be one of" error.
Result<std::size_t> token_slot(const corvane::fields::WhitelistIndex& token, const UniswapV3MetricsCollector& collector) {
  if (token.position > 1) return tl::make_unexpected(outside_pool(collector));
  return static_cast<std::size_t>(token.position);
}

template <class T>
const T& of_pair(const Pair<T>& pair, std::size_t slot) {
  return slot == 0 ? pair.first : pair.second;
}

// A signed 128-bit value as a float: the magnitude's halves, negated for a negative value.
double i128_to_float(const uniswap_v3::I128& value) {
  const double magnitude = u128_to_float(value.unsigned_abs());
  return value.is_negative() ? -magnitude : magnitude;
}

U128 saturating_add(const U128& a, const U128& b) {
  auto [sum, overflow] = U128::overflowing_add(a, b);
  return overflow ? ~U128() : sum;
}

// ---- the quantities of one position ----

// The position's liquidity in whole-token terms.
double scaled_liquidity_of(const PoolQuantities& pool, const PositionMetrics& m) {
  return u128_to_float(m.liquidity) * pool.liquidity_scale;
}

struct PositionView {
  const PoolQuantities& pool;
  const PositionMetrics& m;
  double lp;  // scaled_liquidity_of(pool, m), computed once for all the position's values

  double pa() const { return m.sqrt_price_range.first; }
  double pb() const { return m.sqrt_price_range.second; }
  double scaled_liquidity() const { return lp; }
  // v raised to the lower bound if below it, then lowered to the upper bound if above it.
  double clamp(double v) const {
    if (v < pa()) v = pa();
    if (v > pb()) v = pb();
    return v;
  }
  // The value in token1, at the current price, of one unit of scaled liquidity anchored at `r`.
  double value_factor(double r) const {
    const double c = clamp(r);
    const double p = pool.price;
    return (p / c + c) - (p / pb() + pa());
  }
};

double token_amount(const PositionView& v, std::size_t slot) {
  if (v.m.liquidity.is_zero()) return 0.0;
  const double lp = v.scaled_liquidity();
  const double c = v.clamp(v.pool.sqrt_price);
  return slot == 0 ? lp / c - lp / v.pb() : (c - v.pa()) * lp;
}

// The impermanent losses are sums over the open tranches, oldest first. What a tranche adds to
// them is taken from here alone, whether one loss is asked for or both are computed together (the
// walk), so that both ways give the same bits.
struct TrancheTerms {
  double scaled;  // the tranche's liquidity in whole-token terms
  double entry;   // the value factor at its entry price
};

TrancheTerms tranche_terms(const PositionView& v, const uniswap_v3::ImpermanentLossOpenPosition& tranche) {
  return {u128_to_float(tranche.liquidity) * v.pool.liquidity_scale, v.value_factor(std::sqrt(tranche.price))};
}

// The running sums of both losses, given the value factor at the current price (`now`).
struct LossSums {
  double abs = -0.0;
  double held = -0.0;

  void add_abs(const TrancheTerms& t, double now) { abs = abs + ((t.scaled * now) - (t.entry * t.scaled)); }
  void add_held(const TrancheTerms& t, double now, double n1) {
    const double u = t.scaled * now;
    const double o = t.entry * t.scaled;
    const double q = (u - o) / o + 1.0;
    held = held + ((u != 0.0 || std::isnan(u)) ? u * n1 / q : 0.0);
  }
};

double abs_loss_of(const LossSums& sums, double n1) { return sums.abs * n1; }

double perc_loss_of(const PositionView& v, const LossSums& sums, double now, double n1) {
  if (v.m.liquidity.is_zero() || v.m.il_open_positions.empty()) return 0.0;
  const double lp = v.scaled_liquidity() * now;
  return (sums.held != 0.0 || std::isnan(sums.held)) ? (n1 * lp / sums.held - 1.0) * 100.0 : 0.0;
}

double abs_impermanent_loss(const PositionView& v, double n1) {
  const double now = v.value_factor(v.pool.sqrt_of_price);
  LossSums sums;
  for (const auto& tranche : v.m.il_open_positions) sums.add_abs(tranche_terms(v, tranche), now);
  return abs_loss_of(sums, n1);
}

double perc_impermanent_loss(const PositionView& v, double n1) {
  if (v.m.liquidity.is_zero() || v.m.il_open_positions.empty()) return 0.0;
  const double now = v.value_factor(v.pool.sqrt_of_price);
  LossSums sums;
  for (const auto& tranche : v.m.il_open_positions) sums.add_held(tranche_terms(v, tranche), now, n1);
  return perc_loss_of(v, sums, now, n1);
}

// The position's value factor at the current price times its liquidity, in the numeraire.
double net_position_of(const PositionView& v, double now, double n1) { return (now * v.scaled_liquidity()) * n1; }

double static_ptf_value(const PositionView& v, double n1) {
  const double lp = v.scaled_liquidity();
  const double i = v.clamp(v.m.initial_sqrt_price);
  return ((lp / i - lp / v.pb()) * v.pool.price + (i - v.pa()) * lp) * n1;
}

// The position's LVR, given the pool's rate of accrual (the square root of its last price times
// the integrated variance: the same for every position).
double position_lvr(const PositionMetrics& m, double rate) {
  return (rate * m.lvr.active_liquidity) * uniswap_v3::lvr::kAccrualFactor + m.lvr.lvr;
}

double lvr_rate(const UniswapV3MetricsCollector& collector, double variance) {
  return std::sqrt(collector.lvr.last_price) * variance;
}

bool uses_token1_price(ActorKind kind) {
  switch (kind) {
    case ActorKind::NetPosition:
    case ActorKind::StaticPtfValue:
    case ActorKind::AbsImpermanentLoss:
    case ActorKind::PercImpermanentLoss:
      return true;
    default:
      return false;
  }
}

// Liquidity: the position's liquidity in whole-token terms.
double position_liquidity(const PoolQuantities& pool, const PositionMetrics& m) {
  return scaled_liquidity_of(pool, m);
}

// LowerBoundPrice / UpperBoundPrice of one position: its bound, NaN without liquidity.
double position_bound(const PositionMetrics& m, bool lower) {
  if (m.liquidity.is_zero()) return kNaN;
  return lower ? m.price_range.first : m.price_range.second;
}

// The value of one position under a metric that follows the common frame (`token`: TokenAmount's
// slot), given the numeraire price of token1 and the integrated variance when the kind reads them,
// and the position's scaled liquidity (`scaled_liquidity_of`).
// The one definition of these values: the evaluation of a single key takes them from here, and
// the sums of the default set's walk from summed_values, made of the same parts (what several
// values share computed once), so that both give the same bits.
double position_value(ActorKind kind, std::size_t token, const UniswapV3MetricsCollector& collector,
                      const PoolQuantities& pool, double n1, double variance, const TickRange& range,
                      const PositionMetrics& m, double lp) {
  const PositionView v{pool, m, lp};
  switch (kind) {
    case ActorKind::ActiveLiquidity:
      return range.contains(collector.last_tick) ? v.scaled_liquidity() : 0.0;
    case ActorKind::Liquidity:
      return lp;
    case ActorKind::TokenAmount:
      return token_amount(v, token);
    case ActorKind::NetPosition:
      return net_position_of(v, v.value_factor(pool.sqrt_of_price), n1);
    case ActorKind::StaticPtfValue:
      return static_ptf_value(v, n1);
    case ActorKind::PermanentLoss:
      return m.abs_pl_num;
    case ActorKind::AbsImpermanentLoss:
      return abs_impermanent_loss(v, n1);
    case ActorKind::PercImpermanentLoss:
      return perc_impermanent_loss(v, n1);
    case ActorKind::LossVersusRebalancing:
      return position_lvr(m, lvr_rate(collector, variance));
    default:
      throw std::logic_error("no per-position value for this actor field");
  }
}

// The per-position value of the metrics that follow the common frame.
Result<double> per_position(ObservationContext& context, const UniswapV3MetricsCollector& collector,
                            const PoolQuantities& pool, const FieldActorUniswapV3& field, const TickRange& range,
                            const PositionMetrics& m) {
  double n1 = 0.0;
  if (uses_token1_price(field.kind())) {
    auto price = context.spot_in_numeraire(collector.tokens.second, 1);
    if (!price) return tl::make_unexpected(std::move(price).error());
    n1 = *price;
  }
  double variance = 0.0;
  if (field.kind() == ActorKind::LossVersusRebalancing) {
    auto integrated = context.integrated_variance(collector.lvr);
    if (!integrated) return tl::make_unexpected(std::move(integrated).error());
    variance = *integrated;
  }
  const std::size_t token = field.kind() == ActorKind::TokenAmount ? static_cast<std::size_t>(field.token()->position) : 0;
  return position_value(field.kind(), token, collector, pool, n1, variance, range, m, scaled_liquidity_of(pool, m));
}

FieldActorUniswapV3 with_position(const FieldActorUniswapV3& field, const types::SharedStr& label) {
  return FieldActorUniswapV3::make(field.kind(), field.token(), label);
}

// The part of the labelled position (range, m) in the sum `field` (no label) of the actor's
// positions: its value under its own key, from the cache or computed and stored there, as
// evaluate_key gives it.
Result<double> labelled_part(ObservationContext& context, const UniswapV3MetricsCollector& collector,
                             const PoolQuantities& pool, const FieldActorUniswapV3& field,
                             const types::Identifier& actor, ObservationContext::LabelledPosition labelled,
                             const TickRange& range, const PositionMetrics& m) {
  const KeptKey* key = context.memo().labelled_key(*labelled.keys, actor, *m.label, field.kind(), field.token());
  if (key == nullptr) {
    return evaluate_key(context, ObservationKey::of_actor(with_position(field, *m.label), actor), collector);
  }
  if (const double* stored = context.cache.find(*key)) return *stored;
  if (!labelled.named_here) return evaluate_key(context, *key->key, collector);
  auto value = per_position(context, collector, pool, field, range, m);
  if (value) context.cache.insert_or_assign(*key, *value);
  return value;
}

// The common frame: one labelled position, or the sum over all the actor's positions (labelled
// ones through the cache under their own key).
Result<double> position_metric(ObservationContext& context, const UniswapV3MetricsCollector& collector,
                               const PoolQuantities& pool, const FieldActorUniswapV3& field,
                               const types::Identifier& actor) {
  auto owner = context.resolve_actor_address(actor);
  if (!owner) return tl::make_unexpected(std::move(owner).error());
  if (field.position()) {
    auto found = collector.find_labeled_position(*owner, *field.position());
    if (const auto* label = std::get_if<types::SharedStr>(&found)) {
      return tl::make_unexpected(ObservationError::UnknownPosition{*label});
    }
    const auto& [range, m] = std::get<0>(found);
    return per_position(context, collector, pool, field, range, *m);
  }
  double sum = -0.0;
  const auto* positions = collector.positions_of(*owner);
  if (positions == nullptr) return sum;
  std::size_t i = 0;
  for (const auto& [range, m] : *positions) {
    Result<double> value =
        m.label ? labelled_part(context, collector, pool, field, actor,
                                context.labelled_position(collector, *owner, actor, *positions, i, m), range, m)
                : per_position(context, collector, pool, field, range, m);
    if (!value) return value;
    sum = sum + *value;
    ++i;
  }
  return sum;
}

// LowerBoundPrice / UpperBoundPrice, computed directly (not through the cache).
Result<double> bound_price(ObservationContext& context, const UniswapV3MetricsCollector& collector, bool lower,
                           const std::optional<types::SharedStr>& label, const types::Identifier& actor) {
  auto owner = context.resolve_actor_address(actor);
  if (!owner) return tl::make_unexpected(std::move(owner).error());
  auto bound = [lower](const PositionMetrics& m) { return lower ? m.price_range.first : m.price_range.second; };
  if (label) {
    auto found = collector.find_labeled_position(*owner, *label);
    if (const auto* missing = std::get_if<types::SharedStr>(&found)) {
      return tl::make_unexpected(ObservationError::UnknownPosition{*missing});
    }
    return position_bound(*std::get<0>(found).second, lower);
  }
  double best = kNaN;
  if (const auto* positions = collector.positions_of(*owner)) {
    for (const auto& [range, m] : *positions) {
      if (m.liquidity.is_zero()) continue;
      const double v = bound(m);
      if (std::isnan(v)) continue;
      if (std::isnan(best) || (lower ? v < best : v > best)) best = v;
    }
  }
  return best;
}

// The value stored under `key`, or `amount` (in smallest units) in whole tokens, stored there.
template <class Key>
double cache_token_amount(ObservationContext& context, const Key& key, const U128& amount, std::uint8_t decimals) {
  if (const double* stored = context.cache.find(key)) return *stored;
  const double value = u128_to_float(amount) * pow10_of_decimals(decimals);
  context.cache.emplace(key, value);
  return value;
}

// FeesCollected (over `fees_collected`) and FeesNotCollected (over `fees_owed`).
Result<double> fee_metric(ObservationContext& context, const UniswapV3MetricsCollector& collector,
                          const ObservationKey& key, const FieldActorUniswapV3& field, const types::Identifier& actor) {
  const bool collected = field.kind() == ActorKind::FeesCollected;
  std::optional<std::size_t> slot;
  if (field.token()) {
    auto checked = token_slot(*field.token(), collector);
    if (!checked) return tl::make_unexpected(std::move(checked).error());
    slot = *checked;
  }
  auto owner = context.resolve_actor_address(actor);
  if (!owner) return tl::make_unexpected(std::move(owner).error());
  auto amounts_of = [collected](const PositionMetrics& m) -> const Pair<U128>& {
    return collected ? m.fees_collected : m.fees_owed;
  };
  const std::uint8_t decimals[2] = {collector.token_decimals.first, collector.token_decimals.second};
  // The per-token values of a labelled position, recorded so that asking for them costs nothing.
  auto record_labelled = [&](const types::SharedStr& label, ObservationMemo::LabelKeys& keys,
                             const Pair<U128>& amounts) {
    ObservationMemo& memo = context.memo();
    for (std::size_t t = 0; t < 2; ++t) {
      if (slot && *slot != t) continue;
      const corvane::fields::WhitelistIndex token{t};
      if (const auto* key = memo.labelled_key(keys, actor, label, field.kind(), token)) {
        cache_token_amount(context, *key, of_pair(amounts, t), decimals[t]);
      } else {
        cache_token_amount(context,
                           ObservationKey::of_actor(FieldActorUniswapV3::make(field.kind(), token, label), actor),
                           of_pair(amounts, t), decimals[t]);
      }
    }
  };

  Pair<U128> amounts{};
  if (field.position()) {
    auto found = collector.find_labeled_position(*owner, *field.position());
    if (const auto* missing = std::get_if<types::SharedStr>(&found)) {
      return tl::make_unexpected(ObservationError::UnknownPosition{*missing});
    }
    amounts = amounts_of(*std::get<0>(found).second);
  } else if (const auto* positions = collector.positions_of(*owner)) {
    std::size_t i = 0;
    for (const auto& [range, m] : *positions) {
      const auto& own = amounts_of(m);
      // Sums of amounts that each fit 128 bits can only exceed them in a corrupted state; they
      // stop at the largest value instead of wrapping around to a small one.
      amounts.first = saturating_add(amounts.first, own.first);
      amounts.second = saturating_add(amounts.second, own.second);
      if (m.label) {
        record_labelled(*m.label, *context.labelled_position(collector, *owner, actor, *positions, i, m).keys, own);
      }
      ++i;
    }
  }
  if (slot) {
    return u128_to_float(of_pair(amounts, *slot)) * pow10_of_decimals(decimals[*slot]);
  }
  auto token_part = [&](std::uint64_t t) -> const ObservationKey& {
    return context.memo().part_key(key, t, [&] {
      return ObservationKey::of_actor(
          FieldActorUniswapV3::make(field.kind(), corvane::fields::WhitelistIndex{t}, field.position()), actor);
    });
  };
  const double a0 = cache_token_amount(context, token_part(0), amounts.first, decimals[0]);
  const double a1 = cache_token_amount(context, token_part(1), amounts.second, decimals[1]);
  auto num = amounts_to_numeraire(context, collector, a0, a1);
  if (!num) return tl::make_unexpected(std::move(num).error());
  return num->second + num->first;
}

Result<double> evaluate_actor(ObservationContext& context, const UniswapV3MetricsCollector& collector,
                              const PoolQuantities& pool, const ObservationKey& key, const FieldActorUniswapV3& field,
                              const types::Identifier& actor) {
  switch (field.kind()) {
    case ActorKind::TokenAmount: {
      // The token is checked before anything else is read.
      if (!field.token()) throw std::logic_error("a TokenAmount field always names a token");
      if (auto slot = token_slot(*field.token(), collector); !slot) return tl::make_unexpected(std::move(slot).error());
      return position_metric(context, collector, pool, field, actor);
    }
    case ActorKind::FeesCollected:
    case ActorKind::FeesNotCollected:
      return fee_metric(context, collector, key, field, actor);
    case ActorKind::TotalFees: {
      ObservationMemo& memo = context.memo();
      auto collected = evaluate_key(context, memo.part_key(key, 0, [&] {
        return ObservationKey::of_actor(FieldActorUniswapV3::fees_collected(std::nullopt, field.position()), actor);
      }), collector);
      if (!collected) return collected;
      auto owed = evaluate_key(context, memo.part_key(key, 1, [&] {
        return ObservationKey::of_actor(FieldActorUniswapV3::fees_not_collected(std::nullopt, field.position()), actor);
      }), collector);
      if (!owed) return owed;
      return *collected + *owed;
    }
    case ActorKind::LowerBoundPrice:
    case ActorKind::UpperBoundPrice:
      return bound_price(context, collector, field.kind() == ActorKind::LowerBoundPrice, field.position(), actor);
    case ActorKind::InRange: {
      auto lower = bound_price(context, collector, true, field.position(), actor);
      if (!lower) return lower;
      auto upper = bound_price(context, collector, false, field.position(), actor);
      if (!upper) return upper;
      if (std::isnan(*lower) || std::isnan(*upper)) return 0.0;
      return (*lower <= pool.price && pool.price <= *upper) ? 1.0 : 0.0;
    }
    default:
      return position_metric(context, collector, pool, field, actor);
  }
}

// ---- pool metrics ----

// Both token parts by key, then their sum in the numeraire.
Result<double> numeraire_sum(ObservationContext& context, const UniswapV3MetricsCollector& collector,
                             const ObservationKey& key, FieldUniswapV3 (*part)(corvane::fields::WhitelistIndex)) {
  auto token_part = [&](std::uint64_t t) -> const ObservationKey& {
    return context.memo().part_key(key, t, [&] { return ObservationKey::pool(part(corvane::fields::WhitelistIndex{t})); });
  };
  auto v0 = evaluate_key(context, token_part(0), collector);
  if (!v0) return v0;
  auto v1 = evaluate_key(context, token_part(1), collector);
  if (!v1) return v1;
  auto num = amounts_to_numeraire(context, collector, *v0, *v1);
  if (!num) return tl::make_unexpected(std::move(num).error());
  return num->second + num->first;
}

FieldUniswapV3 total_fees_of(corvane::fields::WhitelistIndex token) { return FieldUniswapV3::total_fees(token); }

Result<double> evaluate_pool(ObservationContext& context, const UniswapV3MetricsCollector& collector,
                             const PoolQuantities& pool, const ObservationKey& key, const FieldUniswapV3& field) {
  switch (field.kind()) {
    case PoolKind::DexSpot:
      return pool.price;
    case PoolKind::Liquidity:
      return pool.liquidity_scale * u128_to_float(collector.last_liquidity);
    case PoolKind::TotalVolumeNumeraire:
      return numeraire_sum(context, collector, key, &FieldUniswapV3::total_volume);
    case PoolKind::TotalVolume:
    case PoolKind::TotalHoldings:
    case PoolKind::TotalFees: {
      if (!field.token()) return numeraire_sum(context, collector, key, &total_fees_of);
      auto slot = token_slot(*field.token(), collector);
      if (!slot) return tl::make_unexpected(std::move(slot).error());
      if (field.kind() == PoolKind::TotalVolume) return of_pair(collector.total_volume, *slot);
      if (field.kind() == PoolKind::TotalFees) return of_pair(collector.total_fee, *slot);
      return of_pair(context.holdings(collector), *slot);
    }
    case PoolKind::TotalValueLocked:
      return numeraire_sum(context, collector, key, &FieldUniswapV3::total_holdings);
    case PoolKind::CurrentTick:
      return static_cast<double>(collector.last_tick);
    case PoolKind::TickLiquidityNet:
      return tick_liquidity_net_value(collector, field.tick().as_str());
  }
  throw std::logic_error("unknown pool field kind");
}

// "-60", "0", "60": the decimal text of a tick.
types::SharedStr tick_text(uniswap_v3::TickIndex tick) {
  char buffer[16];
  const auto written = fmt::format_to_n(buffer, sizeof buffer, "{}", tick);
  return types::SharedStr(std::string_view(buffer, written.size));
}

}  // namespace

// ---- ObservationError ----

std::string ObservationError::display_of(const TokenOutsidePool& v) {
  return fmt::format("Token must be one of ({},{})", v.tokens.first.as_str(), v.tokens.second.as_str());
}

std::string ObservationError::debug_of(const TokenOutsidePool& v) {
  return fmt::format("TokenOutsidePool({}, {})", v.tokens.first.debug(), v.tokens.second.debug());
}

// ---- ObservationKey ----

ObservationKey::ObservationKey(corvane::fields::DynField field, std::optional<types::Identifier> actor)
    : field_(std::move(field)), actor_(std::move(actor)), hash_(field_.hash()) {
  if (actor_) hash_ ^= actor_->hash() * 0x9e3779b97f4a7c15ULL + 1;
}

ObservationKey ObservationKey::pool(FieldUniswapV3 field) {
  return ObservationKey(corvane::fields::DynField::make<FieldUniswapV3>(std::move(field)), std::nullopt);
}

ObservationKey ObservationKey::of_actor(FieldActorUniswapV3 field, types::Identifier actor) {
  return ObservationKey(corvane::fields::DynField::make<FieldActorUniswapV3>(std::move(field)), std::move(actor));
}

corvane::fields::SimulationField ObservationKey::simulation_field(const types::IdentifierOrAddr& protocol) const {
  if (actor_) return corvane::fields::SimulationField::actor_protocol_field(field_, protocol, *actor_);
  return corvane::fields::SimulationField::protocol_field(field_, protocol);
}

std::string ObservationKey::debug() const {
  if (!actor_) return "Pool(" + field_->debug() + ")";
  return fmt::format("Actor({}, {})", field_->debug(), actor_->as_str());
}

// ---- PoolQuantities, ObservationContext ----

PoolQuantities PoolQuantities::of(const UniswapV3MetricsCollector& collector) {
  const auto d0 = collector.token_decimals.first;
  const auto d1 = collector.token_decimals.second;
  PoolQuantities q;
  q.sqrt_price = uniswap_v3::sqrt_price_x96_to_scaled_sqrt_price(collector.last_sqrt_price_x96, d0, d1);
  q.price = q.sqrt_price * q.sqrt_price;
  q.sqrt_of_price = std::sqrt(q.price);
  q.liquidity_scale = std::pow(10.0, static_cast<double>(static_cast<int>(d0) + static_cast<int>(d1)) * -0.5);
  return q;
}

Result<types::AddressBytes> ObservationContext::resolve_actor_address(const types::Identifier& actor) const {
  if (resolved_actor_ && *resolved_actor_ == actor) return resolved_address_;
  auto it = actors_.find(actor.text());
  if (it == actors_.end()) {
    return tl::make_unexpected(ObservationError::Engine{engine::EngineError::UnknownActor{actor.text()}});
  }
  resolved_actor_ = actor;
  resolved_address_ = it->second.bytes();
  return resolved_address_;
}

Result<double> ObservationContext::spot_in_numeraire(const types::TokenSymbol& token, std::size_t slot) {
  if (slot < 2 && spots_[slot]) return *spots_[slot];
  auto price = spot_oracle_.get_spot_in_numeraire(token, time_, block_);
  if (!price) return tl::make_unexpected(spot_failure(price.error()));
  if (slot < 2) spots_[slot] = *price;
  return *price;
}

Result<double> ObservationContext::integrated_variance(const uniswap_v3::ProtocolLvr& pool_lvr) {
  if (variance_) return *variance_;
  auto variance = uniswap_v3::lvr::integrated_variance(pool_lvr, time_, block_);
  if (!variance) return tl::make_unexpected(ObservationError::Engine{engine::EngineError::from_clock(variance.error())});
  variance_ = *variance;
  return *variance;
}

const Pair<double>& ObservationContext::holdings(const UniswapV3MetricsCollector& collector) {
  if (!holdings_) {
    holdings_ = pool_holdings(collector.last_sqrt_price_x96, collector.ticks_liquidity_net,
                              collector.token_decimals.first, collector.token_decimals.second,
                              &memo().tick_sqrt_prices());
  }
  return *holdings_;
}

const ObservationContext::LabelledPosition& ObservationContext::labelled_position(
    const UniswapV3MetricsCollector& collector, const types::AddressBytes& owner, const types::Identifier& actor,
    const uniswap_v3::PositionMetricsMap& positions, std::size_t i, const PositionMetrics& m) {
  if (labelled_of_ == &positions && labelled_actor_ && *labelled_actor_ == actor && i < labelled_.size() &&
      labelled_[i].record == &m) {
    return labelled_[i];
  }
  ObservationMemo& memo = this->memo();
  ObservationMemo::ActorKeys& kept = memo.actor(actor);
  const uniswap_v3::LabelMap* labels = nullptr;
  if (auto it = collector.labeled_positions.find(owner); it != collector.labeled_positions.end()) {
    labels = &it->second;
  }
  labelled_.clear();
  labelled_.reserve(positions.size());
  std::size_t at = 0;
  for (const auto& [range, record] : positions) {
    LabelledPosition entry;
    entry.record = &record;
    if (record.label) {
      entry.keys = &memo.label_keys(kept, kept.positions_walk, at++, actor, *record.label);
      if (labels != nullptr) {
        // What find_labeled_position gives for the label is this position exactly when the label
        // names its range (the positions map is the one being walked).
        auto named = labels->find(*record.label);
        entry.named_here = named != labels->end() && named->second == range;
      }
    }
    labelled_.push_back(entry);
  }
  labelled_of_ = &positions;
  labelled_actor_ = actor;
  return labelled_.at(i);  // the map has a record for each of its entries: i is in range
}

// ---- pool metrics ----

double pow10_of_decimals(std::uint8_t decimals) {
  // std::pow's own values, asked once: a token's amounts are brought to whole tokens with them at
  // every observation.
  static const std::array<double, 256> table = [] {
    std::array<double, 256> t{};
    for (std::size_t d = 0; d < t.size(); ++d) t[d] = std::pow(10.0, -static_cast<double>(d));
    return t;
  }();
  return table[decimals];
}

double powi(double x, std::int32_t n) {
  const bool reciprocal = n < 0;
  std::uint32_t e = reciprocal ? 0U - static_cast<std::uint32_t>(n) : static_cast<std::uint32_t>(n);
  double result = 1.0;
  double base = x;
  while (e != 0) {
    if ((e & 1U) != 0) result *= base;
    e >>= 1U;
    if (e != 0) base *= base;
  }
  return reciprocal ? 1.0 / result : result;
}

Result<std::pair<double, double>> amounts_to_numeraire(ObservationContext& context,
                                                      const UniswapV3MetricsCollector& collector, double amount0,
                                                      double amount1) {
  auto p0 = context.spot_in_numeraire(collector.tokens.first, 0);
  if (!p0) return tl::make_unexpected(std::move(p0).error());
  auto p1 = context.spot_in_numeraire(collector.tokens.second, 1);
  if (!p1) return tl::make_unexpected(std::move(p1).error());
  return std::pair<double, double>{amount0 * *p0, amount1 * *p1};
}

Pair<double> pool_holdings(const uniswap_v3::U160& sqrt_price_x96, const uniswap_v3::TicksLiquidityNet& ticks,
                           std::uint8_t d0, std::uint8_t d1, TickSqrtPrices* kept) {
  if (ticks.empty()) return {0.0, 0.0};
  const int diff = static_cast<int>(d0) - static_cast<int>(d1);
  const double m = powi(10.0, diff);
  if (kept != nullptr && kept->decimals_difference != diff) {
    kept->known.clear();
    kept->decimals_difference = diff;
  }
  std::size_t place = 0;
  auto sqrt_price_of = [&](uniswap_v3::TickIndex tick) {
    auto compute = [&] { return std::sqrt(std::pow(1.0001, static_cast<double>(tick)) * m); };
    if (kept == nullptr) return compute();
    auto& known = kept->known;
    if (place < known.size() && known[place].first == tick) return known[place++].second;
    const double computed = compute();
    if (place < known.size()) {
      known[place] = {tick, computed};
    } else {
      known.emplace_back(tick, computed);
    }
    ++place;
    return computed;
  };
  const double f = std::pow(10.0, static_cast<double>(static_cast<int>(d0) + static_cast<int>(d1)) * -0.5);
  const double s = uniswap_v3::sqrt_price_x96_to_scaled_sqrt_price(sqrt_price_x96, d0, d1);
  uniswap_v3::I128 liquidity;
  double a0 = 0.0;
  double a1 = 0.0;
  auto it = ticks.begin();
  // The upper bound of one segment is the lower bound of the next: its sqrt price is computed once.
  double sa = sqrt_price_of(it->first);
  for (auto next = std::next(it); next != ticks.end(); it = next, ++next) {
    liquidity += it->second;  // wraps only in a corrupted state (net liquidities sum to a u128)
    const double sb = sqrt_price_of(next->first);
    double c = s;
    if (c < sa) c = sa;
    if (c > sb) c = sb;
    const double l = i128_to_float(liquidity) * f;
    a1 = a1 + (c - sa) * l;
    a0 = a0 + (l / c - l / sb);
    sa = sb;
  }
  if (kept != nullptr) kept->known.resize(place);
  return {a0, a1};
}

Result<double> tick_liquidity_net_value(const UniswapV3MetricsCollector& collector, std::string_view tick_text) {
  auto tick = uniswap_v3::fields::parse_tick_text(tick_text);
  if (!tick) return tl::make_unexpected(ObservationError::InvalidTick{tick.error()});
  auto it = collector.ticks_liquidity_net.find(*tick);
  return it == collector.ticks_liquidity_net.end() ? 0.0 : i128_to_float(it->second);
}

// ---- evaluation ----

Result<double> evaluate_key(ObservationContext& context, const ObservationKey& key,
                            const UniswapV3MetricsCollector& collector) {
  if (const double* stored = context.cache.find(key)) return *stored;
  const PoolQuantities& pool = context.pool_quantities(collector);
  Result<double> value = 0.0;
  if (const auto* p = key.pool_field()) {
    value = evaluate_pool(context, collector, pool, key, *p);
  } else if (const auto* a = key.actor_field()) {
    value = evaluate_actor(context, collector, pool, key, *a, *key.actor());
  } else {
    throw std::logic_error("an observation key holds a field of another kind: " + key.debug());
  }
  if (value) context.cache.insert_or_assign(key, *value);
  return value;
}

// ---- ObservationMemo ----

namespace {

// The aggregates of the default set, in order.
constexpr ActorKind kAggregates[] = {
    ActorKind::LowerBoundPrice,    ActorKind::UpperBoundPrice,     ActorKind::InRange,
    ActorKind::ActiveLiquidity,    ActorKind::NetPosition,         ActorKind::AbsImpermanentLoss,
    ActorKind::PercImpermanentLoss, ActorKind::StaticPtfValue,     ActorKind::PermanentLoss,
    ActorKind::LossVersusRebalancing, ActorKind::TotalFees,
};

// The place of (kind, token) among a label's kept keys: the per-position parts of the sums (their
// fields carry no token, TokenAmount one of the pool's two) and the per-token fees.
std::optional<std::size_t> labelled_index(ActorKind kind, const std::optional<corvane::fields::WhitelistIndex>& token) {
  const bool two_tokens =
      kind == ActorKind::TokenAmount || kind == ActorKind::FeesCollected || kind == ActorKind::FeesNotCollected;
  if (two_tokens != token.has_value()) return std::nullopt;
  if (token && token->position > 1) return std::nullopt;
  const std::size_t t = token ? static_cast<std::size_t>(token->position) : 0;
  switch (kind) {
    case ActorKind::ActiveLiquidity: return 0;
    case ActorKind::NetPosition: return 1;
    case ActorKind::AbsImpermanentLoss: return 2;
    case ActorKind::PercImpermanentLoss: return 3;
    case ActorKind::StaticPtfValue: return 4;
    case ActorKind::PermanentLoss: return 5;
    case ActorKind::LossVersusRebalancing: return 6;
    case ActorKind::TokenAmount: return 7 + t;
    case ActorKind::FeesCollected: return 9 + t;
    case ActorKind::FeesNotCollected: return 11 + t;
    default: return std::nullopt;
  }
}

// The kind and token (2: none) of each place among a label's kept keys, in the order of
// labelled_index.
struct LabelledKind {
  ActorKind kind;
  std::uint64_t token;
};
constexpr LabelledKind kLabelledOrder[ObservationMemo::kLabelledKinds] = {
    {ActorKind::ActiveLiquidity, 2},    {ActorKind::NetPosition, 2},    {ActorKind::AbsImpermanentLoss, 2},
    {ActorKind::PercImpermanentLoss, 2}, {ActorKind::StaticPtfValue, 2}, {ActorKind::PermanentLoss, 2},
    {ActorKind::LossVersusRebalancing, 2}, {ActorKind::TokenAmount, 0},  {ActorKind::TokenAmount, 1},
    {ActorKind::FeesCollected, 0},      {ActorKind::FeesCollected, 1},  {ActorKind::FeesNotCollected, 0},
    {ActorKind::FeesNotCollected, 1},
};

}  // namespace

std::uint32_t ObservationMemo::next_tag() {
  static std::atomic<std::uint32_t> counter{0};
  std::uint32_t tag = counter.fetch_add(1, std::memory_order_relaxed) + 1;
  if (tag == 0) tag = counter.fetch_add(1, std::memory_order_relaxed) + 1;  // 0 marks a key of no memo
  return tag;
}

ObservationMemo& ObservationMemo::operator=(const ObservationMemo&) {
  if (user_ != nullptr) throw std::logic_error("an observation memo is emptied while a cache uses it");
  actors_.clear();
  pool_.clear();
  ticks_.clear();
  ticks_walk_.clear();
  tick_sqrt_prices_ = {};
  index_.clear();
  indexed_ = 0;
  keys_.clear();
  kept_.clear();
  entries_.clear();
  names_.clear();
  protocol_.reset();
  last_sequence_.clear();
  last_reservations_.clear();
  last_order_.clear();
  sink_plan_ = {};
  result_names_.clear();
  result_hashes_.clear();
  result_values_.clear();
  result_order_ = {};
  parts_.clear();
  tag_ = next_tag();
  return *this;
}

std::uint32_t ObservationMemo::add_slot(ObservationKey key) {
  const auto slot = static_cast<std::uint32_t>(keys_.size());
  key.memo_tag_ = tag_;
  key.memo_slot_ = slot;
  kept_.push_back(std::move(key));
  keys_.push_back(&kept_.back());
  entries_.push_back(kNoEntry);
  names_.emplace_back();
  return slot;
}

void ObservationMemo::index_made_keys() const {
  for (; indexed_ < keys_.size(); ++indexed_) index_.emplace(keys_[indexed_], indexed_);
}

std::uint32_t ObservationMemo::keep_slot(ObservationKey key) {
  if (!index_.empty()) {
    if (auto it = index_.find(&key); it != index_.end()) return it->second;
  }
  return add_slot(std::move(key));
}


std::uint32_t ObservationMemo::intern_by_value(const ObservationKey& key) {
  index_made_keys();
  if (auto it = index_.find(&key); it != index_.end()) return it->second;
  const std::uint32_t slot = add_slot(key);
  index_made_keys();
  return slot;
}


std::optional<std::uint32_t> ObservationMemo::find_slot_by_value(const ObservationKey& key) const {
  index_made_keys();
  if (auto it = index_.find(&key); it != index_.end()) return it->second;
  return std::nullopt;
}

ObservationMemo::ActorKeys& ObservationMemo::actor(const types::Identifier& actor) { return actors_[actor]; }

const std::vector<const ObservationKey*>& ObservationMemo::actor_keys(const types::Identifier& actor) {
  return actor_keys(actors_[actor], actor);
}

const std::vector<const ObservationKey*>& ObservationMemo::actor_keys(ActorKeys& entry,
                                                                      const types::Identifier& actor) {
  if (!entry.aggregates.empty()) return entry.aggregates;
  for (ActorKind kind : kAggregates) {
    entry.aggregates.push_back(&keep(ObservationKey::of_actor(FieldActorUniswapV3::of_position(kind, std::nullopt), actor)));
    if (kind == ActorKind::ActiveLiquidity) {
      // TokenAmount of token0 and token1 come right after ActiveLiquidity.
      for (std::uint64_t t = 0; t < 2; ++t) {
        entry.aggregates.push_back(&keep(ObservationKey::of_actor(
            FieldActorUniswapV3::token_amount(corvane::fields::WhitelistIndex{t}, std::nullopt), actor)));
      }
    }
  }
  return entry.aggregates;
}

ObservationMemo::LabelKeys& ObservationMemo::label_keys(ActorKeys& entry, const types::Identifier& actor,
                                                        const types::SharedStr& label) {
  auto& positions = entry.positions;
  if (auto it = positions.find(label); it != positions.end()) return it->second;
  auto key = [&](ActorKind kind) {
    return keep_with_slot(ObservationKey::of_actor(FieldActorUniswapV3::make(kind, std::nullopt, label), actor));
  };
  LabelKeys keys;
  keys.position = {key(ActorKind::Liquidity), key(ActorKind::LowerBoundPrice), key(ActorKind::UpperBoundPrice)};
  return positions.emplace(label, keys).first->second;
}

ObservationMemo::LabelKeys& ObservationMemo::walked_label_keys(ActorKeys& entry, LabelWalk& walk, std::size_t at,
                                                               const types::Identifier& actor,
                                                               const types::SharedStr& label) {
  LabelKeys& keys = label_keys(entry, actor, label);  // a node of the map: it stays where it is
  if (walk.size() <= at) walk.resize(at + 1);
  walk[at] = {label, &keys};
  return keys;
}

const KeptKey* ObservationMemo::labelled_key(LabelKeys& keys, const types::Identifier& actor,
                                             const types::SharedStr& label, ActorKind kind,
                                             const std::optional<corvane::fields::WhitelistIndex>& token) {
  const auto index = labelled_index(kind, token);
  if (!index) return nullptr;
  static_assert(kLabelledKinds == 13);
  KeptKey& kept = keys.labelled[*index];
  if (kept.key == nullptr) {
    kept = keep_with_slot(ObservationKey::of_actor(FieldActorUniswapV3::make(kind, token, label), actor));
  }
  return &kept;
}

const std::array<std::uint32_t, ObservationMemo::kLabelledKinds>& ObservationMemo::all_labelled_slots(
    LabelKeys& keys, const types::Identifier& actor, const types::SharedStr& label) {
  if (keys.all_labelled) return keys.labelled_slots;
  for (std::size_t k = 0; k < kLabelledKinds; ++k) {
    const LabelledKind& each = kLabelledOrder[k];
    const std::optional<corvane::fields::WhitelistIndex> token =
        each.token < 2 ? std::optional(corvane::fields::WhitelistIndex{each.token}) : std::nullopt;
    keys.labelled_slots[k] = labelled_key(keys, actor, label, each.kind, token)->slot;
  }
  keys.all_labelled = true;
  return keys.labelled_slots;
}

const std::vector<const ObservationKey*>& ObservationMemo::pool_keys() {
  if (pool_.empty()) {
    for (const auto& field : {FieldUniswapV3::dex_spot(), FieldUniswapV3::liquidity(),
                              FieldUniswapV3::total_volume_numeraire(), FieldUniswapV3::total_value_locked(),
                              FieldUniswapV3::total_fees(std::nullopt), FieldUniswapV3::current_tick()}) {
      pool_.push_back(&keep(ObservationKey::pool(field)));
    }
  }
  return pool_;
}

const ObservationKey& ObservationMemo::tick_key(uniswap_v3::TickIndex tick) {
  if (auto it = ticks_.find(tick); it != ticks_.end()) return *it->second;
  const ObservationKey& key = keep(ObservationKey::pool(FieldUniswapV3::tick_liquidity_net(tick_text(tick))));
  ticks_.emplace(tick, &key);
  return key;
}

KeptKey ObservationMemo::tick_key(std::size_t at, uniswap_v3::TickIndex tick) {
  if (at < ticks_walk_.size() && ticks_walk_[at].first == tick) return ticks_walk_[at].second;
  const ObservationKey& key = tick_key(tick);
  const KeptKey kept{&key, key.memo_slot_};  // a key the memo made, marked with its slot
  if (ticks_walk_.size() <= at) ticks_walk_.resize(at + 1);
  ticks_walk_[at] = {tick, kept};
  return kept;
}

ObservationMemo::Named& ObservationMemo::named_slot(std::uint32_t slot, const types::IdentifierOrAddr& protocol) {
  name_for(protocol);
  return named_of(slot);
}

void ObservationMemo::name_sequence(const ObservationCache& cache, const std::vector<std::uint32_t>& order,
                                    const types::IdentifierOrAddr& protocol) {
  name_for(protocol);
  const std::size_t n = order.size();
  result_names_.resize(n);
  result_hashes_.resize(n);
  result_values_.resize(n);
  // Many entries do not stay in the caches, and the map order visits the entries and their names
  // in no order of their own: then what the next entries read is fetched ahead, so that the waits
  // for memory overlap.
  const bool far = n > 4096;
  for (std::size_t k = 0; k < n; ++k) {
    if (far && k + 16 < n) {
      __builtin_prefetch(&cache.slots_[order[k + 16]]);
      __builtin_prefetch(&cache.values_[order[k + 16]]);
    }
    if (far && k + 8 < n) {
      const auto* name = &names_[cache.slots_[order[k + 8]]];
      __builtin_prefetch(name);
      __builtin_prefetch(reinterpret_cast<const char*>(name) + 64);
    }
    const std::uint32_t entry = order[k];
    Named& named = named_of(cache.slots_[entry]);
    result_names_[k] = &named;
    result_hashes_[k] = named.name.hash();
    result_values_[k] = cache.values_[entry];
  }
}

void ObservationMemo::name_for(const types::IdentifierOrAddr& protocol) {
  if (!protocol_ || !(*protocol_ == protocol)) {
    for (auto& name : names_) name.reset();
    sink_plan_.valid = false;
    protocol_ = protocol;
  }
}

ObservationMemo::Named& ObservationMemo::named_of(std::uint32_t slot) {
  auto& name = names_[slot];
  if (!name) name.emplace(Named{keys_[slot]->simulation_field(*protocol_), 0, std::nullopt, false});
  return *name;
}

ObservationMemo::Named& ObservationMemo::named(const ObservationKey& key, const types::IdentifierOrAddr& protocol) {
  return named_slot(intern(key), protocol);
}

const engine::MetricValue& ObservationMemo::Named::value_of(double value) {
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(value);
  if (!has_last || bits != last_bits) {
    last_value = decimal::Decimal::try_from_f64(value);
    last_bits = bits;
    has_last = true;
  }
  return last_value;
}

// ---- ObservationCache ----

ObservationCache::ObservationCache(ObservationCache&& other) noexcept
    : memo_(std::exchange(other.memo_, nullptr)),
      own_memo_(std::move(other.own_memo_)),
      slots_(std::move(other.slots_)),
      values_(std::move(other.values_)),
      reservations_(std::move(other.reservations_)),
      following_(std::exchange(other.following_, 0)) {
  other.slots_.clear();
  other.values_.clear();
  other.reservations_.clear();
  if (memo_ != nullptr && memo_->user_ == &other) memo_->user_ = this;
}

ObservationCache& ObservationCache::operator=(ObservationCache&& other) noexcept {
  if (this == &other) return *this;
  release();
  memo_ = std::exchange(other.memo_, nullptr);
  own_memo_ = std::move(other.own_memo_);
  slots_ = std::move(other.slots_);
  values_ = std::move(other.values_);
  reservations_ = std::move(other.reservations_);
  following_ = std::exchange(other.following_, 0);
  other.slots_.clear();
  other.values_.clear();
  other.reservations_.clear();
  if (memo_ != nullptr && memo_->user_ == &other) memo_->user_ = this;
  return *this;
}

ObservationCache::~ObservationCache() { release(); }

void ObservationCache::release() noexcept {
  if (memo_ != nullptr && memo_->user_ == this) memo_->user_ = nullptr;
  memo_ = nullptr;
}

void ObservationCache::use_memo(ObservationMemo* memo) {
  if (memo != nullptr && memo == memo_) return;
  if (memo != nullptr && memo->user_ != nullptr) {
    // Another living cache notes its entries in that memo: this one keeps its own.
    if (memo_ == nullptr) use_memo(nullptr);
    return;
  }
  if (memo == nullptr) {
    if (memo_ != nullptr && memo_ == own_memo_.get()) return;
    if (!own_memo_) own_memo_ = std::make_unique<ObservationMemo>();
    memo = own_memo_.get();
  }
  // The entries so far move over to the new memo, under its slots for the same keys.
  ObservationMemo* former = memo_;
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    const std::uint32_t slot = memo->intern(*former->keys_[slots_[i]]);
    memo->entries_[slot] = static_cast<std::uint32_t>(i);
    slots_[i] = slot;
  }
  following_ = 0;  // counted against the former memo's sequence
  release();
  memo_ = memo;
  memo_->user_ = this;
  // Room for as many entries as the memo's last observation had: the next one is mostly the same.
  slots_.reserve(memo_->last_sequence_.size());
  values_.reserve(memo_->last_sequence_.size());
}

double ObservationCache::at(const ObservationKey& key) const {
  const double* value = find(key);
  if (value == nullptr) throw std::out_of_range("no observation cache entry for " + key.debug());
  return *value;
}

bool ObservationCache::emplace(const ObservationKey& key, double value) {
  const std::uint32_t slot = memo().intern(key);
  if (entry_of(slot) != nullptr) return false;
  append(slot, value);
  return true;
}

void ObservationCache::append_unnoted(const std::uint32_t* slots, const double* values, std::size_t count) {
  slots_.insert(slots_.end(), slots, slots + count);
  values_.insert(values_.end(), values, values + count);
  follow();
}

void ObservationCache::follow() {
  const std::vector<std::uint32_t>& last = memo_->last_sequence_;
  const std::size_t end = std::min(slots_.size(), last.size());
  // Once an entry differs, the count stays where it is: each later call stops at once.
  if (following_ >= end || slots_[following_] != last[following_]) return;
  const std::size_t rest = end - following_;
  if (std::memcmp(&slots_[following_], &last[following_], rest * sizeof(std::uint32_t)) == 0) {
    following_ = end;
    return;
  }
  while (slots_[following_] == last[following_]) ++following_;  // stops before `end`: one differs
}

void ObservationCache::reserve(std::size_t count) { reservations_.push_back(Reservation{slots_.size(), count}); }

void ObservationCache::clear() noexcept {
  slots_.clear();
  values_.clear();
  reservations_.clear();
  following_ = 0;
}

namespace {

// One entry as a key of the map whose order is worked out: its key's hash, and its index (each
// entry is a key of its own).
struct OrderKey {
  std::uint64_t hash;
  std::uint32_t entry;
  friend bool operator==(const OrderKey& a, const OrderKey& b) noexcept { return a.entry == b.entry; }
};
struct OrderHash {
  std::size_t operator()(const OrderKey& key) const noexcept { return static_cast<std::size_t>(key.hash); }
};

}  // namespace

const std::vector<std::uint32_t>& ObservationCache::map_order() {
  ObservationMemo& m = memo();
  const std::size_t n = slots_.size();
  // The first `following_` slots are known to be the last sequence's; the rest are compared.
  const bool same_sequence = m.last_sequence_.size() == n && m.last_reservations_ == reservations_ &&
                             std::equal(slots_.begin() + static_cast<std::ptrdiff_t>(following_), slots_.end(),
                                        m.last_sequence_.begin() + static_cast<std::ptrdiff_t>(following_));
  if (same_sequence) return m.last_order_;
  // The order of a map keyed by the entries' hashes given the same insertions and reservations
  // in the same sequence: the order depends on nothing else.
  std::unordered_map<OrderKey, char, OrderHash> shadow;
  std::size_t next_reservation = 0;
  auto reserve_up_to = [&](std::size_t at) {
    for (; next_reservation < reservations_.size() && reservations_[next_reservation].at <= at; ++next_reservation) {
      shadow.reserve(reservations_[next_reservation].count);
    }
  };
  for (std::size_t i = 0; i < n; ++i) {
    reserve_up_to(i);
    shadow.emplace(OrderKey{m.keys_[slots_[i]]->hash(), static_cast<std::uint32_t>(i)}, 0);
  }
  reserve_up_to(n);
  m.sink_plan_.valid = false;
  m.last_order_.clear();
  m.last_order_.reserve(n);
  for (const auto& [key, unused] : shadow) m.last_order_.push_back(key.entry);
  m.last_sequence_ = slots_;
  following_ = n;
  m.last_reservations_ = reservations_;
  return m.last_order_;
}

// ---- the default set ----

namespace {

// The first nine places among a label's kept keys are the per-position parts of the sums; the
// four after them are the per-token fees.
constexpr std::size_t kSummedKinds = 9;

// Whether the single walk below stores every aggregate in `aggregates` (the default set's).
bool walk_covers(const std::vector<const ObservationKey*>& aggregates) {
  for (const ObservationKey* key : aggregates) {
    const FieldActorUniswapV3* field = key->actor_field();
    if (field == nullptr || field->position()) return false;
    switch (field->kind()) {
      case ActorKind::LowerBoundPrice:
      case ActorKind::UpperBoundPrice:
      case ActorKind::InRange:
      case ActorKind::TotalFees:
        if (field->token()) return false;
        continue;
      default: {
        const auto index = labelled_index(field->kind(), field->token());
        if (!index || *index >= kSummedKinds) return false;
      }
    }
  }
  return true;
}

// The keys of a label that a walk met at place `at` last time are read at that place this time too:
// they are fetched ahead, so that the waits for them overlap (the memo's label keys lie wherever
// their labels were first met).
void prefetch_label_keys(const ObservationMemo::LabelWalk& walk, std::size_t at, std::size_t bytes) {
  if (at >= walk.size()) return;
  const char* keys = reinterpret_cast<const char*>(walk[at].second);
  fetch_bytes(keys, bytes);
}

// How many places ahead a walk of a map fetches the entries that the last walk met there.
constexpr std::size_t kEntriesAhead = 6;

// Fetches the first `bytes` bytes of the entry of a node-based map at address `entry` (0: none),
// with the node's link before it.
void prefetch_entry(std::uintptr_t entry, std::size_t bytes) {
  if (entry == 0) return;
  fetch_bytes(reinterpret_cast<const void*>(entry - sizeof(void*)), bytes + sizeof(void*));
}

// What a walk reads of a position's entry: its range and the record's fields before `tokens_owed`.
constexpr std::size_t kWalkedPositionBytes =
    offsetof(uniswap_v3::PositionMetricsMap::value_type, second) + offsetof(PositionMetrics, tokens_owed);

// position_value of every summed kind of one position, places as among a label's keys, given the
// pool's LVR rate (`lvr_rate`): the value factor at the current price and each tranche's terms are
// computed once for all of them.
void summed_values(const UniswapV3MetricsCollector& collector, const PoolQuantities& pool, double n1, double rate,
                   const TickRange& range, const PositionMetrics& m, double lp,
                   std::array<double, kSummedKinds>& out) {
  const PositionView v{pool, m, lp};
  const double now = v.value_factor(pool.sqrt_of_price);
  LossSums losses;
  for (const auto& tranche : m.il_open_positions) {
    const TrancheTerms terms = tranche_terms(v, tranche);
    losses.add_abs(terms, now);
    losses.add_held(terms, now, n1);
  }
  out[0] = range.contains(collector.last_tick) ? v.scaled_liquidity() : 0.0;
  out[1] = net_position_of(v, now, n1);
  out[2] = abs_loss_of(losses, n1);
  out[3] = perc_loss_of(v, losses, now, n1);
  out[4] = static_ptf_value(v, n1);
  out[5] = m.abs_pl_num;
  out[6] = position_lvr(m, rate);
  out[7] = token_amount(v, 0);
  out[8] = token_amount(v, 1);
}

// What one walk of an actor's positions gives besides the memo's PositionWalk: the sums over all
// positions (places as among a label's keys), the fees' amounts, the lowest lower and highest
// upper bound of the positions with liquidity, and the two spot prices.
struct ActorSums {
  std::array<double, kSummedKinds> sums;
  Pair<U128> collected{};
  Pair<U128> owed{};
  double lower = kNaN;
  double upper = kNaN;
  double p0 = 0;
  double p1 = 0;
};

// The actor's aggregates of the default set evaluated in one walk of its positions: each
// per-position value is computed once, by the function that evaluating its key alone uses, and
// each sum adds the same values in the same order, so every value has the same bits. Without it,
// each of the thirteen sums walks the positions anew.
//
// Taken only where that evaluation reads nothing else and cannot fail: the actor has positions,
// both spot prices and the variance are known; none otherwise (nothing is stored either way).
// `kept` is the memo's entry of the actor.
std::optional<ActorSums> walk_positions(ObservationContext& context, const UniswapV3MetricsCollector& collector,
                                        const types::Identifier& actor, ObservationMemo::ActorKeys& kept,
                                        const uniswap_v3::PositionMetricsMap* positions) {
  if (positions == nullptr || positions->empty()) return std::nullopt;
  ObservationMemo& memo = context.memo();
  if (!kept.walk_checked) {
    const auto& aggregates = memo.actor_keys(kept, actor);
    kept.walk_covers = walk_covers(aggregates);
    kept.summed_places.clear();
    for (const ObservationKey* key : aggregates) {
      const FieldActorUniswapV3* field = key->actor_field();
      const auto index = field != nullptr ? labelled_index(field->kind(), field->token()) : std::nullopt;
      kept.summed_places.push_back(static_cast<std::uint8_t>(index.value_or(ObservationMemo::kLabelledKinds)));
    }
    kept.walk_checked = true;
  }
  if (!kept.walk_covers) return std::nullopt;
  auto p0 = context.spot_in_numeraire(collector.tokens.first, 0);
  if (!p0) return std::nullopt;
  auto p1 = context.spot_in_numeraire(collector.tokens.second, 1);
  if (!p1) return std::nullopt;
  auto variance = context.integrated_variance(collector.lvr);
  if (!variance) return std::nullopt;

  const PoolQuantities& pool = context.pool_quantities(collector);
  const double scale[2] = {pow10_of_decimals(collector.token_decimals.first),
                           pow10_of_decimals(collector.token_decimals.second)};
  const double rate = lvr_rate(collector, *variance);
  ObservationMemo::PositionWalk& walk = memo.position_walk();
  ++walk.stamp;
  const std::size_t n = positions->size();
  walk.ranges.resize(n);
  for (auto& column : walk.own) column.resize(n);
  for (auto& column : walk.values) column.resize(n);
  for (auto& column : walk.slots) column.resize(n);
  ActorSums out;
  out.sums.fill(-0.0);
  out.p0 = *p0;
  out.p1 = *p1;
  std::uint32_t at = 0;
  // The records lie wherever they were made: what the walk reads of each (kWalkedPositionBytes) is
  // fetched ahead from where the last walk met them, and the next one's tranches (a block of their
  // own).
  std::vector<std::uintptr_t>& places = kept.position_entries;
  places.resize(n);
  std::size_t place = 0;
  const auto end = positions->end();
  for (auto it = positions->begin(); it != end; ++it, ++place) {
    if (place + kEntriesAhead < n) prefetch_entry(places[place + kEntriesAhead], kWalkedPositionBytes);
    places[place] = reinterpret_cast<std::uintptr_t>(&*it);
    if (auto next = std::next(it); next != end) {
      if (!next->second.il_open_positions.empty()) __builtin_prefetch(next->second.il_open_positions.data());
    }
    const auto& [range, m] = *it;
    const double lp = scaled_liquidity_of(pool, m);
    std::array<double, kSummedKinds> values;
    summed_values(collector, pool, *p1, rate, range, m, lp, values);
    for (std::size_t k = 0; k < kSummedKinds; ++k) out.sums[k] = out.sums[k] + values[k];
    // Sums of amounts that each fit 128 bits can only exceed them in a corrupted state; they stop
    // at the largest value instead of wrapping around to a small one.
    out.collected.first = saturating_add(out.collected.first, m.fees_collected.first);
    out.collected.second = saturating_add(out.collected.second, m.fees_collected.second);
    out.owed.first = saturating_add(out.owed.first, m.fees_owed.first);
    out.owed.second = saturating_add(out.owed.second, m.fees_owed.second);
    if (!m.liquidity.is_zero()) {
      const double lo = m.price_range.first;
      if (!std::isnan(lo) && (std::isnan(out.lower) || lo < out.lower)) out.lower = lo;
      const double hi = m.price_range.second;
      if (!std::isnan(hi) && (std::isnan(out.upper) || hi > out.upper)) out.upper = hi;
    }
    if (!m.label) continue;
    prefetch_label_keys(kept.positions_walk, at + 8, offsetof(ObservationMemo::LabelKeys, position));
    ObservationMemo::LabelKeys& keys = memo.label_keys(kept, kept.positions_walk, at, actor, *m.label);
    const auto& labelled = memo.all_labelled_slots(keys, actor, *m.label);
    keys.walk_stamp = walk.stamp;
    keys.walk_index = at;
    walk.ranges[at] = range;
    walk.own[0][at] = lp;
    walk.own[1][at] = position_bound(m, true);
    walk.own[2][at] = position_bound(m, false);
    for (std::size_t k = 0; k < kSummedKinds; ++k) walk.values[k][at] = values[k];
    walk.values[9][at] = u128_to_float(m.fees_collected.first) * scale[0];
    walk.values[10][at] = u128_to_float(m.fees_collected.second) * scale[1];
    walk.values[11][at] = u128_to_float(m.fees_owed.first) * scale[0];
    walk.values[12][at] = u128_to_float(m.fees_owed.second) * scale[1];
    for (std::size_t k = 0; k < ObservationMemo::kLabelledKinds; ++k) walk.slots[k][at] = labelled[k];
    ++at;
  }
  walk.labelled = at;
  return out;
}

// Whether none of the per-position keys of the walk's labelled positions has an entry in `cache`,
// looked for label by label. They are distinct: every labelled position of a walk whose aggregates
// are stored from it has a label of its own.
bool labelled_parts_new(const ObservationCache& cache, const ObservationMemo::PositionWalk& walk) {
  for (std::size_t i = 0; i < walk.labelled; ++i) {
    for (std::size_t k = 0; k < ObservationMemo::kLabelledKinds; ++k) {
      if (cache.find(KeptKey{nullptr, walk.slots[k][i]}) != nullptr) return false;
    }
  }
  return true;
}

// The actor's aggregates from its walk, stored in the sequence in which evaluating them one after
// the other stores them (each sum's labelled parts before the sum, each fee's per-token parts of
// the labelled positions, then its token parts, before the fee), so that the result and its order
// are the same too. Only when the cache holds none of the actor's keys yet and every labelled
// position is the one its label names (as evaluating a labelled part one by one then reads it).
void store_aggregates(ObservationContext& context, const UniswapV3MetricsCollector& collector,
                      const types::Identifier& actor, const ObservationMemo::ActorKeys& kept,
                      const ActorSums& walked) {
  ObservationMemo& memo = context.memo();
  const ObservationMemo::PositionWalk& walk = memo.position_walk();
  ObservationCache& cache = context.cache;
  const double price = context.pool_quantities(collector).price;
  // The labelled parts are stored kind by kind, every position's part of one kind after the other,
  // while the memo's notes of their slots lie label by label (a label's keys are made together).
  // When none of them has an entry yet, they are appended without looking for one, and noted label
  // by label once all are in (nothing looks them up before), so that each label's notes are read
  // once instead of once per kind. Otherwise each is stored as it comes.
  const bool parts_new = labelled_parts_new(cache, walk);
  // Per place among a label's keys, when appended unnoted: the index of the run's first entry, and
  // the step from one position's entry to the next (2 for the per-token fees, stored in pairs).
  std::array<std::size_t, ObservationMemo::kLabelledKinds> run_start{};
  std::array<std::size_t, ObservationMemo::kLabelledKinds> run_step{};
  std::uint32_t unnoted = 0;  // the places appended and not noted yet, one bit each
  auto note_runs = [&](std::uint32_t places) {
    for (std::size_t i = 0; i < walk.labelled; ++i) {
      for (std::size_t k = 0; k < ObservationMemo::kLabelledKinds; ++k) {
        if ((places >> k & 1U) != 0) cache.note(walk.slots[k][i], run_start[k] + run_step[k] * i);
      }
    }
    unnoted &= ~places;
  };
  // Whether the places `places` go in unnoted: a place stored a second time goes in by the general
  // path, its notes written first.
  auto take_unnoted = [&](std::uint32_t places) {
    if (!parts_new) return false;
    if ((unnoted & places) != 0) {
      note_runs(unnoted);
      return false;
    }
    return true;
  };
  // The memo's notes of the slots are read in the order of the walk, not theirs: fetched ahead.
  constexpr std::size_t kAhead = 16;
  auto store_labelled = [&](std::size_t index) {
    const auto& values = walk.values[index];
    const auto& slots = walk.slots[index];
    if (take_unnoted(1U << index)) {
      run_start[index] = cache.size();
      run_step[index] = 1;
      unnoted |= 1U << index;
      cache.append_unnoted(slots.data(), values.data(), walk.labelled);
      return;
    }
    for (std::size_t i = 0; i < walk.labelled; ++i) {
      if (i + kAhead < walk.labelled) cache.prefetch(KeptKey{nullptr, slots[i + kAhead]});
      cache.insert_or_assign(KeptKey{nullptr, slots[i]}, values[i]);
    }
  };
  // A fee of the actor (collected or not) from its positions' amounts: the labelled positions'
  // per-token parts (places `first` and `first + 1`, by position), the two token parts, the fee.
  auto store_fee = [&](const ObservationKey& fee, ActorKind kind, const Pair<U128>& amounts, std::size_t first) {
    const std::uint32_t pair = 3U << first;
    if (take_unnoted(pair)) {
      run_start[first] = cache.size();
      run_start[first + 1] = cache.size() + 1;
      run_step[first] = run_step[first + 1] = 2;
      unnoted |= pair;
      for (std::size_t i = 0; i < walk.labelled; ++i) {
        cache.append_unnoted(walk.slots[first][i], walk.values[first][i]);
        cache.append_unnoted(walk.slots[first + 1][i], walk.values[first + 1][i]);
      }
    } else {
      for (std::size_t i = 0; i < walk.labelled; ++i) {
        if (i + kAhead < walk.labelled) {
          cache.prefetch(KeptKey{nullptr, walk.slots[first][i + kAhead]});
          cache.prefetch(KeptKey{nullptr, walk.slots[first + 1][i + kAhead]});
        }
        cache.insert_or_assign(KeptKey{nullptr, walk.slots[first][i]}, walk.values[first][i]);
        cache.insert_or_assign(KeptKey{nullptr, walk.slots[first + 1][i]}, walk.values[first + 1][i]);
      }
    }
    auto token_part = [&](std::uint64_t t) -> const ObservationKey& {
      return memo.part_key(fee, t, [&] {
        return ObservationKey::of_actor(
            FieldActorUniswapV3::make(kind, corvane::fields::WhitelistIndex{t}, std::nullopt), actor);
      });
    };
    const double a0 = u128_to_float(amounts.first) * pow10_of_decimals(collector.token_decimals.first);
    const double a1 = u128_to_float(amounts.second) * pow10_of_decimals(collector.token_decimals.second);
    cache.insert_or_assign(token_part(0), a0);
    cache.insert_or_assign(token_part(1), a1);
    const double value = a1 * walked.p1 + a0 * walked.p0;
    cache.insert_or_assign(fee, value);
    return value;
  };
  for (std::size_t j = 0; j < kept.aggregates.size(); ++j) {
    const ObservationKey* key = kept.aggregates[j];
    const FieldActorUniswapV3& field = *key->actor_field();
    switch (field.kind()) {
      case ActorKind::LowerBoundPrice:
        cache.insert_or_assign(*key, walked.lower);
        break;
      case ActorKind::UpperBoundPrice:
        cache.insert_or_assign(*key, walked.upper);
        break;
      case ActorKind::InRange: {
        const bool known = !std::isnan(walked.lower) && !std::isnan(walked.upper);
        cache.insert_or_assign(*key, known && walked.lower <= price && price <= walked.upper ? 1.0 : 0.0);
        break;
      }
      case ActorKind::TotalFees: {
        const ObservationKey& collected = memo.part_key(*key, 0, [&] {
          return ObservationKey::of_actor(FieldActorUniswapV3::fees_collected(std::nullopt, std::nullopt), actor);
        });
        const double c = store_fee(collected, ActorKind::FeesCollected, walked.collected, 9);
        const ObservationKey& owed = memo.part_key(*key, 1, [&] {
          return ObservationKey::of_actor(FieldActorUniswapV3::fees_not_collected(std::nullopt, std::nullopt), actor);
        });
        const double o = store_fee(owed, ActorKind::FeesNotCollected, walked.owed, 11);
        cache.insert_or_assign(*key, c + o);
        break;
      }
      default: {
        // walk_covers checked that every other aggregate is one of the sums.
        const std::size_t index = kept.summed_places[j];
        store_labelled(index);
        cache.insert_or_assign(*key, walked.sums[index]);
      }
    }
  }
  note_runs(unnoted);
}

}  // namespace

Result<void> observe_all(ObservationContext& context, const UniswapV3MetricsCollector& collector) {
  auto eval = [&](const ObservationKey& key) -> Result<void> {
    auto value = evaluate_key(context, key, collector);
    if (!value) return tl::make_unexpected(std::move(value).error());
    return {};
  };
  ObservationMemo& memo = context.memo();
  // An actor's aggregates are taken in one walk only into a cache that holds nothing of the actor.
  const bool fresh = context.cache.empty() && context.single_walk();
  for (const auto& [name, address] : context.actors()) {
    // Names of the address book are actor identifiers; one that is not cannot be named by a field.
    auto actor = types::Identifier::make(name);
    if (!actor) continue;
    ObservationMemo::ActorKeys& kept = memo.actor(*actor);
    const auto* positions = collector.positions_of(address.bytes());
    // The actor's positions are walked once for all its aggregates before its labels are read, so
    // that a label's own position is found among the walked ones.
    std::optional<ActorSums> walked;
    if (fresh) walked = walk_positions(context, collector, *actor, kept, positions);
    const ObservationMemo::PositionWalk& walk = memo.position_walk();
    // The labelled positions that their own label names, as the labels find them.
    std::size_t named = 0;
    if (auto labels = collector.labeled_positions.find(address.bytes()); labels != collector.labeled_positions.end()) {
      const PoolQuantities& pool = context.pool_quantities(collector);
      std::size_t at = 0;
      std::vector<std::uintptr_t>& places = kept.label_entries;
      places.resize(labels->second.size());
      for (const auto& entry : labels->second) {
        const auto& [label, range] = entry;
        if (at + kEntriesAhead < places.size()) {
          prefetch_entry(places[at + kEntriesAhead], sizeof(uniswap_v3::LabelMap::value_type));
        }
        places[at] = reinterpret_cast<std::uintptr_t>(&entry);
        prefetch_label_keys(kept.labels_walk, at + 8, offsetof(ObservationMemo::LabelKeys, labelled));
        ObservationMemo::LabelKeys& label_keys = memo.label_keys(kept, kept.labels_walk, at++, *actor, label);
        const auto& keys = label_keys.position;
        double values[3];
        if (walked && label_keys.walk_stamp == walk.stamp && label_keys.walk_index < walk.labelled &&
            walk.ranges[label_keys.walk_index] == range) {
          // The walk met the position of this range under this label.
          ++named;
          for (std::size_t k = 0; k < 3; ++k) values[k] = walk.own[k][label_keys.walk_index];
        } else {
          const PositionMetrics* m = nullptr;
          if (positions != nullptr) {
            if (auto it = positions->find(range); it != positions->end()) m = &it->second;
          }
          if (m == nullptr) {
            // Evaluated as asked for, which reports the missing position.
            for (const KeptKey& key : keys) {
              if (auto st = eval(*key.key); !st) return st;
            }
            continue;
          }
          // The label's position is (range, m), as the evaluation of each key finds it.
          values[0] = position_liquidity(pool, *m);
          values[1] = position_bound(*m, true);
          values[2] = position_bound(*m, false);
        }
        for (std::size_t k = 0; k < 3; ++k) {
          context.cache.emplace(keys[k], values[k]);  // stored unless stored already
        }
      }
    }
    if (walked && named == walk.labelled) {
      store_aggregates(context, collector, *actor, kept, *walked);
      continue;
    }
    for (const ObservationKey* key : memo.actor_keys(kept, *actor)) {
      if (auto st = eval(*key); !st) return st;
    }
  }
  for (const ObservationKey* key : memo.pool_keys()) {
    if (auto st = eval(*key); !st) return st;
  }
  // The decimal text of an initialized tick reads back as that tick, so its value is the stored
  // net liquidity: no text to parse and no second look-up.
  context.cache.reserve(context.cache.size() + collector.ticks_liquidity_net.size());
  std::size_t at = 0;
  for (const auto& [tick, net] : collector.ticks_liquidity_net) {
    context.cache.emplace(memo.tick_key(at++, tick), i128_to_float(net));
  }
  return {};
}

engine::Observations collect_observations(ObservationCache&& cache, const types::IdentifierOrAddr& protocol,
                                          ObservationMemo* memo) {
  engine::Observations out;
  out.reserve(cache.size());
  if (cache.empty()) return out;
  ObservationMemo& keys = cache.memo();
  const std::vector<std::uint32_t>& order = cache.map_order();
  const bool own_names = memo == &keys;
  if (own_names) {
    // The map made by inserting the entries in map order is the map made by inserting them in
    // the reverse of its own order into the same buckets (reserved above): each entry then goes
    // to the front of the list, its bucket's group included. Inserted that way, each node is the
    // one its entry had in the last observation's map (the freed nodes are taken back last freed
    // first), so the nodes lie in memory as the map is walked, and dropping the map walks them in
    // sequence instead of at random.
    memo->name_sequence(cache, order, protocol);
    const std::vector<std::uint32_t>& placed = memo->result_order_.of(memo->result_hashes_, true);
    for (std::size_t j = placed.size(); j-- > 0;) {
      if (j >= 8) {
        const char* body = reinterpret_cast<const char*>(&memo->result_names_[placed[j - 8]]->name.variant());
        __builtin_prefetch(body - 16, 1);
        __builtin_prefetch(body, 1);
      }
      if (j >= 16) __builtin_prefetch(memo->result_names_[placed[j - 16]]);
      const std::uint32_t k = placed[j];
      ObservationMemo::Named& named = *memo->result_names_[k];
      out.insert_or_assign(named.name, named.value_of(memo->result_values_[k]));
    }
    cache.clear();
    return out;
  }
  for (std::size_t k = 0; k < order.size(); ++k) {
    // The map order visits the entries and their names in no order of their own: what the next
    // entries read is fetched ahead, so that the waits for memory overlap.
    // Three stages: the entry, then its name, then the name's shared body, whose count the copy
    // of the name raises (its address is read from the name, the body itself is not).
    if (k + 24 < order.size()) {
      __builtin_prefetch(&cache.slots_[order[k + 24]]);
      __builtin_prefetch(&cache.values_[order[k + 24]]);
    }
    if (own_names && k + 16 < order.size()) {
      const auto* name = &keys.names_[cache.slots_[order[k + 16]]];
      __builtin_prefetch(name);
      __builtin_prefetch(reinterpret_cast<const char*>(name) + 64);
    }
    if (own_names && k + 8 < order.size()) {
      if (const auto& ahead = keys.names_[cache.slots_[order[k + 8]]]) {
        // The count sits right before the body in the same block.
        const char* body = reinterpret_cast<const char*>(&ahead->name.variant());
        __builtin_prefetch(body - 16, 1);
        __builtin_prefetch(body, 1);
      }
    }
    const std::uint32_t slot = cache.slots_[order[k]];
    const double value = cache.values_[order[k]];
    if (memo == nullptr) {
      out.insert_or_assign(keys.keys_[slot]->simulation_field(protocol), decimal::Decimal::try_from_f64(value));
      continue;
    }
    auto& named = own_names ? memo->named_slot(slot, protocol) : memo->named(*keys.keys_[slot], protocol);
    out.insert_or_assign(named.name, named.value_of(value));
  }
  cache.clear();
  return out;
}

namespace {

// The plan of the puts just made (put t: entry order[placed[t]]) when the sink followed `layout`
// through all of them, each the first of its name and the only put that writes its position (so
// the values written stay there until the next step); none otherwise.
void make_sink_plan(ObservationMemo::SinkPlan& plan, const engine::ObservationSink& sink,
                    const engine::StepLayout* layout, std::size_t offset, const std::vector<std::uint32_t>& order,
                    const std::vector<std::uint32_t>& placed) {
  plan.valid = false;
  const std::size_t n = placed.size();
  if (layout == nullptr || sink.followed_layout() != layout || sink.next_put() != offset + n) return;
  const auto& expected = layout->expected();
  plan.positions.resize(n);
  for (std::size_t t = 0; t < n; ++t) {
    if (expected[offset + t].kind != engine::StepLayout::Kind::First) return;
    if (!layout->written_once(expected[offset + t].position)) return;
    plan.positions[order[placed[t]]] = expected[offset + t].position;
  }
  plan.generation = layout->generation();
  plan.offset = offset;
  plan.valid = true;
}

}  // namespace

tl::expected<void, errors::ChainedError> collect_observations_into(ObservationCache&& cache,
                                                                   const types::IdentifierOrAddr& protocol,
                                                                   ObservationMemo* memo, engine::Observations& into) {
  engine::ObservationSink sink(into);
  return collect_observations_to(std::move(cache), protocol, memo, sink);
}

tl::expected<void, errors::ChainedError> collect_observations_to(ObservationCache&& cache,
                                                                 const types::IdentifierOrAddr& protocol,
                                                                 ObservationMemo* memo, engine::ObservationSink& sink) {
  if (cache.empty()) return {};
  if (memo == nullptr || memo != &cache.memo()) {
    return engine::merge_observations(sink.map_for_whole(), collect_observations(std::move(cache), protocol, memo));
  }
  const std::vector<std::uint32_t>& order = cache.map_order();
  const std::size_t n = cache.size();
  ObservationMemo::SinkPlan& plan = memo->sink_plan_;
  const engine::StepLayout* layout = sink.followed_layout();
  if (plan.valid && layout != nullptr && plan.generation == layout->generation() && plan.offset == sink.next_put() &&
      plan.positions.size() == n && memo->protocol_ && *memo->protocol_ == protocol) {
    // The same entries in the same sequence as when the plan was made, under the same names: the
    // puts would be the layout's from here on, one by one. Their values go straight to their
    // positions, the entries read in insertion order.
    if (sink.take_followed(n) != nullptr) {
      // Right after the sink's step where they were written, the values are still there: only
      // those whose bits changed are written again.
      const bool kept = plan.sink == sink.id() && plan.step + 1 == sink.step();
      const double* values = cache.values_.data();
      std::uint64_t* last_bits = plan.bits.data();
      for (std::size_t i = 0;; ++i) {
        // Mostly the bits are the same: the next value that changed is looked for in a tight loop.
        if (kept) {
          while (i < n && last_bits[i] == std::bit_cast<std::uint64_t>(values[i])) ++i;
        }
        if (i >= n) break;
        sink.set_value(plan.positions[i], memo->named_of(cache.slots_[i]).value_of(values[i]));
        last_bits[i] = std::bit_cast<std::uint64_t>(values[i]);
      }
      plan.sink = sink.id();
      plan.step = sink.step();
      cache.clear();
      return {};
    }
  }
  const std::size_t offset = sink.next_put();
  memo->name_sequence(cache, order, protocol);
  // That map is reserved for all the entries at once, and its names are distinct.
  const std::vector<std::uint32_t>& placed = memo->result_order_.of(memo->result_hashes_, true);
  for (std::uint32_t k : placed) {
    ObservationMemo::Named& named = *memo->result_names_[k];
    const double value = memo->result_values_[k];
    if (auto merged = sink.put(named.name, named.value_of(value)); !merged) {
      plan.valid = false;
      cache.clear();
      return merged;
    }
  }
  make_sink_plan(plan, sink, layout, offset, order, placed);
  if (plan.valid) {
    plan.bits.resize(n);
    for (std::size_t i = 0; i < n; ++i) plan.bits[i] = std::bit_cast<std::uint64_t>(cache.values_[i]);
    plan.sink = sink.id();
    plan.step = sink.step();
  }
  cache.clear();
  return {};
}

Result<engine::Observations> observe(const UniswapV3MetricsCollector& collector,
                                     const types::IdentifierOrAddr& protocol,
                                     const std::vector<ObservationKey>* requested, ObservationContext& context) {
  if (requested != nullptr) {
    for (const auto& key : *requested) {
      auto value = evaluate_key(context, key, collector);
      if (!value && !value.error().is_unknown_position()) return tl::make_unexpected(std::move(value).error());
    }
  } else if (auto all = observe_all(context, collector); !all) {
    return tl::make_unexpected(std::move(all).error());
  }
  return collect_observations(std::move(context.cache), protocol, &context.memo());
}

}  // namespace corvane::uniswap_v3::observation
