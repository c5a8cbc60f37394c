// Field checks of the configuration records, and what building takes from them.

#include <optional>
#include <string>

#include "config/common.h"
#include "config/distribution.h"
#include "config/spot.h"
#include "decimal/validation.h"

namespace corvane::config {

using types::ValidationPath;
using types::ValidationReport;

// Every CommonConfig alternative holds a `common` member, so the visit returns it for either range
// form. The reference lives as long as c.
const CommonConfigParams& params_of(const CommonConfig& c) {
  return std::visit([](const auto& v) -> const CommonConfigParams& { return v.common; }, c);
}

// Every Spot alternative holds a `name`, which is returned the same way.
const types::TokenSymbolPair& pair_of(const Spot& s) {
  return std::visit([](const auto& v) -> const types::TokenSymbolPair& { return v.name; }, s);
}

// ---- spot ------------------------------------------------------------------------------------

void validate_spot_mu_props(const SpotMuProps& p, const ValidationPath& path, ValidationReport& report) {
  // s0 and vol must be at least 0, with no upper bound; mu is left unchecked.
  decimal::validate_decimal_range(p.s0.value, 0.0, std::nullopt, path.field("s0"), report);
  decimal::validate_decimal_range(p.vol.value, 0.0, std::nullopt, path.field("vol"), report);
}

void validate_spot_mean_props(const SpotMeanProps& p, const ValidationPath& path, ValidationReport& report) {
  decimal::validate_decimal_range(p.s0.value, 0.0, std::nullopt, path.field("s0"), report);
  decimal::validate_decimal_range(p.vol.value, 0.0, std::nullopt, path.field("vol"), report);
}

// Each spot kind is checked under a path named after its key. Kinds not listed here add nothing to
// the report.
void validate_spot(const Spot& s, const ValidationPath& path, ValidationReport& report) {
  if (const auto* gbm = std::get_if<GbmSpot>(&s)) {
    validate_spot_mu_props(gbm->gbm, path.field("gbm"), report);
  } else if (const auto* ou = std::get_if<OuSpot>(&s)) {
    validate_spot_mean_props(ou->ou, path.field("ou"), report);
  } else if (const auto* wgn = std::get_if<WgnSpot>(&s)) {
    // wgn is itself a variant, and only its SpotMeanProps alternative has props to check.
    if (const auto* props = std::get_if<SpotMeanProps>(&wgn->wgn)) validate_spot_mean_props(*props, path.field("wgn"), report);
  }
}

ProcessParameters process_parameters(const SpotMuProps& p) {
  // Fields are converted in the order s0, mu, vol.
  return {decimal::decimal_to_f64(p.s0.value), decimal::decimal_to_f64(p.mu.value), decimal::decimal_to_f64(p.vol.value)};
}

ProcessParameters process_parameters(const SpotMeanProps& p) {
  return {decimal::decimal_to_f64(p.s0.value), decimal::decimal_to_f64(p.mean.value),
          decimal::decimal_to_f64(p.vol.value)};
}

// Copies the unwrapped timestamps and path values, reserving space first so each vector allocates
// once.
spot::CustomSpot to_custom_spot(const CustomSpotConfig& c) {
  spot::CustomSpot out;
  out.timestamps.reserve(c.timestamps.size());
  for (const auto& t : c.timestamps) out.timestamps.push_back(t.value);
  out.path.reserve(c.path.size());
  for (const auto& p : c.path) out.path.emplace_back(p.value);
  return out;
}

// ---- transaction generation ------------------------------------------------------------------

void validate_frequency_process(const FrequencyDistribution& f, const ValidationPath& path, ValidationReport& report) {
  // Both variants hold the one user count.
  const Decimal& users = std::visit([](const auto& v) -> const Decimal& { return v.nb_of_users_to_simulate; }, f);
  decimal::validate_nb_of_users_to_simulate(users, path.field("nb_of_users_to_simulate"), report);
}

void validate_value_distribution(const ValueDistribution& v, const ValidationPath& path, ValidationReport& report) {
  // Alternatives 0 and 1 are uniform and normal. kDiscrete and kTwoDimDiscrete name the indexes of
  // the two weighted kinds.
  switch (v.index()) {
    case 0: {
      const auto& u = std::get<0>(v);
      // The bounds are checked at the distribution's own path, not under a field name.
      decimal::validate_min_max(u.min, u.max, path, report);
      return;
    }
    case 1: return;  // a normal distribution has no bounds to check
    case kDiscrete: decimal::validate_weights(std::get<kDiscrete>(v).weights, path.field("weights"), report); return;
    default:
      decimal::validate_weights(std::get<kTwoDimDiscrete>(v).weights, path.field("weights"), report);
      return;
  }
}

void validate_transaction_generation_params(const TransactionGenerationParams& p, const ValidationPath& path,
                                            ValidationReport& report) {
  validate_frequency_process(p.frequency, path.field("frequency"), report);
  // The check applies only when tick_spacing is present: a value of 5 adds "lower than 10" under
  // tick_spacing, while 10 passes.
  if (p.tick_spacing && p.tick_spacing->get() < 10) report.add(path.field("tick_spacing"), "lower than 10");
  // The keys were read as identifiers: a key that is none never gets this far.
  for (const auto& [key, value] : p.values)
    validate_value_distribution(value, path.field("values").field(key.as_str()), report);
}

void validate_transaction_generation(const TransactionGeneration& g, const ValidationPath& path,
                                     ValidationReport& report) {
  // Each named generation is checked under a path named after it, so one report holds every
  // problem found.
  for (const auto& [name, params] : g) validate_transaction_generation_params(params, path.field(name.as_str()), report);
}

// Index 0 is poisson, and any other index is reported as linear.
std::string variant_name(const FrequencyDistribution& f) { return f.index() == 0 ? "poisson" : "linear"; }

std::string variant_name(const ValueDistribution& v) {
  // The names must follow the order of ValueDistribution's alternatives, because the index selects
  // the name.
  static constexpr std::string_view kNames[] = {"uniform", "normal", "discrete", "two_dim_discrete"};
  return std::string(kNames[v.index()]);
}

}  // namespace corvane::config
