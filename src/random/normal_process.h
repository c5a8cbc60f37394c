#pragma once

#include <cmath>

#include <tl/expected.hpp>

#include "random/pcg64.h"
#include "random/ziggurat.h"
#include "stats/stats_error.h"

namespace corvane::random {

struct NormalProcessConfig {
  double mean = 0.0;
  double std = 1.0;
  friend bool operator==(const NormalProcessConfig&, const NormalProcessConfig&) = default;
};

// Gaussian noise with a given mean and standard deviation on its own PCG-64
// stream. A non-finite standard deviation is refused when the process is made,
// so that drawing never fails.
class NormalProcess {
 public:
  static tl::expected<NormalProcess, stats::StatsError> create(Pcg64 rng, NormalProcessConfig config,
                                                               bool use_antithetic_variates) {
    if (!std::isfinite(config.std)) return tl::make_unexpected(stats::StatsError::invalid_parameters());
    return NormalProcess(rng, config, use_antithetic_variates);
  }

  // Standard noise (mean 0, std 1, no antithetic variates) from a seed.
  static NormalProcess standard(std::uint64_t seed) {
    return NormalProcess(Pcg64::seed_from_u64(seed), NormalProcessConfig{0.0, 1.0}, false);
  }

  double sample() {
    const double z = standard_normal(rng_);
    double d = config_.std * z;
    if (use_antithetic_variates_) d = -d;
    return config_.mean + d;
  }

  [[nodiscard]] const Pcg64& rng() const { return rng_; }
  [[nodiscard]] const NormalProcessConfig& config() const { return config_; }
  [[nodiscard]] bool use_antithetic_variates() const { return use_antithetic_variates_; }

  friend bool operator==(const NormalProcess&, const NormalProcess&) = default;

 private:
  NormalProcess(Pcg64 rng, NormalProcessConfig config, bool antithetic)
      : rng_(rng), config_(config), use_antithetic_variates_(antithetic) {}

  Pcg64 rng_;
  NormalProcessConfig config_;
  bool use_antithetic_variates_;
};

}  // namespace corvane::random
