#pragma once

// The historical spot source: prices one token pair from the recorded exchange rates of the
// market pool with the largest value locked. The pool is resolved once, when the source is
// made; during the run the rates are loaded ahead of the engine in ranges of blocks on the
// process-wide runtime, and a block is priced from the nearest record at or before it.
//
// Stored form: {"cache": {"ignore_past", "chunk_size", "max_cache", "cached_up_to",
//   "gen": {"data_source": "KestrixDataSource", "pool_address"}}, "rates": [[block, time, rate], …],
//   "info": HistoricalPoolInfo, "runtime": "StateRuntime"}

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "clock/simulation_time.h"
#include "market/history/cache.h"
#include "market/history/exchange_rates.h"
#include "market/data/client.h"
#include "runtime/runtime.h"
#include "spot/oracle.h"
#include "spot/pool_info.h"
#include "spot/historical_reader.h"
#include "spot/spot_error.h"

namespace corvane::spot {

using market::history::ExchangeRates;
using market::history::RateRecord;

class HistoricalSpotOracle;

// The loader of a historical source's rates: the market-data client and the pool. Shared by
// the source's cache and every running fetch.
struct HistoricalFetcher {
  market::data::ClientHandle data_source;
  types::AddressBytes pool_address{};

  using Data = ExchangeRates;
  using Error = SpotError;

  // The pool's rates of blocks [start, stop): no data for the pool fails with
  // "Kestrix error: no pool for Asset { … }", a query error with a generic error.
  [[nodiscard]] tl::expected<std::optional<ExchangeRates>, SpotError> load(std::uint64_t start,
                                                                           std::uint64_t stop) const;
  static SpotError async_error(std::string text) { return SpotError::async(std::move(text)); }
  // "HistoricalFetcher { data_source: KestrixDataSource, pool_address: 0x… }"
  [[nodiscard]] std::string debug() const;

  // Resolves the pool of a pair: of the listed pools with a value locked (NaN ones ignored) the
  // largest in the total order of floats, the later one on ties; then its symbols and its
  // information record. Runs on `rt` and blocks the calling thread, which must not be one of
  // its workers.
  static tl::expected<HistoricalPoolInfo, SpotError> fetch_pool_info(market::data::MarketDataClient& client,
                                                                     runtime::Runtime& rt, const TokenSymbolPair& pair);
  // The same through the process-wide runtime and market-data client; either one missing fails
  // with "Generic error: " and its creation failure.
  static tl::expected<HistoricalPoolInfo, SpotError> fetch_pool_info(const TokenSymbolPair& pair);
  // A new source for the pair over the simulation time, its first range already loading.
  static tl::expected<std::unique_ptr<HistoricalSpotOracle>, SpotError> fetch_blocking(
      const clock::SimulationTime& time, const TokenSymbolPair& pair);
};

using HistoricalCache = market::history::Cache<HistoricalFetcher>;

class HistoricalSpotOracle final : public HistoricalSpotSource {
 public:
  static constexpr std::uint64_t kChunkSize = 100000;
  static constexpr std::uint64_t kMaxCache = 1000000;

  // A new source with no rates; the frontier is the block before the start block (0 for start
  // block 0) and the first range [frontier, min(frontier + 100000, stop + 1)) starts at once.
  static std::unique_ptr<HistoricalSpotOracle> create(const clock::SimulationTime& time, HistoricalPoolInfo info,
                                                      market::data::ClientHandle client, runtime::RuntimeHandle rt);

  // Parts read back from a stored form (no range in flight).
  HistoricalSpotOracle(HistoricalCache cache, ExchangeRates rates, HistoricalPoolInfo info, runtime::RuntimeHandle rt)
      : cache_(std::move(cache)), rates_(std::move(rates)), info_(std::move(info)), runtime_(std::move(rt)) {}

  [[nodiscard]] const TokenSymbolPair& tokens() const override { return info_.tokens; }
  // The rate of the record at the block, else of the last one before it, else of the first
  // one; with nothing loaded "No data source found for pair" with the source's pair.
  [[nodiscard]] tl::expected<double, SpotError> rate_at(std::uint64_t block) const override;
  tl::expected<void, SpotError> ensure_loaded(const clock::SimulationTime& time, std::uint64_t block) override;
  [[nodiscard]] records::Content to_content() const override;

  // Adds loaded records; a record already present wins over a new one for the same block.
  void merge_rates(ExchangeRates&& loaded) { rates_.merge_chunk(std::move(loaded)); }

  [[nodiscard]] const HistoricalCache& cache() const { return cache_; }
  [[nodiscard]] const ExchangeRates& rates() const { return rates_; }
  [[nodiscard]] const HistoricalPoolInfo& info() const { return info_; }

  [[nodiscard]] std::string to_json() const;
  // Reads a stored source back, attaching the process-wide runtime and market-data client.
  static tl::expected<std::unique_ptr<HistoricalSpotOracle>, std::string> from_json(std::string_view text);
  static tl::expected<std::unique_ptr<HistoricalSpotOracle>, std::string> from_content(const records::Content& c);

 private:
  HistoricalCache cache_;
  ExchangeRates rates_;
  HistoricalPoolInfo info_;
  runtime::RuntimeHandle runtime_;
};

// The pool resolution over the process-wide market data, for the stochastic sources' builder.
class MarketPoolInfoSource final : public PoolInfoSource {
 public:
  tl::expected<HistoricalPoolInfo, SpotError> fetch_pool_info(const TokenSymbolPair& pair) override {
    return HistoricalFetcher::fetch_pool_info(pair);
  }
};

}  // namespace corvane::spot
