/*
 * Resolves the market pool that prices a token pair and runs the historical spot source over it.
 * Resolution lists the pair's pools, keeps the one with the largest value locked, reads its
 * symbols and information record, and notes whether the pool's token order differs from the
 * requested one. The source hands its cache a shared, immutable fetcher that queries the pool's
 * exchange rates by block range on the runtime, and each finished range is merged into the
 * source's rates. The stored form goes through the wire structs, and reading it back attaches the
 * process-wide runtime and market-data client, which must both exist.
 */
#include "spot/historical.h"

#include <cmath>
#include <utility>
#include <vector>

#include "market/history/cache_form.h"
#include "records/records.h"
#include "records/tuple_codec.h"
#include "spot/spot_json.h"

namespace corvane::spot {

namespace {

// a < b in the total order of floats (-0.0 below +0.0); neither is NaN.
bool total_less(double a, double b) {
  // Unequal values compare normally; equal values can differ only in the sign of zero, so -0.0
  // against +0.0 is below and every other equal pair is not.
  if (a != b) return a < b;
  return std::signbit(a) && !std::signbit(b);
}

// A symbol of the chosen pool's row as a token symbol.
tl::expected<TokenSymbol, SpotError> pool_symbol(const std::optional<std::string>& text,
                                                 const types::AddressBytes& pool) {
  // A row without a symbol fails as a missing asset naming the pool, displayed as "Pool info
  // missing token symbol: Asset { … }".
  if (!text) return tl::make_unexpected(SpotError(ValidationError(ValidationError::MissingAsset{Asset{pool}})));
  auto symbol = TokenSymbol::make(*text);
  if (!symbol) return tl::make_unexpected(SpotError::unvalidated_field(std::move(symbol.error())));
  return std::move(*symbol);
}

SpotError no_source(const TokenSymbolPair& pair) {
  return SpotError(ValidationError(ValidationError::NoDataSourceForThisPair{pair}));
}

tl::expected<HistoricalPoolInfo, SpotError> resolve(market::data::MarketDataClient& client,
                                                    const TokenSymbolPair& pair) {
  const std::string base(pair.base().as_str());
  const std::string quote(pair.quote().as_str());
  // The pools are asked for in the requested order, base then quote; the chosen row's own token
  // order is compared with that request further down.
  auto rows = client.token_pair_pools(market::data::TokenPairPoolsQuery{base, quote});
  // A failed query becomes a generic error carrying the error's alternate text, e.g. "service
  // down: timeout".
  if (!rows) return tl::make_unexpected(SpotError::generic(rows.error().alternate()));

  // Points into `rows`, which lives until the function returns, past every use of it.
  const market::data::TokenPairPoolsRow* best = nullptr;
  // NaN values are skipped so they neither win nor break a comparison; `!total_less(row, best)`
  // also replaces on ties, so for 7.0, NaN, 7.0 the third row wins, and for 0.0, -0.0 the first
  // row stays.
  for (const auto& row : *rows) {
    if (std::isnan(row.total_value_locked_usd)) continue;
    // Later rows win ties.
    if (best == nullptr || !total_less(row.total_value_locked_usd, best->total_value_locked_usd)) best = &row;
  }
  // An empty list and a list of only NaN values both end here as no source for the requested pair.
  if (best == nullptr) return tl::make_unexpected(no_source(pair));

  // Both symbols are checked before the information record is queried, so a pool missing one fails
  // without the second query.
  auto token0 = pool_symbol(best->token0_symbol, best->pool_address);
  if (!token0) return tl::make_unexpected(std::move(token0.error()));
  auto token1 = pool_symbol(best->token1_symbol, best->pool_address);
  if (!token1) return tl::make_unexpected(std::move(token1.error()));
  // A pool listing one symbol for both of its tokens cannot key a source.
  auto tokens = TokenSymbolPair::make(*token0, *token1);
  if (!tokens) return tl::make_unexpected(SpotError::generic(tokens.error().display()));

  // An absent record is reported the same way as having no pools: no source for the requested
  // pair.
  auto record = client.pool_info(market::data::PoolInfoQuery{best->pool_address});
  if (!record) return tl::make_unexpected(SpotError::generic(record.error().alternate()));
  if (!*record) return tl::make_unexpected(no_source(pair));

  // The pair stays in the pool's order and `reversed` is true unless the pool lists exactly base
  // then quote; a request for USDC/WETH answered by a WETH/USDC pool gives tokens WETH/USDC with
  // reversed true.
  const bool reversed = !(token0->as_str() == base && token1->as_str() == quote);
  return HistoricalPoolInfo{std::move(*tokens),
                            {best->token0_address, best->token1_address},
                            {(*record)->token0_decimals, (*record)->token1_decimals},
                            best->pool_address,
                            (*record)->fee_tier,
                            best->total_value_locked_usd,
                            PoolSelection::MaxTvl,
                            reversed};
}

// The process-wide runtime and market-data client; both are needed to make a source or to read one
// back.
struct Globals {
  runtime::RuntimeHandle rt;
  market::data::ClientHandle client;
};

// The runtime is tried first, so when both are missing only the runtime's creation failure is
// returned.
tl::expected<Globals, std::string> globals() {
  auto rt = runtime::global_runtime();
  if (!rt) return tl::make_unexpected(rt.error());
  auto client = market::data::shared_client();
  if (!client) return tl::make_unexpected(client.error());
  return Globals{std::move(*rt), std::move(*client)};
}

}  // namespace

tl::expected<std::optional<ExchangeRates>, SpotError> HistoricalFetcher::load(std::uint64_t start,
                                                                              std::uint64_t stop) const {
  // The cache asks for the half-open range [start, stop) while the query's end is inclusive, so it
  // ends at stop - 1: [999, 1051) is queried as 999..1050; a stop of 0 gives an end of 0 instead
  // of wrapping.
  market::data::ExchangeRateQuery query{pool_address, start, stop == 0 ? 0 : stop - 1, std::nullopt, std::nullopt};
  auto rows = data_source->pool_exchange_rate(query);
  if (!rows) return tl::make_unexpected(SpotError::generic(rows.error().alternate()));
  // No rows at all, as opposed to an empty list, means the service has no data for the pool; it
  // fails with a Kestrix error naming the pool's address.
  if (!*rows) return tl::make_unexpected(SpotError::kestrix("no pool for " + market::data::asset_debug(pool_address)));
  return ExchangeRates::from_rows(std::move(**rows));
}

std::string HistoricalFetcher::debug() const {
  // The data source is printed as the fixed name whatever client is attached.
  return "HistoricalFetcher { data_source: KestrixDataSource, pool_address: " +
         market::data::address_hex(pool_address) + " }";
}

tl::expected<HistoricalPoolInfo, SpotError> HistoricalFetcher::fetch_pool_info(market::data::MarketDataClient& client,
                                                                               runtime::Runtime& rt,
                                                                               const TokenSymbolPair& pair) {
  // Runs the resolution on `rt` and waits for it; a failure of the task itself, such as an
  // exception, becomes an async error, while a failure returned by the resolution passes through
  // unchanged.
  auto done = rt.block_on([&] { return resolve(client, pair); });
  if (!done) return tl::make_unexpected(SpotError::async(std::move(done.error())));
  return std::move(*done);
}

tl::expected<HistoricalPoolInfo, SpotError> HistoricalFetcher::fetch_pool_info(const TokenSymbolPair& pair) {
  auto g = globals();
  // A missing runtime or client becomes a generic error holding its creation failure text.
  if (!g) return tl::make_unexpected(SpotError::generic(std::move(g.error())));
  return fetch_pool_info(*g->client, *g->rt, pair);
}

tl::expected<std::unique_ptr<HistoricalSpotOracle>, SpotError> HistoricalFetcher::fetch_blocking(
    const clock::SimulationTime& time, const TokenSymbolPair& pair) {
  auto g = globals();
  if (!g) return tl::make_unexpected(SpotError::generic(std::move(g.error())));
  // The same handles serve the resolution and then the source, so later loads use the client that
  // found the pool.
  auto info = fetch_pool_info(*g->client, *g->rt, pair);
  if (!info) return tl::make_unexpected(std::move(info.error()));
  return HistoricalSpotOracle::create(time, std::move(*info), std::move(g->client), std::move(g->rt));
}

tl::expected<void, SpotError> SpotOracleBuilder::add_historical_process(const TokenSymbolPair& pair,
                                                                        const clock::SimulationTime& time) {
  // Any failure returns before `processes_` is touched, so a pair that cannot be resolved adds
  // nothing.
  auto source = HistoricalFetcher::fetch_blocking(time, pair);
  if (!source) return tl::make_unexpected(std::move(source.error()));
  processes_.emplace_back(std::unique_ptr<HistoricalSpotSource>(std::move(*source)));
  return {};
}

std::unique_ptr<HistoricalSpotOracle> HistoricalSpotOracle::create(const clock::SimulationTime& time,
                                                                   HistoricalPoolInfo info,
                                                                   market::data::ClientHandle client,
                                                                   runtime::RuntimeHandle rt) {
  // The frontier is the last block taken as covered, so loading begins one block before the start:
  // start 1000 gives 999, and start 0 stays 0 instead of wrapping.
  const std::uint64_t frontier = time.start_block() == 0 ? 0 : time.start_block() - 1;
  // The fetcher holds the client and the pool address only; it is shared by the cache and each
  // running fetch and is never changed.
  auto gen = std::make_shared<const HistoricalFetcher>(HistoricalFetcher{std::move(client), info.pool_address});
  HistoricalCache cache(false, kChunkSize, kMaxCache, frontier, std::move(gen));
  // The first range starts before the source is returned, ending at the smaller of frontier +
  // kChunkSize and stop block + 1; start 1000 with stop 1050 gives [999, 1051).
  cache.start_first_chunk(*rt, time.stop_block());
  // Rates start empty and only fill when ensure_loaded takes in a finished range.
  return std::make_unique<HistoricalSpotOracle>(std::move(cache), ExchangeRates(), std::move(info), std::move(rt));
}

tl::expected<double, SpotError> HistoricalSpotOracle::rate_at(std::uint64_t block) const {
  // With nothing loaded every block fails with the pair's no-source error, e.g. before the first
  // range has been taken in.
  if (auto rate = rates_.rate_at(block)) return *rate;
  return tl::make_unexpected(no_source(info_.tokens));
}

tl::expected<void, SpotError> HistoricalSpotOracle::ensure_loaded(const clock::SimulationTime& time,
                                                                  std::uint64_t block) {
  // The cache starts or waits on ranges on the source's runtime and passes each finished range to
  // merge_rates on this source; while `block` is already covered it starts the next range and
  // returns without waiting.
  return cache_.ensure_loaded(
      *runtime_, [this](ExchangeRates&& loaded) { merge_rates(std::move(loaded)); }, time.stop_block(), block);
}

// ---- stored form ----

namespace wire {

// One stored rate; a NaN rate is written as null.
struct Rate {
  std::uint64_t block = 0;
  records::DateTime timestamp;
  json::NullableF64 rate;
};

struct Fetcher {
  std::string data_source = "KestrixDataSource";  // any text on reading: the process-wide client is attached
  json::AddressText pool_address;
  static constexpr auto describe() {
    using namespace corvane::records;
    return record<Fetcher>("HistoricalFetcher", field("data_source", &Fetcher::data_source),
                           field("pool_address", &Fetcher::pool_address));
  }
};

using Cache = market::history::CacheForm<Fetcher>;

// The stored source: the cache state with its fetcher, the loaded rates, the pool facts and a
// runtime name that reading ignores.
struct Source {
  Cache cache;
  std::vector<Rate> rates;
  json::HistoricalPoolInfoWire info;
  std::string runtime = "StateRuntime";  // any text on reading: the process-wide runtime is attached
  static constexpr auto describe() {
    using namespace corvane::records;
    return record<Source>("HistoricalSpotOracle", field("cache", &Source::cache), field("rates", &Source::rates),
                          field("info", &Source::info), field("runtime", &Source::runtime));
  }
};

}  // namespace wire

}  // namespace corvane::spot

