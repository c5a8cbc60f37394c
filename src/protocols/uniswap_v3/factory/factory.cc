/*
 * Turns a pool configuration into engine protocols and, for replayed pools, their replay
 * generators. read_simulation_or_backtest parses content into either a backtest (historical pools
 * only) or a simulation (custom and historical pools); build_from_config walks that result,
 * stopping at the first error. Every build draws on one FactoryServices bundle: time, market data,
 * spot prices, data client and runtime. services_from_builder fills that bundle from the engine's
 * shared-state builder, and NativeProtocolFactory chains parse, services and build in that order.
 * Custom pools are priced through OracleSpotPrices, which builds a fresh oracle from the builder's
 * spot settings on every call.
 */
#include "protocols/uniswap_v3/factory/factory.h"

#include <algorithm>
#include <chrono>
#include <string>

#include "protocols/uniswap_v3/replay_generator/generator.h"
#include "spot/oracle.h"
#include "protocols/uniswap_v3/protocol/protocol.h"

namespace corvane::uniswap_v3::factory {
namespace {

using Error = tl::unexpected<GenericError>;

// Wraps a text as the unexpected GenericError that every failing path of this file returns.
Error fail(std::string text) { return Error(GenericError(std::move(text))); }

// Moves the built pool into a shared UniswapV3Native, the engine's protocol type for these pools.
engine::SharedProtocol boxed(uniswap_v3::UniswapV3 pool) {
  return std::make_shared<uniswap_v3::protocol::UniswapV3Native>(std::move(pool));
}

// A historical pool and its replay generator, the generator's id listed by the pool.
tl::expected<BuiltPool, GenericError> build_replayed(const types::IdentifierOrAddr& name,
                                                     const types::AddressBytes& address,
                                                     const FactoryServices& services) {
  // The pool is built first, at the start block and time. market_data is passed as a raw pointer
  // and is null when the builder had no data client.
  auto pool = uniswap_v3::actions::build_from_market_data(name, address, services.time, services.market_data.get());
  if (!pool) return Error(pool.error());
  auto protocol = std::make_shared<uniswap_v3::protocol::UniswapV3Native>(std::move(*pool));
  // The generator spans the start block to the optional stop block. It is created only after the
  // pool succeeded, so a pool error is reported before any generator error. If the generator
  // fails, the pool already built is dropped and only the error is returned.
  auto generator = uniswap_v3::replay_generator::KestrixHistoricalGenerator::create(
      name, address, services.time.start_block, services.stop_block, services.runtime, services.client);
  if (!generator) return fail(generator.error().display());
  protocol->replay_generators.emplace_back((*generator)->id().as_str());
  BuiltPool built{std::move(protocol), {}};
  built.generators.push_back(engine::SharedGenerator(std::move(*generator)));
  return built;
}

tl::expected<engine::SharedProtocol, GenericError> build_custom(const types::IdentifierOrAddr& name,
                                                               const UniswapV3CustomState& state,
                                                               const FactoryServices& services) {
  // Custom pools are priced from spot rates, so a missing price service fails before any pool is
  // built.
  if (!services.spot) return fail("no spot prices to price a custom pool");
  auto pool = uniswap_v3::actions::build_from_custom_state(name, state, services.time, *services.spot,
                                                  services.market_data.get());
  if (!pool) return Error(pool.error());
  return boxed(std::move(*pool));
}

// A client that serves no pool data: builds that need it fail with one text.
class NoPoolData final : public uniswap_v3::actions::FactoryMarketData {
 public:
  // Every call fails with the same kNoPoolData text, whatever address, block or symbol is asked
  // for.
  tl::expected<uniswap_v3::actions::UniswapV3PoolData, GenericError> pool_data(const types::AddressBytes&,
                                                                      std::uint64_t) override {
    return fail(std::string(kNoPoolData));
  }
  tl::expected<std::uint8_t, GenericError> token_decimals(const types::TokenSymbol&) override {
    return fail(std::string(kNoPoolData));
  }
};

// A historical price source of the builder, lent to the factory's own oracle for one build.
class LentHistoricalSource final : public spot::HistoricalSpotSource {
 public:
  // Holds a reference, not a copy: the builder's source must outlive this object. Every member
  // forwards to it, so data loaded through ensure_loaded stays in the builder's source.
  explicit LentHistoricalSource(spot::HistoricalSpotSource& source) : source_(source) {}
  const spot::TokenSymbolPair& tokens() const override { return source_.tokens(); }
  tl::expected<double, spot::SpotError> rate_at(std::uint64_t block) const override { return source_.rate_at(block); }
  tl::expected<void, spot::SpotError> ensure_loaded(const clock::SimulationTime& time, std::uint64_t block) override {
    return source_.ensure_loaded(time, block);
  }
  records::Content to_content() const override { return source_.to_content(); }

