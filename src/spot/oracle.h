#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include <tl/expected.hpp>

#include "clock/simulation_time.h"
#include "records/content.h"
#include "spot/custom.h"
#include "spot/spot_error.h"
#include "spot/stochastic.h"

namespace corvane::spot {

// A source priced from market history, loaded ahead of the engine. The
// historical source implements it; the oracle only asks for rates and for
// loading.
class HistoricalSpotSource {
 public:
  virtual ~HistoricalSpotSource() = default;
  // The pool's pair in the pool's own order; the source prices its base in its quote.
  [[nodiscard]] virtual const TokenSymbolPair& tokens() const = 0;
  [[nodiscard]] virtual tl::expected<double, SpotError> rate_at(std::uint64_t block) const = 0;
  // Makes sure the rates of the block are loaded (may start or join a background fetch).
  virtual tl::expected<void, SpotError> ensure_loaded(const clock::SimulationTime& time, std::uint64_t block) = 0;
  // Its stored form (read back by the reader registered for historical sources).
  [[nodiscard]] virtual records::Content to_content() const = 0;
};

// One price source; variants in their stored order: Custom, Historical, Stochastic.
using SpotSource = std::variant<CustomSpotOracle, std::unique_ptr<HistoricalSpotSource>, StochasticSpotOracle>;

// The pair a source prices, under which the oracle keeps it.
const TokenSymbolPair& source_tokens(const SpotSource& source);

enum class ExecutionMode { Simulation, Backtest };

std::string_view execution_mode_name(ExecutionMode mode);

class SpotOracleBuilder;

// Orders token pairs by base then quote, and finds them by two symbols
// without building a pair.
struct PairLess {
  using is_transparent = void;
  struct Ref {
    const TokenSymbol& base;
    const TokenSymbol& quote;
  };
  bool operator()(const TokenSymbolPair& a, const TokenSymbolPair& b) const { return a < b; }
  bool operator()(const TokenSymbolPair& a, const Ref& b) const {
    if (auto c = a.base() <=> b.base; c != 0) return c < 0;
    return a.quote() < b.quote;
  }
  bool operator()(const Ref& a, const TokenSymbolPair& b) const {
    if (auto c = a.base <=> b.base(); c != 0) return c < 0;
    return a.quote < b.quote();
  }
};

// The simulation's market prices: one source per token pair, and for pairs
// without a source the route of tokens along which prices are chained. The
// pairs form a single tree over the tokens.
class SpotOracle {
 public:
  using Processes = std::map<TokenSymbolPair, SpotSource, PairLess>;
  using Paths = std::map<TokenSymbolPair, std::vector<TokenSymbol>, PairLess>;

  // Validates the builder's sources (mandatory tokens, one source per pair, a
  // single acyclic graph) and computes the routes. Consumes the builder.
  static tl::expected<SpotOracle, ValidationError> compute_paths(SpotOracleBuilder&& builder);

  // Parts read back from a stored form; not validated again.
  SpotOracle(TokenSymbol numeraire, ExecutionMode mode, std::vector<TokenSymbol> tokens, Processes processes,
             Paths paths)
      : numeraire_(std::move(numeraire)),
        execution_mode_(mode),
        tokens_(std::move(tokens)),
        processes_(std::move(processes)),
        paths_(std::move(paths)),
        advancing_(any_advancing(processes_)) {}

  // One `base` in `quote` at the block: 1 for the same token; the pair's
  // source, or the reciprocal of the reversed pair's; else the product along
  // the pair's route. A failing source's error comes back as it is; "No
  // data source found for pair …" is for a pair with neither a source nor a
  // route.
  [[nodiscard]] tl::expected<double, SpotError> get_spot(const TokenSymbol& base, const TokenSymbol& quote,
                                                         const clock::SimulationTime& time,
                                                         std::uint64_t block) const;
  [[nodiscard]] tl::expected<double, SpotError> get_spot_in_numeraire(const TokenSymbol& token,
                                                                      const clock::SimulationTime& time,
                                                                      std::uint64_t block) const {
    return get_spot(token, numeraire_, time, block);
  }
  // The rate from the pair's own source (or the reversed pair's) only.
  [[nodiscard]] tl::expected<double, SpotError> source_rate(const TokenSymbol& base, const TokenSymbol& quote,
                                                            const clock::SimulationTime& time,
                                                            std::uint64_t block) const;

  // Advances every source to the block: stochastic sources take one step,
  // historical sources load their data, custom paths stay. The first error
  // stops the walk.
  tl::expected<void, SpotError> ensure_loaded_for_block(const clock::SimulationTime& time, std::uint64_t block);
  // Whether ensure_loaded_for_block has anything to do: some source is historical or stochastic.
  // The sources are fixed when the oracle is made, so a run over custom paths alone skips the walk.
  [[nodiscard]] bool advances_with_blocks() const noexcept { return advancing_; }

  [[nodiscard]] const TokenSymbol& numeraire() const { return numeraire_; }
  [[nodiscard]] ExecutionMode execution_mode() const { return execution_mode_; }
  [[nodiscard]] const std::vector<TokenSymbol>& tokens() const { return tokens_; }
  [[nodiscard]] const Processes& processes() const { return processes_; }
  [[nodiscard]] const Paths& paths() const { return paths_; }

