#pragma once

// How a run's host stops it between blocks (a user's Ctrl-C). The engine knows nothing of signals:
// it asks `poll` at block boundaries, where no block is half done, and a true answer ends the step
// with `kInterruptedMessage` before the next block starts. The host keeps whatever made it say so.

#include <cstdint>
#include <string_view>

namespace corvane::engine {

struct InterruptPoll {
  bool (*poll)(void* context) = nullptr;  // null: never asked
  void* context = nullptr;

  explicit operator bool() const noexcept { return poll != nullptr; }
};

// Blocks visited between two polls when nothing else asks for one. Polling costs one counter
// check per block; the poll itself is cheap but not free, and 4,096 blocks of the engine's own
// work take far less than a millisecond.
inline constexpr std::uint32_t kBlocksPerPoll = 4096;

inline constexpr std::string_view kInterruptedMessage = "Run interrupted";

}  // namespace corvane::engine
