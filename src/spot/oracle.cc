#include "spot/oracle.h"

#include <algorithm>
#include <numeric>

namespace corvane::spot {

const TokenSymbolPair& source_tokens(const SpotSource& source) {
  if (const auto* c = std::get_if<CustomSpotOracle>(&source)) return c->tokens();
  if (const auto* h = std::get_if<std::unique_ptr<HistoricalSpotSource>>(&source)) return (*h)->tokens();
  // A stochastic process prices the pair it was configured for, whatever order the market pool
  // behind it lists its tokens in: s0 = 2000 for WETH/USDC is WETH in USDC, also over a USDC/WETH
  // pool.
  return random::process_pair(std::get<StochasticSpotOracle>(source).process());
}

std::string_view execution_mode_name(ExecutionMode mode) {
  return mode == ExecutionMode::Backtest ? "Backtest" : "Simulation";
}

tl::expected<std::size_t, ValidationError> sorted_name_index(const std::vector<TokenSymbol>& tokens,
                                                             const TokenSymbol& symbol) {
  auto it = std::lower_bound(tokens.begin(), tokens.end(), symbol);
  if (it == tokens.end() || *it != symbol) {
    return tl::make_unexpected(ValidationError(ValidationError::MissingTokenSymbol{symbol}));
  }
  return static_cast<std::size_t>(it - tokens.begin());
}

namespace {

// Disjoint sets over the token positions, to find cycles and components.
class DisjointSets {
 public:
  explicit DisjointSets(std::size_t n) : parent_(n) { std::iota(parent_.begin(), parent_.end(), std::size_t{0}); }
  std::size_t find(std::size_t x) {
    while (parent_[x] != x) {
      parent_[x] = parent_[parent_[x]];
      x = parent_[x];
    }
    return x;
  }
  // False when both were already joined (the new edge closes a cycle).
  bool unite(std::size_t a, std::size_t b) {
    a = find(a);
    b = find(b);
    if (a == b) return false;
    parent_[a] = b;
    return true;
  }

