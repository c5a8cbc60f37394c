/*
 * Serves clock block queries from the shared market-data client. Each query first obtains that
 * client and reports a failure to get it as a kestrix clock error. It then passes the range on to
 * the client and hands the result to one converter, which turns rows into clock block infos or
 * turns the row error into a generic clock error.
 */
#include "python/market_blocks.h"

#include "market_data/client.h"

namespace corvane::python {

namespace {

tl::expected<std::vector<clock::BlockInfo>, clock::ClockError> to_block_infos(
    tl::expected<std::vector<market_data::BlockRow>, errors::ChainedError> rows) {
  // The row error reaches the clock error only through its alternate() form, so any other detail
  // of the chain is not carried over.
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

}  // namespace

tl::expected<std::vector<clock::BlockInfo>, clock::ClockError> MarketBlockSource::blocks_by_number(
    std::uint64_t begin, std::optional<std::uint64_t> end) {
  auto client = market_data::shared_client();
  if (!client) return tl::make_unexpected(clock::ClockError::kestrix(client.error()));
  return to_block_infos((*client)->blocks_by_number(begin, end));
}

tl::expected<std::vector<clock::BlockInfo>, clock::ClockError> MarketBlockSource::blocks_by_timestamp(
    clock::DateTime begin, std::optional<clock::DateTime> end) {
  auto client = market_data::shared_client();
  if (!client) return tl::make_unexpected(clock::ClockError::kestrix(client.error()));
  std::optional<records::DateTime> e;
  // An absent end stays absent, so the client gets the same open-ended range the caller asked for.
  if (end) e = records::DateTime{end->unix_seconds, end->nanos};
  return to_block_infos((*client)->blocks_by_timestamp(records::DateTime{begin.unix_seconds, begin.nanos}, e));
}

}  // namespace corvane::python
