// The diagnostic forms of the configuration records: the record's name, then its fields in
// declaration order as `name: value`; a wrapper as its name around its content.

#include <string>

#include "config/common.h"
#include "config/debug_forms.h"
#include "config/spot.h"

namespace corvane::config {

using debug_forms::bool_text;
using debug_forms::list_debug;
using debug_forms::optional_debug;

// The lambdas adapt each member to the callback that `optional_debug` and `list_debug` expect. An
// unset optional prints as `None` and a set one as `Some(...)`. For example, an unset
// `gas_fee_ccy` gives `gas_fee_ccy: None`, and two mandatory tokens give `[a, b]`.
std::string debug_string(const CommonConfigParams& p) {
  auto symbol = [](const types::TokenSymbol& s) { return s.debug(); };
  auto u64 = [](const UInt64Config& v) { return debug_string(v); };
  return "CommonConfigParams { numeraire: " + p.numeraire.debug() +
         ", block_step_metrics: " + optional_debug(p.block_step_metrics, u64) +
         ", collect_all_observables: " + optional_debug(p.collect_all_observables, bool_text) +
         ", use_arbitrageur: " + bool_text(p.use_arbitrageur) +
         ", arbitrage_block_frequency: " + debug_string(p.arbitrage_block_frequency) +
         ", mandatory_tokens: " + list_debug(p.mandatory_tokens, symbol) +
         ", plot_output: " + bool_text(p.plot_output) + ", save_metrics: " + bool_text(p.save_metrics) +
         ", gas_fee_ccy: " + optional_debug(p.gas_fee_ccy, symbol) + ", gas_fee: " + debug_string(p.gas_fee) + " }";
}

std::string debug_string(const CommonConfig& c) {
  // Only the timestamp alternative is tested with `get_if`. Any other value goes to
  // `std::get<BlockNumberRange>`, which throws `std::bad_variant_access` if `c` holds neither
  // alternative.
  if (const auto* t = std::get_if<TimestampRange>(&c)) {
    return "Timestamp { timestamp_start: " + debug_string(t->timestamp_start) +
           ", timestamp_end: " + debug_string(t->timestamp_end) + ", common: " + debug_string(t->common) + " }";
  }
  const auto& b = std::get<BlockNumberRange>(c);
  return "BlockNumber { block_number_start: " + debug_string(b.block_number_start) +
         ", block_number_end: " + debug_string(b.block_number_end) + ", common: " + debug_string(b.common) + " }";
}

std::string debug_string(const SpotMuProps& p) {
  return "SpotMuProps { s0: " + debug_string(p.s0) + ", mu: " + debug_string(p.mu) + ", vol: " + debug_string(p.vol) +
         " }";
}

std::string debug_string(const SpotMeanProps& p) {
  return "SpotMeanProps { s0: " + debug_string(p.s0) + ", mean: " + debug_string(p.mean) +
         ", vol: " + debug_string(p.vol) + " }";
}

std::string debug_string(const WhiteGaussianNoise& w) {
  // The calibrated form prints only its flag. Any other value is read as `SpotMeanProps` and
  // wrapped as `Props(SpotMeanProps { ... })`.
  if (const auto* c = std::get_if<WgnCalibrated>(&w)) return "Calibrated { calibrate: " + bool_text(c->calibrate) + " }";
  return "Props(" + debug_string(std::get<SpotMeanProps>(w)) + ")";
}

std::string debug_string(const HistoricalSpot& h) {
  auto ts = [](const TimestampConfig& t) { return debug_string(t); };
  return "HistoricalSpot { process_start_timestamp: " + optional_debug(h.process_start_timestamp, ts) + " }";
}

std::string debug_string(const CustomSpotConfig& c) {
  auto ts = [](const TimestampConfig& t) { return debug_string(t); };
  auto amount = [](const AmountConfig& a) { return debug_string(a); };
  return "CustomSpotConfig { timestamps: " + list_debug(c.timestamps, ts) + ", path: " + list_debug(c.path, amount) +
         " }";
}

std::string debug_string(const Spot& s) {
  // The pair name is built once and shared by every branch. The branches test the alternatives in
  // turn, and whatever remains is taken as the historical entry.
  const std::string name = "name: " + pair_of(s).debug();
  if (const auto* v = std::get_if<WgnSpot>(&s)) return "Wgn { " + name + ", wgn: " + debug_string(v->wgn) + " }";
  if (const auto* v = std::get_if<GbmSpot>(&s)) return "Gbm { " + name + ", gbm: " + debug_string(v->gbm) + " }";
  if (const auto* v = std::get_if<OuSpot>(&s)) return "Ou { " + name + ", ou: " + debug_string(v->ou) + " }";
  if (const auto* v = std::get_if<CustomSpotEntry>(&s))
    return "Custom { " + name + ", custom: " + debug_string(v->custom) + " }";
  const auto& h = std::get<HistoricalSpotEntry>(s);
  auto hist = [](const HistoricalSpot& x) { return debug_string(x); };
  // The historical part is optional, so an entry without one prints `historical: None`.
  return "Historical { " + name + ", historical: " + optional_debug(h.historical, hist) + " }";
}

std::string debug_string(const SpotList& l) {
  auto entry = [](const Spot& s) { return debug_string(s); };
  // Matrices print as nested lists. For example, a 2×2 matrix gives
  // `CorrelationMatrixConfig([[CorrelationConfig(a), CorrelationConfig(b)], [CorrelationConfig(c),
  // CorrelationConfig(d)]])`.
  auto matrix = [](const CorrelationMatrixConfig& m) {
    auto row = [](const std::vector<CorrelationConfig>& r) {
      return list_debug(r, [](const CorrelationConfig& c) { return "CorrelationConfig(" + c.value.debug_string() + ")"; });
    };
    return "CorrelationMatrixConfig(" + list_debug(m.rows, row) + ")";
  };
  return "SpotList { spot_list: " + list_debug(l.spot_list, entry) + ", correlation: " + optional_debug(l.correlation, matrix) +
         " }";
}

}  // namespace corvane::config
