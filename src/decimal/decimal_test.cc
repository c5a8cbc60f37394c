/*
 * Tests the Decimal type: parsing text to its canonical form, the other constructors and bounds,
 * conversion to and from double and u128, arithmetic, and comparison. Most tests are tables of
 * cases looped with a SCOPED_TRACE, so a failure names the input that broke. The arithmetic, float
 * and comparison tables come from the included reference-case file through macros, which fill the
 * case structs declared here. The structs are aggregates filled in field order, so their field
 * order must match those initializers. Parsing is checked both ways: each accepted text must read
 * back from its canonical text as the same representation.
 */
#include "decimal/decimal.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "decimal/decimal_test_support.h"

namespace corvane::decimal {
namespace {

// The operators named in the arithmetic reference table; apply and op_name turn them into an
// operation and a trace symbol.
enum class ArithOp { Add, Sub, Mul, Div };

// One arithmetic reference row: the operands and the expected result, all as text.
struct ArithCase {
  ArithOp op;
  const char* a;
  const char* b;
  const char* expected;
};

#include "decimal/testdata/decimal_reference_cases.inc"

using testing::D;

// After "0." these 27 zeros put the next digit at the 28th fraction place, the largest scale, so
// any digit after it no longer fits. For example "0." + kZeros27 + "15" keeps the 1 at scale 28,
// and the dropped 5 rounds it up to 2.
const std::string kZeros27(27, '0');

// One parse case: the input text and the canonical text it must print as.
struct ParseCase {
  std::string text;
  std::optional<std::string> canonical;  // nullopt: the parse fails
};

TEST(DecimalParse, TextsAndCanonicalForms) {
  // Some rows to note. "-0" prints "0" and "-0.00" prints "0.00": a parsed zero loses its sign but
  // keeps its scale. "0e29" fails although the value is zero, because the scale bound holds for
  // zero too. Only the first dropped character rounds, so "1_9" rounds down on the "_". The
  // dropped characters are still checked, so "11.1" and "11x" fail. Rounding "...335.5" up would
  // pass the largest mantissa, so that text fails.
  const ParseCase cases[] = {
      // NaN: exactly three letters, any case; nothing trimmed
      {"nan", "NaN"},
      {"NaN", "NaN"},
      {"NAN", "NaN"},
      {"nAn", "NaN"},
      {" nan", std::nullopt},
      {"nan ", std::nullopt},
      {"nan0", std::nullopt},
      {"+nan", std::nullopt},
      {"inf", std::nullopt},
      // separators
      {"1_000", "1000"},
      {"_1_000", "1000"},
      {"1_000.000_1", "1000.0001"},
      {"-_5", "-5"},
      {"_5", "5"},
      {"1_000.", "1000"},
      {"1._5", "1.5"},
      {"_", std::nullopt},
      {"__", std::nullopt},
      {"1e1_0", "10000000000"},
      {"1_e5", "100000"},
      {"1e_5", "100000"},
      // plain form
      {"5.", "5"},
      {".5", "0.5"},
      {"-.5", "-0.5"},
      {"+5", "5"},
      {"1.50", "1.50"},
      {"-2.0", "-2.0"},
      {"0.015", "0.015"},
      {"-0", "0"},
      {"-0.00", "0.00"},
      {"", std::nullopt},
      {".", std::nullopt},
      {"-", std::nullopt},
      {"+", std::nullopt},
      {"1..2", std::nullopt},
      {"1.2.3", std::nullopt},
      {"1 ", std::nullopt},
      {" 1", std::nullopt},
      {"0x10", std::nullopt},
      {"--1", std::nullopt},
      {"+-1", std::nullopt},
      // scientific form
      {"1e+3", "1000"},
      {"1E-3", "0.001"},
      {"1e-+3", "0.001"},
      {"1e", std::nullopt},
      {"e5", std::nullopt},
      {"1e-", std::nullopt},
      {"1e+", std::nullopt},
      {"1e+-3", std::nullopt},
      {"1e3.0", std::nullopt},
      {"1e3e1", std::nullopt},
      {"1.50e1", "15.0"},
      {"1.5e3", "1500"},
      {"15e-1", "1.5"},
      {"1.5e-2", "0.015"},
      {".5e1", "5"},
      {"1.e3", "1000"},
      {"0e28", "0"},
      {"0e29", std::nullopt},
      {"0.000e-25", "0.0000000000000000000000000000"},
      {"1e4294967296", std::nullopt},
      {"1e-4294967295", std::nullopt},
      // bounds of scale and mantissa
      {"1e-28", "0.0000000000000000000000000001"},
      {"1e-29", std::nullopt},
      {"0.1e-28", std::nullopt},
      {"1e28", "10000000000000000000000000000"},
      {"1.0e28", "10000000000000000000000000000"},
      {"1e29", std::nullopt},
      {"10e28", std::nullopt},
      {"79228162514264337593543950335", "79228162514264337593543950335"},
      {"79228162514264337593543950336", std::nullopt},
      {"-79228162514264337593543950335", "-79228162514264337593543950335"},
      {"7.9228162514264337593543950335", "7.9228162514264337593543950335"},
      {"7922816251426433759354395033.5e1", "79228162514264337593543950335"},
      {"7922816251426433759354395033.6e1", std::nullopt},
      // fraction digits that do not fit: the first dropped character rounds
      {"0." + kZeros27 + "15", "0.0000000000000000000000000002"},
      {"0." + kZeros27 + "14", "0.0000000000000000000000000001"},
      {"0." + kZeros27 + "19", "0.0000000000000000000000000002"},
      {"0." + kZeros27 + "1_9", "0.0000000000000000000000000001"},
      {"0." + kZeros27 + "14999", "0.0000000000000000000000000001"},
      {"0." + kZeros27 + "11.1", std::nullopt},
      {"0." + kZeros27 + "11x", std::nullopt},
      {"0." + kZeros27 + "11_1", "0.0000000000000000000000000001"},
      {"7.92281625142643375935439503359", "7.922816251426433759354395034"},
      {"7.9228162514264337593543950336", "7.922816251426433759354395034"},
      {"7922816251426433759354395033.55", "7922816251426433759354395034"},
      {"79228162514264337593543950335.4", "79228162514264337593543950335"},
      {"79228162514264337593543950335.5", std::nullopt},
      {"-0.00000000000000000000000000001", "0.0000000000000000000000000000"},
  };
  // Each row either parses to its canonical text or is rejected.
  for (const auto& c : cases) {
    SCOPED_TRACE("text: \"" + c.text + "\"");
    auto d = Decimal::parse(c.text);
    if (c.canonical) {
      // The error text is built only when the assertion fails, so d.error() is read only when d
      // holds an error.
      ASSERT_TRUE(d.has_value()) << message(d.error());
      EXPECT_EQ(d->to_string(), *c.canonical);
      // The canonical text reads back as the same representation.
      auto again = Decimal::parse(d->to_string());
      ASSERT_TRUE(again.has_value());
      // identical compares the representation, scale included, which == does not. NaN rows pass
      // whatever identical says of them.
      EXPECT_TRUE(again->identical(*d) || d->is_nan());
    } else {
      // The streamed text is evaluated only when this expectation fails, that is when d does hold
      // a value.
      EXPECT_FALSE(d.has_value()) << "parsed as " << d->to_string();
    }
  }
}

// For every operand in the arithmetic table, the short-text path and the general path must give
// the same representation, scale included.
TEST(DecimalParse, ShortAndGeneralPlainFormsAgree) {
  // A trailing "_" sends a text past the short-text path to the general one.
  const ArithCase cases[] = {CORVANE_DECIMAL_ARITH_CASES};
  for (const auto& c : cases) {
    for (const char* text : {c.a, c.b}) {
      SCOPED_TRACE(text);
      const auto a = Decimal::parse(text);
      const auto b = Decimal::parse(std::string(text) + "_");
      ASSERT_TRUE(a.has_value() && b.has_value());
      EXPECT_TRUE(a->identical(*b));
    }
  }
}

// from_str accepts "_" between mantissa digits, as in "1_0e1", but rejects "nan", a leading "_"
// and an "_" inside the exponent, all of which parse accepts.
TEST(DecimalParse, FromStrKeepsUnderscoreRulesOfTheNumberForms) {
  // from_str is the number forms only: no NaN, no separator before the first digit.
  EXPECT_FALSE(Decimal::from_str("nan").has_value());
  EXPECT_FALSE(Decimal::from_str("_5").has_value());
  EXPECT_FALSE(Decimal::from_str("1e1_0").has_value());
  EXPECT_EQ(Decimal::from_str("1_0e1").value().to_string(), "100");
}

// from_parts takes a mantissa, a scale and a negative flag. For example 15 at scale 1 with the
// flag set is -1.5. A mantissa above kMaxMantissa or a scale above 28 returns an error.
TEST(DecimalParse, FromPartsChecksRange) {
  EXPECT_EQ(Decimal::from_parts(15, 1, true).value().to_string(), "-1.5");
  EXPECT_EQ(Decimal::from_parts(Decimal::kMaxMantissa + 1, 0, false).error(), ParseError::Overflow);
  EXPECT_EQ(Decimal::from_parts(1, 29, false).error(), ParseError::ScaleOutOfRange);
}

// from_i64 of the int64 minimum must print it even though its magnitude has no positive int64
// counterpart.
TEST(DecimalText, DebugAndIntegerConstructors) {
  EXPECT_EQ(D("1.50").debug_string(), "Normal(1.50)");
  EXPECT_EQ(Decimal::nan().debug_string(), "NaN");
  EXPECT_EQ(Decimal::nan().to_string(), "NaN");
  EXPECT_EQ(Decimal().to_string(), "0");
  EXPECT_EQ(Decimal::from_i64(std::numeric_limits<std::int64_t>::min()).to_string(), "-9223372036854775808");
  EXPECT_EQ(Decimal::from_u64(std::numeric_limits<std::uint64_t>::max()).to_string(), "18446744073709551615");
  EXPECT_EQ(fmt::format("[{}]", D("-0.015")), "[-0.015]");
  EXPECT_EQ(u128_to_string(~u128(0)), "340282366920938463463374607431768211455");
}

// max_at_scale places the largest mantissa at the given scale, so each result has the same digits
// with the point moved. A scale of 29 gives NaN rather than an error, and so does pow10(29).
TEST(DecimalBounds, MaxAtScaleAndPowersOfTen) {
  EXPECT_EQ(Decimal::max_at_scale(0).to_string(), "79228162514264337593543950335");
  EXPECT_EQ(Decimal::max_at_scale(28).to_string(), "7.9228162514264337593543950335");
  EXPECT_EQ(Decimal::max_at_scale(18).to_string(), "79228162514.264337593543950335");
  EXPECT_TRUE(Decimal::max_at_scale(29).is_nan());
  EXPECT_EQ(Decimal::pow10(0).to_string(), "1");
  EXPECT_EQ(Decimal::pow10(28).to_string(), "10000000000000000000000000000");
  EXPECT_TRUE(Decimal::pow10(29).is_nan());
}

// A float input and the canonical text from_f64 must give for it.
struct FromF64Case {
  double value;
  const char* canonical;
};

TEST(DecimalFloat, FromF64ReferenceTable) {
  const FromF64Case cases[] = {CORVANE_DECIMAL_FROM_F64_CASES};
  for (const auto& c : cases) {
    // The trace shows the hex-float form, so the exact bits of the input are visible.
    SCOPED_TRACE(fmt::format("float {:a} ({})", c.value, c.value));
    EXPECT_EQ(Decimal::from_f64(c.value).to_string(), c.canonical);
  }
}

// A double comes out as its short decimal form, so 0.1 gives "0.1". A float -0.0 keeps its sign,
// so it prints "-0" even though a parsed "-0" prints "0", and it still equals 0. 2^96 is one above
// the largest mantissa: from_f64 turns it into NaN, while try_from_f64 returns no value.
TEST(DecimalFloat, FromF64SpecialValues) {
  EXPECT_EQ(Decimal::from_f64(0.1).to_string(), "0.1");
  EXPECT_EQ(Decimal::from_f64(0.7).to_string(), "0.7");
  EXPECT_EQ(Decimal::from_f64(2.0).to_string(), "2");
  const Decimal neg_zero = Decimal::from_f64(-0.0);
  EXPECT_EQ(neg_zero.to_string(), "-0");
  EXPECT_TRUE(neg_zero.is_negative());
  EXPECT_EQ(neg_zero, D("0"));
  EXPECT_TRUE(Decimal::from_f64(std::numeric_limits<double>::infinity()).is_nan());
  EXPECT_TRUE(Decimal::from_f64(-std::numeric_limits<double>::infinity()).is_nan());
  EXPECT_TRUE(Decimal::from_f64(std::numeric_limits<double>::quiet_NaN()).is_nan());
  EXPECT_TRUE(Decimal::from_f64(std::ldexp(1.0, 96)).is_nan());
  EXPECT_TRUE(Decimal::from_f64(-1e300).is_nan());
  EXPECT_FALSE(Decimal::try_from_f64(std::ldexp(1.0, 96)).has_value());
  EXPECT_EQ(Decimal::try_from_f64(0.25).value().to_string(), "0.25");
}

struct ToF64Case {
  const char* text;
  double expected;
};

TEST(DecimalFloat, ToF64ReferenceTable) {
  const ToF64Case cases[] = {CORVANE_DECIMAL_TO_F64_CASES};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Bit patterns are compared rather than using ==, so a sign-of-zero difference or a one-ulp
    // rounding difference fails the case.
    const double got = decimal_to_f64(D(c.text));
    EXPECT_EQ(std::bit_cast<std::uint64_t>(got), std::bit_cast<std::uint64_t>(c.expected))
        << fmt::format("{:a} vs {:a}", got, c.expected);
  }
}

// An empty optional converts to NaN, like a NaN decimal. A decimal's negative zero converts back
// to a float with the sign bit set.
TEST(DecimalFloat, ToF64Special) {
  EXPECT_EQ(decimal_to_f64(D("0.3")), 0.3);
  EXPECT_TRUE(std::isnan(decimal_to_f64(Decimal::nan())));
  EXPECT_TRUE(std::isnan(decimal_to_f64(std::optional<Decimal>{})));
  EXPECT_EQ(decimal_to_f64(std::optional<Decimal>{D("2.5")}), 2.5);
  EXPECT_TRUE(std::signbit(decimal_to_f64(Decimal::from_f64(-0.0))));
}

// Exactly one of expected and error is set in each row.
struct U128Case {
  Decimal value;
  std::optional<u128> expected;
  std::optional<U128ConversionError> error;
};

TEST(DecimalInteger, ToU128) {
  // Zero fraction digits, as in "2.00", still count as an integer, and 1e28 is built as 10^19 *
  // 10^9 for the comparison. "-1.5" reports Negative rather than NonInteger, and a float -0.0 is
  // refused as Negative.
  const U128Case cases[] = {
      {D("2.00"), 2, std::nullopt},
      {D("0.00"), 0, std::nullopt},
      {D("79228162514264337593543950335"), Decimal::kMaxMantissa, std::nullopt},
      {D("1e28"), u128(10000000000000000000ULL) * 1000000000ULL, std::nullopt},
      {D("2.50"), std::nullopt, U128ConversionError::NonInteger},
      {D("0.0000000000000000000000000001"), std::nullopt, U128ConversionError::NonInteger},
      {D("-1"), std::nullopt, U128ConversionError::Negative},
      {D("-1.5"), std::nullopt, U128ConversionError::Negative},
      {Decimal::from_f64(-0.0), std::nullopt, U128ConversionError::Negative},
      {Decimal::nan(), std::nullopt, U128ConversionError::NaN},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value.debug_string());
    auto r = decimal_to_u128(c.value);
    if (c.expected) {
      ASSERT_TRUE(r.has_value());
      EXPECT_TRUE(*r == *c.expected);
    } else {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error(), *c.error);
    }
  }
}

