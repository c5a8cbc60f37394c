#pragma once

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>

namespace corvane::random {

// Layer boundaries X[0..256] and densities F[0..256] of the 256-layer
// ziggurat for the standard normal distribution. They are fixed tables, not
// computed at start-up: the draws of a seeded run must not depend on the
// platform's exp/log rounding.
extern const std::array<double, 257> kZigguratX;
extern const std::array<double, 257> kZigguratF;

inline constexpr double kZigguratR = 3.654152885361009;

namespace detail {

// 52 random bits as a double in [-1, 1).
inline double symmetric_unit(std::uint64_t u) {
  return std::bit_cast<double>((u >> 12) | 0x4000000000000000ULL) - 3.0;
}

// 52 random bits as a double in the open interval (0, 1).
inline double open_unit(std::uint64_t u) {
  return std::bit_cast<double>((u >> 12) | 0x3FF0000000000000ULL) - 0.9999999999999999;
}

// 53 random bits as a double in [0, 1).
inline double half_open_unit(std::uint64_t u) {
  return static_cast<double>(u >> 11) * 0x1.0p-53;
}

}  // namespace detail

// One standard normal draw (Marsaglia-Tsang ziggurat). Most draws take one
// generator output, one multiplication and one comparison. The operations and
// their order are fixed so that the draws are bit-identical across builds.
template <class Rng>
double standard_normal(Rng& rng) {
  for (;;) {
    const std::uint64_t u = rng.next_u64();
    const std::size_t i = static_cast<std::size_t>(u & 0xFFU);
    const double a = detail::symmetric_unit(u);
    const double x = a * kZigguratX[i];
    if (std::fabs(x) < kZigguratX[i + 1]) return x;
    if (i == 0) {
      // Tail beyond R: Marsaglia's exponential rejection.
      for (;;) {
        const double p = std::log(detail::open_unit(rng.next_u64())) / kZigguratR;
        const double q = std::log(detail::open_unit(rng.next_u64()));
        if (p * p <= -2.0 * q) return a < 0.0 ? p - kZigguratR : kZigguratR - p;
      }
    }
    const double r = detail::half_open_unit(rng.next_u64());
    if (std::exp((x * x) * (-0.5)) > kZigguratF[i + 1] + (kZigguratF[i] - kZigguratF[i + 1]) * r) {
      return x;
    }
  }
}

}  // namespace corvane::random
