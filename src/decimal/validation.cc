/*
 * Range and weight rules for decimal configuration fields. range_failure turns a value into a
 * float and produces at most one message. The other rules call it and add entries to a report,
 * each at the path of the field or element concerned. Bound texts in messages come from
 * float_bound_text.
 */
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
  // For example, 0.1 gives "0.1" and 1e21 gives all 22 digits, with no exponent.
  const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  return std::string(buf, res.ptr);
}

std::optional<std::string> range_failure(const Decimal& value, std::optional<double> min, std::optional<double> max) {
  // With a bound left out, any finite value passes that side.
  const double lo = min.value_or(std::numeric_limits<double>::lowest());
  const double hi = max.value_or(std::numeric_limits<double>::max());
  const double v = decimal_to_f64(value);
  // The lower bound is checked first, so a value is reported against at most one bound.
  if (v < lo) return "lower than " + float_bound_text(lo);
  if (v > hi) return "greater than " + float_bound_text(hi);
  return std::nullopt;
}

void validate_decimal_range(const Decimal& value, std::optional<double> min, std::optional<double> max,
                            const types::ValidationPath& path, types::ValidationReport& report) {
  if (auto failure = range_failure(value, min, max)) report.add(path, std::move(*failure));
}

void validate_weights(std::span<const Decimal> weights, const types::ValidationPath& path,
                      types::ValidationReport& report) {
  // Element paths are made only for a failing element.
  for (std::size_t i = 0; i < weights.size(); ++i) {
    // Every negative element gets its own entry, and the sum is still checked afterwards.
    if (auto failure = range_failure(weights[i], 0.0, std::nullopt)) report.add(path.index(i), std::move(*failure));
  }
  // An empty list returns here, so it gets no sum message as well.
  if (weights.empty()) {
    report.add(path, "array cannot be empty");
    return;
  }
  // NaN absorbs: once an element is NaN or an addition overflows, the sum stays NaN.
  Decimal sum;
  for (const Decimal& w : weights) sum = sum + w;
  const Decimal one = Decimal::from_u64(1);
  // == compares values, so 1.00 passes. NaN is tested explicitly so that a NaN sum is always
  // reported.
  if (sum.is_nan() || !(sum == one)) {
    report.add(path, "sum of array must equal to " + float_bound_text(1.0) + ", is equal to " + sum.to_string());
  }
}

void validate_min_max(const Decimal& min, const Decimal& max, const types::ValidationPath& record_path,
                      types::ValidationReport& report) {
  // Each side uses the other as its only bound. With min 5 and max 3, both entries are added, the
  // max entry first.
  if (auto failure = range_failure(max, decimal_to_f64(min), std::nullopt))
    report.add(record_path.field("max"), std::move(*failure));
  if (auto failure = range_failure(min, std::nullopt, decimal_to_f64(max)))
    report.add(record_path.field("min"), std::move(*failure));
}

void validate_nb_of_users_to_simulate(const Decimal& value, const types::ValidationPath& path,
                                      types::ValidationReport& report) {
  // Only a lower bound applies; any large count passes.
  validate_decimal_range(value, 0.0, std::nullopt, path, report);
}

}  // namespace corvane::decimal