TEST(DecimalInteger, ConversionErrorTexts) {
  struct Row {
    U128ConversionError e;
    const char* message;
    const char* debug;
  };
  // Each conversion error's message text and debug name.
  const Row rows[] = {
      {U128ConversionError::Overflow, "Value too large for u128", "Overflow"},
      {U128ConversionError::Negative, "Cannot convert negative value to u128", "Negative"},
      {U128ConversionError::NonInteger, "Cannot convert non-integer value to u128", "NonInteger"},
      {U128ConversionError::NaN, "Cannot convert NaN value to u128", "NaN"},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(message(r.e), r.message);
    EXPECT_EQ(debug_name(r.e), r.debug);
  }
}

// Applies one reference-table operation. The return after the switch gives NaN for a value outside
// the four enumerators.
Decimal apply(ArithOp op, const Decimal& a, const Decimal& b) {
  switch (op) {
    case ArithOp::Add:
      return a + b;
    case ArithOp::Sub:
      return a - b;
    case ArithOp::Mul:
      return a * b;
    case ArithOp::Div:
      return a / b;
  }
  return Decimal::nan();
}

// Gives the operator symbol, used only in trace text.
const char* op_name(ArithOp op) {
  switch (op) {
    case ArithOp::Add:
      return "+";
    case ArithOp::Sub:
      return "-";
    case ArithOp::Mul:
      return "*";
    case ArithOp::Div:
      return "/";
  }
  return "?";
}

