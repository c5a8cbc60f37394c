#pragma once

// The spot list of a simulation configuration: which price source drives each token pair, and
// an optional correlation matrix carried with it.
//
//   spot:
//     spot_list:
//       - {name: ETH/USDC, gbm: {s0: 1800, mu: 0.01, vol: 0.2}}
//       - {name: BTC/USDC, wgn: {calibrate: true}}
//       - {name: DAI/USDC, custom: {timestamps: [0, 60], path: ["1", "1.01"]}}
//       - {name: WBTC/USDC}                        # historical prices
//     correlation: [[1, 0.5], [0.5, 1]]
//
// An entry's kind is the first of Wgn, Gbm, Ou, Custom, Historical that reads it. Historical
// reads any map with a valid `name`, so an entry whose kind key is misspelt, or whose
// parameters do not read, becomes a historical source; the reader logs a warning (target
// "config::spot") naming the pair and the key it passed over. It also warns that
// `calibrate: false` calibrates all the same.

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "config/record_forms.h"
#include "config/value_forms.h"
#include "records/content.h"
#include "records/record.h"
#include "spot/custom.h"
#include "type_records/codecs.h"
#include "types/token_symbol.h"
#include "types/validation.h"

namespace corvane::config {

// Geometric Brownian motion (`gbm`): start value, drift, volatility; each absent one is 0.
struct SpotMuProps {
  AmountConfig s0;
  AmountConfig mu;
  AmountConfig vol;
  friend bool operator==(const SpotMuProps&, const SpotMuProps&) = default;
  static constexpr auto describe() {
    using namespace corvane::records;
    using P = SpotMuProps;
    return record<P>("SpotMuProps", field("s0", &P::s0).defaulted(), field("mu", &P::mu).defaulted(),
                     field("vol", &P::vol).defaulted())
        .deny_unknown_fields();
  }
};

// Ornstein-Uhlenbeck (`ou`) and given white-noise parameters: start value, mean, volatility.
struct SpotMeanProps {
  AmountConfig s0;
  AmountConfig mean;
  AmountConfig vol;
  friend bool operator==(const SpotMeanProps&, const SpotMeanProps&) = default;
  static constexpr auto describe() {
    using namespace corvane::records;
    using P = SpotMeanProps;
    return record<P>("SpotMeanProps", field("s0", &P::s0).defaulted(), field("mean", &P::mean).defaulted(),
                     field("vol", &P::vol).defaulted())
        .deny_unknown_fields();
  }
};

// White noise calibrated from the pair's history. The flag is kept but selects nothing: a map
// whose only key is `calibrate` calibrates, whatever its value.
struct WgnCalibrated {
  bool calibrate = false;
  static constexpr std::string_view kExpecting = "struct variant WhiteGaussianNoise::Calibrated";
  friend bool operator==(const WgnCalibrated&, const WgnCalibrated&) = default;
  static constexpr auto describe() {
    using namespace corvane::records;
    return record<WgnCalibrated>("Calibrated", field("calibrate", &WgnCalibrated::calibrate)).deny_unknown_fields();
  }
};

// `Calibrated`, else `Props`.
using WhiteGaussianNoise = std::variant<WgnCalibrated, SpotMeanProps>;

}  // namespace corvane::config

namespace corvane::records {
template <>
struct Codec<config::WgnCalibrated> : config::MapOnlyRecordCodec<config::WgnCalibrated> {};
template <>
struct Describe<config::WhiteGaussianNoise> {
  static constexpr auto describe() {
    return untagged<config::WhiteGaussianNoise>("WhiteGaussianNoise", alternative<0>("Calibrated"),
                                                alternative<1>("Props"));
  }
};
}  // namespace corvane::records

