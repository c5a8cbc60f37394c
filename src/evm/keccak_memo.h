#pragma once

// The process-wide memo of Keccak-256 digests in front of the one Keccak-256 of the project.
//
// Two generations of input → digest maps: a lookup that misses the current generation but hits
// the previous one copies the entry forward, so an input in use survives rotation. The current
// generation rotates after 1,000,001 insertions, or earlier when its input bytes would pass
// 64 MiB; inputs above 4 KiB are hashed without the memo. Together these bound the memo at about
// 128 MiB of input bytes plus their map entries. The lock is never held while hashing.

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "keccak/keccak.h"

namespace corvane::evm {

class KeccakMemo {
 public:
  static constexpr std::uint64_t kRotateAfter = 1'000'000;  // the counter's last value before rotating
  static constexpr std::size_t kMaxInput = 4096;
  static constexpr std::size_t kGenerationBytes = std::size_t{64} << 20;

  // The memo of the process, created on first use and never freed.
  static KeccakMemo& process();

  keccak::Digest digest(const std::uint8_t* bytes, std::size_t length);

  // For tests and benchmarks.
  std::uint64_t hashes_computed() const;
  bool in_current(std::string_view input) const;
  bool in_previous(std::string_view input) const;
  std::size_t current_bytes() const;
  std::uint64_t counter() const;

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
  };
  using Map = std::unordered_map<std::string, keccak::Digest, Hash, std::equal_to<>>;

  // Both return the generation a rotation discarded (empty if none), for the caller to free after
  // it has released the lock: freeing a million entries takes tens of milliseconds.
  Map insert_locked(std::string_view input, const keccak::Digest& digest);
  Map rotate_locked();

  mutable std::mutex mutex_;
  Map current_;
  Map previous_;
  std::size_t current_bytes_ = 0;
  std::uint64_t counter_ = 0;
  std::uint64_t computed_ = 0;
};

}  // namespace corvane::evm
