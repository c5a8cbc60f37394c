#include "decimal/sqrt.h"

#include <cmath>

#include "decimal/wide.h"
#include "wide_int/wide_int.h"

namespace corvane::decimal {
namespace {

// x = m × 10^-s; at scale t the root's mantissa is √(m × 10^(2t - s)): below 2^283 for t ≤ 28.
using Radicand = wide_int::UInt<320>;
using wide_int::U128;

Radicand times_pow10(Radicand n, std::uint32_t e) {
  while (e > 19) {
    n *= Radicand(detail::kPow10U64[19]);
    e -= 19;
  }
  return n * Radicand(detail::kPow10U64[e]);
}

Radicand square(const U128& y) { return Radicand(y.low_u128()) * Radicand(y.low_u128()); }

// ⌊√n⌋ from an estimate within a few parts in 2^50 of it: one Newton step brings it within one
// unit (the error squares), and exact squares settle the last unit.
U128 isqrt_near(const Radicand& n, U128 y) {
  if (y.is_zero()) y = U128(std::uint64_t{1});
  Radicand q;
  Radicand r;
  Radicand::divmod_to(n, Radicand(y.low_u128()), q, r);
  y = ((Radicand(y.low_u128()) + q) >> 1).resize<128>();
  while (square(y) > n) --y;
  while (square(y + U128(std::uint64_t{1})) <= n) ++y;
  return y;
}

}  // namespace

Decimal decimal_sqrt(const Decimal& x) {
  if (x.is_nan()) return Decimal::nan();
  if (x.is_zero()) return Decimal();
  if (x.is_negative()) return Decimal::nan();
  const double root = std::sqrt(x.to_f64());
  const U128 limit = U128::pow2(96);
  // The largest scale whose mantissa fits, found from the float root and confirmed exactly below.
  std::uint32_t t = Decimal::kMaxScale;
  while (t > 14 && root * std::pow(10.0, static_cast<double>(t)) >= 7.9e28) --t;
  for (;; --t) {
    const Radicand n = times_pow10(Radicand(x.mantissa()), 2 * t - x.scale());
    const double estimate = root * std::pow(10.0, static_cast<double>(t));
    U128 y = isqrt_near(n, U128(static_cast<unsigned __int128>(estimate)));
    // Round half to even: n is an integer, so √n never lies exactly half-way.
    if (n - square(y) > Radicand(y.low_u128())) ++y;
    if (y < limit || t == 14) {
      auto d = Decimal::from_parts(y.low_u128(), t, false);
      return d ? d->normalized() : Decimal::nan();
    }
  }
}

}  // namespace corvane::decimal
