/*
 * Checks two pieces of the statistics binding that need no interpreter: the repr/str text of a
 * `CalibrationParams` across finite, rounded, NaN and infinite values, and the docstring record
 * built from one table row's name, parameters, defaults and doc text.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "python/stats_binding.h"
#include "python/stats_functions.h"

namespace corvane::python {
namespace {

using stats::calibration::CalibrationParams;

// Sets only the five fields the text shows; every other field keeps its default, so the expected
// strings depend on nothing else.
CalibrationParams params(double drift, double vol, double hurst, bool normal, std::uint64_t n) {
  CalibrationParams p;
  p.drift_annual = drift;
  p.volatility_annual = vol;
  p.hurst_exponent = hurst;
  p.is_normal = normal;
  p.num_observations = n;
  return p;
}

TEST(CalibrationParamsText, WritesFixedDigitsAndNonFiniteWords) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  constexpr double kInf = std::numeric_limits<double>::infinity();
  // Each case traces one rounding rule: -0.00004 at four places gives -0.0000 with its sign kept,
  // 0.99951 at three places carries to 1.000, a negated NaN still prints NaN, and n at 2^64-1
  // prints in full as an unsigned value.
  const struct {
    CalibrationParams params;
    const char* text;
  } cases[] = {
      {params(0.05, 0.2, 0.5, true, 99), "CalibrationParams(drift=0.0500, vol=0.2000, hurst=0.500, is_normal=true, n=99)"},
      {params(kNaN, kInf, -kNaN, false, 0), "CalibrationParams(drift=NaN, vol=inf, hurst=NaN, is_normal=false, n=0)"},
      {params(-kInf, -0.00004, 0.99951, false, 18446744073709551615u),
       "CalibrationParams(drift=-inf, vol=-0.0000, hurst=1.000, is_normal=false, n=18446744073709551615)"},
      // -1234.56785 is stored a little closer to zero than written: its digits round towards zero.
      {params(-1234.56785, 0.00005, 0.0004999, true, 1),
       "CalibrationParams(drift=-1234.5678, vol=0.0001, hurst=0.000, is_normal=true, n=1)"},
  };
  for (const auto& c : cases) EXPECT_EQ(calibration_params_text(c.params), c.text);
}

TEST(StatsBinding, DocstringRecordWritesTheSignatureAndDefaults) {
  using namespace stats_binding;  // NOLINT: the binder's table helpers
  // Only three of the five parameter slots are filled; the rest have a null name, which ends the
  // list. The routine stays null because building the record never calls it.
  const Function function{"f", {series("returns"), number("x", 0.5, "0.5"), count("n")}, "Doc.\n\nMore.", nullptr};
  EXPECT_EQ(docstring_record(function), "f(returns, x=0.5, n)\n--\n\nDoc.\n\nMore.");
}

}  // namespace
}  // namespace corvane::python
