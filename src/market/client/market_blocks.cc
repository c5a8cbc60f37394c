#include "market/client/market_blocks.h"

#include <utility>

#include "market/data/client.h"

namespace corvane::market::client {

namespace {

tl::expected<std::vector<clock::BlockInfo>, clock::ClockError> to_block_infos(
    tl::expected<std::vector<market::data::BlockRow>, errors::ChainedError> rows) {
  if (!rows) return tl::make_unexpected(clock::ClockError::generic(rows.error().alternate()));
  // Ordering and de-duplication are the block provider's job (`KestrixBlockProvider::fetch`).
  std::vector<clock::BlockInfo> out;
  out.reserve(rows->size());
  for (const auto& row : *rows) {
    std::optional<clock::DateTime> t;
    if (row.timestamp) t = clock::DateTime{row.timestamp->seconds, row.timestamp->nanos};
    out.push_back(clock::BlockInfo{row.number, t});
  }
  return out;
}

// The client, or the clock's `Kestrix` error when there is none or it cannot serve (its data
// context could not be made): that failure is told apart from a failed query.
tl::expected<market::data::ClientHandle, clock::ClockError> ready_client() {
  auto client = market::data::shared_client();
  if (!client) return tl::make_unexpected(clock::ClockError::kestrix(client.error()));
  if (auto ready = (*client)->ready(); !ready) return tl::make_unexpected(clock::ClockError::kestrix(ready.error()));
  return std::move(*client);
}

}  // namespace

tl::expected<void, clock::ClockError> MarketBlockSource::ready() {
  auto client = ready_client();
  if (!client) return tl::make_unexpected(std::move(client.error()));
  return {};
}

tl::expected<std::vector<clock::BlockInfo>, clock::ClockError> MarketBlockSource::blocks_by_number(
    std::uint64_t begin, std::optional<std::uint64_t> end) {
  auto client = ready_client();
  if (!client) return tl::make_unexpected(std::move(client.error()));
  return to_block_infos((*client)->blocks_by_number(begin, end));
}

tl::expected<std::vector<clock::BlockInfo>, clock::ClockError> MarketBlockSource::blocks_by_timestamp(
    clock::DateTime begin, std::optional<clock::DateTime> end) {
  auto client = ready_client();
  if (!client) return tl::make_unexpected(std::move(client.error()));
  std::optional<records::DateTime> e;
  if (end) e = records::DateTime{end->unix_seconds, end->nanos};
  return to_block_infos((*client)->blocks_by_timestamp(records::DateTime{begin.unix_seconds, begin.nanos}, e));
}

}  // namespace corvane::market::client
