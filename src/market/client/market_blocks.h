#pragma once

// The block rows of the process-wide market-data client, as the clock's block provider asks for
// them: a missing client is the clock's `Kestrix` error, a failed query its `Generic` error.

#include "clock/block_provider.h"

namespace corvane::market::client {

class MarketBlockSource final : public clock::BlockSource {
 public:
  tl::expected<void, clock::ClockError> ready() override;
  tl::expected<std::vector<clock::BlockInfo>, clock::ClockError> blocks_by_number(
      std::uint64_t begin, std::optional<std::uint64_t> end) override;
  tl::expected<std::vector<clock::BlockInfo>, clock::ClockError> blocks_by_timestamp(
      clock::DateTime begin, std::optional<clock::DateTime> end) override;
};

}  // namespace corvane::market::client
