#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "spot/validation_error.h"
#include "types/eth_address.h"
#include "types/token_symbol.h"

namespace corvane::spot {

// Two values of one type, stored as a two-element array.
template <class T>
struct Pair {
  T first{};
  T second{};
  friend bool operator==(const Pair&, const Pair&) = default;
};

// The pool of a custom source: its pair and the two tokens' decimals.
struct CustomPoolInfo {
  TokenSymbolPair tokens;
  Pair<std::uint8_t> tokens_decimals;
  // "CustomPoolInfo { tokens: …, tokens_decimals: (…, …) }"
  [[nodiscard]] std::string debug() const;
  friend bool operator==(const CustomPoolInfo&, const CustomPoolInfo&) = default;
};

// How the pool of a pair was chosen: the one with the largest value locked.
enum class PoolSelection { MaxTvl };

// The facts of the market pool that serves a pair. `tokens` is in the pool's
// own order (token0/token1); `reversed` is set when that order differs from
// the requested pair.
struct HistoricalPoolInfo {
  TokenSymbolPair tokens;
  Pair<types::AddressBytes> token_addresses;
  Pair<std::uint8_t> token_decimals;
  types::AddressBytes pool_address{};
  std::uint32_t fee_tier = 0;
  double tvl = 0.0;
  PoolSelection calibration_param = PoolSelection::MaxTvl;
  bool reversed = false;
  friend bool operator==(const HistoricalPoolInfo&, const HistoricalPoolInfo&) = default;
};

// The pool information of a stochastic source; variants in their stored order.
using SpotPoolInfo = std::variant<CustomPoolInfo, HistoricalPoolInfo>;

// The pair under which a source with this pool information is kept.
inline const TokenSymbolPair& pool_tokens(const SpotPoolInfo& info) {
  return std::visit([](const auto& i) -> const TokenSymbolPair& { return i.tokens; }, info);
}

}  // namespace corvane::spot
