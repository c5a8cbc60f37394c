#pragma once

// Unsigned integers of any size, as position tokens carry them (liquidity and owed amounts). They
// are only stored, compared and carried through the serialised forms, whose unit is the 32-bit
// limb, so the value is kept as its limbs, least significant first, without high zero limbs.

#include <compare>
#include <cstdint>
#include <string>
#include <vector>

namespace corvane::ledger {

class BigUint {
 public:
  BigUint() = default;  // zero
  static BigUint from_u64(std::uint64_t v);
  static BigUint from_u128(unsigned __int128 v);
  // Takes limbs least significant first; high zero limbs are dropped.
  static BigUint from_limbs(std::vector<std::uint32_t> limbs);

  const std::vector<std::uint32_t>& limbs() const noexcept { return limbs_; }
  bool is_zero() const noexcept { return limbs_.empty(); }
  // Decimal digits.
  std::string to_string() const;

  friend bool operator==(const BigUint&, const BigUint&) = default;
  friend std::strong_ordering operator<=>(const BigUint& a, const BigUint& b);

 private:
  std::vector<std::uint32_t> limbs_;
};

// A signed integer of any size: the amounts that a position's liquidity is compared with.
struct BigInt {
  bool negative = false;
  BigUint magnitude;

  static BigInt from_i64(std::int64_t v);
  std::string to_string() const { return (negative && !magnitude.is_zero() ? "-" : "") + magnitude.to_string(); }
};

// True when `value` >= `amount`.
bool big_at_least(const BigUint& value, const BigInt& amount);

}  // namespace corvane::ledger
