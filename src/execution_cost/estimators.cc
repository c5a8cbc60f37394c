/*
 * Computes each estimator's deviation as a half spread, an optional size-driven impact and
 * optional Gaussian noise, then clamps the sum at zero. Both noisy estimators use half_spread and
 * draw_noise. The noise draw happens on every call whose noise sigma is finite, even when that
 * sigma is 0. So the generator's position depends on how many calls were made, not on the sizes.
 */
#include "execution_cost/estimators.h"

#include <cmath>

#include "random/ziggurat.h"

namespace corvane::execution_cost {

double half_spread(const Spread& spread, double sigma) {
  // Half of spread_bps, converted by bps_per_unit: the defaults give 5 / (2 × 10000) = 0.00025.
  if (const auto* f = std::get_if<FixedSpread>(&spread)) return f->spread_bps / (f->bps_per_unit + f->bps_per_unit);
  // Half of factor times sigma. NoSpread falls through to 0.
  if (const auto* p = std::get_if<ProportionalSpread>(&spread)) return (p->factor * sigma) * 0.5;
  return 0.0;
}

double draw_noise(double noise_sigma, random::Pcg64& rng) {
  // NaN and infinities return 0 and leave the generator where it was.
  if (!std::isfinite(noise_sigma)) return 0.0;
  const double z = random::standard_normal(rng);
  return 0.0 + noise_sigma * z;
}

namespace {
// Impact terms apply for a positive volume or a NaN one (which makes them NaN).
bool volume_usable(double adv_usd) { return adv_usd > 0.0 || std::isnan(adv_usd); }

// NaN is treated like a negative value, so a NaN sum ends up as 0.
double clamp_non_negative(double x) { return (x < 0.0 || std::isnan(x)) ? 0.0 : x; }
}  // namespace

double AlmgrenChrisEstimator::estimate(const Measurement& m, random::Pcg64& rng) const {
  const double s = half_spread(spread, volatility);
  const double noise = draw_noise(noise_sigma, rng);
  double impact = 0.0;
  // Impact is skipped for unsized requests, for sizes at or below 0 and for an ADV at or below 0.
  // A NaN ADV makes impact NaN, so the clamp below returns 0 and the spread is lost too.
  if (m.has_size() && m.size > 0.0 && volume_usable(adv_usd)) impact = (volatility * eta) * std::sqrt(m.size / adv_usd);
  return clamp_non_negative((impact + s) + noise);
}

double NaiveSlippageEstimator::estimate(const Measurement& m, random::Pcg64& rng) const {
  double d = 0.0;
  if (m.has_size() && m.size > 0.0) {
    const double q = m.size;
    if (const auto* l = std::get_if<LinearImpact>(&volume_impact)) {
      if (volume_usable(l->adv_usd)) d = (q / l->adv_usd) * l->lambda_;
    } else if (const auto* r = std::get_if<SquareRootImpact>(&volume_impact)) {
      if (volume_usable(r->adv_usd)) d = std::sqrt(q / r->adv_usd) * (r->eta * volatility);
    } else if (const auto* p = std::get_if<PowerLawImpact>(&volume_impact)) {
      if (volume_usable(p->adv_usd)) d = std::pow(q / p->adv_usd, p->alpha) * p->c;
    }
  }
  const double s = half_spread(spread, volatility);
  const double noise = draw_noise(noise_sigma, rng);
  const double base = (volatility * sigma_weight) + d;
  const double total = (s * spread_factor) + base;
  // A NaN total, such as one caused by a NaN ADV, becomes min_deviation here instead of collapsing
  // to 0 at the clamp.
  const double floor = (std::isnan(total) || total < min_deviation) ? min_deviation : total;
  return clamp_non_negative(floor + noise);
}

// Ignores the size and never draws from the generator.
double ConstantDeviationEstimator::estimate(const Measurement&, random::Pcg64&) const { return std::fabs(deviation); }

}  // namespace corvane::execution_cost
