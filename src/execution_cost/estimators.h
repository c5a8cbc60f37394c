#pragma once

// Deviation estimators of execution-cost models: each turns an optional trade size into a
// non-negative relative price deviation. The noisy ones draw from the simulator's seeded generator
// so that two runs with one seed see the same deviations.

#include <cstdint>
#include <memory>
#include <variant>

#include "random/pcg64.h"

namespace corvane::execution_cost {

// What a transformer reports about a request.
struct Measurement {
  enum class Tag : std::uint8_t { AppliesWithoutSize = 0, AppliesWithSize = 1, DoesNotApply = 2 };
  Tag tag = Tag::DoesNotApply;
  double size = 0.0;      // meaningful with AppliesWithSize
  std::uint8_t flag = 0;  // the transformer's own (the Uniswap transformer: the swap direction)

  bool has_size() const { return tag == Tag::AppliesWithSize; }
};

struct NoSpread {};
struct FixedSpread {
  double spread_bps = 5.0;
  double bps_per_unit = 10000.0;
};
struct ProportionalSpread {
  double factor = 0.0;
};
using Spread = std::variant<NoSpread, FixedSpread, ProportionalSpread>;

// An estimator created without a spread gets 5 bps.
inline Spread default_spread() { return FixedSpread{5.0, 10000.0}; }
double half_spread(const Spread& spread, double sigma);

struct NoImpact {};
struct LinearImpact {
  double lambda_ = 0.0;
  double adv_usd = 0.0;
};
struct SquareRootImpact {
  double eta = 0.0;
  double adv_usd = 0.0;
};
struct PowerLawImpact {
  double c = 0.0;
  double alpha = 0.0;
  double adv_usd = 0.0;
};
using VolumeImpact = std::variant<NoImpact, LinearImpact, SquareRootImpact, PowerLawImpact>;

class Estimator {
 public:
  virtual ~Estimator() = default;
  virtual std::unique_ptr<Estimator> clone() const = 0;
  virtual double estimate(const Measurement& m, random::Pcg64& rng) const = 0;
};

// 0.0 + noise_sigma * z with one standard normal draw when noise_sigma is finite; 0.0 and no draw
// otherwise.
double draw_noise(double noise_sigma, random::Pcg64& rng);

struct AlmgrenChrisEstimator final : Estimator {
  Spread spread = default_spread();
  double volatility = 0.0;
  double eta = 0.0;
  double adv_usd = 0.0;
  double noise_sigma = 0.0;

  std::unique_ptr<Estimator> clone() const override { return std::make_unique<AlmgrenChrisEstimator>(*this); }
  double estimate(const Measurement& m, random::Pcg64& rng) const override;
};

struct NaiveSlippageEstimator final : Estimator {
  Spread spread = default_spread();
  VolumeImpact volume_impact = NoImpact{};
  double volatility = 0.0;
  double sigma_weight = 0.0;
  double spread_factor = 0.0;
  double min_deviation = 0.0;
  double noise_sigma = 0.0;

  std::unique_ptr<Estimator> clone() const override { return std::make_unique<NaiveSlippageEstimator>(*this); }
  double estimate(const Measurement& m, random::Pcg64& rng) const override;
};

struct ConstantDeviationEstimator final : Estimator {
  double deviation = 0.0;

  std::unique_ptr<Estimator> clone() const override { return std::make_unique<ConstantDeviationEstimator>(*this); }
  double estimate(const Measurement& m, random::Pcg64& rng) const override;
};

}  // namespace corvane::execution_cost
