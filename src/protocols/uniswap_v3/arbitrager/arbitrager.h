#pragma once

// The arbitrager: keeps simulated pools at the market price. At each of its steps it reads, for
// every pool, the pool's spot price D, the market spot price M of the pool's pair and the pool's
// liquidity L from the metrics the engine observed for it; when D / M leaves the fee band
// [1 - fee, 1 + fee] it sends one exact-input swap that moves the pool price to M:
//
//   D / M > 1 + fee:  sell L × (1/√M − 1/√D) of token0 (zero_for_one)
//   D / M < 1 - fee:  sell L × (√M − √D) of token1
//
// each with the price limit √M (Q64.96, in raw units), so the swap stops at the market price.
// It then asks to run again `interval` blocks later.
//
// Its requests come from 0xABA8888888888888888888888888888888888888, which has no wallet: it
// trades for free, like the replayed calls of a real pool. It names its pools as its
// `privileged_protocols`, so the engine grants its id that right in each of them; no source text
// or sender address grants it.
//
// An arbitrager comes into being only by reading its record (stored_forms.h); the record's
// reader refuses an interval of 0 (the engine would run the same block for ever) and a pool whose
// id is not an identifier.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "decimal/decimal.h"
#include "engine/generator.h"
#include "engine/observable.h"
#include "protocols/uniswap_v3/actions/raw_action.h"
#include "protocols/uniswap_v3/arbitrager/pool_entry.h"
#include "types/identifier.h"

namespace corvane::uniswap_v3::arbitrager {

inline constexpr std::string_view kTypeName = "UniswapV3Arbitrager";
inline constexpr std::string_view kLogTarget = "uniswap_v3::arbitrager";
inline constexpr std::string_view kSender = "0xABA8888888888888888888888888888888888888";
inline constexpr std::string_view kSource = "Arb";
inline constexpr double kOrder = 2.0;
inline constexpr std::string_view kIntervalZero = "interval must be at least 1";

// Why a market spot gives no price limit.
enum class LimitError : std::uint8_t {
  NotANumber,  // "price_limit must be a valid decimal"
  Negative,    // "sqrt of positive value"
  Overflow,    // "Multiplication overflowed"
};
std::string_view message(LimitError error);

// The swap of one pool: `amount` (none: 0) times 10^decimals of the input token, truncated
// towards zero (0 when it does not fit 256 bits), and the limit √(M × 10^(decimals1 −
// decimals0)) × 2^96, truncated; no `from`.
tl::expected<uniswap_v3::actions::RawUniswapV3Action, LimitError> swap_action(
    const std::optional<decimal::Decimal>& amount, bool zero_for_one, std::uint8_t decimals0, std::uint8_t decimals1,
    const decimal::Decimal& market_spot);

class UniswapV3Arbitrager final : public engine::TxGenerator, public engine::ObservableConsumer {
 public:
  // The dex spot, market spot and liquidity fields of one pool, in that order.
  using MetricFields = std::array<corvane::fields::SimulationField, 3>;

  // Refuses an interval of 0 and a pool whose id is not an identifier (the identifier's error
  // naming the pool).
  static tl::expected<UniswapV3Arbitrager, std::string> make(types::Identifier id, std::vector<UniswapV3Pool> pools,
                                                             std::uint64_t interval);

  std::unique_ptr<engine::TxGenerator> clone() const override { return std::make_unique<UniswapV3Arbitrager>(*this); }
  engine::ObservableConsumer* as_consumer() noexcept override { return this; }
  // UniswapV3Arbitrager { id: .., pools: [..], interval: 10, metric_cache: [(.., .., ..)] }
  std::string debug() const override;
  const types::Identifier& id() const noexcept override { return id_; }
  std::string_view type_name() const noexcept override { return kTypeName; }
  // The pools' protocol ids.
  std::vector<types::IdentifierOrAddr> privileged_protocols() const override;

  // At most one swap per pool; the next block is the block plus `interval` (at most 2^64 − 1).
  tl::expected<engine::BlockHint, engine::EngineError> next(const engine::SimulationClock& clock,
                                                            engine::SharedState& state,
                                                            const std::vector<engine::TxRequest>& mem_pool,
                                                            const engine::ObserverOutputs& metrics,
                                                            std::vector<engine::TxRequest>& out) override;
  // The requests of the pools with observations, in pool order, appended to `out`.
  void requests_at(std::uint64_t block, const engine::ObserverOutputs& metrics,
                   std::vector<engine::TxRequest>& out) const;

  // Resolves the metric names of every pool again, from empty; the first name the registry
  // refuses is the error, the pools before it staying resolved.
  tl::expected<void, errors::ChainedError> initialize(const corvane::fields::SimulatorRegistry& registry,
                                                      const clock::DateTime& start_time) override;
  tl::expected<void, errors::ChainedError> initialize(const corvane::fields::SimulatorRegistry& registry);
  // Every field of `metric_cache` and the block plus `interval`. A simulator read back does not
  // initialise its consumers again, so an arbitrager that was never initialised resolves its names
  // here first.
  tl::expected<engine::RequiredObservables, errors::ChainedError> required_observables(
      const corvane::fields::SimulatorRegistry& registry, const engine::SimulationClock& clock) override;
  engine::RequiredObservables required_at(std::uint64_t block) const;

  const std::vector<UniswapV3Pool>& pools() const noexcept { return pools_; }
  std::uint64_t interval() const noexcept { return interval_; }
  const std::vector<MetricFields>& metric_cache() const noexcept { return metric_cache_; }

 private:
  // What the step needs of a pool, made once from its entry.
  struct PoolPlan {
    types::IdentifierOrAddr protocol;
    decimal::Decimal upper;  // 1 + fee
    decimal::Decimal lower;  // 1 - fee
  };

  UniswapV3Arbitrager(types::Identifier id, std::vector<UniswapV3Pool> pools, std::uint64_t interval,
                      std::vector<PoolPlan> plans)
      : id_(std::move(id)), pools_(std::move(pools)), interval_(interval), plans_(std::move(plans)) {}

  types::Identifier id_;
  std::vector<UniswapV3Pool> pools_;
  std::uint64_t interval_ = 1;
  std::vector<MetricFields> metric_cache_;
  // Every field of `metric_cache_`, hashed once: the engine asks for them at every block.
  engine::FieldSet required_fields_;
  std::vector<PoolPlan> plans_;
  bool initialized_ = false;
};

}  // namespace corvane::uniswap_v3::arbitrager
