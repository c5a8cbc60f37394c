/*
 * Converts the spot oracle, its sources and the price processes between live values and wire
 * structs, and supplies the JSON entry points. Each to_wire copies fields into wire form, turning
 * pairs and symbols into texts and each generator into its two 128-bit words. Each from_wire
 * rebuilds the live value and relies on texts already validated by the reader. Historical sources
 * go through a process-wide reader function that must be registered with set_historical_reader
 * before one is read, and stochastic sources are attached to the process-wide runtime. The JSON
 * readers parse into the wire form through read_wire, which takes null floats as NaN, and then
 * call from_wire.
 */
#include "spot/spot_json.h"

#include <algorithm>
#include <atomic>

#include "clock/clock_json.h"
#include "records/compiled_codec_impl.h"

namespace corvane::spot::json {

// Digits come out least significant first by repeated division by 10 and are then reversed; for
// example 120 gives "021", reversed to "120". Zero needs its own case because the loop would leave
// the string empty.
std::string u128_text(random::u128 v) {
  if (v == 0) return "0";
  std::string out;
  while (v != 0) {
    out += static_cast<char>('0' + static_cast<int>(v % 10));
    v /= 10;
  }
  std::reverse(out.begin(), out.end());
  return out;
}

// Only ASCII digits are accepted, with no sign, spaces, fraction or exponent, and empty text is
// refused. This is what lets the U128 codec reuse it on the text of a float token.
std::optional<random::u128> parse_u128(std::string_view text) {
  if (text.empty()) return std::nullopt;
  random::u128 v = 0;
  constexpr random::u128 kMax = ~random::u128{0};
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto d = static_cast<unsigned>(c - '0');
    // Overflow is checked before multiplying: v * 10 + d fits in 128 bits exactly when v <= (kMax
    // - d) / 10 under integer division. One past the maximum,
    // 340282366920938463463374607431768211456, fails at its last digit: there v =
    // 34028236692093846346337460743176821145 exceeds (kMax - 6) / 10 =
    // 34028236692093846346337460743176821144.
    if (v > (kMax - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  return v;
}

namespace {

// Null until a reader is registered. While it is null, from_wire fails on any historical source.
// The atomic lets registration and reads on other threads exchange the pointer whole.
std::atomic<HistoricalReader> g_historical_reader{nullptr};

PairText pair_text(const TokenSymbolPair& p) { return PairText{p.display()}; }
SymbolText symbol_text(const TokenSymbol& s) { return SymbolText{std::string(s.as_str())}; }
// The wire's texts were validated when read.
TokenSymbolPair pair_of(const PairText& p) { return *TokenSymbolPair::from_str(p.text); }
TokenSymbol symbol_of(const SymbolText& s) { return *TokenSymbol::make(s.text); }

// The generator is stored as exactly its state and increment words, and rng_of rebuilds it from
// the same two words, so a copy that has been read continues with the same draws.
Pcg64Wire rng_wire(const random::Pcg64& g) { return Pcg64Wire{U128{g.state()}, U128{g.increment()}}; }
random::Pcg64 rng_of(const Pcg64Wire& w) { return random::Pcg64(w.state.value, w.increment.value); }

// The calibrated configs all carry pair, s0, mean and vol. config_of rebuilds one by aggregate
// initialization from those four values, in the order config_wire takes them.
template <class Config>
ConfigWire<Config> config_wire(const Config& c) {
  return ConfigWire<Config>{pair_text(c.pair), c.s0, c.mean, c.vol};
}
template <class Config>
Config config_of(const ConfigWire<Config>& w) {
  return Config{{pair_of(w.pair), w.s0, w.mean, w.vol}};
}

}  // namespace

// Each call replaces the previous reader, and storing null makes historical sources unreadable
// again.
void set_historical_reader(HistoricalReader reader) { g_historical_reader.store(reader); }

NormalProcessWire to_wire(const random::NormalProcess& p) {
  return NormalProcessWire{rng_wire(p.rng()), p.config(), p.use_antithetic_variates()};
}

// create validates the configuration. Its error is turned into text; the tests show a null
// deviation, read as NaN, reported as "Invalid parameters".
tl::expected<random::NormalProcess, std::string> from_wire(NormalProcessWire wire) {
  auto p = random::NormalProcess::create(rng_of(wire.rng), wire.config, wire.use_antithetic_variates);
  if (!p) return tl::make_unexpected(p.error().to_string());
  return std::move(*p);
}

// WGN and GBM processes carry their own generator and the OU process has none, so its wire form
// holds only the config and the timestamp. The final std::get takes the remaining alternative.
SpotProcessWire to_wire(const random::SpotProcess& process) {
  if (const auto* w = std::get_if<random::WGNProcess>(&process)) {
    return WGNProcessWire{rng_wire(w->rng), config_wire(w->config), w->current_timestamp};
  }
  if (const auto* g = std::get_if<random::GBMProcess>(&process)) {
    return GBMProcessWire{rng_wire(g->rng), config_wire(g->config), g->current_timestamp};
  }
  const auto& o = std::get<random::OUProcess>(process);
  return OUProcessWire{config_wire(o.config), o.current_timestamp};
}

// Mirrors to_wire alternative by alternative; it cannot fail because each config's texts were
// validated while reading.
random::SpotProcess from_wire(SpotProcessWire wire) {
  if (auto* w = std::get_if<WGNProcessWire>(&wire)) {
    return random::WGNProcess{rng_of(w->rng), config_of(w->config), w->current_timestamp};
  }
  if (auto* g = std::get_if<GBMProcessWire>(&wire)) {
    return random::GBMProcess{rng_of(g->rng), config_of(g->config), g->current_timestamp};
  }
  auto& o = std::get<OUProcessWire>(wire);
  return random::OUProcess{config_of(o.config), o.current_timestamp};
}

namespace {

// Addresses are wrapped in AddressText so that their codec writes them as address text and
// validates them on reading, and tvl is written through FloatOrNull.
SpotPoolInfoWire info_wire(const SpotPoolInfo& info) {
  if (const auto* c = std::get_if<CustomPoolInfo>(&info)) {
    return CustomPoolInfoWire{pair_text(c->tokens), c->tokens_decimals};
  }
  const auto& h = std::get<HistoricalPoolInfo>(info);
  return HistoricalPoolInfoWire{pair_text(h.tokens),
                                {AddressText{h.token_addresses.first}, AddressText{h.token_addresses.second}},
                                h.token_decimals,
                                AddressText{h.pool_address},
                                h.fee_tier,
                                h.tvl,
                                h.calibration_param,
                                h.reversed};
}

SpotPoolInfo info_of(const SpotPoolInfoWire& wire) {
  if (const auto* c = std::get_if<CustomPoolInfoWire>(&wire)) return CustomPoolInfo{pair_of(c->tokens), c->tokens_decimals};
  const auto& h = std::get<HistoricalPoolInfoWire>(wire);
  return HistoricalPoolInfo{pair_of(h.tokens),
                            {h.token_addresses.first.bytes, h.token_addresses.second.bytes},
                            h.token_decimals,
                            h.pool_address.bytes,
                            h.fee_tier,
                            h.tvl,
                            h.calibration_param,
                            h.reversed};
}

}  // namespace

// The runtime is written as the fixed text "StateRuntime". On reading, that text is ignored and
// the process-wide runtime is attached instead.
StochasticSpotOracleWire to_wire(const StochasticSpotOracle& source) {
  return StochasticSpotOracleWire{info_wire(source.info()), "StateRuntime", to_wire(source.process()),
                                  to_wire(source.normal_process())};
}

// The runtime is fetched first, so its failure is reported before the normal process is checked.
// The copy shares the process-wide runtime rather than getting one of its own, which the round
// trip test checks by pointer.
tl::expected<StochasticSpotOracle, std::string> from_wire(StochasticSpotOracleWire wire) {
  auto rt = runtime::global_runtime();
  if (!rt) return tl::make_unexpected(rt.error());
  auto normal = from_wire(std::move(wire.normal_process));
  if (!normal) return tl::make_unexpected(normal.error());
  return StochasticSpotOracle(info_of(wire.info), std::move(*rt), from_wire(std::move(wire.process)),
                              std::move(*normal));
}

// Each price is wrapped in NullableF64, so a non-finite price is written as null and comes back as
// NaN.
CustomSpotOracleWire to_wire(const CustomSpotOracle& source) {
  CustomSpotOracleWire w{pair_text(source.tokens()), {}};
  w.spots_data.reserve(source.spots_data().size());
  for (const auto& [s, p] : source.spots_data()) w.spots_data.push_back(PointWire{s, NullableF64{p}});
  return w;
}

CustomSpotOracle from_wire(CustomSpotOracleWire wire) {
  std::vector<CustomSpotOracle::Point> points;
  points.reserve(wire.spots_data.size());
  for (const auto& p : wire.spots_data) points.emplace_back(p.seconds, p.price.value);
  return CustomSpotOracle(pair_of(wire.tokens), std::move(points));
}

// A historical source writes its own stored form through to_content, and that content is nested
// unchanged. The other two alternatives are converted here.
SpotSourceWire to_wire(const SpotSource& source) {
  if (const auto* c = std::get_if<CustomSpotOracle>(&source)) return to_wire(*c);
  if (const auto* h = std::get_if<std::unique_ptr<HistoricalSpotSource>>(&source)) {
    return HistoricalWire{(*h)->to_content()};
  }
  return to_wire(std::get<StochasticSpotOracle>(source));
}

// Historical content is passed to the registered reader. With none registered, the read fails with
// "no reader for historical spot sources", and the error carries no reader position because it
// arises after parsing.
tl::expected<SpotSource, std::string> from_wire(SpotSourceWire wire) {
  if (auto* c = std::get_if<CustomSpotOracleWire>(&wire)) return SpotSource(from_wire(std::move(*c)));
  if (auto* h = std::get_if<HistoricalWire>(&wire)) {
    HistoricalReader reader = g_historical_reader.load();
    if (reader == nullptr) return tl::make_unexpected(std::string("no reader for historical spot sources"));
    auto source = reader(h->content);
    if (!source) return tl::make_unexpected(source.error());
    return SpotSource(std::move(*source));
  }
  auto s = from_wire(std::move(std::get<StochasticSpotOracleWire>(wire)));
  if (!s) return tl::make_unexpected(s.error());
  return SpotSource(std::move(*s));
}

// Each pair becomes its display text as a map key. Routes are stored as lists of symbol texts in
// route order.
SpotOracleWire to_wire(const SpotOracle& oracle) {
  SpotOracleWire w;
  w.numeraire = symbol_text(oracle.numeraire());
  w.execution_mode = oracle.execution_mode();
  for (const auto& t : oracle.tokens()) w.tokens.push_back(symbol_text(t));
  for (const auto& [pair, source] : oracle.processes()) w.processes.insert_or_assign(pair_text(pair), to_wire(source));
  for (const auto& [pair, route] : oracle.paths()) {
    std::vector<SymbolText> texts;
    for (const auto& t : route) texts.push_back(symbol_text(t));
    w.paths.insert_or_assign(pair_text(pair), std::move(texts));
  }
  return w;
}

// The first source that fails stops the read, and its error is returned. Tokens, pair keys and
// routes cannot fail here because their texts were validated while reading.
tl::expected<SpotOracle, std::string> from_wire(SpotOracleWire wire) {
  std::vector<TokenSymbol> tokens;
  for (const auto& t : wire.tokens) tokens.push_back(symbol_of(t));
  SpotOracle::Processes processes;
  for (auto& [key, source_wire] : wire.processes) {
    auto source = from_wire(std::move(source_wire));
    if (!source) return tl::make_unexpected(source.error());
    processes.insert_or_assign(pair_of(key), std::move(*source));
  }
  SpotOracle::Paths paths;
  for (const auto& [key, route] : wire.paths) {
    std::vector<TokenSymbol> symbols;
    for (const auto& t : route) symbols.push_back(symbol_of(t));
    paths.insert_or_assign(pair_of(key), std::move(symbols));
  }
  return SpotOracle(symbol_of(wire.numeraire), wire.execution_mode, std::move(tokens), std::move(processes),
                    std::move(paths));
}

namespace {
// null_float_as_nan makes a null float read as NaN, matching what NullableF64 writes for a missing
// price. Framework errors are rendered to text along with their position.
template <class Wire>
tl::expected<Wire, std::string> read_wire(std::string_view text) {
  auto w = records::from_json<Wire>(text, records::ReadOptions{.null_float_as_nan = true});
  if (!w) return tl::make_unexpected(w.error().to_string());
  return std::move(*w);
}
}  // namespace

std::string to_json(const SpotOracle& oracle) { return records::to_json(to_wire(oracle)); }

tl::expected<SpotOracle, std::string> spot_oracle_from_json(std::string_view text) {
  auto w = read_wire<SpotOracleWire>(text);
  if (!w) return tl::make_unexpected(w.error());
  return from_wire(std::move(*w));
}

std::string to_json(const StochasticSpotOracle& source) { return records::to_json(to_wire(source)); }

tl::expected<StochasticSpotOracle, std::string> stochastic_from_json(std::string_view text) {
  auto w = read_wire<StochasticSpotOracleWire>(text);
  if (!w) return tl::make_unexpected(w.error());
  return from_wire(std::move(*w));
}

}  // namespace corvane::spot::json

// The JSON entry points; MessagePack and buffered content are compiled in spot_forms_binary.cc,
// a translation unit of its own.
namespace corvane::records {

using spot::json::SpotOracleWire;
// Only the JSON writer and reader of SpotOracleWire are instantiated here, once, for every caller
// of the compiled codec.
template void CompiledWriter<SpotOracleWire>::write(JsonWriter&, const SpotOracleWire&);
template Status CompiledReader<SpotOracleWire>::read(JsonReader&, Token&, SpotOracleWire&);

}  // namespace corvane::records