namespace corvane::config {

struct HistoricalSpot {
  std::optional<TimestampConfig> process_start_timestamp;
  friend bool operator==(const HistoricalSpot&, const HistoricalSpot&) = default;
  static constexpr auto describe() {
    using namespace corvane::records;
    return record<HistoricalSpot>("HistoricalSpot",
                                  field("process_start_timestamp", &HistoricalSpot::process_start_timestamp).defaulted())
        .deny_unknown_fields();
  }
};

// A given path: the price at the instant of the same position. The lengths are compared when
// the path is built, not here.
struct CustomSpotConfig {
  std::vector<TimestampConfig> timestamps;
  std::vector<AmountConfig> path;
  friend bool operator==(const CustomSpotConfig&, const CustomSpotConfig&) = default;
  static constexpr auto describe() {
    using namespace corvane::records;
    using C = CustomSpotConfig;
    return record<C>("CustomSpotConfig", field("timestamps", &C::timestamps), field("path", &C::path))
        .deny_unknown_fields();
  }
};

// The five kinds of entry. Each has the pair and the field named after its kind.
struct WgnSpot {
  types::TokenSymbolPair name;
  WhiteGaussianNoise wgn;
  friend bool operator==(const WgnSpot&, const WgnSpot&) = default;
  static constexpr auto describe() {
    using namespace corvane::records;
    return record<WgnSpot>("Wgn", field("name", &WgnSpot::name), field("wgn", &WgnSpot::wgn).also_accept("WGN"));
  }
};
struct GbmSpot {
  types::TokenSymbolPair name;
  SpotMuProps gbm;
  friend bool operator==(const GbmSpot&, const GbmSpot&) = default;
  static constexpr auto describe() {
    using namespace corvane::records;
    return record<GbmSpot>("Gbm", field("name", &GbmSpot::name), field("gbm", &GbmSpot::gbm).also_accept("GBM"));
  }
};
struct OuSpot {
  types::TokenSymbolPair name;
  SpotMeanProps ou;
  friend bool operator==(const OuSpot&, const OuSpot&) = default;
  static constexpr auto describe() {
    using namespace corvane::records;
    return record<OuSpot>("Ou", field("name", &OuSpot::name), field("ou", &OuSpot::ou).also_accept("OU"));
  }
};
struct CustomSpotEntry {
  types::TokenSymbolPair name;
  CustomSpotConfig custom;
  friend bool operator==(const CustomSpotEntry&, const CustomSpotEntry&) = default;
  static constexpr auto describe() {
    using namespace corvane::records;
    return record<CustomSpotEntry>("Custom", field("name", &CustomSpotEntry::name),
                                   field("custom", &CustomSpotEntry::custom));
  }
};
struct HistoricalSpotEntry {
  types::TokenSymbolPair name;
  std::optional<HistoricalSpot> historical;
  friend bool operator==(const HistoricalSpotEntry&, const HistoricalSpotEntry&) = default;
  static constexpr auto describe() {
    using namespace corvane::records;
    return record<HistoricalSpotEntry>("Historical", field("name", &HistoricalSpotEntry::name),
                                       field("historical", &HistoricalSpotEntry::historical));
  }
};

using Spot = std::variant<WgnSpot, GbmSpot, OuSpot, CustomSpotEntry, HistoricalSpotEntry>;

}  // namespace corvane::config

namespace corvane::records {
template <>
struct Codec<config::WgnSpot> : config::MapOnlyRecordCodec<config::WgnSpot> {};
template <>
struct Codec<config::GbmSpot> : config::MapOnlyRecordCodec<config::GbmSpot> {};
template <>
struct Codec<config::OuSpot> : config::MapOnlyRecordCodec<config::OuSpot> {};
template <>
struct Codec<config::CustomSpotEntry> : config::MapOnlyRecordCodec<config::CustomSpotEntry> {};
template <>
struct Codec<config::HistoricalSpotEntry> : config::MapOnlyRecordCodec<config::HistoricalSpotEntry> {};

template <>
struct Describe<config::Spot> {
  static constexpr auto describe() {
    return untagged<config::Spot>("Spot", alternative<0>("Wgn"), alternative<1>("Gbm"), alternative<2>("Ou"),
                                  alternative<3>("Custom"), alternative<4>("Historical"));
  }
};

// The untagged choice, then the warnings about what a historical reading passed over.
template <>
struct Codec<config::Spot> : VariantCodec<config::Spot> {
  template <class R>
  static Status read(R& r, Token& t, config::Spot& out) {
    Content buffered;
    if (auto st = read_content(r, t, buffered); !st) return st;
    if (auto st = read_untagged_content(r, buffered, out); !st) return st;
    warn_passed_over(buffered, out);
    return {};
  }
  static void warn_passed_over(const Content& entry, const config::Spot& read);
};

}  // namespace corvane::records

