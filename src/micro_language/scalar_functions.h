#pragma once

// The built-in functions on single numbers that a call can name, looked up by (name, arity), their
// element-wise application to vectors, and the lookup of user functions. Every function gives NaN
// for a NaN argument and where the decimal operation has no result; none of them fails.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "micro_language/error.h"
#include "micro_language/tree.h"

namespace corvane::micro_language {

struct ScalarFunction {
  std::string_view name;
  std::size_t arity;
  Number (*fn)(std::span<const Number> args);
};

// "Undefined scalar function '{name}' (with {n} arguments)" when no row has this name and arity.
Result<const ScalarFunction*> lookup_scalar_function(std::string_view name, std::size_t n);
// The arguments' count must equal the arity (the lookup guarantees it).
Number call_scalar_function(const ScalarFunction& f, std::span<const Number> args);
// lookup_scalar_function with n = 1.
Result<const ScalarFunction*> lookup_vector_function(std::string_view name);
// Element i of the result is f applied to the i-th elements of the vectors. The vectors' count must
// be the arity; vectors of unequal length fail with "All vec args don't have the same length".
Result<std::vector<Number>> apply_elementwise(const ScalarFunction& f, std::span<const std::vector<Number>> vectors);

using CustomFunctions = std::unordered_map<std::string, CustomFunction>;
// The user function of this name with exactly n parameters, or null.
const CustomFunction* lookup_custom_function(const CustomFunctions& functions, std::string_view name, std::size_t n);

// Decimal-precision functions (series over decimal arithmetic; the last digit or two may be off).
// NaN where there is no result: ln of x <= 0, exp beyond the decimal range. (sqrt is the
// decimal's own, correctly rounded: decimal/sqrt.h.)
Number decimal_ln(const Number& x);
Number decimal_exp(const Number& x);
const Number& ln10();

// The decimal power with a decimal exponent: exact repeated multiplication for an integer
// exponent, e^(y ln x) otherwise. NaN where there is no result.
Number decimal_pow(const Number& base, const Number& exponent);

}  // namespace corvane::micro_language
