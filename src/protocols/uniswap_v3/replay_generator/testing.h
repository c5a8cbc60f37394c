#pragma once

// An in-process market-data client for tests: pool information records by address and recorded
// pool calls served by block range, with a log of the queries it answered. Thread-safe (chunk
// loads run on the runtime's workers).

#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "market/data/client.h"
#include "records/json.h"

namespace corvane::uniswap_v3::replay_generator::testing {

class FakeMarketData : public market::data::MarketDataClient {
 public:
  void add_pool(const market::data::AddressBytes& pool, market::data::PoolInfo info) {
    std::lock_guard lock(mutex_);
    pools_[pool] = info;
  }
  // A call row; `data` is JSON text.
  void add_call(std::uint64_t block, std::uint32_t trace_index, std::string call_name, std::string_view data) {
    auto content = records::from_json<records::Content>(data);
    if (!content) throw std::logic_error("bad test row: " + content.error().to_string());
    std::lock_guard lock(mutex_);
    calls_.push_back(market::data::PoolCallRow{std::move(call_name), std::move(*content), block, trace_index});
  }
  // Fails the next pool-call queries with this text (none: serve them again).
  void fail_calls(std::optional<std::string> text) {
    std::lock_guard lock(mutex_);
    calls_error_ = std::move(text);
  }
  // While held, pool-call queries wait (their chunk stays in flight) until released.
  void hold(bool on) {
    {
      std::lock_guard lock(mutex_);
      held_ = on;
    }
    released_.notify_all();
  }
  std::vector<std::string> call_queries() const {
    std::lock_guard lock(mutex_);
    return call_queries_;
  }

  tl::expected<std::vector<market::data::TokenPairPoolsRow>, errors::ChainedError> token_pair_pools(
      const market::data::TokenPairPoolsQuery&) override {
    return {};
  }
  tl::expected<std::optional<market::data::PoolInfo>, errors::ChainedError> pool_info(
      const market::data::PoolInfoQuery& query) override {
    std::lock_guard lock(mutex_);
    auto it = pools_.find(query.contract);
    if (it == pools_.end()) return std::nullopt;
    return it->second;
  }
  tl::expected<std::optional<std::vector<market::data::ExchangeRateRow>>, errors::ChainedError> pool_exchange_rate(
      const market::data::ExchangeRateQuery&) override {
    return std::nullopt;
  }
  tl::expected<std::vector<market::data::PoolCallRow>, errors::ChainedError> pool_calls(
      const market::data::PoolCallsQuery& query) override {
    std::unique_lock lock(mutex_);
    call_queries_.push_back(std::to_string(query.begin) + ".." + std::to_string(query.end));
    released_.wait(lock, [this] { return !held_; });
    if (calls_error_) return tl::make_unexpected(errors::ChainedError(*calls_error_));
    std::vector<market::data::PoolCallRow> out;
    for (const auto& row : calls_) {
      if (row.block_number >= query.begin && row.block_number <= query.end) out.push_back(row);
    }
    return out;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable released_;
  bool held_ = false;
  std::map<market::data::AddressBytes, market::data::PoolInfo> pools_;
  std::vector<market::data::PoolCallRow> calls_;
  std::optional<std::string> calls_error_;
  std::vector<std::string> call_queries_;
};

}  // namespace corvane::uniswap_v3::replay_generator::testing