 private:
  spot::HistoricalSpotSource& source_;
};

}  // namespace

// Thin wrapper over the record reader, so callers need not name the InitialState type to parse it.
records::Result<InitialState> read_initial_state(const records::Content& value) {
  return records::from_content<InitialState>(value);
}

records::Result<SimulationOrBacktest> read_simulation_or_backtest(const records::Content& value) {
  return records::from_content<SimulationOrBacktest>(value);
}

tl::expected<BuiltPool, GenericError> build(const types::IdentifierOrAddr& name, const FactoryServices& services,
                                            const InitialState& config) {
  // InitialState holds one of two states. A custom state yields the pool alone; otherwise the
  // historical alternative is taken, and std::get would throw std::bad_variant_access if it were
  // not held.
  if (const auto* custom = std::get_if<UniswapV3CustomState>(&config)) {
    auto protocol = build_custom(name, *custom, services);
    if (!protocol) return Error(protocol.error());
    return BuiltPool{std::move(*protocol), {}};
  }
  return build_replayed(name, std::get<UniswapV3HistoricalState>(config).address, services);
}

tl::expected<engine::ConfiguredParts, GenericError> build_from_config(const FactoryServices& services,
                                                                      const SimulationOrBacktest& config) {
  engine::ConfiguredParts parts;
  // Backtest: pools and generators are appended in the pools' order. On the first failing pool the
  // partly filled parts are discarded and only that error is returned.
  if (const auto* backtest = std::get_if<Pools<UniswapV3HistoricalState>>(&config)) {
    for (const auto& pool : backtest->pools) {
      auto built = build_replayed(pool.pool_name, pool.data.address, services);
      if (!built) return Error(built.error());
      parts.protocols.push_back(std::move(built->protocol));
      for (auto& g : built->generators) parts.generators.push_back(std::move(g));
    }
    return parts;
  }
  const auto& simulation = std::get<UniswapV3Protocol>(config);
  // Custom pools are appended before historical ones, whatever order the fields had in the
  // configuration.
  if (const auto& custom = simulation.initial_state.custom_state) {
    for (const auto& pool : custom->pools) {
      auto protocol = build_custom(pool.pool_name, pool.data, services);
      if (!protocol) return Error(protocol.error());
      parts.protocols.push_back(std::move(*protocol));
    }
  }
  if (const auto& historical = simulation.initial_state.historical_state) {
    for (const auto& pool : historical->pools) {
      // Unlike the backtest branch, a simulation's historical pool gets no replay generator, so
      // its replay_generators list stays empty.
      auto built = uniswap_v3::actions::build_from_market_data(pool.pool_name, pool.data.address, services.time,
                                                      services.market_data.get());
      if (!built) return Error(built.error());
      parts.protocols.push_back(boxed(std::move(*built)));
    }
  }
  // A simulation with neither group of pools returns empty parts, not an error.
  return parts;
}

tl::expected<double, GenericError> OracleSpotPrices::spot_price(const types::TokenSymbol& token0,
                                                                const types::TokenSymbol& token1,
                                                                std::uint64_t block) {
  spot::SpotOracleBuilder copy(settings_.numeraire());
  for (const auto& token : settings_.mandatory_tokens()) copy.add_mandatory_token(token);
  if (settings_.execution_mode()) copy.set_execution_mode(*settings_.execution_mode());
  // Custom and stochastic sources are copied; historical ones are lent (what they load stays
  // with the builder's source, which the simulation's own oracle uses later).
  for (const auto& source : settings_.processes()) {
    // The source variant has three alternatives. Historical sources are wrapped in
    // LentHistoricalSource and custom ones are copied; any other source is taken as stochastic and
    // copied, with std::get throwing if it is not.
    if (const auto* historical = std::get_if<std::unique_ptr<spot::HistoricalSpotSource>>(&source)) {
      copy.add_source(spot::SpotSource(std::make_unique<LentHistoricalSource>(**historical)));
    } else if (const auto* custom = std::get_if<spot::CustomSpotOracle>(&source)) {
      copy.add_source(spot::SpotSource(*custom));
    } else {
      copy.add_source(spot::SpotSource(std::get<spot::StochasticSpotOracle>(source)));
    }
  }
  // Each of the three steps (paths, loading up to the block at time_, the quote) turns its error
  // into text with display(). A quote therefore never runs on an oracle that failed to load.
  auto oracle = spot::SpotOracle::compute_paths(std::move(copy));
  if (!oracle) return fail(oracle.error().display());
  if (auto loaded = oracle->ensure_loaded_for_block(time_, block); !loaded) return fail(loaded.error().display());
  auto price = oracle->get_spot(token0, token1, time_, block);
  if (!price) return fail(price.error().display());
  return *price;
}

// Three outcomes. A null client gives null market data. A client that also implements
// FactoryMarketData is returned as itself through dynamic_pointer_cast. Any other client gets a
// NoPoolData, so pool builds fail with kNoPoolData instead of finding null.
std::shared_ptr<uniswap_v3::actions::FactoryMarketData> pool_data_of(const market::data::ClientHandle& client) {
  if (!client) return nullptr;
  if (auto served = std::dynamic_pointer_cast<uniswap_v3::actions::FactoryMarketData>(client)) return served;
  return std::make_shared<NoPoolData>();
}

tl::expected<FactoryServices, GenericError> services_from_builder(const clock::SimulationTime& time,
                                                                  engine::SharedStateBuilder& builder) {
  // The start time may fail to resolve; this is checked before any service is set up.
  auto start = time.start_time();
  if (!start) return fail(start.error().display());
  FactoryServices services;
  // FactoryTime pairs the start block with the start instant, converted from unix seconds to
  // sys_seconds.
  services.time = uniswap_v3::actions::FactoryTime{time.start_block(), std::chrono::sys_seconds(std::chrono::seconds(start->unix_seconds))};
  services.stop_block = time.stop_block();
  services.client = market::data::client_of(builder.kestrix_client);
  services.market_data = pool_data_of(services.client);
  // OracleSpotPrices keeps a reference to the builder's spot settings, which is why the builder
  // must outlive these services.
  services.spot = std::make_shared<OracleSpotPrices>(builder.spot_oracle_builder, time);
  services.runtime = builder.runtime.handle;
  return services;
}

// The configuration is parsed before the builder is touched, so unreadable content fails without
// building services. Parse errors keep their structure through ChainedError::from. Service and
// build errors are carried only as their message text.
tl::expected<engine::ConfiguredParts, errors::ChainedError> NativeProtocolFactory::build_from_config(
    const clock::SimulationTime& time, engine::SharedStateBuilder& shared_state, records::Content config) {
  auto parsed = read_simulation_or_backtest(config);
  if (!parsed) return tl::make_unexpected(errors::ChainedError::from(parsed.error()));
  auto services = services_from_builder(time, shared_state);
  if (!services) return tl::make_unexpected(errors::ChainedError(services.error().message()));
  auto parts = uniswap_v3::factory::build_from_config(*services, *parsed);
  if (!parts) return tl::make_unexpected(errors::ChainedError(parts.error().message()));
  return std::move(*parts);
}

}  // namespace corvane::uniswap_v3::factory