namespace corvane::records {

// A rate record as [block, time, rate or null].
template <>
struct Codec<spot::wire::Rate>
    : TupleCodec<spot::wire::Rate, CountedTuple<3>, part<&spot::wire::Rate::block>, part<&spot::wire::Rate::timestamp>,
                 part<&spot::wire::Rate::rate>> {};

}  // namespace corvane::records

namespace corvane::spot {

namespace {

wire::Source to_wire(const HistoricalSpotOracle& s) {
  wire::Source w;
  const auto& c = s.cache();
  // The fetcher is stored as the fixed data-source name and the pool address of the cache's
  // fetcher.
  w.cache = wire::Cache::of(c, wire::Fetcher{"KestrixDataSource", json::AddressText{c.gen()->pool_address}});
  w.rates.reserve(s.rates().size());
  // Records are copied in the order the rates hold them, as block, time and rate.
  for (const auto& r : s.rates().records()) w.rates.push_back(wire::Rate{r.block, r.timestamp, {r.rate}});
  const auto& i = s.info();
  w.info = json::HistoricalPoolInfoWire{json::PairText{i.tokens.display()},
                                        {json::AddressText{i.token_addresses.first},
                                         json::AddressText{i.token_addresses.second}},
                                        i.token_decimals,
                                        json::AddressText{i.pool_address},
                                        i.fee_tier,
                                        i.tvl,
                                        i.calibration_param,
                                        i.reversed};
  return w;
}

tl::expected<std::unique_ptr<HistoricalSpotOracle>, std::string> from_wire(wire::Source w) {
  auto g = globals();
  if (!g) return tl::make_unexpected(std::move(g.error()));
  // The stored data-source text is not used: the fetcher gets the process-wide client and the
  // stored pool address.
  auto gen = std::make_shared<const HistoricalFetcher>(HistoricalFetcher{std::move(g->client), w.cache.gen.pool_address.bytes});
  HistoricalCache cache = w.cache.build(std::move(gen));
  std::vector<RateRecord> records;
  records.reserve(w.rates.size());
  for (const auto& r : w.rates) records.push_back(RateRecord{r.block, r.timestamp, r.rate.value});
  const auto& i = w.info;
  // The pair text was validated when read.
  HistoricalPoolInfo info{*TokenSymbolPair::from_str(i.tokens.text),
                          {i.token_addresses.first.bytes, i.token_addresses.second.bytes},
                          i.token_decimals,
                          i.pool_address.bytes,
                          i.fee_tier,
                          i.tvl,
                          i.calibration_param,
                          i.reversed};
  // Stored rates out of order or repeated (a hand-edited file) are put back in order.
  return std::make_unique<HistoricalSpotOracle>(std::move(cache), ExchangeRates(std::move(records)), std::move(info),
                                                std::move(g->rt));
}

// Null rates are read back as NaN, so a NaN written as null survives the round trip.
constexpr records::ReadOptions kReadOptions{.null_float_as_nan = true};

}  // namespace

records::Content HistoricalSpotOracle::to_content() const { return records::to_content(to_wire(*this)); }

std::string HistoricalSpotOracle::to_json() const { return records::to_json(to_wire(*this)); }

tl::expected<std::unique_ptr<HistoricalSpotOracle>, std::string> HistoricalSpotOracle::from_json(
    std::string_view text) {
  auto w = records::from_json<wire::Source>(text, kReadOptions);
  if (!w) return tl::make_unexpected(w.error().to_string());
  return from_wire(std::move(*w));
}

tl::expected<std::unique_ptr<HistoricalSpotOracle>, std::string> HistoricalSpotOracle::from_content(
    const records::Content& c) {
  auto w = records::from_content<wire::Source>(c, kReadOptions);
  if (!w) return tl::make_unexpected(w.error().to_string());
  return from_wire(std::move(*w));
}

void register_historical_reader() {
  // The registered reader builds the concrete source and returns it as the base type the spot
  // oracle's stored form holds.
  json::set_historical_reader(
      [](const records::Content& c) -> tl::expected<std::unique_ptr<HistoricalSpotSource>, std::string> {
        auto s = HistoricalSpotOracle::from_content(c);
        if (!s) return tl::make_unexpected(std::move(s.error()));
        return std::unique_ptr<HistoricalSpotSource>(std::move(*s));
      });
}

}  // namespace corvane::spot
