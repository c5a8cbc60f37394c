#pragma once

// SipHash-1-3 (one compression round per 8-byte block, three finalisation rounds).
//
// Hash maps of engine state must iterate in the same order in every process, so they hash with a
// fixed key instead of a per-process random seed. SipHash-1-3 with the all-zero key is the default
// hash of every value type in this component; `SipHasher13` streams several pieces (for example a
// variant tag and its content) into one hash without building a joined buffer.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace corvane::types {

// SipHash with C compression rounds and D finalisation rounds.
template <int C, int D>
class BasicSipHasher {
 public:
  constexpr BasicSipHasher() noexcept : BasicSipHasher(0, 0) {}
  constexpr BasicSipHasher(std::uint64_t k0, std::uint64_t k1) noexcept
      : v0_(k0 ^ 0x736f6d6570736575ULL),
        v1_(k1 ^ 0x646f72616e646f6dULL),
        v2_(k0 ^ 0x6c7967656e657261ULL),
        v3_(k1 ^ 0x7465646279746573ULL) {}

  void write(const void* data, std::size_t size) noexcept {
    const auto* bytes = static_cast<const unsigned char*>(data);
    total_ += size;
    if (tail_size_ != 0) {
      while (size != 0 && tail_size_ < 8) {
        tail_ |= static_cast<std::uint64_t>(*bytes) << (8 * tail_size_);
        ++tail_size_;
        ++bytes;
        --size;
      }
      if (tail_size_ < 8) return;
      compress(tail_);
      tail_ = 0;
      tail_size_ = 0;
    }
    while (size >= 8) {
      std::uint64_t m;
      std::memcpy(&m, bytes, 8);  // little-endian host (x86-64)
      compress(m);
      bytes += 8;
      size -= 8;
    }
    for (std::size_t i = 0; i < size; ++i) tail_ |= static_cast<std::uint64_t>(bytes[i]) << (8 * i);
    tail_size_ = static_cast<unsigned>(size);
  }
  void write(std::string_view text) noexcept { write(text.data(), text.size()); }
  void write_u8(std::uint8_t value) noexcept { write(&value, 1); }
  void write_u64(std::uint64_t value) noexcept { write(&value, 8); }

  std::uint64_t finish() const noexcept {
    std::uint64_t v0 = v0_, v1 = v1_, v2 = v2_, v3 = v3_;
    const std::uint64_t b = (static_cast<std::uint64_t>(total_ & 0xff) << 56) | tail_;
    v3 ^= b;
    for (int i = 0; i < C; ++i) round(v0, v1, v2, v3);
    v0 ^= b;
    v2 ^= 0xff;
    for (int i = 0; i < D; ++i) round(v0, v1, v2, v3);
    return v0 ^ v1 ^ v2 ^ v3;
  }

 private:
  static constexpr std::uint64_t rotl(std::uint64_t x, int b) noexcept { return (x << b) | (x >> (64 - b)); }
  static constexpr void round(std::uint64_t& v0, std::uint64_t& v1, std::uint64_t& v2, std::uint64_t& v3) noexcept {
    v0 += v1; v1 = rotl(v1, 13); v1 ^= v0; v0 = rotl(v0, 32);
    v2 += v3; v3 = rotl(v3, 16); v3 ^= v2;
    v0 += v3; v3 = rotl(v3, 21); v3 ^= v0;
    v2 += v1; v1 = rotl(v1, 17); v1 ^= v2; v2 = rotl(v2, 32);
  }
  void compress(std::uint64_t m) noexcept {
    v3_ ^= m;
    for (int i = 0; i < C; ++i) round(v0_, v1_, v2_, v3_);
    v0_ ^= m;
  }

  std::uint64_t v0_, v1_, v2_, v3_;
  std::uint64_t tail_ = 0;
  unsigned tail_size_ = 0;
  std::uint64_t total_ = 0;
};

using SipHasher13 = BasicSipHasher<1, 3>;
// SipHash-2-4, the parameters of the published reference vectors; used to check the shared code.
using SipHasher24 = BasicSipHasher<2, 4>;

// One-shot SipHash-1-3 of a byte string.
inline std::uint64_t siphash13(const void* data, std::size_t size, std::uint64_t k0 = 0,
                               std::uint64_t k1 = 0) noexcept {
  SipHasher13 hasher(k0, k1);
  hasher.write(data, size);
  return hasher.finish();
}
inline std::uint64_t siphash13(std::string_view text) noexcept { return siphash13(text.data(), text.size()); }

}  // namespace corvane::types
