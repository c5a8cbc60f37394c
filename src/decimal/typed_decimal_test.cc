/*
 * Tests the unit-labelled amounts, the tagged stored form and the series sampling. They cover text
 * forms, float conversion with its NaN cases, tag matching and the range checks of
 * decimal_series_to_points.
 */
#include "decimal/typed_decimal.h"

#include <gtest/gtest.h>

#include <cmath>

#include "decimal/series.h"
#include "decimal/decimal_test_support.h"

namespace corvane::decimal {
namespace {

using testing::D;

TEST(TypedDecimal, TextAndDebugForms) {
  EXPECT_EQ(to_string(TypedDecimal<Unscaled>{D("1500")}), "1500(unscaled)");
  EXPECT_EQ(to_string(TypedDecimal<Unscaled>{Decimal::nan()}), "NaN(unscaled)");
  EXPECT_EQ(TypedDecimal<Unscaled>{D("1.50")}.debug_string(),
            "TypedDecimal { inner: Normal(1.50), _marker: simulator::wallet::holdings_decimals::Unscaled }");
  EXPECT_EQ(TypedDecimal<Scaled>{Decimal::nan()}.debug_string(),
            "TypedDecimal { inner: NaN, _marker: simulator::wallet::holdings_decimals::Scaled }");
  // The marker is an empty type marked no_unique_address, so labelling an amount costs no space.
  static_assert(sizeof(TypedDecimal<Unscaled>) == sizeof(Decimal));
}

struct FloatCase {
  const char* amount;
  int decimals;
  double expected;  // NaN: the result must be NaN
};

TEST(TypedDecimal, UnscaledToFloat) {
  const FloatCase cases[] = {
      {"1000000000000000000", 18, 1.0},
      {"1500000", 6, 1.5},
      {"1", 0, 1.0},
      {"123", 2, 1.23},
      {"1", 28, 1.0 / 1e28},  // the conversion divides by the float 10^28
      {"1", 29, std::nan("")},  // no 10^29 decimal
      {"NaN", 6, std::nan("")},
      {"-2500", 3, -2.5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.amount) + " / 10^" + std::to_string(c.decimals));
    const double got = unscaled_to_float(TypedDecimal<Unscaled>{D(c.amount)}, static_cast<std::uint8_t>(c.decimals));
    if (std::isnan(c.expected)) {
      EXPECT_TRUE(std::isnan(got));
    } else {
      EXPECT_EQ(got, c.expected);
    }
  }
  // Scaled amounts convert as they are.
  EXPECT_EQ(scaled_to_float(TypedDecimal<Scaled>{D("2.5")}), 2.5);
}

TEST(SerializedDecimal, VariantsAndUnitConversion) {
  EXPECT_EQ(SerializedDecimal::variant_from_str("Scaled"), SerializedDecimal::Variant::Scaled);
  EXPECT_EQ(SerializedDecimal::variant_from_str("Unscaled"), SerializedDecimal::Variant::Unscaled);
  // Tag matching is case-sensitive, so the lowercase form is an unknown variant.
  EXPECT_FALSE(SerializedDecimal::variant_from_str("unscaled").has_value());
  EXPECT_FALSE(SerializedDecimal::variant_from_str("").has_value());

  const auto unscaled = SerializedDecimal::from(TypedDecimal<Unscaled>{D("5")});
  EXPECT_EQ(unscaled.type, SerializedDecimal::Variant::Unscaled);
  EXPECT_EQ(unscaled.to_unscaled().value().inner, D("5"));

  const auto scaled = SerializedDecimal::from(TypedDecimal<Scaled>{D("5")});
  // A record tagged Scaled must refuse to be read as Unscaled, with the fixed message.
  EXPECT_EQ(scaled.to_unscaled().error(), "expected Unscaled, found Scaled");
  EXPECT_EQ(unscaled.to_scaled().error(), "expected Scaled, found Unscaled");
}

TEST(DecimalSeries, PointsOfARange) {
  const std::pair<records::DateTime, Decimal> series[] = {
      {records::DateTime{0, 0}, D("1.5")},
      {records::DateTime{1700000000, 999999999}, D("0.3")},
      {records::DateTime{-2, 500000000}, D("-7")},  // 1969-12-31T23:59:58.5Z
      {records::DateTime{10, 0}, Decimal::nan()},
  };
  // The range [1, 4) leaves out index 0 and ends at the last point.
  const auto points = decimal_series_to_points(series, 1, 4);
  ASSERT_EQ(points.size(), 3u);
  EXPECT_EQ(points[0], (std::pair<std::int64_t, double>{1700000000, 0.3}));
  // The time is two seconds before the epoch plus half a second. Its whole seconds stay -2,
  // because DateTime already floors them.
  EXPECT_EQ(points[1], (std::pair<std::int64_t, double>{-2, -7.0}));
  EXPECT_EQ(points[2].first, 10);
  EXPECT_TRUE(std::isnan(points[2].second));
  EXPECT_TRUE(decimal_series_to_points(series, 2, 2).empty());
  // An end of 5 is past the 4 points.
  EXPECT_THROW(decimal_series_to_points(series, 3, 5), std::out_of_range);
  // A begin after the end is refused as well, even though both lie inside the series.
  EXPECT_THROW(decimal_series_to_points(series, 3, 2), std::out_of_range);
}

}  // namespace
}  // namespace corvane::decimal
