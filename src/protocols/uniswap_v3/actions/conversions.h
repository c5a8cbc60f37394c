#pragma once

// Conversion of user actions into raw actions: whole-token decimals into base units, prices into
// ticks and sqrt prices, token amounts and shares into liquidity, against the pool as it stands
// when the request runs. Every function is pure; errors are the pool's message values.

#include <cstdint>
#include <optional>
#include <utility>

#include <tl/expected.hpp>

#include "decimal/decimal.h"
#include "types/eth_address.h"
#include "protocols/uniswap_v3/pool/types.h"
#include "protocols/uniswap_v3/pool/pool_state.h"
#include "protocols/uniswap_v3/actions/raw_action.h"
#include "protocols/uniswap_v3/actions/user_action.h"

namespace corvane::uniswap_v3::actions::convert {

template <class T>
using Result = tl::expected<T, GenericError>;

// What the burn and collect shares need of a position.
struct PositionAmounts {
  U128 liquidity;
  U128 tokens_owed0;
  U128 tokens_owed1;
};

// Read-only access to the pool's positions: the owner's position at exactly (lower, upper).
class PositionSource {
 public:
  virtual ~PositionSource() = default;
  virtual std::optional<PositionAmounts> find(const types::AddressBytes& owner, TickIndex lower, TickIndex upper) const = 0;
};

// A pool without positions.
class NoPositions final : public PositionSource {
 public:
  std::optional<PositionAmounts> find(const types::AddressBytes&, TickIndex, TickIndex) const override { return std::nullopt; }
};

// The positions of a pool state.
class StatePositions final : public PositionSource {
 public:
  explicit StatePositions(const Positions& positions) : positions_(positions) {}
  std::optional<PositionAmounts> find(const types::AddressBytes& owner, TickIndex lower, TickIndex upper) const override;

 private:
  const Positions& positions_;
};

// The pool figures a conversion needs.
struct PoolFigures {
  std::uint8_t token0_decimals = 0;
  std::uint8_t token1_decimals = 0;
  std::int32_t tick_spacing = 1;
  U160 sqrt_price_x96;
};

// Decimal amount times 10^decimals, fractional rest dropped: "Invalid amount" (NaN), "Amount with
// decimal overflow" (more than 96 bits, or decimals above 28), "Negative amount".
Result<U128> amount_to_u128(const decimal::Decimal& amount, std::uint8_t decimals);
// "Negative price: " and the price's shortest round-trip text.
std::string negative_price_message(double price);
Result<U256> amount_to_u256(const decimal::Decimal& amount, std::uint8_t decimals);
// Liquidity in whole units of 10^((d0 + d1) / 2); an odd d0 + d1 is refused.
Result<U128> liquidity_amount_to_u128(const decimal::Decimal& amount, std::uint8_t d0, std::uint8_t d1);

// floor(ln(price / 10^(d0 - d1)) / ln(1.0001)), saturated, clamped to the tick range and
// truncated toward zero to a multiple of the spacing (a price of 0 gives the lowest tick, an
// infinite one the highest). A NaN price ("Invalid price"), a negative price ("Negative price: -2")
// and a spacing outside 1..8388607 are refused.
Result<TickIndex> price_to_tick(std::uint8_t d0, std::uint8_t d1, std::int32_t tick_spacing, double price);

Result<std::pair<TickIndex, TickIndex>> to_ticks(const PyUniswapV3Ticks& ticks, std::uint8_t d0, std::uint8_t d1,
                                       std::int32_t tick_spacing);
Result<std::optional<U160>> to_sqrt_price_limit_x96(const PyUniswapV3SwapLimit& limit, std::int32_t tick_spacing,
                                                    std::uint8_t d0, std::uint8_t d1);
Result<I256> to_amount_specified(const PyUniswapV3SwapAmount& amount, std::uint8_t d0, std::uint8_t d1);
bool zero_for_one(const PyUniswapV3SwapAmount& amount);
// The raw swap of a user swap: its amount in base units (negative for an exact output), its
// direction, its price limit as a sqrt price; the user swap's own `from`.
Result<RawSwap> swap_into_raw(const PyUniswapV3Action::Swap& swap, std::uint8_t d0, std::uint8_t d1,
                              std::int32_t tick_spacing);

// Liquidity arithmetic of the periphery library on 256 bits, callers passing a <= b; equal bounds
// give 0 instead of a division by zero.
Result<U256> liquidity_for_amount0(const U256& a, const U256& b, const U256& amount);
Result<U256> liquidity_for_amount1(const U256& a, const U256& b, const U256& amount);
Result<U256> amount0_for_liquidity(const U256& a, const U256& b, const U256& liquidity);
Result<U256> amount1_for_liquidity(const U256& a, const U256& b, const U256& liquidity);
// The sqrt prices of both ticks, smaller first ("T" beyond the tick range).
Result<std::pair<U160, U160>> sorted_sqrt_ratios(TickIndex t1, TickIndex t2);

Result<U128> mint_liquidity(const PyUniswapV3MintAmount& amount, std::uint8_t d0, std::uint8_t d1,
                            std::pair<TickIndex, TickIndex> ticks, const U160& sqrt_price_x96);
Result<U128> burn_liquidity(const PyUniswapV3BurnAmount& amount, std::uint8_t d0, std::uint8_t d1,
                            const PositionSource& positions, const types::AddressBytes& owner,
                            std::pair<TickIndex, TickIndex> ticks, const U160& sqrt_price_x96);
Result<std::pair<U128, U128>> collect_amounts(const PyUniswapV3CollectAmount& amount, std::uint8_t d0, std::uint8_t d1,
                                              const PositionSource& positions, const types::AddressBytes& owner,
                                              std::pair<TickIndex, TickIndex> ticks);

// The raw action for a user action. Shares of a position (burn and collect by ratio) are taken
// of the position of the account the action runs for: `from` when given, else the sender.
Result<RawUniswapV3Action> into_raw(const PyUniswapV3Action& action, const PoolFigures& pool,
                                    const PositionSource& positions, const types::AddressBytes& sender);

// The same against a pool state: its current sqrt price and its positions.
Result<RawUniswapV3Action> into_raw(const PyUniswapV3Action& action, std::uint8_t token0_decimals,
                                    std::uint8_t token1_decimals, TickIndex tick_spacing, const UniswapV3State& state,
                                    const types::AddressBytes& sender);

}  // namespace corvane::uniswap_v3::actions::convert
