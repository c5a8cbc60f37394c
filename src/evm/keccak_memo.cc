/*
 * Serves Keccak-256 digests from two generations of maps guarded by one mutex. digest looks in the
 * current map, then the previous one, copying a hit forward; otherwise it hashes with the lock
 * released and inserts the result. insert_locked grows the current map and calls rotate_locked,
 * which shifts current into previous. The old previous is handed back so its memory is freed only
 * after the lock is dropped.
 */
#include "evm/keccak_memo.h"

#include <utility>

namespace corvane::evm {

KeccakMemo& KeccakMemo::process() {
  // A function-local static is initialised once, even under concurrent first calls, and the object
  // is never deleted.
  static auto* memo = new KeccakMemo();  // lives until the process ends, also past static destruction
  return *memo;
}

keccak::Digest KeccakMemo::digest(const std::uint8_t* bytes, std::size_t length) {
  const std::string_view input(reinterpret_cast<const char*>(bytes), length);
  // Oversized inputs are counted as computed but never stored, so they neither grow a generation
  // nor push kept entries out.
  if (length > kMaxInput) {
    {
      std::lock_guard lock(mutex_);
      ++computed_;
    }
    return keccak::keccak256(bytes, length);
  }
  Map discarded;  // declared first: freed after the lock is released
  {
    std::lock_guard lock(mutex_);
    if (!current_.empty()) {
      if (auto it = current_.find(input); it != current_.end()) return it->second;
    }
    if (auto it = previous_.find(input); it != previous_.end()) {
      const keccak::Digest digest = it->second;
      discarded = insert_locked(input, digest);
      return digest;
    }
    ++computed_;
  }
  // Hashed outside the lock: other threads' lookups go on meanwhile.
  const keccak::Digest digest = keccak::keccak256(bytes, length);
  std::lock_guard lock(mutex_);
  // Another thread may have inserted the same input while this one hashed. Skipping the insert
  // then keeps current_bytes_ from counting those bytes twice.
  if (current_.find(input) == current_.end()) discarded = insert_locked(input, digest);
  return digest;
}

KeccakMemo::Map KeccakMemo::insert_locked(std::string_view input, const keccak::Digest& digest) {
  Map discarded;
  if (current_bytes_ + input.size() > kGenerationBytes) discarded = rotate_locked();
  current_.emplace(std::string(input), digest);
  current_bytes_ += input.size();
  // Worked count: after 1,000,000 insertions counter_ equals kRotateAfter. The next insertion goes
  // into current_ and is then rotated into previous_ with all the rest.
  if (counter_ < kRotateAfter) {
    ++counter_;
  } else {
    discarded = rotate_locked();
  }
  return discarded;
}

KeccakMemo::Map KeccakMemo::rotate_locked() {
  Map discarded = std::move(previous_);
  previous_ = std::move(current_);
  current_ = Map();
  current_bytes_ = 0;
  counter_ = 0;
  return discarded;
}

std::uint64_t KeccakMemo::hashes_computed() const {
  std::lock_guard lock(mutex_);
  return computed_;
}
bool KeccakMemo::in_current(std::string_view input) const {
  std::lock_guard lock(mutex_);
  return current_.find(input) != current_.end();
}
bool KeccakMemo::in_previous(std::string_view input) const {
  std::lock_guard lock(mutex_);
  return previous_.find(input) != previous_.end();
}
std::size_t KeccakMemo::current_bytes() const {
  std::lock_guard lock(mutex_);
  return current_bytes_;
}
std::uint64_t KeccakMemo::counter() const {
  std::lock_guard lock(mutex_);
  return counter_;
}

}  // namespace corvane::evm
