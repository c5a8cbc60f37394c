#pragma once

// The prices of one Uniswap V3 pool over a block range: the bounds resolved to block numbers, the
// decimals of the pool's tokens from the embedded pool table, and one row per message of the
// service's GetExchangeRates stream, each the price of one whole token0 in whole token1.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "errors/chained_error.h"
#include "market/service/data_source.h"
#include "market/service/grpc_client.h"
#include "market/data/records.h"
#include "market/data/values.h"

namespace corvane::market::service {

using market::data::UniswapV3PoolExchangeRateRowData;
using ExchangeRateRows = std::vector<UniswapV3PoolExchangeRateRowData>;

// 10^(token0_decimals - token1_decimals) in doubles by exponentiation by squaring (from the
// lowest bit of the absolute exponent up); a negative exponent gives 1 / that power.
double decimals_scale(std::uint8_t token0_decimals, std::uint8_t token1_decimals);

// The big-endian integer of any length rounded to the nearest double (ties to even; above the
// double range +infinity), divided by `divisor`, squared, times `scale`: scale * (x * x).
double sqrt_price_to_rate(std::string_view sqrt_price_x96, double divisor, double scale);

// Drains the stream into rows (timestamp the epoch, the block widened); a failure of the stream
// is "stream error: " + its status, and the rows read so far are dropped.
tl::expected<ExchangeRateRows, errors::ChainedError> collect_exchange_rate_stream(
    market::service::MessageStream<market::service::protobuf::ExchangeRate> stream, double divisor, double scale);

// Absent when the pool is not in the embedded table (asked after the block lookups). A begin time
// without a block before it fails with "No block found for timestamp {unix seconds}", an end time
// without a block after it likewise. Failures of the service carry the client error's text
// without a prefix. Offset and limit apply to the rows received, in stream order.
tl::expected<std::optional<ExchangeRateRows>, errors::ChainedError> pool_exchange_rates(
    const market::service::DataSource& source, const market::data::AddressBytes& pool,
    const market::data::BlockNumberOrTimestamp& begin, const std::optional<market::data::BlockNumberOrTimestamp>& end,
    std::optional<std::uint32_t> limit, std::optional<std::uint32_t> offset);

}  // namespace corvane::market::service
