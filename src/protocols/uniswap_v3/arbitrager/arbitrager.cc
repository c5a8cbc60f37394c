/*
 * Turns the latest observed dex spot, market spot and liquidity of each pool into at most one
 * exact-input swap request per step. make builds one PoolPlan per pool, holding its protocol id
 * and fee band, at the same index as the pool. initialize resolves each pool's three metric names
 * into metric_cache_ and required_fields_, and required_observables runs it first when it has not
 * run. next hands the step to requests_at, which chooses a direction and amount and lets
 * swap_action build the raw swap and price limit.
 */
#include "protocols/uniswap_v3/arbitrager/arbitrager.h"

#include <algorithm>
#include <array>
#include <limits>

#include "clock/simulation_time.h"
#include "decimal/sqrt.h"
#include "engine/observation.h"
#include "fields/registry.h"
#include "ledger/tx_request.h"
#include "logging/subscriber.h"
#include "protocols/uniswap_v3/actions/action_payloads.h"

namespace corvane::uniswap_v3::arbitrager {

using decimal::Decimal;
using uniswap_v3::I256;
using uniswap_v3::U256;

namespace {

// When b exceeds the room left above a, the result is the maximum instead of a wrapped value: a =
// 2^64 − 6 and b = 10 give 2^64 − 1.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

const Decimal& one() {
  static const Decimal v = Decimal::from_u64(1);
  return v;
}

// 10^e for e up to 77 (the largest power below 2^256).
const U256& pow10_u256(unsigned e) {
  // Built once on first use: t[i] = 10^i for i from 0 to 77, so callers keep e at 77 or below.
  static const auto table = [] {
    std::array<U256, 78> t;
    t[0] = U256(std::uint64_t{1});
    for (std::size_t i = 1; i < t.size(); ++i) t[i] = t[i - 1] * U256(std::uint64_t{10});
    return t;
  }();
  return table[e];
}

// 10^exponent as a decimal: exact for |exponent| ≤ 28, NaN beyond.
Decimal decimal_pow10(int exponent) {
  if (exponent >= 0) return Decimal::pow10(static_cast<std::uint32_t>(exponent));
  // A negative power is mantissa 1 at scale n: decimals1 6 and decimals0 18 give exponent −12,
  // that is 0.000000000001. A scale the decimal refuses gives NaN.
  auto d = Decimal::from_parts(1, static_cast<std::uint32_t>(-exponent), false);
  return d ? *d : Decimal::nan();
}

// amount × 10^decimals truncated towards zero, exactly; none when it needs more than 255 bits.
std::optional<I256> scaled_amount(const Decimal& amount, std::uint8_t decimals) {
  if (amount.is_nan()) return std::nullopt;
  U256 magnitude(amount.mantissa());
  // 2.5 is mantissa 25 at scale 1. With 6 decimals, e = 5 and 25 × 10^5 = 2500000.
  if (decimals >= amount.scale()) {
    const unsigned e = decimals - amount.scale();
    if (e >= 78) return std::nullopt;  // a mantissa of at least 1 times 10^78 exceeds 2^256
    auto [product, overflow] = U256::overflowing_mul(magnitude, pow10_u256(e));
    if (overflow) return std::nullopt;
    magnitude = product;
  } else {
    // Fewer decimals than the scale truncate: −1.5 at 0 decimals is 15 / 10 = 1, and the sign is
    // restored below as −1.
    magnitude = magnitude / pow10_u256(amount.scale() - decimals);
  }
  // A set bit 255 would read as negative in I256, so the magnitude must stay below 2^255.
  if (magnitude.bit(255)) return std::nullopt;
  const I256 value = I256::from_bits(magnitude);
  return amount.is_negative() ? -value : value;
}

const types::SharedStr& source_text() {
  static const types::SharedStr v(kSource);
  return v;
}

const types::AddressBytes& sender_address() {
  static const types::AddressBytes v = types::EthAddress::from_str(kSender)->to_address();
  return v;
}

}  // namespace

std::string_view message(LimitError error) {
  switch (error) {
    case LimitError::NotANumber: return "price_limit must be a valid decimal";
    case LimitError::Negative: return "sqrt of positive value";
    case LimitError::Overflow: return "Multiplication overflowed";
  }
  // Reached only for a value outside the three enumerators.
  return "";
}

tl::expected<uniswap_v3::actions::RawUniswapV3Action, LimitError> swap_action(const std::optional<Decimal>& amount,
                                                                              bool zero_for_one, std::uint8_t decimals0,
                                                                              std::uint8_t decimals1,
                                                                              const Decimal& market_spot) {
  if (market_spot.is_nan()) return tl::make_unexpected(LimitError::NotANumber);
  // The price in raw units: M × 10^(decimals1 − decimals0), a negative power being 1 / 10^n.
  const Decimal scaled = market_spot * decimal_pow10(static_cast<int>(decimals1) - static_cast<int>(decimals0));
  // A scaled price that comes out NaN is reported as Overflow. For example, 10^20 at decimals 6
  // and 18 needs 10^32, and 2000 at decimals 0 and 40 also fails.
  if (scaled.is_nan()) return tl::make_unexpected(LimitError::Overflow);
  // Zero passes, and its root gives a limit of 0. Only a nonzero negative such as −2000 is
  // refused.
  if (scaled.is_negative() && !scaled.is_zero()) return tl::make_unexpected(LimitError::Negative);
  // For 2000 at decimals 18 and 6, the scaled price is 2000 × 10^−12 and its root is
  // 0.0000447213595499957939281835, which is mantissa 447213595499957939281835 at scale 28.
  const Decimal root = decimal::decimal_sqrt(scaled);
  // Q64.96: mantissa × 2^96 / 10^scale; the root is below 2^48, so the limit below 2^144.
  const U256 limit = (U256(root.mantissa()) << 96) / pow10_u256(root.scale());

  uniswap_v3::actions::RawSwap swap;
  swap.zero_for_one = zero_for_one;
  if (amount) {
    // The amount counts in the input token: decimals0 when selling token0, decimals1 otherwise.
    // Without an amount, or with one that does not fit, amount_specified keeps its default of 0.
    if (auto scaled_amount_value = scaled_amount(*amount, zero_for_one ? decimals0 : decimals1)) {
      swap.amount_specified.value = *scaled_amount_value;
    }
  }
  swap.sqrt_price_limit_x96 = uniswap_v3::actions::SimUint160Config{limit.resize<160>()};
  return uniswap_v3::actions::RawUniswapV3Action(std::move(swap));
}

// ---- the generator ----------------------------------------------------------------------------

tl::expected<UniswapV3Arbitrager, std::string> UniswapV3Arbitrager::make(types::Identifier id,
                                                                         std::vector<UniswapV3Pool> pools,
                                                                         std::uint64_t interval) {
  // A zero interval would make next return the current block again.
  if (interval == 0) return tl::make_unexpected(std::string(kIntervalZero));
  std::vector<PoolPlan> plans;
  plans.reserve(pools.size());
  for (const auto& pool : pools) {
    auto protocol = pool_protocol_identifier(pool);
    // The first pool without a valid identifier ends make, and the identifier's error is returned
    // as it stands.
    if (!protocol) return tl::make_unexpected(std::move(protocol.error()));
    // The band's edges from the float fee, as the fee is a float of the pool (1 + 0.003 gives
    // exactly 1.003: the conversion keeps the float's shortest digits).
    const double fee = static_cast<double>(pool.fee_tier.value) / 1000000.0;
    plans.push_back(PoolPlan{types::IdentifierOrAddr(std::move(*protocol)), Decimal::from_f64(1.0 + fee),
                             Decimal::from_f64(1.0 - fee)});
  }
  return UniswapV3Arbitrager(std::move(id), std::move(pools), interval, std::move(plans));
}

std::string UniswapV3Arbitrager::debug() const {
  std::string out = "UniswapV3Arbitrager { id: " + id_.debug() + ", pools: [";
  for (std::size_t i = 0; i < pools_.size(); ++i) {
    if (i != 0) out += ", ";
    out += pools_[i].debug();
  }
  out += "], interval: " + std::to_string(interval_) + ", metric_cache: [";
  for (std::size_t i = 0; i < metric_cache_.size(); ++i) {
    if (i != 0) out += ", ";
    out += "(" + metric_cache_[i][0].debug() + ", " + metric_cache_[i][1].debug() + ", " + metric_cache_[i][2].debug() +
           ")";
  }
  return out + "] }";
}

std::vector<types::IdentifierOrAddr> UniswapV3Arbitrager::privileged_protocols() const {
  std::vector<types::IdentifierOrAddr> out;
  out.reserve(plans_.size());
  for (const auto& plan : plans_) out.push_back(plan.protocol);
  return out;
}

tl::expected<void, errors::ChainedError> UniswapV3Arbitrager::initialize(
    const corvane::fields::SimulatorRegistry& registry, const clock::DateTime&) {
  return initialize(registry);
}

tl::expected<void, errors::ChainedError> UniswapV3Arbitrager::initialize(
    const corvane::fields::SimulatorRegistry& registry) {
  // Clearing first makes a repeated call rebuild from empty. initialized_ is set before the loop,
  // so required_observables does not run initialize again after a failure.
  metric_cache_.clear();
  required_fields_.clear();
  initialized_ = true;
  for (std::size_t i = 0; i < pools_.size(); ++i) {
    const std::string protocol(plans_[i].protocol.as_str());
    // The order must match MetricFields. For univ3_weth_usdc_500 on WETH/USDC the names are
    // univ3_weth_usdc_500.dex_spot, common.market_spot:{pair="WETH/USDC"} and
    // univ3_weth_usdc_500.liquidity.
    const std::string names[3] = {
        protocol + ".dex_spot",
        "common.market_spot:{pair=\"" + std::string(pools_[i].token0.as_str()) + "/" +
            std::string(pools_[i].token1.as_str()) + "\"}",
        protocol + ".liquidity",
    };
    std::optional<corvane::fields::SimulationField> resolved[3];
    for (int k = 0; k < 3; ++k) {
      auto field = registry.parse_metric_name(names[k]);
      // Pools resolved before the refused name stay in metric_cache_ and required_fields_.
      if (!field) return tl::make_unexpected(field.error().to_chained());
      resolved[k] = std::move(*field);
    }
    metric_cache_.push_back(MetricFields{std::move(*resolved[0]), std::move(*resolved[1]), std::move(*resolved[2])});
    required_fields_.insert(metric_cache_.back().begin(), metric_cache_.back().end());
  }
  return {};
}

engine::RequiredObservables UniswapV3Arbitrager::required_at(std::uint64_t block) const {
  engine::RequiredObservables out;
  out.fields = required_fields_;
  // Saturates instead of wrapping, so a block near 2^64 − 1 asks for 2^64 − 1.
  out.next_block = saturating_add(block, interval_);
  return out;
}

tl::expected<engine::RequiredObservables, errors::ChainedError> UniswapV3Arbitrager::required_observables(
    const corvane::fields::SimulatorRegistry& registry, const engine::SimulationClock& clock) {
  if (!initialized_) {
    if (auto done = initialize(registry); !done) return tl::make_unexpected(std::move(done.error()));
  }
  return required_at(clock.current_block());
}

tl::expected<engine::BlockHint, engine::EngineError> UniswapV3Arbitrager::next(const engine::SimulationClock& clock,
                                                                               engine::SharedState&,
                                                                               const std::vector<engine::TxRequest>&,
                                                                               const engine::ObserverOutputs& metrics,
                                                                               std::vector<engine::TxRequest>& out) {
  // The shared state and mem pool are not read. Only the clock's block and the metrics decide the
  // requests.
  requests_at(clock.current_block(), metrics, out);
  return engine::BlockHint(saturating_add(clock.current_block(), interval_));
}

void UniswapV3Arbitrager::requests_at(std::uint64_t block, const engine::ObserverOutputs& metrics,
                                      std::vector<engine::TxRequest>& out) const {
  if (metrics.empty() || pools_.empty() || metric_cache_.empty()) return;
  // The cache can be shorter than pools_ after an initialize that failed part way, so only
  // resolved pools are visited.
  const std::size_t n = std::min(pools_.size(), metric_cache_.size());
  for (std::size_t i = 0; i < n; ++i) {
    // The most recent value of each field; a field without one skips the pool.
    const engine::MetricValue* values[3] = {};
    bool observed = true;
    for (int k = 0; k < 3 && observed; ++k) {
      const auto* series = metrics.series(metric_cache_[i][k]);
      observed = series != nullptr && !series->empty();
      // The last entry of a series is its latest observation, and .second is its value.
      if (observed) values[k] = &series->back().second;
    }
    if (!observed) continue;
    const engine::MetricValue& dex = *values[0];
    const engine::MetricValue& market = *values[1];
    const engine::MetricValue& liquidity = *values[2];
    // A MetricValue without a number tests false. Liquidity must also be strictly positive, so 0
    // sends nothing.
    if (!dex || !market || !liquidity || !(*liquidity > Decimal())) continue;
    const Decimal ratio = *dex / *market;
    // A market spot of 0 makes the ratio NaN, so the pool is skipped.
    if (ratio.is_nan()) continue;

    const PoolPlan& plan = plans_[i];
    bool zero_for_one = false;
    Decimal amount;
    // At fee 3000, 2010 / 2000 = 1.005 is above 1.003. The amount 10^4 × (1/√2000 − 1/√2010) ≈
    // 0.557 token0 becomes 556929377243704842 at 18 decimals.
    if (ratio > plan.upper) {
      // The pool price is too high: sell token0 down to the market price.
      zero_for_one = true;
      amount = *liquidity * (one() / decimal::decimal_sqrt(*market) - one() / decimal::decimal_sqrt(*dex));
    } else if (ratio < plan.lower) {
      // Too low: sell token1.
      amount = *liquidity * (decimal::decimal_sqrt(*market) - decimal::decimal_sqrt(*dex));
    } else {
      continue;
    }
    // Without an amount there is nothing to sell: a swap of 0 would only fail at the pool.
    if (amount.is_nan()) continue;
    // The limit comes from the market spot, so the swap stops at the market price and not at the
    // dex price.
    auto action = swap_action(amount, zero_for_one, pools_[i].decimals0, pools_[i].decimals1, *market);
    if (!action) {
      // The logged event reads, for example, pool univ3_weth_usdc_3000 skipped at block 7:
      // Multiplication overflowed.
      CORVANE_DEBUG(kLogTarget, "pool " + std::string(plan.protocol.as_str()) + " skipped at block " +
                                    std::to_string(block) + ": " + std::string(message(action.error())));
      continue;
    }
    // An amount that truncates to no raw unit, or did not fit, leaves 0, and no request is sent.
    if (std::get<uniswap_v3::actions::RawSwap>(action->value).amount_specified.value.is_zero()) continue;
    // Order kOrder (2.0) places this request after replayed calls of order 0.0 in the same block.
    out.push_back(uniswap_v3::actions::to_request(
        uniswap_v3::actions::RequestTemplate{plan.protocol, source_text(), sender_address(), kOrder},
        std::move(*action)));
  }
}

}  // namespace corvane::uniswap_v3::arbitrager
