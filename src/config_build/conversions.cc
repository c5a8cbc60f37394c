/*
 * Turns a read configuration into the simulator's inputs: the simulated block range, the
 * spot-price sources and the actors with their generators. A block range is passed to the block
 * source as it stands. A timestamp range becomes a synthetic chain in a simulation, or real blocks
 * fetched on the global runtime in a back-test. Each spot entry is dispatched on its kind to the
 * oracle builder, with seeds derived from the environment seed and the entry's position. Actors
 * are all converted first, and only then registered on the simulator builder one by one.
 */
#include "config_build/conversions.h"

#include <fmt/format.h>

#include "config/common.h"
#include "event_generator/generator.h"
#include "random/xoshiro.h"
#include "runtime/runtime.h"

namespace corvane::config_build {

namespace {

// Keeps only the spot error's alternate text as the chained error's message.
ChainedError from_spot(const spot::SpotError& e) { return ChainedError(e.alternate()); }

clock::DateTime instant(const config::TimestampConfig& t) { return t.value; }

}  // namespace

tl::expected<clock::SimulationTime, ChainedError> resolve_simulation_time(const config::ConfigVersion& config,
                                                                          clock::BlockSource& blocks) {
  if (const auto* range = std::get_if<config::BlockNumberRange>(&config.common)) {
    return clock::SimulationTime::historical_block_range(blocks, range->block_number_start.get(),
                                                         range->block_number_end.get());
  }
  // Any config whose common part is not a block range is read as a timestamp range here.
  const auto& range = std::get<config::TimestampRange>(config.common);
  const clock::DateTime start = instant(range.timestamp_start);
  const clock::DateTime stop = instant(range.timestamp_end);
  // A simulation needs no lookup: the synthetic provider numbers its own blocks between the two
  // instants.
  if (std::holds_alternative<config::SimulationEnv>(config.simulation_or_backtest_environment)) {
    return clock::SimulationTime::create(start, stop, clock::SimulationBlockProvider{});
  }
  // A back-test maps the instants onto the real blocks of the interval, fetched on the runtime.
  auto rt = runtime::global_runtime();
  if (!rt) return tl::make_unexpected(ChainedError(rt.error()));
  // The fetch runs on the runtime, and the calling thread waits for its result, so `blocks`,
  // `start` and `stop` are only used while this call is active.
  auto fetched = (*rt)->block_on([&blocks, start, stop] {
    return clock::KestrixBlockProvider::fetch(blocks, clock::BlockNumberOrTimestamp{start},
                                              std::optional<clock::BlockNumberOrTimestamp>{stop});
  });
  // There are two layers of failure: this outer one is the runtime's own, and the inner one on the
  // next line is the block lookup's.
  if (!fetched) return tl::make_unexpected(ChainedError(fetched.error()));
  if (!*fetched) return tl::make_unexpected(ChainedError::from(fetched->error()));
  // The fetched provider is moved into the time, so the back-test reads the real blocks of the
  // interval.
  return clock::SimulationTime::create(start, stop, clock::BlockProvider(std::move(**fetched)));
}

namespace {

// The outputs of SplitMix64 started at 0, taken off so that the first entry under seed 0 keeps
// the seeds (0, 42) that runs of one stochastic entry had before seeds were derived.
constexpr std::uint64_t kFirstOutputs[2] = {random::SplitMix64(0).next_u64(), [] {
                                              random::SplitMix64 s(0);
                                              // The first output is discarded so that the lambda
                                              // returns output 1.
                                              s.next_u64();
                                              return s.next_u64();
                                            }()};

tl::expected<void, spot::SpotError> add_entry(const config::Spot& entry, std::size_t position, std::uint64_t seed,
                                              const clock::SimulationTime& time, spot::PoolInfoSource& pools,
                                              spot::SpotOracleBuilder& into) {
  const auto& pair = config::pair_of(entry);
  // `position` counts every entry, so inserting a custom or historical entry before a stochastic
  // one changes that entry's seeds.
  const auto seeds = entry_seeds(seed, position);
  if (const auto* gbm = std::get_if<config::GbmSpot>(&entry)) {
    const auto p = config::process_parameters(gbm->gbm);
    return into.add_gbm_process(pools, seeds, time, pair, p.s0, p.drift_or_mean, p.vol);
  }
  if (const auto* ou = std::get_if<config::OuSpot>(&entry)) {
    const auto p = config::process_parameters(ou->ou);
    return into.add_ou_process(pools, seeds, time, pair, p.s0, p.drift_or_mean, p.vol);
  }
  if (const auto* wgn = std::get_if<config::WgnSpot>(&entry)) {
    const auto* props = std::get_if<config::SpotMeanProps>(&wgn->wgn);
    // Calibration needs the pair's price history, which a configuration does not give: a level
    // made up in its place would be reported as a success.
    if (props == nullptr) return tl::make_unexpected(spot::SpotError::generic(std::string(kNoWhiteNoiseCalibration)));
    const auto p = config::process_parameters(*props);
    return into.add_wgn_process(pools, seeds, time, pair, p.s0, p.drift_or_mean, p.vol);
  }
  // A custom path carries its own timestamps and needs neither seeds nor pools.
  if (const auto* custom = std::get_if<config::CustomSpotEntry>(&entry)) {
    auto path = config::to_custom_spot(custom->custom);
    return into.add_custom_process(pair, std::move(path.timestamps), std::move(path.path));
  }
  // Any kind not matched above is read as a historical source for the pair over the run's time.
  return into.add_historical_process(pair, time);
}

}  // namespace

// SplitMix64 adds its fixed increment to the state before each output, so starting 2·position
// increments later yields outputs 2i and 2i + 1 without generating the earlier ones. For seed 0
// and position 0, the xors cancel to (0, 42).
spot::SpotOracleBuilder::Seeds entry_seeds(std::uint64_t seed, std::size_t position) {
  // Entry i takes outputs 2i and 2i + 1 of the SplitMix64 stream started at `seed`: a distinct pair
  // per entry and per seed.
  random::SplitMix64 stream(seed + 2 * static_cast<std::uint64_t>(position) * 0x9e3779b97f4a7c15ULL);
  const std::uint64_t process = stream.next_u64() ^ kFirstOutputs[0];
  const std::uint64_t noise = stream.next_u64() ^ kFirstOutputs[1] ^ 42;
  return {process, noise};
}

tl::expected<void, ChainedError> build_processes(const config::SpotList& spot_list, std::uint64_t seed,
                                                 const clock::SimulationTime& time, spot::PoolInfoSource& pools,
                                                 spot::SpotOracleBuilder& into) {
  const auto& entries = spot_list.spot_list;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // Sources added for entries before a failing one stay in `into`.
    if (auto added = add_entry(entries[i], i, seed, time, pools, into); !added) {
      return tl::make_unexpected(from_spot(added.error()));
    }
  }
  return {};
}

