#pragma once

// The Uniswap V3 service of the market-data service (protocols.v1.UniswapV3Service): the
// request encoders and the calls of GrpcClient that make them (get_pool_positions,
// get_exchange_rates). The queries built on them are pool_positions.h and exchange_rates.h.

#include <cstdint>
#include <optional>
#include <string>

#include "market/data/values.h"

namespace corvane::market::service {

using market::data::AddressBytes;

inline constexpr const char* kGetPoolPositionsPath = "/protocols.v1.UniswapV3Service/GetPoolPositions";
inline constexpr const char* kGetExchangeRatesPath = "/protocols.v1.UniswapV3Service/GetExchangeRates";

struct GetPoolPositionsRequest {
  AddressBytes pool_address{};
  std::optional<std::uint32_t> block_number;  // written whenever present, also when 0
};

struct GetExchangeRatesRequest {
  AddressBytes pool_address{};
  std::optional<std::uint32_t> start_block;
  std::optional<std::uint32_t> end_block;
};

// 0A 14 <20 address bytes>, then the present optional fields in field order.
std::string encode(const GetPoolPositionsRequest& request);
std::string encode(const GetExchangeRatesRequest& request);

}  // namespace corvane::market::service
