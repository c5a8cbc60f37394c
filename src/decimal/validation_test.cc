/*
 * Tests the validation rules by comparing the full display text of a report, so both entry order
 * and wording are checked.
 */
#include "decimal/validation.h"

#include <gtest/gtest.h>

#include <vector>

#include "decimal/decimal_test_support.h"

namespace corvane::decimal {
namespace {

using types::ValidationPath;
using types::ValidationReport;

using testing::D;

// Parses each text with D into a vector, so a case can list its weights as text.
std::vector<Decimal> Ds(std::initializer_list<const char*> texts) {
  std::vector<Decimal> out;
  for (const char* t : texts) out.push_back(D(t));
  return out;
}

struct WeightsCase {
  std::vector<Decimal> weights;
  std::string report;
};

TEST(DecimalValidation, Weights) {
  const WeightsCase cases[] = {
      {Ds({"0.5", "0.6"}), "weights: sum of array must equal to 1, is equal to 1.1\n"},
      {Ds({}), "weights: array cannot be empty\n"},
      {Ds({"-0.5", "1.5"}), "weights[0]: lower than 0\n"},
      {Ds({"0.1", "0.2", "0.7"}), ""},
      {Ds({"1.00"}), ""},
      {Ds({"0.25", "0.25", "0.5000"}), ""},
      {{Decimal::from_f64(0.1), Decimal::from_f64(0.2), Decimal::from_f64(0.7)}, ""},
      {Ds({"NaN", "1"}), "weights: sum of array must equal to 1, is equal to NaN\n"},
      // An overflowing sum stays NaN even when later elements bring it back.
      {Ds({"79228162514264337593543950335", "1", "-79228162514264337593543950335"}),
       "weights[2]: lower than 0\nweights: sum of array must equal to 1, is equal to NaN\n"},
      {Ds({"-1", "-2", "4"}),
       "weights[0]: lower than 0\nweights[1]: lower than 0\n"},
      {Ds({"-1", "0.5"}), "weights[0]: lower than 0\nweights: sum of array must equal to 1, is equal to -0.5\n"},
  };
  for (const auto& c : cases) {
    ValidationReport report;
    validate_weights(c.weights, ValidationPath().field("weights"), report);
    EXPECT_EQ(report.display(), c.report);
  }
}

TEST(DecimalValidation, RangeMinMaxAndUsers) {
  struct Case {
    const char* min;
    const char* max;
    std::string report;
  };
  const Case cases[] = {
      {"5", "3", "max: lower than 5\nmin: greater than 3\n"},
      {"2.5", "-1", "max: lower than 2.5\nmin: greater than -1\n"},
      {"1", "3", ""},
      {"3", "3", ""},
      {"NaN", "3", ""},
      {"5", "NaN", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("min ") + c.min + " max " + c.max);
    ValidationReport report;
    // Under the root path the entries show only the field names "max" and "min".
    validate_min_max(D(c.min), D(c.max), ValidationPath(), report);
    EXPECT_EQ(report.display(), c.report);
  }

  ValidationReport users;
  // NaN and 0 both pass, since the bound is inclusive; only -1 is reported.
  validate_nb_of_users_to_simulate(D("NaN"), ValidationPath().field("nb_of_users_to_simulate"), users);
  validate_nb_of_users_to_simulate(D("0"), ValidationPath().field("nb_of_users_to_simulate"), users);
  validate_nb_of_users_to_simulate(D("-1"), ValidationPath().field("nb_of_users_to_simulate"), users);
  EXPECT_EQ(users.display(), "nb_of_users_to_simulate: lower than 0\n");

  ValidationReport range;
  // With no bounds, even 10^28 is within the finite float extremes.
  validate_decimal_range(D("1e28"), std::nullopt, std::nullopt, ValidationPath().field("x"), range);
  validate_decimal_range(D("0.1"), 0.25, 0.75, ValidationPath().field("y"), range);
  validate_decimal_range(D("0.8"), 0.25, 0.75, ValidationPath().field("z"), range);
  EXPECT_EQ(range.display(), "y: lower than 0.25\nz: greater than 0.75\n");
}

TEST(DecimalValidation, BoundTexts) {
  EXPECT_EQ(float_bound_text(0.0), "0");
  EXPECT_EQ(float_bound_text(2.5), "2.5");
  EXPECT_EQ(float_bound_text(-1.0), "-1");
  EXPECT_EQ(float_bound_text(0.1), "0.1");
  // Fixed notation writes large bounds out in full rather than in exponent form.
  EXPECT_EQ(float_bound_text(1e21), "1000000000000000000000");
  EXPECT_EQ(float_bound_text(1.5e-7), "0.00000015");
}

}  // namespace
}  // namespace corvane::decimal
