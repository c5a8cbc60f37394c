/*
 * Adds price sources to a SpotOracleBuilder, one per call. The WGN, GBM and OU methods each fetch
 * the pair's pool info and build a process configuration. They start the process at the time of
 * the block before the simulation's start, wrap it in a StochasticSpotOracle and append that to
 * processes_. The custom method wraps a given series of points instead. Every method returns at
 * its first error and then appends nothing, and each single-seed overload uses its seed for both
 * process and noise.
 */
#include "spot/oracle.h"

namespace corvane::spot {

tl::expected<std::int64_t, SpotError> initial_timestamp(const clock::SimulationTime& time) {
  // The unsigned start block is checked before subtracting: start 0 reads block 0, and start 100
  // reads block 99.
  const std::uint64_t block = time.start_block() == 0 ? 0 : time.start_block() - 1;
  auto t = time.time_at(block);
  if (!t) return tl::make_unexpected(SpotError(t.error()));
  return t->unix_seconds;
}

namespace {

// Shared by the WGN and GBM methods. Process and Config are the process type and its calibrated
// config, and label prefixes the config error's text.
template <class Process, class Config>
tl::expected<SpotSource, SpotError> seeded_source(PoolInfoSource& pools, SpotOracleBuilder::Seeds seeds,
                                                  const clock::SimulationTime& time, const TokenSymbolPair& pair,
                                                  double s0, double mean, double vol, std::string_view label) {
  // Pool info is fetched first, so a pair the pool source cannot answer fails before any config is
  // checked.
  auto info = pools.fetch_pool_info(pair);
  if (!info) return tl::make_unexpected(std::move(info.error()));
  auto config = Config::create(pair, s0, mean, vol);
  if (!config) {
    // The config error becomes a generic SpotError whose text is the label followed by the error,
    // e.g. "GBM process config calibrated error: " and then the message.
    return tl::make_unexpected(SpotError::generic(std::string(label) + config.error().to_string()));
  }
  auto ts = initial_timestamp(time);
  if (!ts) return tl::make_unexpected(std::move(ts.error()));
  // seeds.process seeds the process, while seeds.noise goes to the oracle.
  random::SpotProcess process = Process::with_seed(seeds.process, std::move(*config), *ts);
  auto source = StochasticSpotOracle::create(std::move(*info), std::move(process), seeds.noise);
  if (!source) return tl::make_unexpected(std::move(source.error()));
  return SpotSource(std::move(*source));
}

}  // namespace

tl::expected<void, SpotError> SpotOracleBuilder::add_wgn_process(PoolInfoSource& pools, std::uint64_t seed,
                                                                 const clock::SimulationTime& time,
                                                                 const TokenSymbolPair& pair, double s0, double mean,
                                                                 double vol) {
  // The one seed is used for both process and noise.
  return add_wgn_process(pools, Seeds{seed, seed}, time, pair, s0, mean, vol);
}

tl::expected<void, SpotError> SpotOracleBuilder::add_wgn_process(PoolInfoSource& pools, Seeds seeds,
                                                                 const clock::SimulationTime& time,
                                                                 const TokenSymbolPair& pair, double s0, double mean,
                                                                 double vol) {
  auto source = seeded_source<random::WGNProcess, random::WGNProcessConfigCalibrated>(
      pools, seeds, time, pair, s0, mean, vol, "WGN process config calibrated error: ");
  if (!source) return tl::make_unexpected(std::move(source.error()));
  processes_.push_back(std::move(*source));
  return {};
}

tl::expected<void, SpotError> SpotOracleBuilder::add_gbm_process(PoolInfoSource& pools, std::uint64_t seed,
                                                                 const clock::SimulationTime& time,
                                                                 const TokenSymbolPair& pair, double s0, double mean,
                                                                 double vol) {
  return add_gbm_process(pools, Seeds{seed, seed}, time, pair, s0, mean, vol);
}

tl::expected<void, SpotError> SpotOracleBuilder::add_gbm_process(PoolInfoSource& pools, Seeds seeds,
                                                                 const clock::SimulationTime& time,
                                                                 const TokenSymbolPair& pair, double s0, double mean,
                                                                 double vol) {
  auto source = seeded_source<random::GBMProcess, random::GBMProcessConfigCalibrated>(
      pools, seeds, time, pair, s0, mean, vol, "GBM process config calibrated error: ");
  if (!source) return tl::make_unexpected(std::move(source.error()));
  processes_.push_back(std::move(*source));
  return {};
}

tl::expected<void, SpotError> SpotOracleBuilder::add_ou_process(PoolInfoSource& pools, std::uint64_t seed,
                                                                const clock::SimulationTime& time,
                                                                const TokenSymbolPair& pair, double s0, double mean,
                                                                double vol) {
  return add_ou_process(pools, Seeds{seed, seed}, time, pair, s0, mean, vol);
}

tl::expected<void, SpotError> SpotOracleBuilder::add_ou_process(PoolInfoSource& pools, Seeds seeds,
                                                                const clock::SimulationTime& time,
                                                                const TokenSymbolPair& pair, double s0, double mean,
                                                                double vol) {
  // The OU path builds its config directly, without a create step that could fail. Its process
  // takes no seed, so only seeds.noise is used.
  auto info = pools.fetch_pool_info(pair);
  if (!info) return tl::make_unexpected(std::move(info.error()));
  // No sign check: an Ornstein-Uhlenbeck level may be negative.
  random::OUProcessConfig config{{pair, s0, mean, vol}};
  auto ts = initial_timestamp(time);
  if (!ts) return tl::make_unexpected(std::move(ts.error()));
  auto source = StochasticSpotOracle::create(std::move(*info), random::OUProcess{std::move(config), *ts}, seeds.noise);
  if (!source) return tl::make_unexpected(std::move(source.error()));
  processes_.emplace_back(std::move(*source));
  return {};
}

// No pool info or start time is needed here; the points themselves are checked by
// CustomSpotOracle::create.
tl::expected<void, SpotError> SpotOracleBuilder::add_custom_process(const TokenSymbolPair& pair,
                                                                    std::vector<clock::DateTime> timestamps,
                                                                    std::vector<std::optional<decimal::Decimal>> path) {
  auto source = CustomSpotOracle::create(pair, CustomSpot{std::move(timestamps), std::move(path)});
  if (!source) return tl::make_unexpected(std::move(source.error()));
  processes_.emplace_back(std::move(*source));
  return {};
}

}  // namespace corvane::spot
