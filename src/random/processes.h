#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <variant>

#include <tl/expected.hpp>

#include "random/pcg64.h"
#include "stats/stats_error.h"
#include "types/token_symbol.h"

namespace corvane::random {

using types::TokenSymbol;
using types::TokenSymbolPair;

// Seconds of a year of 365 days: the unit of the processes' drift and volatility.
inline constexpr double kSecondsPerYear = 3.1536e7;

// The four parameters shared by every price process. `s0` is the current
// value: it starts as the initial value and every step overwrites it.
template <class Derived>
struct ProcessConfigBase {
  TokenSymbolPair pair;
  double s0 = 0.0;
  double mean = 0.0;
  double vol = 0.0;

  // Negative parameters are refused; NaN and -0.0 are not less than zero and pass.
  static tl::expected<Derived, stats::StatsError> create(TokenSymbolPair pair, double s0, double mean,
                                                         double vol) {
    if (s0 < 0.0 || mean < 0.0 || vol < 0.0) {
      return tl::make_unexpected(stats::StatsError::initialization("negative values"));
    }
    return Derived{{std::move(pair), s0, mean, vol}};
  }
};

// White Gaussian noise: `mean` is the level, `vol` the relative noise size.
struct WGNProcessConfigCalibrated : ProcessConfigBase<WGNProcessConfigCalibrated> {
  static constexpr std::string_view kName = "WGNProcessConfigCalibrated";

  // The level and noise of a pair from its daily prices, oldest first: `s0` and `mean` are the
  // first price, `vol` the annualised sample deviation of the first n - 1 prices (NaN for two
  // prices). One price has no sampling period: "MetricsError: ..."; none: "CalibrationError: no
  // volatility computed". Does not check the prices (a negative one is kept).
  static tl::expected<WGNProcessConfigCalibrated, stats::StatsError> from_history(TokenSymbolPair pair,
                                                                                  std::span<const double> prices);
};
// Geometric Brownian motion: `mean` is the annual drift, `vol` the annual volatility.
struct GBMProcessConfigCalibrated : ProcessConfigBase<GBMProcessConfigCalibrated> {
  static constexpr std::string_view kName = "GBMProcessConfigCalibrated";
};
// Ornstein-Uhlenbeck: `mean` is the long-run level and also the reversion speed.
struct OUProcessConfig : ProcessConfigBase<OUProcessConfig> {
  static constexpr std::string_view kName = "OUProcessConfig";
};

// Years between two timestamps (whole seconds). A step backwards in time is
// taken as no time at all: a negative dt would make sqrt(dt) NaN and poison
// the price for the rest of the run.
double year_fraction(std::int64_t from, std::int64_t to);

struct WGNProcess {
  // Serialised with the process; the steps draw from the source's normal
  // process, not from this generator.
  Pcg64 rng;
  WGNProcessConfigCalibrated config;
  std::int64_t current_timestamp = 0;

  static WGNProcess with_seed(std::uint64_t seed, WGNProcessConfigCalibrated config,
                              std::int64_t current_timestamp) {
    return WGNProcess{Pcg64::seed_from_u64(seed), std::move(config), current_timestamp};
  }
  // One step to timestamp `t` with the standard normal draw `n`.
  void step(std::int64_t t, double n);
};

struct GBMProcess {
  Pcg64 rng;
  GBMProcessConfigCalibrated config;
  std::int64_t current_timestamp = 0;

  static GBMProcess with_seed(std::uint64_t seed, GBMProcessConfigCalibrated config,
                              std::int64_t current_timestamp) {
    return GBMProcess{Pcg64::seed_from_u64(seed), std::move(config), current_timestamp};
  }
  void step(std::int64_t t, double n);
};

struct OUProcess {
  OUProcessConfig config;
  std::int64_t current_timestamp = 0;
  void step(std::int64_t t, double n);
};

// The variants in their serialised order: "Wgn", "Gbm", "OU".
using SpotProcess = std::variant<WGNProcess, GBMProcess, OUProcess>;

// The current value of a process (its `s0`).
double current_value(const SpotProcess& process);
// The pair the process was requested for.
const TokenSymbolPair& process_pair(const SpotProcess& process);
// One step of whichever process it holds.
void step(SpotProcess& process, std::int64_t t, double n);

}  // namespace corvane::random
