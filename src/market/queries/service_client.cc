/*
 * Adapts the cached queries to the narrow market-data client interface. Each method asks the
 * injected source for the process context, turns the narrow query's plain fields into the queries'
 * argument types, calls the matching cached query and copies its rows into the narrow row types.
 * Every failure becomes a chained error: a context that cannot be had, a token text that does not
 * parse, a limit or offset above 32 bits, or the query's own error text. The arguments passed on
 * are the ones a direct query takes, so both paths read and write the same cache files.
 */
#include "market/queries/service_client.h"

#include <limits>
#include <utility>

#include "market/queries/queries.h"

namespace corvane::market::queries {

namespace {

using errors::ChainedError;
using market::data::BlockNumberOrTimestamp;

// Every method of the client returns its rows or a chained error; this alias keeps the helpers'
// signatures short.
template <class T>
using Result = tl::expected<T, ChainedError>;

// The query's result with its error text as a chained error.
template <class T, class Map>
auto mapped(CallResult<T> result, Map&& map) -> Result<decltype(map(std::move(*result)))> {
  // The query's plain error text is wrapped as it is, and the map is never called on failure.
  if (!result) return tl::make_unexpected(ChainedError(std::move(result.error())));
  return map(std::move(*result));
}

// A count the service carries in 32 bits; a larger one is refused, never narrowed.
Result<std::optional<std::uint32_t>> count_to_wire(std::string_view name, std::optional<std::uint64_t> count) {
  // An absent count stays absent and passes no check.
  if (!count) return std::optional<std::uint32_t>();
  // For example, 4294967296 (2^32) is one above the maximum and yields "limit 4294967296 is out of
  // the service's 32-bit range" instead of wrapping to 0.
  if (*count > std::numeric_limits<std::uint32_t>::max()) {
    return tl::make_unexpected(ChainedError("Invalid argument: " + std::string(name) + " " + std::to_string(*count) +
                                            " is out of the service's 32-bit range"));
  }
  return std::optional<std::uint32_t>(static_cast<std::uint32_t>(*count));
}

// A parse failure keeps the parser's message, so callers see the same text that
// TokenDescriptor::parse reports.
Result<TokenDescriptor> descriptor(const std::string& text) {
  auto parsed = TokenDescriptor::parse(text);
  if (!parsed) return tl::make_unexpected(ChainedError::from(parsed.error()));
  return std::move(*parsed);
}

// Copies only number and timestamp, in the order the query returned them, so the server's arrival
// order survives.
std::vector<market::data::BlockRow> block_rows(std::vector<BlockInfo> blocks) {
  std::vector<market::data::BlockRow> rows;
  rows.reserve(blocks.size());
  for (const auto& b : blocks) rows.push_back({b.number, b.timestamp});
  return rows;
}

}  // namespace

// Only stores the source; no context is made until a method or ready() calls it.
ServiceClient::ServiceClient(ContextSource context) : context_(std::move(context)) {}

// Calls the source once and discards the context, so this reports availability without holding
// anything.
tl::expected<void, std::string> ServiceClient::ready() {
  auto context = context_();
  if (!context) return tl::make_unexpected(std::move(context.error()));
  return {};
}

// Declares `name` in the calling method and returns early with the source's error text as a
// chained error, so no query runs without a context.
#define CORVANE_CONTEXT_OR_FAIL(name)                                              \
  auto name = context_();                                                          \
  if (!name) return tl::make_unexpected(ChainedError(std::move(name.error())))

tl::expected<std::vector<market::data::TokenPairPoolsRow>, ChainedError> ServiceClient::token_pair_pools(
    const market::data::TokenPairPoolsQuery& query) {
  CORVANE_CONTEXT_OR_FAIL(context);
  // token0 is parsed first, and its failure returns before token1 is looked at.
  auto token0 = descriptor(query.token0);
  if (!token0) return tl::make_unexpected(std::move(token0.error()));
  std::optional<TokenDescriptor> token1;
  if (query.token1) {
    auto parsed = descriptor(*query.token1);
    if (!parsed) return tl::make_unexpected(std::move(parsed.error()));
    token1 = std::move(*parsed);
  }
  // The double dereference unwraps the context result and then its shared handle, giving the
  // context the query takes.
  return mapped(uniswap_v3_token_pair_pools(**context, *token0, token1), [](auto rows) {
    std::vector<market::data::TokenPairPoolsRow> out;
    out.reserve(rows.size());
    for (auto& r : rows) {
      // The rows are owned by the lambda, so the symbol strings can be moved instead of copied.
      out.push_back({r.pool_address, r.token0_address, r.token1_address, std::move(r.token0_symbol),
                     std::move(r.token1_symbol), r.total_value_locked_usd});
    }
    return out;
  });
}

tl::expected<std::optional<market::data::PoolInfo>, ChainedError> ServiceClient::pool_info(
    const market::data::PoolInfoQuery& query) {
  CORVANE_CONTEXT_OR_FAIL(context);
  return mapped(uniswap_v3_pool_info(**context, query.contract),
                [](auto info) -> std::optional<market::data::PoolInfo> {
                  // A contract with no pool row stays an empty optional rather than becoming an
                  // error.
                  if (!info) return std::nullopt;
                  return market::data::PoolInfo{info->fee_tier, info->token0_decimals, info->token1_decimals};
                });
}

tl::expected<std::optional<std::vector<market::data::ExchangeRateRow>>, ChainedError> ServiceClient::pool_exchange_rate(
    const market::data::ExchangeRateQuery& query) {
  CORVANE_CONTEXT_OR_FAIL(context);
  // limit is checked before offset, so when both are too large only the limit is reported.
  auto limit = count_to_wire("limit", query.limit);
  if (!limit) return tl::make_unexpected(std::move(limit.error()));
  auto offset = count_to_wire("offset", query.offset);
  if (!offset) return tl::make_unexpected(std::move(offset.error()));
  // The narrow query always has an end block, so end is always passed, never left open.
  return mapped(uniswap_v3_pool_exchange_rate(**context, query.contract, BlockNumberOrTimestamp::block(query.begin),
                                              BlockNumberOrTimestamp::block(query.end), *limit, *offset),
                [](auto rates) -> std::optional<std::vector<market::data::ExchangeRateRow>> {
                  if (!rates) return std::nullopt;
                  std::vector<market::data::ExchangeRateRow> out;
                  out.reserve(rates->size());
                  for (const auto& r : *rates) out.push_back({r.timestamp, r.block_number, r.exchange_rate});
                  return out;
                });
}

tl::expected<std::vector<market::data::PoolCallRow>, ChainedError> ServiceClient::pool_calls(
    const market::data::PoolCallsQuery& query) {
  CORVANE_CONTEXT_OR_FAIL(context);
  auto limit = count_to_wire("limit", query.limit);
  if (!limit) return tl::make_unexpected(std::move(limit.error()));
  auto offset = count_to_wire("offset", query.offset);
  if (!offset) return tl::make_unexpected(std::move(offset.error()));
  return mapped(uniswap_v3_pool_calls(**context, query.contract, BlockNumberOrTimestamp::block(query.begin),
                                      BlockNumberOrTimestamp::block(query.end), *limit, *offset),
                [](auto calls) {
                  std::vector<market::data::PoolCallRow> out;
                  out.reserve(calls.size());
                  for (auto& c : calls) {
                    // Call name and data are moved out of the owned rows; block number and trace
                    // index are copied.
                    out.push_back({std::move(c.call_name), std::move(c.data), c.block_number, c.trace_index});
                  }
                  return out;
                });
}

tl::expected<std::vector<market::data::BlockRow>, ChainedError> ServiceClient::blocks_by_number(
    std::uint64_t begin, std::optional<std::uint64_t> end) {
  CORVANE_CONTEXT_OR_FAIL(context);
  // The chain is fixed to Ethereum here, so the file key matches a direct query made with that
  // chain and the same bounds.
  return mapped(market::queries::blocks_by_number(**context, Blockchain::Ethereum, begin, end), block_rows);
}

tl::expected<std::vector<market::data::BlockRow>, ChainedError> ServiceClient::blocks_by_timestamp(
    records::DateTime begin, std::optional<records::DateTime> end) {
  CORVANE_CONTEXT_OR_FAIL(context);
  return mapped(market::queries::blocks_by_timestamp(**context, Blockchain::Ethereum, begin, end), block_rows);
}

#undef CORVANE_CONTEXT_OR_FAIL

}  // namespace corvane::market::queries