namespace corvane::config {

const types::TokenSymbolPair& pair_of(const Spot& s);

// One correlation value: a decimal read like an AmountConfig.
struct CorrelationConfig {
  decimal::Decimal value;
  friend bool operator==(const CorrelationConfig& a, const CorrelationConfig& b) { return a.value.identical(b.value); }
};
// Rows of values, written directly as a list of lists. No rule on the shape.
struct CorrelationMatrixConfig {
  std::vector<std::vector<CorrelationConfig>> rows;
  friend bool operator==(const CorrelationMatrixConfig&, const CorrelationMatrixConfig&) = default;
};

}  // namespace corvane::config

namespace corvane::records {
template <>
struct Codec<config::CorrelationConfig> {
  static constexpr std::string_view expecting = Codec<decimal::Decimal>::expecting;
  template <class W>
  static void write(W& w, const config::CorrelationConfig& v) { Codec<decimal::Decimal>::write(w, v.value); }
  template <class R>
  static Status read(R& r, Token& t, config::CorrelationConfig& out) {
    return Codec<decimal::Decimal>::read(r, t, out.value);
  }
};

template <>
struct Codec<config::CorrelationMatrixConfig> {
  using Rows = std::vector<std::vector<config::CorrelationConfig>>;
  template <class W>
  static void write(W& w, const config::CorrelationMatrixConfig& v) { Codec<Rows>::write(w, v.rows); }
  template <class R>
  static Status read(R& r, Token& t, config::CorrelationMatrixConfig& out) { return Codec<Rows>::read(r, t, out.rows); }
};

}  // namespace corvane::records

namespace corvane::config {

struct SpotList {
  std::vector<Spot> spot_list;
  std::optional<CorrelationMatrixConfig> correlation;
  friend bool operator==(const SpotList&, const SpotList&) = default;
  static constexpr auto describe() {
    using namespace corvane::records;
    return record<SpotList>("SpotList", field("spot_list", &SpotList::spot_list),
                            field("correlation", &SpotList::correlation).defaulted());
  }
};

// Readers: buffered content (the value of `spot`, or content made from Python values), and a
// YAML or JSON text holding the section alone.
records::Result<SpotList> read_spot_list(const records::Content& value);
// The value of `spot`: null is none.
records::Result<std::optional<SpotList>> read_optional_spot_list(const records::Content& value);
records::Result<SpotList> spot_list_from_yaml(std::string_view text);
records::Result<SpotList> spot_list_from_json(std::string_view text);

// Single records, for the places that hold them outside a spot list.
records::Result<WhiteGaussianNoise> read_white_gaussian_noise(const records::Content& value);
records::Result<SpotMuProps> read_spot_mu_props(const records::Content& value);
records::Result<HistoricalSpot> read_historical_spot(const records::Content& value);
records::Result<CustomSpotConfig> read_custom_spot_config(const records::Content& value);

// ---- checks --------------------------------------------------------------------------------

// `s0`, then `vol`, not below 0 ("lower than 0" at `path.s0` / `path.vol`); NaN passes; the drift
// and the mean are not checked.
void validate_spot_mu_props(const SpotMuProps& p, const types::ValidationPath& path, types::ValidationReport& report);
void validate_spot_mean_props(const SpotMeanProps& p, const types::ValidationPath& path,
                              types::ValidationReport& report);
// An entry: its parameter record at `path.<kind key>`; calibrated, custom and historical entries
// have nothing to check beyond their pair, which reading already checked.
void validate_spot(const Spot& s, const types::ValidationPath& path, types::ValidationReport& report);

// ---- what building the processes takes -----------------------------------------------------

// Every amount as its nearest float (NaN stays NaN), in the order the processes take them.
struct ProcessParameters {
  double s0 = 0.0;
  double drift_or_mean = 0.0;
  double vol = 0.0;
};
ProcessParameters process_parameters(const SpotMuProps& p);    // s0, mu, vol
ProcessParameters process_parameters(const SpotMeanProps& p);  // s0, mean, vol

// The serialised form: {"timestamps":[0,60],"path":["NaN","1.5"]}.
std::string custom_spot_config_to_json(const CustomSpotConfig& c);
// The custom price series the path is built from: the same instants and prices.
spot::CustomSpot to_custom_spot(const CustomSpotConfig& c);

// ---- debug forms -----------------------------------------------------------------------------

std::string debug_string(const SpotMuProps& p);
std::string debug_string(const SpotMeanProps& p);
std::string debug_string(const WhiteGaussianNoise& w);
std::string debug_string(const HistoricalSpot& h);
std::string debug_string(const CustomSpotConfig& c);
std::string debug_string(const Spot& s);
std::string debug_string(const SpotList& l);

}  // namespace corvane::config
