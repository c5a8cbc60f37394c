/*
 * Implements each market-data query as one call to `cache_result` with the query's name, its
 * argument text and a body that runs against the data source. A body either reads an embedded
 * table, gated by `with_endpoint` on the configured endpoint, or asks the market-data service.
 * `as_call_result` turns each body's error into the message text callers see. The pool-calls query
 * connects a client of its own before calling the service.
 */
#include "market/queries/queries.h"

#include <utility>

#include "market/service/block_service.h"
#include "market/data/query_args.h"
#include "market/tables/known_tokens.h"
#include "market/tables/token_pair_pools.h"
#include "market/tables/uniswap_v3_pools.h"
#include "market/service/connect.h"
#include "market/service/exchange_rates.h"
#include "market/service/pool_calls.h"
#include "market/service/pool_positions.h"

namespace corvane::market::queries {

namespace {

using market::service::DataSource;
using PositionRows = std::vector<market::data::UniswapV3PoolLiquidityPositionsRowData>;

// A body's result with its error as the text callers see.
template <class T, class E>
CallResult<T> as_call_result(tl::expected<T, E> result) {
  // On success the value is moved out; only the error form needs converting.
  if (result) return std::move(*result);
  // A string error passes through unchanged, and any other error type must provide `message()`.
  // `if constexpr` drops the unused branch for each E, so a string error need not have
  // `message()`.
  if constexpr (std::is_same_v<E, std::string>) {
    return tl::make_unexpected(std::move(result.error()));
  } else {
    return tl::make_unexpected(result.error().message());
  }
}

// The embedded-table bodies still need the configured endpoint: without it they fail as every
// service query does, and the table is not looked at.
template <class T, class Lookup>
CallResult<T> with_endpoint(const DataSource& source, Lookup&& lookup) {
  // Only the endpoint's presence is checked: its value is discarded, and the table lookup below
  // does not use it.
  if (auto endpoint = source.grpc_endpoint(); !endpoint) return tl::make_unexpected(endpoint.error().message());
  return as_call_result(std::forward<Lookup>(lookup)());
}

std::optional<std::string> descriptor_text(const std::optional<TokenDescriptor>& d) {
  // An absent second token is passed on as absent, not as some text, so the argument text can tell
  // a one-token query from a two-token one.
  return d ? std::optional<std::string>(d->to_string()) : std::nullopt;
}

}  // namespace

CallResult<std::optional<TokenInfo>> token_info(const KestrixContext& context, Blockchain chain,
                                                const TokenDescriptor& descriptor) {
  using T = std::optional<TokenInfo>;
  return market::cache::cache_result<T>(
      context, "token_info", market::data::token_info_args(chain, descriptor), [&](const DataSource& source) {
        return with_endpoint<T>(source, [&] { return market::tables::token_info(descriptor); });
      });
}

CallResult<std::vector<TokenInfo>> all_token_info(const KestrixContext& context, Blockchain chain) {
  using T = std::vector<TokenInfo>;
  return market::cache::cache_result<T>(
      context, "all_token_info", market::data::all_token_info_args(chain),
      [](const DataSource&) { return as_call_result(market::tables::known_tokens::all()); });
}

CallResult<std::vector<BlockInfo>> blocks_by_number(const KestrixContext& context, Blockchain chain,
                                                    std::uint64_t begin, std::optional<std::uint64_t> end) {
  using T = std::vector<BlockInfo>;
  return market::cache::cache_result<T>(
      context, "blocks_by_number", market::data::blocks_by_number_args(chain, begin, end),
      [&](const DataSource& source) {
        // The block bodies hand the data source itself to the service. Here too `chain` reaches
        // only the argument text.
        return as_call_result(market::service::blocks_from_interval_by_number(source, begin, end));
      });
}

CallResult<std::vector<BlockInfo>> blocks_by_timestamp(const KestrixContext& context, Blockchain chain,
                                                       const DateTime& begin, const std::optional<DateTime>& end) {
  using T = std::vector<BlockInfo>;
  return market::cache::cache_result<T>(
      context, "blocks_by_timestamp", market::data::blocks_by_timestamp_args(chain, begin, end),
      [&](const DataSource& source) {
        return as_call_result(market::service::blocks_from_interval_by_timestamp(source, begin, end));
      });
}

CallResult<std::optional<BlockInfo>> block_before_timestamp(const KestrixContext& context, Blockchain chain,
                                                            const DateTime& at) {
  using T = std::optional<BlockInfo>;
  return market::cache::cache_result<T>(
      context, "block_before_timestamp", market::data::block_before_timestamp_args(chain, at),
      [&](const DataSource& source) { return as_call_result(market::service::block_before_timestamp(source, at)); });
}

CallResult<std::optional<market::data::UniswapV3PoolInfo>> uniswap_v3_pool_info(const KestrixContext& context,
                                                                                const AddressBytes& contract) {
  using T = std::optional<market::data::UniswapV3PoolInfo>;
  return market::cache::cache_result<T>(
      context, "uniswap_v3_pool_info", market::data::pool_info_args(contract), [&](const DataSource& source) {
        // A missing endpoint fails before the embedded pool table is read.
        return with_endpoint<T>(source, [&] { return market::tables::uniswap_v3_pool_info(contract); });
      });
}

CallResult<std::vector<market::data::UniswapV3TokenPairPoolsRowData>> uniswap_v3_token_pair_pools(
    const KestrixContext& context, const TokenDescriptor& token0, const std::optional<TokenDescriptor>& token1) {
  using T = std::vector<market::data::UniswapV3TokenPairPoolsRowData>;
  return market::cache::cache_result<T>(
      context, "uniswap_v3_token_pair_pools",
      market::data::token_pair_pools_args(token0.to_string(), descriptor_text(token1)), [&](const DataSource& source) {
        // Both descriptors go to the table exactly as given, an absent `token1` included.
        return with_endpoint<T>(source, [&] { return market::tables::uniswap_v3_token_pair_pools(token0, token1); });
      });
}

CallResult<std::vector<market::data::UniswapV3PoolCallsRowData>> uniswap_v3_pool_calls(
    const KestrixContext& context, const AddressBytes& contract, const BlockNumberOrTimestamp& begin,
    const std::optional<BlockNumberOrTimestamp>& end, std::optional<std::uint32_t> limit,
    std::optional<std::uint32_t> offset) {
  using T = std::vector<market::data::UniswapV3PoolCallsRowData>;
  return market::cache::cache_result<T>(
      context, "uniswap_v3_pool_calls", market::data::block_range_args(contract, begin, end, limit, offset),
      [&](const DataSource& source) -> CallResult<T> {
        auto client = market::service::connect(source);
        // A failed connection ends the body with its message, before any service request is made.
        if (!client) return tl::make_unexpected(client.error().message());
        // The first `*` opens the expected from `connect`, the second the handle it holds, so the
        // service receives the client object itself.
        return as_call_result(market::service::uniswap_v3_pool_calls(**client, contract, begin, end, limit, offset));
      });
}

CallResult<std::optional<ExchangeRateRows>> uniswap_v3_pool_exchange_rate(
    const KestrixContext& context, const AddressBytes& contract, const BlockNumberOrTimestamp& begin,
    const std::optional<BlockNumberOrTimestamp>& end, std::optional<std::uint32_t> limit,
    std::optional<std::uint32_t> offset) {
  using T = std::optional<ExchangeRateRows>;
  return market::cache::cache_result<T>(
      context, "uniswap_v3_pool_exchange_rate", market::data::block_range_args(contract, begin, end, limit, offset),
      [&](const DataSource& source) {
        // Unlike the calls query, this body passes the data source rather than a client it has
        // connected.
        return as_call_result(market::service::pool_exchange_rates(source, contract, begin, end, limit, offset));
      });
}

CallResult<PositionRows> uniswap_v3_pool_liquidity_positions_by_number(const KestrixContext& context,
                                                                       const AddressBytes& contract, std::uint64_t at) {
  return market::cache::cache_result<PositionRows>(
      context, "uniswap_v3_pool_liquidity_positions_by_number", market::data::positions_by_number_args(contract, at),
      [&](const DataSource& source) {
        // The positions queries at a block number and at a timestamp are filed under separate
        // names, so the same pool at an equal moment has two cache entries.
        return as_call_result(market::service::pool_positions_at_block(source, contract, at));
      });
}

CallResult<PositionRows> uniswap_v3_pool_liquidity_positions_by_timestamp(const KestrixContext& context,
                                                                          const AddressBytes& contract,
                                                                          const DateTime& at) {
  return market::cache::cache_result<PositionRows>(
      context, "uniswap_v3_pool_liquidity_positions_by_timestamp",
      market::data::positions_by_timestamp_args(contract, at), [&](const DataSource& source) {
        return as_call_result(market::service::pool_positions_at_timestamp(source, contract, at));
      });
}

}  // namespace corvane::market::queries
