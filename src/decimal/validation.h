// Validation rules of configuration records for their decimal fields.
//
// Values are compared as 64-bit floats against float bounds. A NaN value passes
// every bound (every comparison with NaN is false): NaN stands for "not given".
// Rules never stop at the first error; each adds its entries to the report.
#pragma once

#include <optional>
#include <span>
#include <string>

#include "decimal/decimal.h"
#include "types/validation.h"

namespace corvane::decimal {

// value < min: "lower than {min}"; otherwise value > max: "greater than {max}";
// at `path`. A missing bound is the extreme finite float of its side.
std::optional<std::string> range_failure(const Decimal& value, std::optional<double> min, std::optional<double> max);
void validate_decimal_range(const Decimal& value, std::optional<double> min, std::optional<double> max,
                            const types::ValidationPath& path, types::ValidationReport& report);

// Weights of a discrete distribution, `path` being the path of the weights
// field: every element at least 0 (entry at the element's path), a non-empty
// list ("array cannot be empty"), and a left-to-right decimal sum equal in
// value to 1 ("sum of array must equal to 1, is equal to {sum}").
void validate_weights(std::span<const Decimal> weights, const types::ValidationPath& path,
                      types::ValidationReport& report);

// The `min` and `max` fields of the record at `record_path`: max not below min
// (entry at `max`), then min not above max (entry at `min`).
void validate_min_max(const Decimal& min, const Decimal& max, const types::ValidationPath& record_path,
                      types::ValidationReport& report);

// A user count of at least 0, `path` being the path of the field.
void validate_nb_of_users_to_simulate(const Decimal& value, const types::ValidationPath& path,
                                      types::ValidationReport& report);

// Shortest plain decimal text (no exponent) that reads back as the same float: 0, 2.5, -1.
std::string float_bound_text(double v);

}  // namespace corvane::decimal
