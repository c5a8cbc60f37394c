#pragma once

// The eleven market-data queries as their callers use them: each is the cached call of its uncached
// body, filed under its name and its argument text. The bodies read the embedded tables or ask the
// market-data service with a client of their own; every query blocks the calling thread.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "market/data/records.h"
#include "market/data/values.h"
#include "market/cache/kestrix_context.h"

namespace corvane::market::queries {

using market::cache::CallResult;
using market::cache::KestrixContext;
using market::data::AddressBytes;
using market::data::Blockchain;
using market::data::BlockInfo;
using market::data::BlockNumberOrTimestamp;
using market::data::DateTime;
using market::data::TokenDescriptor;
using market::data::TokenInfo;

using ExchangeRateRows = std::vector<market::data::UniswapV3PoolExchangeRateRowData>;

// The embedded tables. `token_info` needs the context's data source ("gRPC configuration
// missing" without a `grpc` table); `all_token_info` does not.
CallResult<std::optional<TokenInfo>> token_info(const KestrixContext& context, Blockchain chain,
                                                const TokenDescriptor& descriptor);
CallResult<std::vector<TokenInfo>> all_token_info(const KestrixContext& context, Blockchain chain);

// The block service.
CallResult<std::vector<BlockInfo>> blocks_by_number(const KestrixContext& context, Blockchain chain,
                                                    std::uint64_t begin, std::optional<std::uint64_t> end);
CallResult<std::vector<BlockInfo>> blocks_by_timestamp(const KestrixContext& context, Blockchain chain,
                                                       const DateTime& begin, const std::optional<DateTime>& end);
CallResult<std::optional<BlockInfo>> block_before_timestamp(const KestrixContext& context, Blockchain chain,
                                                            const DateTime& at);

// The embedded pool table.
CallResult<std::optional<market::data::UniswapV3PoolInfo>> uniswap_v3_pool_info(const KestrixContext& context,
                                                                                const AddressBytes& contract);
CallResult<std::vector<market::data::UniswapV3TokenPairPoolsRowData>> uniswap_v3_token_pair_pools(
    const KestrixContext& context, const TokenDescriptor& token0, const std::optional<TokenDescriptor>& token1);

// The pool's recorded calls, its exchange rates (absent for a pool outside the embedded table)
// and its liquidity positions.
CallResult<std::vector<market::data::UniswapV3PoolCallsRowData>> uniswap_v3_pool_calls(
    const KestrixContext& context, const AddressBytes& contract, const BlockNumberOrTimestamp& begin,
    const std::optional<BlockNumberOrTimestamp>& end, std::optional<std::uint32_t> limit,
    std::optional<std::uint32_t> offset);
CallResult<std::optional<ExchangeRateRows>> uniswap_v3_pool_exchange_rate(
    const KestrixContext& context, const AddressBytes& contract, const BlockNumberOrTimestamp& begin,
    const std::optional<BlockNumberOrTimestamp>& end, std::optional<std::uint32_t> limit,
    std::optional<std::uint32_t> offset);
CallResult<std::vector<market::data::UniswapV3PoolLiquidityPositionsRowData>>
uniswap_v3_pool_liquidity_positions_by_number(const KestrixContext& context, const AddressBytes& contract,
                                              std::uint64_t at);
CallResult<std::vector<market::data::UniswapV3PoolLiquidityPositionsRowData>>
uniswap_v3_pool_liquidity_positions_by_timestamp(const KestrixContext& context, const AddressBytes& contract,
                                                 const DateTime& at);

}  // namespace corvane::market::queries
