#pragma once

// Offline stand-ins of the services a configuration build reaches (blocks, pools, token records),
// for the tests and the configuration fuzz target: nothing outside the process is asked.

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "config_build/build.h"

namespace corvane::config_build::testing {

// Blocks n at 1'600'000'000 + 12 n seconds; by timestamp always 10 to 12. A range of more than
// `max_blocks`, or one reaching `last_block`, is refused (unbounded by default), so a fuzzed range
// of 2^64 blocks fails at once rather than being listed.
class NumberedBlocks final : public clock::BlockSource {
 public:
  static constexpr std::uint64_t kUnbounded = std::numeric_limits<std::uint64_t>::max();
  explicit NumberedBlocks(std::uint64_t max_blocks = kUnbounded, std::uint64_t last_block = kUnbounded)
      : max_blocks_(max_blocks), last_block_(last_block) {}

  tl::expected<std::vector<clock::BlockInfo>, clock::ClockError> blocks_by_number(
      std::uint64_t begin, std::optional<std::uint64_t> end) override {
    const std::uint64_t last = end.value_or(begin);
    if (last >= begin && (last - begin >= max_blocks_ || last >= last_block_)) {
      return tl::make_unexpected(clock::ClockError::generic("more blocks than the offline source lists"));
    }
    std::vector<clock::BlockInfo> out;
    for (std::uint64_t n = begin; n <= last; ++n)
      out.push_back({n, clock::DateTime{1600000000 + 12 * static_cast<std::int64_t>(n), 0}});
    return out;
  }
  tl::expected<std::vector<clock::BlockInfo>, clock::ClockError> blocks_by_timestamp(
      clock::DateTime, std::optional<clock::DateTime>) override {
    return blocks_by_number(10, 12);
  }

 private:
  std::uint64_t max_blocks_;
  std::uint64_t last_block_;
};

// Every pair has a pool of decimals 18 and 6.
class AnyPool final : public spot::PoolInfoSource {
 public:
  tl::expected<spot::HistoricalPoolInfo, spot::SpotError> fetch_pool_info(const types::TokenSymbolPair& pair) override {
    spot::HistoricalPoolInfo info;
    info.tokens = pair;
    info.token_decimals = {18, 6};
    info.fee_tier = 500;
    info.tvl = 1.0;
    return info;
  }
};

// No token has a record: wallets take the decimals of the common tokens.
class NoTokenRecords final : public ledger::TokenInfoSource {
 public:
  tl::expected<std::optional<ledger::TokenInfo>, errors::ChainedError> load_token_info(const types::TokenSymbol&) override {
    return std::optional<ledger::TokenInfo>{};
  }
};

// The three stand-ins, without a market-data context.
inline BuildServices offline_services(std::shared_ptr<NumberedBlocks> blocks = std::make_shared<NumberedBlocks>()) {
  return {std::move(blocks), std::make_shared<AnyPool>(), std::make_shared<NoTokenRecords>(), {}};
}

}  // namespace corvane::config_build::testing
