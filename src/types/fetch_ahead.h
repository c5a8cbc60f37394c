#pragma once

// Fetching memory ahead of its use, so that the waits for several lines overlap.
//
// The compiler takes __builtin_prefetch for an operation without effects: a function made of
// nothing else is taken for one without effects too and its calls are dropped, and so is a loop of
// them. The empty asm statement after each is an effect it keeps, and with it the prefetch.

#include <cstddef>

namespace corvane::types {

// Fetches the cache line holding `address` (any address: nothing is read from it).
inline void fetch_line(const void* address) {
  __builtin_prefetch(address);
  asm volatile("" : : "r"(address));
}

// Fetches every cache line of the `bytes` bytes from `address` on.
inline void fetch_bytes(const void* address, std::size_t bytes) {
  const char* first = static_cast<const char*>(address);
  for (std::size_t line = 0; line < bytes; line += 64) fetch_line(first + line);
  fetch_line(first + bytes - 1);
}

}  // namespace corvane::types
