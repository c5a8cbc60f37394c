#include "market/history/exchange_rates.h"

#include <algorithm>
#include <iterator>

#include <fmt/format.h>

namespace corvane::market::history {

namespace {
constexpr auto kByBlock = [](const RateRecord& a, const RateRecord& b) { return a.block < b.block; };
constexpr auto kSameBlock = [](const RateRecord& a, const RateRecord& b) { return a.block == b.block; };
}  // namespace

ExchangeRates::ExchangeRates(std::vector<RateRecord> records) : records_(std::move(records)) { normalise(); }

void ExchangeRates::normalise() {
  // Sorted input is checked in one pass; only out-of-order input pays for the sort.
  if (!std::is_sorted(records_.begin(), records_.end(), kByBlock)) {
    std::stable_sort(records_.begin(), records_.end(), kByBlock);
  }
  records_.erase(std::unique(records_.begin(), records_.end(), kSameBlock), records_.end());
}

ExchangeRates ExchangeRates::from_rows(std::vector<market::data::ExchangeRateRow> rows) {
  ExchangeRates out;
  out.records_.reserve(rows.size());
  for (const auto& row : rows) out.records_.push_back(RateRecord{row.block_number, row.timestamp, row.exchange_rate});
  out.normalise();
  return out;
}

void ExchangeRates::merge_chunk(ExchangeRates&& chunk) {
  auto& in = chunk.records_;
  if (in.empty()) return;
  if (records_.empty()) {
    records_ = std::move(in);
    return;
  }
  if (in.front().block > records_.back().block) {
    records_.insert(records_.end(), std::make_move_iterator(in.begin()), std::make_move_iterator(in.end()));
    return;
  }
  // Overlap: only the loaded tail from the chunk's first block on takes part in the merge.
  // The merge is stable, so of equal blocks the record already present comes first and is kept.
  const auto old_size = static_cast<std::ptrdiff_t>(records_.size());
  records_.insert(records_.end(), std::make_move_iterator(in.begin()), std::make_move_iterator(in.end()));
  const auto mid = records_.begin() + old_size;
  const auto from = std::lower_bound(records_.begin(), mid, in.front().block,
                                     [](const RateRecord& r, std::uint64_t b) { return r.block < b; });
  std::inplace_merge(from, mid, records_.end(), kByBlock);
  records_.erase(std::unique(from, records_.end(), kSameBlock), records_.end());
}

std::optional<double> ExchangeRates::rate_at(std::uint64_t block) const {
  if (records_.empty()) return std::nullopt;
  // First record after the block; the one before it is at or before the block.
  auto it = std::upper_bound(records_.begin(), records_.end(), block,
                             [](std::uint64_t b, const RateRecord& r) { return b < r.block; });
  if (it == records_.begin()) return records_.front().rate;
  return std::prev(it)->rate;
}

std::string ExchangeRates::debug() const {
  std::string out = "ExchangeRates([";
  bool first = true;
  for (const auto& r : records_) {
    if (!first) out += ", ";
    first = false;
    out += fmt::format("RateRecord {{ block: {}, timestamp: {}, rate: {} }}", r.block,
                       records::datetime_text(r.timestamp), r.rate);
  }
  out += "])";
  return out;
}

}  // namespace corvane::market::history