 private:
  // The rate of (base, quote) from a source, or nothing when neither the pair
  // nor its reverse has one.
  [[nodiscard]] std::optional<tl::expected<double, SpotError>> direct_rate(const TokenSymbol& base,
                                                                           const TokenSymbol& quote,
                                                                           const clock::SimulationTime& time,
                                                                           std::uint64_t block) const;
  [[nodiscard]] tl::expected<double, SpotError> chain(const std::vector<TokenSymbol>& route, bool backwards,
                                                      const clock::SimulationTime& time, std::uint64_t block) const;

  TokenSymbol numeraire_;
  ExecutionMode execution_mode_;
  std::vector<TokenSymbol> tokens_;
  Processes processes_;
  Paths paths_;
  bool advancing_;  // advances_with_blocks, told once from processes_

  static bool any_advancing(const Processes& processes) noexcept {
    for (const auto& [pair, source] : processes) {
      if (!std::holds_alternative<CustomSpotOracle>(source)) return true;
    }
    return false;
  }
};

// Position of `symbol` in the sorted `tokens`, or `MissingTokenSymbol`.
tl::expected<std::size_t, ValidationError> sorted_name_index(const std::vector<TokenSymbol>& tokens,
                                                             const TokenSymbol& symbol);

// The market-data resolution of the pool that serves a pair (the pool with
// the largest value locked). Implemented over the market data; tests use a fake.
class PoolInfoSource {
 public:
  virtual ~PoolInfoSource() = default;
  virtual tl::expected<HistoricalPoolInfo, SpotError> fetch_pool_info(const TokenSymbolPair& pair) = 0;
};

// Collects the price sources of a simulation before the oracle exists. Every
// add operation leaves the builder unchanged when it fails.
class SpotOracleBuilder {
 public:
  explicit SpotOracleBuilder(TokenSymbol numeraire) : numeraire_(std::move(numeraire)) {}

  // Stochastic sources: the pool of the pair is resolved first; negative
  // parameters of white-noise and geometric-Brownian sources are refused.
  // `seed` seeds the source's noise (and the process's own generator).
  tl::expected<void, SpotError> add_wgn_process(PoolInfoSource& pools, std::uint64_t seed,
                                                const clock::SimulationTime& time, const TokenSymbolPair& pair,
                                                double s0, double mean, double vol);
  tl::expected<void, SpotError> add_gbm_process(PoolInfoSource& pools, std::uint64_t seed,
                                                const clock::SimulationTime& time, const TokenSymbolPair& pair,
                                                double s0, double mean, double vol);
  tl::expected<void, SpotError> add_ou_process(PoolInfoSource& pools, std::uint64_t seed,
                                               const clock::SimulationTime& time, const TokenSymbolPair& pair,
                                               double s0, double mean, double vol);
  // The same with the process's own generator and the source's noise seeded apart (an
  // Ornstein-Uhlenbeck process has no generator of its own and takes only `noise`).
  struct Seeds {
    std::uint64_t process = 0;
    std::uint64_t noise = 0;
  };
  tl::expected<void, SpotError> add_wgn_process(PoolInfoSource& pools, Seeds seeds, const clock::SimulationTime& time,
                                                const TokenSymbolPair& pair, double s0, double mean, double vol);
  tl::expected<void, SpotError> add_gbm_process(PoolInfoSource& pools, Seeds seeds, const clock::SimulationTime& time,
                                                const TokenSymbolPair& pair, double s0, double mean, double vol);
  tl::expected<void, SpotError> add_ou_process(PoolInfoSource& pools, Seeds seeds, const clock::SimulationTime& time,
                                               const TokenSymbolPair& pair, double s0, double mean, double vol);
  tl::expected<void, SpotError> add_custom_process(const TokenSymbolPair& pair,
                                                   std::vector<clock::DateTime> timestamps,
                                                   std::vector<std::optional<decimal::Decimal>> path);
  // A historical source for the pair over the simulation time: the pool is
  // resolved through the process-wide market data and its first range of
  // rates starts loading. On failure nothing is added.
  tl::expected<void, SpotError> add_historical_process(const TokenSymbolPair& pair,
                                                       const clock::SimulationTime& time);
  // Appends a source made elsewhere (a historical source, or a stochastic one
  // over custom pool information).
  template <class Source>
  void add_source(Source&& source) {
    processes_.emplace_back(std::forward<Source>(source));
  }

  // Moves every source of `other` to the end of this builder's, in their order: a caller that must
  // add a whole list or nothing builds it into a builder of its own first.
  void append_sources(SpotOracleBuilder&& other) {
    for (auto& source : other.processes_) processes_.push_back(std::move(source));
    other.processes_.clear();
  }

  void add_mandatory_token(TokenSymbol token) { mandatory_tokens_.push_back(std::move(token)); }
  void set_execution_mode(ExecutionMode mode) { execution_mode_ = mode; }

  [[nodiscard]] const TokenSymbol& numeraire() const { return numeraire_; }
  [[nodiscard]] const std::vector<TokenSymbol>& mandatory_tokens() const { return mandatory_tokens_; }
  [[nodiscard]] const std::vector<SpotSource>& processes() const { return processes_; }
  [[nodiscard]] const std::optional<ExecutionMode>& execution_mode() const { return execution_mode_; }

 private:
  friend class SpotOracle;

  std::vector<TokenSymbol> mandatory_tokens_;
  std::vector<SpotSource> processes_;
  TokenSymbol numeraire_;
  std::optional<ExecutionMode> execution_mode_;
};

// Whole seconds of the date-time of the block before the start block (of
// block 0 when the simulation starts there): where a new process begins.
tl::expected<std::int64_t, SpotError> initial_timestamp(const clock::SimulationTime& time);

}  // namespace corvane::spot
