/*
 * Computes Keccak-256 digests with Crypto++ and takes the first four digest bytes as a function
 * selector.
 */
#include "market_io/keccak.h"

#include <cryptopp/keccak.h>

namespace corvane::market_io {

std::array<std::uint8_t, 32> keccak256(std::string_view bytes) {
  static_assert(CryptoPP::Keccak_256::DIGESTSIZE == 32);
  std::array<std::uint8_t, 32> digest{};
  CryptoPP::Keccak_256 hash;
  hash.CalculateDigest(digest.data(), reinterpret_cast<const CryptoPP::byte*>(bytes.data()), bytes.size());
  return digest;
}

Selector function_selector(std::string_view canonical_signature) {
  const auto digest = keccak256(canonical_signature);
  // Only the first four bytes of the 32-byte digest are kept.
  return {digest[0], digest[1], digest[2], digest[3]};
}

}  // namespace corvane::market_io
