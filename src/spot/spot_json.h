#pragma once

// Stored forms of the spot oracle, its sources and the price processes,
// through the record framework. The value types with validated texts (token
// symbols and pairs) have no empty value, so each record is read into a wire
// form whose texts are validated as they are read (errors carry the reader's
// position), then turned into the live value.
//
//   SpotOracle            {"numeraire", "execution_mode", "tokens", "processes", "paths"}
//   SpotSource            {"Custom": …} | {"Historical": …} | {"Stochastic": …}
//   StochasticSpotOracle  {"info", "runtime": "StateRuntime", "process", "normal_process"}
//   generator             {"state": n, "increment": n}

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <tl/expected.hpp>

#include "clock/clock_json.h"
#include "decimal/record_forms.h"
#include "records/compiled_codec.h"
#include "records/records.h"
#include "records/tuple_codec.h"
#include "spot/oracle.h"

namespace corvane::records {

// The user's path record: {"timestamps": [...], "path": [decimal or null, ...]}.
template <>
struct Describe<spot::CustomSpot> {
  static constexpr auto describe() {
    return record<spot::CustomSpot>("CustomSpot", field("timestamps", &spot::CustomSpot::timestamps),
                                    field("path", &spot::CustomSpot::path));
  }
};

template <>
struct Describe<random::NormalProcessConfig> {
  static constexpr auto describe() {
    return record<random::NormalProcessConfig>("NormalProcessConfig",
                                               field("mean", &random::NormalProcessConfig::mean),
                                               field("std", &random::NormalProcessConfig::std));
  }
};

template <>
struct Describe<spot::PoolSelection> {
  static constexpr auto describe() {
    return named_enum<spot::PoolSelection>("PoolSelection", {{spot::PoolSelection::MaxTvl, "MaxTvl"}});
  }
};

template <>
struct Describe<spot::ExecutionMode> {
  static constexpr auto describe() {
    return named_enum<spot::ExecutionMode>(
        "ExecutionMode", {{spot::ExecutionMode::Simulation, "Simulation"}, {spot::ExecutionMode::Backtest, "Backtest"}});
  }
};

}  // namespace corvane::records

namespace corvane::spot::json {

// An unsigned 128-bit integer: a plain JSON number with every digit (the
// generator words of the stored form), read from a number or from its decimal
// text in a string. In forms without wide numbers it is a number while it fits
// 64 bits and its decimal text above. An inexact (floating) number is refused,
// never rounded.
struct U128 {
  random::u128 value = 0;
};
std::string u128_text(random::u128 v);
std::optional<random::u128> parse_u128(std::string_view text);

// Texts validated when read.
struct SymbolText {
  std::string text;
};
struct PairText {
  std::string text;
  friend bool operator==(const PairText&, const PairText&) = default;
};
struct PairTextHash {
  std::size_t operator()(const PairText& p) const { return std::hash<std::string>{}(p.text); }
};
struct AddressText {
  types::AddressBytes bytes{};
};

// A float written as null when it is not finite, and read back from null as NaN.
struct NullableF64 {
  double value = 0.0;
};

struct Pcg64Wire {
  U128 state;
  U128 increment;
  static constexpr auto describe() {
    using namespace corvane::records;
    return record<Pcg64Wire>("Pcg64", field("state", &Pcg64Wire::state), field("increment", &Pcg64Wire::increment));
  }
};

struct NormalProcessWire {
  Pcg64Wire rng;
  random::NormalProcessConfig config;
  bool use_antithetic_variates = false;
  static constexpr auto describe() {
    using namespace corvane::records;
    return record<NormalProcessWire>("NormalProcess", field("rng", &NormalProcessWire::rng),
                                     field("config", &NormalProcessWire::config),
                                     field("use_antithetic_variates", &NormalProcessWire::use_antithetic_variates));
  }
};

// The four fields of every process configuration; `Name` gives the record's name.
template <class Config>
struct ConfigWire {
  PairText pair;
  double s0 = 0.0;
  double mean = 0.0;
  double vol = 0.0;
  static constexpr auto describe() {
    using namespace corvane::records;
    return record<ConfigWire>(Config::kName, field("pair", &ConfigWire::pair), field("s0", &ConfigWire::s0),
                              field("mean", &ConfigWire::mean), field("vol", &ConfigWire::vol));
  }
};

template <class Config>
struct SeededProcessWire {
  Pcg64Wire rng;
  ConfigWire<Config> config;
  std::int64_t current_timestamp = 0;
  static constexpr auto describe() {
    using namespace corvane::records;
    constexpr std::string_view name =
        Config::kName == random::WGNProcessConfigCalibrated::kName ? "WGNProcess" : "GBMProcess";
    return record<SeededProcessWire>(name, field("rng", &SeededProcessWire::rng),
                                     field("config", &SeededProcessWire::config),
                                     field("current_timestamp", &SeededProcessWire::current_timestamp));
  }
};
using WGNProcessWire = SeededProcessWire<random::WGNProcessConfigCalibrated>;
using GBMProcessWire = SeededProcessWire<random::GBMProcessConfigCalibrated>;

struct OUProcessWire {
  ConfigWire<random::OUProcessConfig> config;
  std::int64_t current_timestamp = 0;
  static constexpr auto describe() {
    using namespace corvane::records;
    return record<OUProcessWire>("OUProcess", field("config", &OUProcessWire::config),
                                 field("current_timestamp", &OUProcessWire::current_timestamp));
  }
};

// Variants "Wgn", "Gbm", "OU".
using SpotProcessWire = std::variant<WGNProcessWire, GBMProcessWire, OUProcessWire>;

}  // namespace corvane::spot::json