 private:
  std::vector<std::size_t> parent_;
};

}  // namespace

tl::expected<SpotOracle, ValidationError> SpotOracle::compute_paths(SpotOracleBuilder&& builder) {
  // 1. Every mandatory token must be priced (the numeraire counts).
  std::vector<TokenSymbol> tokens{builder.numeraire_};
  for (const auto& source : builder.processes_) {
    tokens.push_back(source_tokens(source).base());
    tokens.push_back(source_tokens(source).quote());
  }
  std::sort(tokens.begin(), tokens.end());
  tokens.erase(std::unique(tokens.begin(), tokens.end()), tokens.end());
  for (const auto& token : builder.mandatory_tokens_) {
    if (!std::binary_search(tokens.begin(), tokens.end(), token)) {
      return tl::make_unexpected(ValidationError(ValidationError::MissingMandatoryToken{token}));
    }
  }

  // 2. One source per ordered pair.
  Processes processes;
  std::vector<TokenSymbolPair> duplicates;
  for (auto& source : builder.processes_) {
    TokenSymbolPair key = source_tokens(source);
    auto [it, inserted] = processes.try_emplace(key, std::move(source));
    if (!inserted && std::find(duplicates.begin(), duplicates.end(), key) == duplicates.end()) {
      duplicates.push_back(std::move(key));
    }
  }
  if (!duplicates.empty()) {
    return tl::make_unexpected(ValidationError(ValidationError::DuplicateProcesses{std::move(duplicates)}));
  }

  // 4-5. The pairs must form one tree over the tokens.
  const std::size_t n = tokens.size();
  DisjointSets sets(n);
  std::vector<std::vector<std::size_t>> neighbours(n);
  for (const auto& [pair, source] : processes) {
    auto a = sorted_name_index(tokens, pair.base());
    auto b = sorted_name_index(tokens, pair.quote());
    if (!a) return tl::make_unexpected(a.error());
    if (!b) return tl::make_unexpected(b.error());
    if (!sets.unite(*a, *b)) return tl::make_unexpected(ValidationError(ValidationError::BadGraph{}));
    neighbours[*a].push_back(*b);
    neighbours[*b].push_back(*a);
  }
  // A forest with n nodes and n - 1 edges is a single tree.
  if (processes.size() + 1 != n) return tl::make_unexpected(ValidationError(ValidationError::BadGraph{}));

  // 6. The tree route of every ordered pair that no source prices.
  Paths paths;
  std::vector<std::size_t> parent(n);
  std::vector<std::size_t> queue;
  constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  for (std::size_t a = 0; a < n; ++a) {
    // Parents of a search from `a`: walking them from b leads back to a.
    std::fill(parent.begin(), parent.end(), kNone);
    parent[a] = a;
    queue.assign(1, a);
    for (std::size_t head = 0; head < queue.size(); ++head) {
      for (std::size_t next : neighbours[queue[head]]) {
        if (parent[next] == kNone) {
          parent[next] = queue[head];
          queue.push_back(next);
        }
      }
    }
    for (std::size_t b = 0; b < n; ++b) {
      if (a == b) continue;
      if (processes.contains(PairLess::Ref{tokens[a], tokens[b]}) ||
          processes.contains(PairLess::Ref{tokens[b], tokens[a]})) {
        continue;
      }
      std::vector<TokenSymbol> route;
      for (std::size_t at = b; at != a; at = parent[at]) route.push_back(tokens[at]);
      route.push_back(tokens[a]);
      std::reverse(route.begin(), route.end());
      auto key = TokenSymbolPair::make(tokens[a], tokens[b]);
      paths.emplace(std::move(*key), std::move(route));
    }
  }

  return SpotOracle(std::move(builder.numeraire_), builder.execution_mode_.value_or(ExecutionMode::Simulation),
                    std::move(tokens), std::move(processes), std::move(paths));
}

namespace {

tl::expected<double, SpotError> rate_of(const SpotSource& source, const clock::SimulationTime& time,
                                        std::uint64_t block) {
  if (const auto* c = std::get_if<CustomSpotOracle>(&source)) return c->value_at(time, block);
  if (const auto* h = std::get_if<std::unique_ptr<HistoricalSpotSource>>(&source)) return (*h)->rate_at(block);
  return std::get<StochasticSpotOracle>(source).value();
}

SpotError no_source(const TokenSymbol& base, const TokenSymbol& quote) {
  // base != quote here: equal tokens are priced 1 before any lookup.
  return SpotError(ValidationError(ValidationError::NoDataSourceForThisPair{*TokenSymbolPair::make(base, quote)}));
}

}  // namespace

std::optional<tl::expected<double, SpotError>> SpotOracle::direct_rate(const TokenSymbol& base,
                                                                       const TokenSymbol& quote,
                                                                       const clock::SimulationTime& time,
                                                                       std::uint64_t block) const {
  if (auto it = processes_.find(PairLess::Ref{base, quote}); it != processes_.end()) {
    return rate_of(it->second, time, block);
  }
  if (auto it = processes_.find(PairLess::Ref{quote, base}); it != processes_.end()) {
    auto r = rate_of(it->second, time, block);
    if (!r) return r;
    return 1.0 / *r;
  }
  return std::nullopt;
}

tl::expected<double, SpotError> SpotOracle::source_rate(const TokenSymbol& base, const TokenSymbol& quote,
                                                        const clock::SimulationTime& time,
                                                        std::uint64_t block) const {
  if (base == quote) return 1.0;
  if (auto r = direct_rate(base, quote, time, block)) return std::move(*r);
  return tl::make_unexpected(no_source(base, quote));
}

tl::expected<double, SpotError> SpotOracle::chain(const std::vector<TokenSymbol>& route, bool backwards,
                                                  const clock::SimulationTime& time, std::uint64_t block) const {
  double rate = 1.0;
  for (std::size_t i = 1; i < route.size(); ++i) {
    // Forwards: (route[i-1], route[i]); backwards: from the end, (later, earlier).
    const std::size_t hi = backwards ? route.size() - i : i;
    const TokenSymbol& from = backwards ? route[hi] : route[hi - 1];
    const TokenSymbol& to = backwards ? route[hi - 1] : route[hi];
    auto step = source_rate(from, to, time, block);
    if (!step) return step;
    rate *= *step;
  }
  return rate;
}

tl::expected<double, SpotError> SpotOracle::get_spot(const TokenSymbol& base, const TokenSymbol& quote,
                                                     const clock::SimulationTime& time, std::uint64_t block) const {
  if (base == quote) return 1.0;
  // A pair with a source of its own has no route: the source answers, or its own error says why
  // it could not (a custom path without points, a historical source without rates).
  if (auto r = direct_rate(base, quote, time, block)) return std::move(*r);
  if (auto it = paths_.find(PairLess::Ref{base, quote}); it != paths_.end()) {
    return chain(it->second, false, time, block);
  }
  if (auto it = paths_.find(PairLess::Ref{quote, base}); it != paths_.end()) {
    return chain(it->second, true, time, block);
  }
  return tl::make_unexpected(no_source(base, quote));
}

tl::expected<void, SpotError> SpotOracle::ensure_loaded_for_block(const clock::SimulationTime& time,
                                                                  std::uint64_t block) {
  for (auto& [pair, source] : processes_) {
    if (auto* h = std::get_if<std::unique_ptr<HistoricalSpotSource>>(&source)) {
      if (auto r = (*h)->ensure_loaded(time, block); !r) return r;
    } else if (auto* s = std::get_if<StochasticSpotOracle>(&source)) {
      if (auto r = s->advance_to(time, block); !r) return r;
    }
  }
  return {};
}

}  // namespace corvane::spot
