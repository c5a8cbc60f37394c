#include "micro_language/scalar_functions.h"

#include <cmath>
#include <limits>
#include <numbers>

#include <fmt/format.h>

namespace corvane::micro_language {

namespace {

using decimal::Decimal;

bool any_nan(std::span<const Number> args) {
  for (const Number& a : args) {
    if (a.is_nan()) return true;
  }
  return false;
}

// Through binary floating point: the logarithms, exponential and error function have no exact
// decimal form anyway; NaN for a result that is not finite or doesn't fit the decimal type.
Number via_double(double v) { return Decimal::from_f64(v); }

Number f_ln(std::span<const Number> a) {
  if (!(a[0] > Decimal())) return Decimal::nan();
  return via_double(std::log(a[0].to_f64()));
}
Number f_min(std::span<const Number> a) { return a[1] < a[0] ? a[1] : a[0]; }
Number f_max(std::span<const Number> a) { return a[1] > a[0] ? a[1] : a[0]; }
Number f_abs(std::span<const Number> a) {
  // Clears the sign, a negative zero included.
  return a[0].is_negative() ? -a[0] : a[0];
}
Number f_exp(std::span<const Number> a) { return via_double(std::exp(a[0].to_f64())); }
Number f_pow(std::span<const Number> a) { return decimal_pow(a[0], a[1]); }
Number f_log(std::span<const Number> a) {
  if (!(a[0] > Decimal()) || !(a[1] > Decimal())) return Decimal::nan();
  const Number ln_x = via_double(std::log(a[0].to_f64()));
  const Number ln_b = via_double(std::log(a[1].to_f64()));
  return ln_x / ln_b;  // ln(1) = 0: a division by zero, NaN
}
Number f_erf(std::span<const Number> a) { return via_double(std::erf(a[0].to_f64())); }
Number f_sqrt(std::span<const Number> a) {
  if (a[0] < Decimal()) return Decimal::nan();
  return via_double(std::sqrt(a[0].to_f64()));
}
Number f_log10(std::span<const Number> a) {
  if (!(a[0] > Decimal())) return Decimal::nan();
  return via_double(std::log10(a[0].to_f64()));
}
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
        // An intermediate overflow; a base below one in magnitude may still have a tiny result.
        return e.is_negative() ? via_double(std::pow(base.to_f64(), exponent.to_f64())) : Decimal::nan();
      }
    }
    if (e.is_negative() && !e.is_zero()) return Decimal::from_u64(1) / result;
    return result;
  }
  return via_double(std::pow(base.to_f64(), exponent.to_f64()));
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