namespace corvane::records {
template <>
struct Describe<spot::json::SpotProcessWire> {
  static constexpr auto describe() {
    return externally_tagged<spot::json::SpotProcessWire>("SpotProcess", alternative<0>("Wgn"), alternative<1>("Gbm"),
                                                          alternative<2>("OU"));
  }
};

}  // namespace corvane::records

namespace corvane::spot::json {

struct CustomPoolInfoWire {
  PairText tokens;
  Pair<std::uint8_t> tokens_decimals;
  static constexpr auto describe() {
    using namespace corvane::records;
    return record<CustomPoolInfoWire>("CustomPoolInfo", field("tokens", &CustomPoolInfoWire::tokens),
                                      field("tokens_decimals", &CustomPoolInfoWire::tokens_decimals));
  }
};

struct HistoricalPoolInfoWire {
  PairText tokens;
  Pair<AddressText> token_addresses;
  Pair<std::uint8_t> token_decimals;
  AddressText pool_address;
  std::uint32_t fee_tier = 0;
  double tvl = 0.0;
  PoolSelection calibration_param = PoolSelection::MaxTvl;
  bool reversed = false;
  static constexpr auto describe() {
    using namespace corvane::records;
    using W = HistoricalPoolInfoWire;
    return record<W>("HistoricalPoolInfo", field("tokens", &W::tokens), field("token_addresses", &W::token_addresses),
                     field("token_decimals", &W::token_decimals), field("pool_address", &W::pool_address),
                     field("fee_tier", &W::fee_tier), field_with<records::FloatOrNull>("tvl", &W::tvl),
                     field("calibration_param", &W::calibration_param), field("reversed", &W::reversed));
  }
};

// Variants "Custom", "Historical".
using SpotPoolInfoWire = std::variant<CustomPoolInfoWire, HistoricalPoolInfoWire>;

}  // namespace corvane::spot::json

namespace corvane::records {
template <>
struct Describe<spot::json::SpotPoolInfoWire> {
  static constexpr auto describe() {
    return externally_tagged<spot::json::SpotPoolInfoWire>("SpotPoolInfo", alternative<0>("Custom"),
                                                           alternative<1>("Historical"));
  }
};

}  // namespace corvane::records