tl::expected<std::vector<engine::SharedGenerator>, ChainedError> build_actors_from_config(
    const std::vector<config::ActorConfig>& actors, engine::SimulatorBuilder& builder,
    ledger::TokenInfoSource& tokens) {
  // Every actor is converted before any is registered, so a bad actor fails the call with the
  // builder untouched.
  std::vector<event_generator::ActorWrapper> wrappers;
  wrappers.reserve(actors.size());
  for (const auto& actor : actors) {
    auto wrapper = event_generator::to_wrappers(actor);
    if (!wrapper) return tl::make_unexpected(std::move(wrapper.error()));
    wrappers.push_back(std::move(*wrapper));
  }
  std::vector<engine::SharedGenerator> generators;
  for (const auto& actor : wrappers) {
    engine::ActorSpec spec{std::string(actor.name.as_str()), {}, {}};
    // A later balance for the same token overwrites an earlier one.
    for (const auto& [token, balance] : actor.wallet) spec.balances.insert_or_assign(token, balance.amount.value);
    // Registers the wallet and the address-book entry; token decimals come from `tokens`.
    auto added = builder.add_actor(spec, tokens);
    if (!added) return tl::make_unexpected(std::move(added).error());
    // An actor without events stays registered but gets no generator.
    if (!actor.strategy.has_events()) continue;
    // The address is the one that add_actor has just entered under the actor's name.
    const auto& book = builder.shared_state().address_book.actor_addrs;
    auto address = book.find(actor.name.text());
    if (address == book.end()) return tl::make_unexpected(ChainedError(fmt::format("Unknown actor {}", actor.name.as_str())));
    // The generator is tied to the builder's time, which places it at the run's start.
    auto generator = event_generator::make_actor_generator(actor, address->second, builder.time());
    if (!generator) return tl::make_unexpected(std::move(generator.error()));
    generators.push_back(std::move(*generator));
  }
  return generators;
}

}  // namespace corvane::config_build
