/*
 * Builds, hashes, frees and prints SharedStr buffers: one allocation holds the Rep header followed
 * by the padded characters.
 */
#include "types/shared_str.h"

#include <cstddef>
#include <new>

#include "types/debug_text.h"

namespace corvane::types {


SharedStr::SharedStr(std::string_view text) {
  if (text.empty()) {
    rep_ = nullptr;
    return;
  }
  // 5 bytes pad to 8 and 8 bytes to 16, so the NUL always fits.
  const std::size_t padded = padded_size(text.size());
  void* memory = ::operator new(sizeof(Rep) + padded);
  // The buffer starts with one reference, held by this value, and hash 0, meaning not computed
  // yet.
  Rep* rep = new (memory) Rep{{1}, text.size(), {0}};
  char* chars = reinterpret_cast<char*>(rep + 1);
  std::memcpy(chars, text.data(), text.size());
  std::memset(chars + text.size(), 0, padded - text.size());  // the NUL and the word's zeros
  rep_ = rep;
}

std::uint64_t SharedStr::remember_hash() const noexcept {
  const std::uint64_t value = siphash13(chars(rep_), rep_->size);
  rep_->hash.store(value, std::memory_order_relaxed);
  return value;
}

// The header's destructor runs before the raw memory goes back.
void SharedStr::destroy(Rep* rep) noexcept {
  rep->~Rep();
  ::operator delete(rep);
}

std::string SharedStr::debug() const {
  std::string out = "SharedStr(";
  append_debug_quoted(out, as_str());
  out.push_back(')');
  return out;
}

}  // namespace corvane::types