namespace corvane::spot::json {

struct StochasticSpotOracleWire {
  SpotPoolInfoWire info;
  std::string runtime = "StateRuntime";  // any text on reading: the process-wide runtime is attached
  SpotProcessWire process;
  NormalProcessWire normal_process;
  static constexpr auto describe() {
    using namespace corvane::records;
    using W = StochasticSpotOracleWire;
    return record<W>("StochasticSpotOracle", field("info", &W::info), field("runtime", &W::runtime),
                     field("process", &W::process), field("normal_process", &W::normal_process));
  }
};

// One point of a custom path: [seconds, price or null].
struct PointWire {
  std::int64_t seconds = 0;
  NullableF64 price;
};

struct CustomSpotOracleWire {
  PairText tokens;
  std::vector<PointWire> spots_data;
  static constexpr auto describe() {
    using namespace corvane::records;
    return record<CustomSpotOracleWire>("CustomSpotOracle", field("tokens", &CustomSpotOracleWire::tokens),
                                        field("spots_data", &CustomSpotOracleWire::spots_data));
  }
};

// A historical source in its own stored form, kept as buffered content.
struct HistoricalWire {
  records::Content content;
};

// Variants "Custom", "Historical", "Stochastic".
using SpotSourceWire = std::variant<CustomSpotOracleWire, HistoricalWire, StochasticSpotOracleWire>;

}  // namespace corvane::spot::json

namespace corvane::records {
template <>
struct Describe<spot::json::SpotSourceWire> {
  static constexpr auto describe() {
    return externally_tagged<spot::json::SpotSourceWire>("SpotSource", alternative<0>("Custom"),
                                                         alternative<1>("Historical"), alternative<2>("Stochastic"));
  }
};

}  // namespace corvane::records

namespace corvane::spot::json {

struct SpotOracleWire {
  SymbolText numeraire;
  ExecutionMode execution_mode = ExecutionMode::Simulation;
  std::vector<SymbolText> tokens;
  records::OrderedMap<PairText, SpotSourceWire, PairTextHash> processes;
  records::OrderedMap<PairText, std::vector<SymbolText>, PairTextHash> paths;
  static constexpr auto describe() {
    using namespace corvane::records;
    using W = SpotOracleWire;
    return record<W>("SpotOracle", field("numeraire", &W::numeraire), field("execution_mode", &W::execution_mode),
                     field("tokens", &W::tokens), field("processes", &W::processes), field("paths", &W::paths));
  }
};

// Reads a historical source back from its stored form. Registered by the
// historical source's implementation; without one, reading such a source fails.
using HistoricalReader = tl::expected<std::unique_ptr<HistoricalSpotSource>, std::string> (*)(const records::Content&);
void set_historical_reader(HistoricalReader reader);

// Live value -> wire form.
SpotOracleWire to_wire(const SpotOracle& oracle);
SpotSourceWire to_wire(const SpotSource& source);
StochasticSpotOracleWire to_wire(const StochasticSpotOracle& source);
CustomSpotOracleWire to_wire(const CustomSpotOracle& source);
SpotProcessWire to_wire(const random::SpotProcess& process);
NormalProcessWire to_wire(const random::NormalProcess& process);

// Wire form -> live value. Fails when the normal process has a non-finite
// deviation, when the process-wide runtime cannot be created, or when a
// historical source cannot be read.
tl::expected<SpotOracle, std::string> from_wire(SpotOracleWire wire);
tl::expected<SpotSource, std::string> from_wire(SpotSourceWire wire);
tl::expected<StochasticSpotOracle, std::string> from_wire(StochasticSpotOracleWire wire);
CustomSpotOracle from_wire(CustomSpotOracleWire wire);
random::SpotProcess from_wire(SpotProcessWire wire);
tl::expected<random::NormalProcess, std::string> from_wire(NormalProcessWire wire);

// Whole-text helpers. The readers take null for a float as NaN (what the
// writer makes of a missing price).
std::string to_json(const SpotOracle& oracle);
tl::expected<SpotOracle, std::string> spot_oracle_from_json(std::string_view text);
std::string to_json(const StochasticSpotOracle& source);
tl::expected<StochasticSpotOracle, std::string> stochastic_from_json(std::string_view text);

}  // namespace corvane::spot::json

