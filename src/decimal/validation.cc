#include "decimal/validation.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace corvane::decimal {

std::string float_bound_text(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  // Fixed notation without precision gives the shortest digits that round-trip.
  char buf[400];
  const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  return std::string(buf, res.ptr);
}

void validate_decimal_range(const Decimal& value, std::optional<double> min, std::optional<double> max,
                            const types::ValidationPath& path, types::ValidationReport& report) {
  const double lo = min.value_or(std::numeric_limits<double>::lowest());
  const double hi = max.value_or(std::numeric_limits<double>::max());
  const double v = decimal_to_f64(value);
  if (v < lo) {
    report.add(path, "lower than " + float_bound_text(lo));
  } else if (v > hi) {
    report.add(path, "greater than " + float_bound_text(hi));
  }
}

void validate_weights(std::span<const Decimal> weights, const types::ValidationPath& path,
                      types::ValidationReport& report) {
  for (std::size_t i = 0; i < weights.size(); ++i) {
    validate_decimal_range(weights[i], 0.0, std::nullopt, path.index(i), report);
  }
  if (weights.empty()) {
    report.add(path, "array cannot be empty");
    return;
  }
  // NaN absorbs: once an element is NaN or an addition overflows, the sum stays NaN.
  Decimal sum;
  for (const Decimal& w : weights) sum = sum + w;
  const Decimal one = Decimal::from_u64(1);
  if (sum.is_nan() || !(sum == one)) {
    report.add(path, "sum of array must equal to " + float_bound_text(1.0) + ", is equal to " + sum.to_string());
  }
}

void validate_min_max(const Decimal& min, const Decimal& max, const types::ValidationPath& record_path,
                      types::ValidationReport& report) {
  validate_decimal_range(max, decimal_to_f64(min), std::nullopt, record_path.field("max"), report);
  validate_decimal_range(min, std::nullopt, decimal_to_f64(max), record_path.field("min"), report);
}

void validate_nb_of_users_to_simulate(const Decimal& value, const types::ValidationPath& path,
                                      types::ValidationReport& report) {
  validate_decimal_range(value, 0.0, std::nullopt, path, report);
}

}  // namespace corvane::decimal