TEST(DecimalArithmetic, MatchesReferenceTable) {
  const ArithCase cases[] = {CORVANE_DECIMAL_ARITH_CASES};
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{} {} {}", c.a, op_name(c.op), c.b));
    // The result's text is compared, so its scale must match as well as its value.
    EXPECT_EQ(apply(c.op, D(c.a), D(c.b)).to_string(), c.expected);
  }
}

// NaN as either operand gives NaN for all four operators. So do an overflow past the largest
// magnitude and a zero divisor at any scale, 0/0 included.
TEST(DecimalArithmetic, NaNOperandsOverflowAndZeroDivisor) {
  const Decimal nan = Decimal::nan();
  const Decimal one = D("1");
  for (ArithOp op : {ArithOp::Add, ArithOp::Sub, ArithOp::Mul, ArithOp::Div}) {
    SCOPED_TRACE(op_name(op));
    EXPECT_TRUE(apply(op, nan, one).is_nan());
    EXPECT_TRUE(apply(op, one, nan).is_nan());
  }
  EXPECT_TRUE((D("79228162514264337593543950335") + one).is_nan());
  EXPECT_TRUE((D("-79228162514264337593543950335") - one).is_nan());
  EXPECT_TRUE((D("-79228162514264337593543950335") + D("-1")).is_nan());
  // A sum beyond the mantissa at its scale is rounded to a smaller scale, not NaN.
  EXPECT_EQ((D("7922816251426433759354395033.5") + D("0.5")).to_string(), "7922816251426433759354395034");
  EXPECT_TRUE((D("79228162514264337593543950335") * D("1.1")).is_nan());
  EXPECT_TRUE((one / D("0")).is_nan());
  EXPECT_TRUE((one / D("0.000")).is_nan());
  EXPECT_TRUE((D("0") / D("0")).is_nan());
  EXPECT_EQ((-D("1.5")).to_string(), "-1.5");
  EXPECT_TRUE((-nan).is_nan());
}

