#pragma once

// The building blocks that every statistic of this component shares. Sums run in index order
// (no reassociation), so that a statistic gives the same bits wherever it is computed.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace corvane::stats {

// The elements added one after the other in index order, from zero.
double sum(std::span<const double> values);

// Sum / n; NaN for an empty sequence.
double mean(std::span<const double> values);

// Two passes: the mean m, then sum of (x - m)^2 / (n - 1). NaN for fewer than two values.
double sample_variance(std::span<const double> values);

// The square root of the sample variance.
double sample_std(std::span<const double> values);

// max/min that return the other operand when one is NaN (NaN only when both are).
// Written as one selection each so that hot loops compile without branches.
inline double nan_max(double a, double b) { return ((a < b) | (a != a)) ? b : a; }
inline double nan_min(double a, double b) { return ((b < a) | (a != a)) ? b : a; }

// min(x, 0) and max(x, 0) that take a NaN x as 0 (+0 whenever x is not below, above zero). A
// bit mask instead of a comparison branch: the sign of a return is a coin toss for a predictor.
inline double negative_part(double x) {
  return std::bit_cast<double>(std::bit_cast<std::uint64_t>(x) & (std::uint64_t{0} - std::uint64_t{x < 0.0}));
}
inline double positive_part(double x) {
  return std::bit_cast<double>(std::bit_cast<std::uint64_t>(x) & (std::uint64_t{0} - std::uint64_t{x > 0.0}));
}

// The key of the total order of doubles as an unsigned integer:
// -NaN < -inf < negatives < -0 < +0 < positives < +inf < +NaN.
inline std::uint64_t total_order_key(double v) {
  const auto bits = std::bit_cast<std::uint64_t>(v);
  return (bits >> 63) != 0 ? ~bits : bits | (std::uint64_t{1} << 63);
}
inline bool total_order_less(double a, double b) { return total_order_key(a) < total_order_key(b); }

// Sorts ascending in the total order. Elements that compare equal have the same bits, so the
// result is the one a stable sort gives. Large inputs go through a radix sort of the keys, which
// takes two scratch arrays of the input's length.
void total_order_sort(std::span<double> values);

// A sorted copy (the caller's sequence is left as it is).
std::vector<double> total_order_sorted(std::span<const double> values);

// The element at index k (k < n) of the sorted sequence, without sorting it: a radix selection
// on the keys. `scratch` is reused for the candidates (at most n keys).
double total_order_select(std::span<const double> values, std::size_t k, std::vector<std::uint64_t>& scratch);

// The k smallest elements (k <= n) in ascending total order, written into `out`.
void total_order_smallest(std::span<const double> values, std::size_t k, std::vector<double>& out);

// k = floor(n * (1 - c)), computed in floating point and converted with saturation: a negative
// value or NaN gives 0, a value at or above 2^64 the largest unsigned value.
std::uint64_t quantile_index(std::size_t n, double confidence);

// (1 - f) * sorted[i] + f * sorted[i + 1] with h = q * (n - 1), i = floor(h), f = h - i, for
// 0 <= q < 1 and n >= 2. (For q < 1, h stays below n - 1; the index is checked all the same.)
double interpolate_sorted(std::span<const double> sorted, double q);

}  // namespace corvane::stats
