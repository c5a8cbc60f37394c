#pragma once

// The calls made to one Uniswap V3 pool over a block range: the service's trace stream of the
// pool's mint, burn, swap and collect calls, the failed calls dropped, every other call decoded
// into a row with its name and its arguments object.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "errors/chained_error.h"
#include "market/service/data_source.h"
#include "market/service/grpc_client.h"
#include "market/data/records.h"
#include "market/data/values.h"

namespace corvane::market::service {

using market::data::UniswapV3PoolCallsRowData;
using PoolCallRows = std::vector<UniswapV3PoolCallsRowData>;

enum class PoolCallName : std::uint8_t { Mint, Burn, Swap, Collect };

// "mint", "burn", "swap", "collect".
std::string_view to_string(PoolCallName name);
// Exactly one of the four texts; anything else fails with "Matching variant not found".
tl::expected<PoolCallName, errors::ChainedError> pool_call_name_from_str(std::string_view text);

// What one trace contributes before decoding.
struct RawPoolCall {
  std::string data;                   // the trace's input
  std::uint64_t block_number = 0;     // 0 when the call failed
  market::data::DateTime timestamp;   // always the epoch: the stream carries no time
  std::uint32_t trace_index = 0;      // the trace's tx_index
  market::data::AddressBytes from{};

  // Fails with "input string has an invalid number of bytes" when address_from is longer than 20
  // bytes, also for a failed call.
  static tl::expected<RawPoolCall, errors::ChainedError> from_trace(market::service::protobuf::TraceRow trace);
};

// The argument checks, in this order, before anything is read or sent: "Limit must not be
// provided", "Offset must not be provided", "Begin block number must be provided", "End block
// number must be provided" (end absent or a time).
tl::expected<void, errors::ChainedError> check_pool_call_arguments(
    const market::data::BlockNumberOrTimestamp& begin, const std::optional<market::data::BlockNumberOrTimestamp>& end,
    std::optional<std::uint32_t> limit, std::optional<std::uint32_t> offset);

// The checked query: the stream of the pool's burn, collect, mint and swap calls between the two
// block numbers. A block above 2^32-1 is refused before anything is sent; a failed call has the
// client error's text, with no prefix.
tl::expected<market::service::MessageStream<market::service::protobuf::TraceRow>, errors::ChainedError>
uniswap_v3_pool_raw_calls(market::service::GrpcClient& client, const market::data::AddressBytes& contract,
                          const market::data::BlockNumberOrTimestamp& begin,
                          const std::optional<market::data::BlockNumberOrTimestamp>& end,
                          std::optional<std::uint32_t> limit, std::optional<std::uint32_t> offset);

// The rows in stream order. A status in the stream ends the query with the status's own text; a
// call the decoder refuses ends it with the decoder's text; no rows are returned then.
tl::expected<PoolCallRows, errors::ChainedError> uniswap_v3_pool_calls(
    market::service::GrpcClient& client, const market::data::AddressBytes& contract,
    const market::data::BlockNumberOrTimestamp& begin, const std::optional<market::data::BlockNumberOrTimestamp>& end,
    std::optional<std::uint32_t> limit, std::optional<std::uint32_t> offset);

}  // namespace corvane::market::service