// Two operands and the expected sign of their comparison: -1, 0 or 1.
struct CmpCase {
  const char* a;
  const char* b;
  int sign;
};

TEST(DecimalCompare, MatchesReferenceTable) {
  const CmpCase cases[] = {CORVANE_DECIMAL_CMP_CASES};
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{} vs {}", c.a, c.b));
    const auto ord = D(c.a) <=> D(c.b);
    // The partial ordering is reduced to a sign so that it can be compared with the table.
    const int got = ord < 0 ? -1 : (ord > 0 ? 1 : 0);
    EXPECT_EQ(got, c.sign);
  }
}

// == compares value, so "1.5" equals "1.50", while identical does not treat them as the same. NaN
// equals NaN under ==, yet <=> with NaN is unordered, so < and > are both false.
TEST(DecimalCompare, ScaleSignAndNaN) {
  EXPECT_EQ(D("1.5"), D("1.50"));
  EXPECT_FALSE(D("1.5").identical(D("1.50")));
  EXPECT_EQ(D("1"), D("1.0000000000000000000000000000"));
  EXPECT_LT(D("0.0000000000000000000000000001"), D("0.000000000000000000000000001"));
  EXPECT_LT(D("-79228162514264337593543950335"), D("-7.9228162514264337593543950335"));
  EXPECT_EQ(Decimal::from_f64(-0.0), D("0.00"));
  EXPECT_EQ(Decimal::nan(), Decimal::nan());
  EXPECT_NE(Decimal::nan(), D("0"));
  EXPECT_EQ(Decimal::nan() <=> D("1"), std::partial_ordering::unordered);
  EXPECT_FALSE(Decimal::nan() < D("1"));
  EXPECT_FALSE(Decimal::nan() > D("1"));
}

