#pragma once

// The narrow market-data interface (market::data::MarketDataClient) served by the cached queries:
// what the clock's block source, the historical spot source and the replay generator ask goes
// through the query cache and the call log to the market-data service, under the same argument
// texts as the queries themselves.

#include <functional>

#include "market/data/client.h"
#include "market/cache/kestrix_context.h"

namespace corvane::market::queries {

class ServiceClient : public market::data::MarketDataClient {
 public:
  // The context is asked for on every query: the process context is made on first demand, and a
  // failure to make it is each query's error.
  using ContextSource = std::function<market::cache::ContextResult()>;
  explicit ServiceClient(ContextSource context);

  // Nothing when the context can be had, else the text of its failure.
  tl::expected<void, std::string> ready() override;

  tl::expected<std::vector<market::data::TokenPairPoolsRow>, errors::ChainedError> token_pair_pools(
      const market::data::TokenPairPoolsQuery& query) override;
  tl::expected<std::optional<market::data::PoolInfo>, errors::ChainedError> pool_info(
      const market::data::PoolInfoQuery& query) override;
  tl::expected<std::optional<std::vector<market::data::ExchangeRateRow>>, errors::ChainedError> pool_exchange_rate(
      const market::data::ExchangeRateQuery& query) override;
  tl::expected<std::vector<market::data::PoolCallRow>, errors::ChainedError> pool_calls(
      const market::data::PoolCallsQuery& query) override;
  tl::expected<std::vector<market::data::BlockRow>, errors::ChainedError> blocks_by_number(
      std::uint64_t begin, std::optional<std::uint64_t> end) override;
  tl::expected<std::vector<market::data::BlockRow>, errors::ChainedError> blocks_by_timestamp(
      records::DateTime begin, std::optional<records::DateTime> end) override;

 protected:
  // The process context, or the text of its failure.
  market::cache::ContextResult context() const { return context_(); }

 private:
  ContextSource context_;
};

}  // namespace corvane::market::queries
