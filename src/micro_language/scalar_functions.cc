#include "micro_language/scalar_functions.h"

#include <cmath>
#include <limits>
#include <numbers>

#include <fmt/format.h>

#include "decimal/sqrt.h"

namespace corvane::micro_language {

namespace {

using decimal::Decimal;

bool any_nan(std::span<const Number> args) {
  for (const Number& a : args) {
    if (a.is_nan()) return true;
  }
  return false;
}

// Through binary floating point (about sixteen significant digits): the error function and the
// normal distribution function. NaN for a result that is not finite.
Number via_double(double v) { return Decimal::from_f64(v); }

Number f_ln(std::span<const Number> a) { return decimal_ln(a[0]); }
Number f_min(std::span<const Number> a) { return a[1] < a[0] ? a[1] : a[0]; }
Number f_max(std::span<const Number> a) { return a[1] > a[0] ? a[1] : a[0]; }
Number f_abs(std::span<const Number> a) {
  // Clears the sign, a negative zero included.
  return a[0].is_negative() ? -a[0] : a[0];
}
Number f_exp(std::span<const Number> a) { return decimal_exp(a[0]); }
Number f_pow(std::span<const Number> a) { return decimal_pow(a[0], a[1]); }
Number f_log(std::span<const Number> a) {
  return decimal_ln(a[0]) / decimal_ln(a[1]);  // ln(1) = 0: a division by zero, NaN
}
Number f_erf(std::span<const Number> a) { return via_double(std::erf(a[0].to_f64())); }
Number f_sqrt(std::span<const Number> a) { return decimal::decimal_sqrt(a[0]); }
Number f_log10(std::span<const Number> a) { return decimal_ln(a[0]) / ln10(); }
Number f_normal_cdf(std::span<const Number> a) {
  return via_double(0.5 * std::erfc(-a[0].to_f64() / std::numbers::sqrt2));
}
Number f_tick_to_spot(std::span<const Number> a) { return decimal_pow(Decimal::from_f64(1.0001), a[0]); }

constexpr ScalarFunction kTable[] = {
    {"ln", 1, f_ln},       {"min", 2, f_min},   {"max", 2, f_max},     {"abs", 1, f_abs},
    {"exp", 1, f_exp},     {"pow", 2, f_pow},   {"log", 2, f_log},     {"erf", 1, f_erf},
    {"sqrt", 1, f_sqrt},   {"log10", 1, f_log10}, {"normal_cdf", 1, f_normal_cdf},
    {"@uniswap_v3_tick_to_spot", 1, f_tick_to_spot},
};

}  // namespace

namespace {

const Decimal& ln2() {
  static const Decimal v = *Decimal::parse("0.6931471805599453094172321215");
  return v;
}
const Decimal& two() {
  static const Decimal v = Decimal::from_u64(2);
  return v;
}
const Decimal& one() {
  static const Decimal v = Decimal::from_u64(1);
  return v;
}

}  // namespace

const Decimal& ln10() {
  static const Decimal v = *Decimal::parse("2.3025850929940456840179914547");
  return v;
}

Number decimal_ln(const Number& x) {
  if (x.is_nan() || !(x > Decimal())) return Decimal::nan();
  // x = m × 2^k with m in [1, 2); halving and doubling a decimal are exact but for the last digit.
  Decimal m = x;
  std::int64_t k = 0;
  while (m >= two()) {
    m = m / two();
    ++k;
  }
  while (m < one()) {
    m = m * two();
    --k;
  }
  // ln m = 2 atanh(z), z = (m - 1) / (m + 1) in [0, 1/3): the terms shrink ninefold.
  const Decimal z = (m - one()) / (m + one());
  const Decimal z2 = z * z;
  Decimal power = z;
  Decimal sum = z;
  for (std::uint64_t i = 3; i < 200; i += 2) {
    power = power * z2;
    const Decimal term = power / Decimal::from_u64(i);
    if (term.is_zero() || term.is_nan()) break;
    sum = sum + term;
  }
  return (sum * two() + ln2() * Decimal::from_i64(k)).normalized();
}

Number decimal_exp(const Number& x) {
  if (x.is_nan()) return Decimal::nan();
  // e^67 is beyond the largest decimal; e^-67 rounds to zero at 28 fraction digits.
  static const Decimal kLimit = Decimal::from_u64(67);
  if (x > kLimit) return Decimal::nan();
  if (x < -kLimit) return Decimal();
  // x = k ln 2 + r with r near [0, ln 2): e^x = 2^k e^r.
  const auto k = static_cast<std::int64_t>(std::floor((x / ln2()).to_f64()));
  const Decimal r = x - ln2() * Decimal::from_i64(k);
  Decimal term = one();
  Decimal sum = one();
  for (std::uint64_t n = 1; n < 200; ++n) {
    term = term * r / Decimal::from_u64(n);
    if (term.is_zero() || term.is_nan()) break;
    sum = sum + term;
  }
  if (k >= 0) {
    for (std::int64_t i = 0; i < k; ++i) sum = sum * two();
  } else {
    for (std::int64_t i = 0; i < -k; ++i) sum = sum / two();
  }
  return sum.normalized();
}

Number decimal_pow(const Number& base, const Number& exponent) {
  if (base.is_nan() || exponent.is_nan()) return Decimal::nan();
  const Decimal e = exponent.normalized();
  if (e.scale() == 0 && e.mantissa() <= std::numeric_limits<std::uint64_t>::max()) {
    std::uint64_t n = static_cast<std::uint64_t>(e.mantissa());
    Decimal result = Decimal::from_u64(1);
    Decimal square = base;
    while (n != 0) {
      if (n & 1) result = result * square;
      n >>= 1;
      if (n != 0) square = square * square;
      if (result.is_nan() || square.is_nan()) {
        // An intermediate overflow: a negative exponent still has a result, e^(y ln x), when x > 0.
        return e.is_negative() && base > Decimal() ? decimal_exp(exponent * decimal_ln(base)) : Decimal::nan();
      }
    }
    if (e.is_negative() && !e.is_zero()) return Decimal::from_u64(1) / result;
    return result;
  }
  // A fractional exponent: e^(y ln x); a negative base has no such power, and 0 to a negative
  // power is a division by zero.
  if (base.is_zero()) return exponent > Decimal() ? Decimal() : Decimal::nan();
  if (base < Decimal()) return Decimal::nan();
  return decimal_exp(exponent * decimal_ln(base));
}

Result<const ScalarFunction*> lookup_scalar_function(std::string_view name, std::size_t n) {
  for (const ScalarFunction& f : kTable) {
    if (f.name == name && f.arity == n) return &f;
  }
  return tl::unexpected(Error(Error::Kind::UndefinedScalarFunction,
                              fmt::format("Undefined scalar function '{}' (with {} arguments)", name, n)));
}

Number call_scalar_function(const ScalarFunction& f, std::span<const Number> args) {
  if (args.size() != f.arity || any_nan(args)) return Decimal::nan();
  return f.fn(args);
}

Result<const ScalarFunction*> lookup_vector_function(std::string_view name) { return lookup_scalar_function(name, 1); }

Result<std::vector<Number>> apply_elementwise(const ScalarFunction& f, std::span<const std::vector<Number>> vectors) {
  std::vector<Number> out;
  if (vectors.empty()) return out;
  const std::size_t len = vectors.front().size();
  for (const auto& v : vectors) {
    if (v.size() != len) {
      return tl::unexpected(Error(Error::Kind::Series, "All vec args don't have the same length"));
    }
  }
  out.reserve(len);
  std::vector<Number> args(vectors.size());
  for (std::size_t i = 0; i < len; ++i) {
    for (std::size_t k = 0; k < vectors.size(); ++k) args[k] = vectors[k][i];
    out.push_back(call_scalar_function(f, args));
  }
  return out;
}

const CustomFunction* lookup_custom_function(const CustomFunctions& functions, std::string_view name, std::size_t n) {
  const auto it = functions.find(std::string(name));
  if (it == functions.end() || it->second.args.size() != n) return nullptr;
  return &it->second;
}

}  // namespace corvane::micro_language