// A whole amount made from its two words is the decimal from_parts makes of it, bit for bit, from
// zero to the largest mantissa, across the word boundaries; its text and sum are the same too.
TEST(Decimal, FromWholeIsFromPartsOfAWholeAmount) {
  const u128 one = 1;
  // The mantissas sit on both sides of 2^32 and 2^64, plus one with the top bit set and the
  // largest mantissa.
  for (const u128 m : {u128(0), one, u128(42), (one << 32) - 1, one << 32, (one << 64) - 1, one << 64, (one << 64) + 1,
                       (one << 95) + 12345, Decimal::kMaxMantissa}) {
    const Decimal whole = Decimal::from_whole(m);
    const Decimal parts = *Decimal::from_parts(m, 0, false);
    EXPECT_TRUE(whole.identical(parts));
    EXPECT_EQ(whole.to_string(), parts.to_string());
    // Adding 1 to each must give identical results, so the two forms also behave the same in
    // arithmetic.
    EXPECT_TRUE(whole.checked_add(Decimal::from_u64(1)).identical(parts.checked_add(Decimal::from_u64(1))));
    EXPECT_EQ(whole.scale(), 0u);
    EXPECT_FALSE(whole.is_negative());
  }
}

}  // namespace
}  // namespace corvane::decimal