namespace corvane::records {

template <>
struct Codec<spot::json::U128> {
  static constexpr std::string_view expecting = "u128";
  template <class W>
  static void write(W& w, const spot::json::U128& v) {
    if constexpr (requires { w.raw_number(std::string_view{}); }) {
      w.raw_number(spot::json::u128_text(v.value));
    } else if (v.value <= UINT64_MAX) {
      w.u64(static_cast<std::uint64_t>(v.value));
    } else {
      w.str(spot::json::u128_text(v.value));
    }
  }
  template <class R>
  static Status read(R& r, Token& t, spot::json::U128& out) {
    if (t.kind == Tok::UInt) {
      out.value = t.u;
      return {};
    }
    if (t.kind == Tok::Float && !t.s.empty()) {
      // A JSON integer beyond 64 bits arrives as a float token that keeps its text; only
      // plain digits are taken, so a fraction or an exponent is still refused.
      if (auto v = spot::json::parse_u128(t.s)) {
        out.value = *v;
        return {};
      }
    }
    if (t.kind == Tok::Str) {
      auto v = spot::json::parse_u128(t.s);
      if (!v) return fail(r.error(Error::invalid_value(describe_token(t, "null"), expecting)));
      out.value = *v;
      return {};
    }
    return fail(r.invalid_type(t, expecting, Want::Number));
  }
};

template <>
struct Codec<spot::json::SymbolText> : TextLeaf<spot::json::SymbolText> {
  static void to_text(const spot::json::SymbolText& v, std::string& out) { out += v.text; }
  static tl::expected<spot::json::SymbolText, std::string> from_text(std::string_view s) {
    auto r = types::TokenSymbol::make(s);
    if (!r) return tl::unexpected(r.error().display());
    return spot::json::SymbolText{std::string(s)};
  }
};

template <>
struct Codec<spot::json::PairText> : TextLeaf<spot::json::PairText> {
  static void to_text(const spot::json::PairText& v, std::string& out) { out += v.text; }
  static tl::expected<spot::json::PairText, std::string> from_text(std::string_view s) {
    auto r = types::TokenSymbolPair::from_str(s);
    if (!r) return tl::unexpected(r.error().display());
    return spot::json::PairText{std::string(s)};
  }
};

template <>
struct Codec<spot::json::AddressText> : TextLeaf<spot::json::AddressText> {
  static void to_text(const spot::json::AddressText& v, std::string& out) { out += spot::address_text(v.bytes); }
  static tl::expected<spot::json::AddressText, std::string> from_text(std::string_view s) {
    spot::json::AddressText a;
    if (!types::decode_eth_address(s, &a.bytes)) {
      return tl::unexpected("The address " + std::string(s) +
                            " should be a valid crypto address (^0x[0-9a-fA-F]{40}$)");
    }
    return a;
  }
};

template <>
struct Codec<spot::json::NullableF64> {
  template <class W>
  static void write(W& w, const spot::json::NullableF64& v) {
    w.f64(v.value);
  }
  template <class R>
  static Status read(R& r, Token& t, spot::json::NullableF64& out) {
    return FloatOrNull::read(r, t, out.value);
  }
};

// Two values as a two-element sequence.
template <class T>
struct Codec<spot::Pair<T>> : PairCodec<CountedTuple<2>> {};

template <>
struct Codec<spot::json::PointWire>
    : TupleCodec<spot::json::PointWire, CountedTuple<2>, part<&spot::json::PointWire::seconds>,
                 part<&spot::json::PointWire::price>> {};

template <>
struct Codec<spot::json::HistoricalWire> {
  template <class W>
  static void write(W& w, const spot::json::HistoricalWire& h) {
    write_value(w, h.content);
  }
  template <class R>
  static Status read(R& r, Token& t, spot::json::HistoricalWire& out) {
    return Codec<Content>::read(r, t, out.content);
  }
};

// The whole oracle's readers and writers are compiled once, in spot_json.cc; the simulator's
// stored form and the tests call them.
template <>
struct Codec<spot::json::SpotOracleWire, void> : CompiledCodec<spot::json::SpotOracleWire> {};

}  // namespace corvane::records
