/*
 * Stores unsigned integers of any size as 32-bit limbs, least significant first, and prints them
 * in decimal. from_limbs trims high zero limbs, so each value has exactly one form: zero is the
 * empty vector, and equality and ordering can compare the limb vectors directly. BigInt pairs a
 * sign flag with a BigUint magnitude, and big_at_least compares an unsigned value with such a
 * signed amount.
 */
#include "ledger/big_uint.h"

#include <algorithm>

namespace corvane::ledger {

BigUint BigUint::from_limbs(std::vector<std::uint32_t> limbs) {
  while (!limbs.empty() && limbs.back() == 0) limbs.pop_back();
  BigUint out;
  out.limbs_ = std::move(limbs);
  return out;
}

BigUint BigUint::from_u64(std::uint64_t v) {
  // Low half first, then the high half.
  return from_limbs({static_cast<std::uint32_t>(v), static_cast<std::uint32_t>(v >> 32)});
}

BigUint BigUint::from_u128(unsigned __int128 v) {
  // Four limbs cover all 128 bits; each pass takes the low 32 bits and shifts them out.
  std::vector<std::uint32_t> limbs(4);
  for (auto& limb : limbs) {
    limb = static_cast<std::uint32_t>(v);
    v >>= 32;
  }
  return from_limbs(std::move(limbs));
}

std::strong_ordering operator<=>(const BigUint& a, const BigUint& b) {
  // With no high zero limbs, more limbs always means a larger value.
  if (a.limbs_.size() != b.limbs_.size()) return a.limbs_.size() <=> b.limbs_.size();
  // Compares from the most significant limb down, so the first limb that differs decides.
  for (std::size_t i = a.limbs_.size(); i-- > 0;) {
    if (a.limbs_[i] != b.limbs_[i]) return a.limbs_[i] <=> b.limbs_[i];
  }
  return std::strong_ordering::equal;
}

std::string BigUint::to_string() const {
  if (limbs_.empty()) return "0";
  // Repeated division by 10^9 on a copy of the limbs; each remainder gives nine digits.
  std::vector<std::uint32_t> work = limbs_;
  std::vector<std::uint32_t> chunks;
  while (!work.empty()) {
    std::uint64_t rem = 0;
    for (std::size_t i = work.size(); i-- > 0;) {
      // rem is below 10^9 < 2^30, so (rem << 32) | limb stays under 2^62 and fits in 64 bits; for
      // the single limb 1000000005 the first pass leaves 1 with remainder 5, the second 0 with
      // remainder 1.
      const std::uint64_t cur = (rem << 32) | work[i];
      work[i] = static_cast<std::uint32_t>(cur / 1000000000U);
      rem = cur % 1000000000U;
    }
    chunks.push_back(static_cast<std::uint32_t>(rem));
    while (!work.empty() && work.back() == 0) work.pop_back();
  }
  // The most significant chunk is printed without padding, so the traced 1000000005 starts with
  // "1".
  std::string out = std::to_string(chunks.back());
  for (std::size_t i = chunks.size() - 1; i-- > 0;) {
    std::string part = std::to_string(chunks[i]);
    // The lower chunks are padded to nine digits: chunk 5 becomes "000000005", giving
    // "1000000005".
    out.append(9 - part.size(), '0');
    out += part;
  }
  return out;
}

BigInt BigInt::from_i64(std::int64_t v) {
  BigInt out;
  out.negative = v < 0;
  // Negating in unsigned arithmetic also covers INT64_MIN: 0 - 2^63 wraps to 2^63.
  const std::uint64_t mag = out.negative ? std::uint64_t{0} - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
  out.magnitude = BigUint::from_u64(mag);
  return out;
}

bool big_at_least(const BigUint& value, const BigInt& amount) {
  // No unsigned value is below a negative amount.
  if (amount.negative) return true;
  return value >= amount.magnitude;
}

}  // namespace corvane::ledger
