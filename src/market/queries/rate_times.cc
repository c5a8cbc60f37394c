#include "market/queries/rate_times.h"

#include <algorithm>
#include <vector>

namespace corvane::market::queries {

namespace {

using market::data::BlockInfo;
using market::data::DateTime;

// The service's rows carry no time; no Ethereum block is as old as the epoch, so a row at the
// epoch is one to be dated.
bool undated(const market::data::UniswapV3PoolExchangeRateRowData& row) { return row.timestamp == DateTime{}; }

}  // namespace

std::optional<std::pair<std::uint64_t, std::uint64_t>> undated_block_span(const RateRows& rows) {
  std::optional<std::pair<std::uint64_t, std::uint64_t>> span;
  for (const auto& row : rows) {
    if (!undated(row)) continue;
    if (!span) {
      span.emplace(row.block_number, row.block_number);
    } else {
      span->first = std::min(span->first, row.block_number);
      span->second = std::max(span->second, row.block_number);
    }
  }
  return span;
}

tl::expected<void, std::string> date_by_blocks(RateRows& rows, std::span<const BlockInfo> blocks) {
  // Block numbers in ascending order for the binary search; a block listed twice keeps its first.
  std::vector<BlockInfo> by_number(blocks.begin(), blocks.end());
  std::stable_sort(by_number.begin(), by_number.end(),
                   [](const BlockInfo& a, const BlockInfo& b) { return a.number < b.number; });
  // Every time is found before any row changes.
  std::vector<DateTime> times;
  for (const auto& row : rows) {
    if (!undated(row)) continue;
    const auto at = std::lower_bound(by_number.begin(), by_number.end(), row.block_number,
                                     [](const BlockInfo& b, std::uint64_t n) { return b.number < n; });
    if (at == by_number.end() || at->number != row.block_number) {
      return tl::make_unexpected("Block not found: " + std::to_string(row.block_number));
    }
    times.push_back(at->timestamp);
  }
  auto next = times.begin();
  for (auto& row : rows) {
    if (undated(row)) row.timestamp = *next++;
  }
  return {};
}

tl::expected<void, std::string> date_by_block_query(const market::cache::KestrixContext& context, RateRows& rows) {
  const auto span = undated_block_span(rows);
  if (!span) return {};
  auto blocks = blocks_by_number(context, data::Blockchain::Ethereum, span->first, span->second);
  if (!blocks) return tl::make_unexpected(std::move(blocks.error()));
  return date_by_blocks(rows, *blocks);
}

}  // namespace corvane::market::queries
