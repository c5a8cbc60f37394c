#pragma once

// The narrow market-data interface (market_data::MarketDataClient) served by the cached queries:
// what the clock's block source, the historical spot source and the replay generator ask goes
// through the query cache and the call log to the market-data service, under the same argument
// texts as the queries themselves.

#include <functional>

#include "market_data/client.h"
#include "query_cache/kestrix_context.h"

namespace corvane::market_queries {

class ServiceClient : public market_data::MarketDataClient {
 public:
  // The context is asked for on every query: the process context is made on first demand, and a
  // failure to make it is each query's error.
  using ContextSource = std::function<query_cache::ContextResult()>;
  explicit ServiceClient(ContextSource context);

  // Nothing when the context can be had, else the text of its failure.
  tl::expected<void, std::string> ready() override;

  tl::expected<std::vector<market_data::TokenPairPoolsRow>, errors::ChainedError> token_pair_pools(
      const market_data::TokenPairPoolsQuery& query) override;
  tl::expected<std::optional<market_data::PoolInfo>, errors::ChainedError> pool_info(
      const market_data::PoolInfoQuery& query) override;
  tl::expected<std::optional<std::vector<market_data::ExchangeRateRow>>, errors::ChainedError> pool_exchange_rate(
      const market_data::ExchangeRateQuery& query) override;
  tl::expected<std::vector<market_data::PoolCallRow>, errors::ChainedError> pool_calls(
      const market_data::PoolCallsQuery& query) override;
  tl::expected<std::vector<market_data::BlockRow>, errors::ChainedError> blocks_by_number(
      std::uint64_t begin, std::optional<std::uint64_t> end) override;
  tl::expected<std::vector<market_data::BlockRow>, errors::ChainedError> blocks_by_timestamp(
      records::DateTime begin, std::optional<records::DateTime> end) override;

 protected:
  // The process context, or the text of its failure.
  query_cache::ContextResult context() const { return context_(); }

 private:
  ContextSource context_;
};

}  // namespace corvane::market_queries
