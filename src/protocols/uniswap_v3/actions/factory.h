#pragma once

// Building pools: an invented pool priced from a spot price and holding one full-range liquidity,
// or a copy of a real pool from its market data. The market data is reached through one narrow
// interface so that builds can be tested without the service.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "decimal/decimal.h"
#include "types/identifier.h"
#include "types/token_symbol.h"
#include "protocols/uniswap_v3/pool/types.h"
#include "protocols/uniswap_v3/pool/pool.h"

namespace corvane::uniswap_v3::actions {

enum class BalanceUnit : std::uint8_t { Token0, Token1 };

struct UniswapV3InitialBalance {
  decimal::Decimal amount;
  BalanceUnit unit = BalanceUnit::Token0;
};

struct UniswapV3CustomState {
  types::TokenSymbol symbol_token0;
  types::TokenSymbol symbol_token1;
  decimal::Decimal fee_tier;
  UniswapV3InitialBalance initial_balance;
  std::optional<std::uint8_t> decimals0;
  std::optional<std::uint8_t> decimals1;
};

// What the build of a pool needs from the simulation: its start and where prices come from.
struct FactoryTime {
  std::uint64_t start_block = 0;
  std::chrono::sys_seconds start_time{};
  // The block whose data and prices the pool starts from: the one before the start block.
  std::uint64_t data_block() const { return start_block == 0 ? 0 : start_block - 1; }
};

// One tick row of a real pool, aggregated from its liquidity positions.
struct PoolTickRow {
  std::int32_t tick = 0;
  U128 liquidity_gross;
  I128 liquidity_net;
  Pair<U256> fee_growth_outside;
};

struct UniswapV3PoolData {
  std::optional<std::string> token0_symbol;
  std::optional<std::string> token1_symbol;
  std::uint32_t fee = 0;
  std::int64_t tick_spacing = 0;
  std::uint8_t decimals0 = 0;
  std::uint8_t decimals1 = 0;
  U160 sqrt_price_x96;
  U128 liquidity;
  std::vector<PoolTickRow> ticks;
};

// The market-data side of the factory: pool data at a block, token decimals and spot prices.
class FactoryMarketData {
 public:
  virtual ~FactoryMarketData() = default;
  virtual tl::expected<UniswapV3PoolData, GenericError> pool_data(const types::AddressBytes& pool,
                                                                  std::uint64_t block) = 0;
  // The token's decimals; "Token {symbol} not found" when unknown.
  virtual tl::expected<std::uint8_t, GenericError> token_decimals(const types::TokenSymbol& symbol) = 0;
};

// The spot price of token0 in token1 at a block, from the simulation's spot-oracle settings.
class FactorySpotPrices {
 public:
  virtual ~FactorySpotPrices() = default;
  virtual tl::expected<double, GenericError> spot_price(const types::TokenSymbol& token0,
                                                        const types::TokenSymbol& token1, std::uint64_t block) = 0;
};

inline constexpr const char* kClientUnavailable = "Kestrix client is unavailable";
inline constexpr const char* kLiquidityOverflow = "liquidity overflow";
inline constexpr const char* kOutOfRangeConversion = "output of range integer conversion attempted";
inline constexpr const char* kBadInitialLiquidity = "initial liquidity is not a finite non-negative number";
inline constexpr const char* kBadFeeTier = "fee tier must be a number at least 0 and below 1";

// Fee pips of a fee tier given as a fraction: the exact decimal times 10^6, halves away from zero.
tl::expected<std::uint32_t, GenericError> fee_tier_to_pips(const decimal::Decimal& fee_tier);

// L float -> u128: nearest, halves to even, values in [0.5, 1) give 1; refused when not finite,
// negative or 2^127 and above.
tl::expected<U128, GenericError> liquidity_from_float(double liquidity);

// The floored tick of a whole-token price. A price that is not positive (NaN included) is refused
// with "spot price must be positive: " and its text; an infinite one with kOutOfRangeConversion.
inline constexpr const char* kBadSpotPrice = "spot price must be positive: ";
std::string bad_spot_price_message(double price);
tl::expected<TickIndex, GenericError> tick_from_price(double price, std::uint8_t decimals0, std::uint8_t decimals1);

TicksMap ticks_from_rows(const std::vector<PoolTickRow>& rows);
TicksMap ticks_from_bounds(const U128& liquidity);

tl::expected<UniswapV3, GenericError> build_from_custom_state(const types::IdentifierOrAddr& name,
                                                              const UniswapV3CustomState& state,
                                                              const FactoryTime& time, FactorySpotPrices& spot,
                                                              FactoryMarketData* market_data);

tl::expected<UniswapV3, GenericError> build_from_market_data(const types::IdentifierOrAddr& name,
                                                             const types::AddressBytes& pool, const FactoryTime& time,
                                                             FactoryMarketData* market_data);

// What a test expects of a built pool: decimal texts of slot0's sqrt price and tick (a leading
// "-" when negative) and of the active liquidity.
struct ExpectedPoolState {
  std::string sqrt_price_x96;
  std::string liquidity;
  std::string tick;
};

inline constexpr const char* kBadSqrtPrice = "bad sqrt_price_x96";
inline constexpr const char* kBadTick = "bad tick";
inline constexpr const char* kBadLiquidity = "bad liquidity";

// Compares sqrt price, then tick, then liquidity; the first mismatch is the failure
// "<what>: pool <actual>, expected <expected>", <what> one of the three texts above.
tl::expected<void, GenericError> assert_pool_state(const UniswapV3State& state, const ExpectedPoolState& expected);

}  // namespace corvane::uniswap_v3::actions
