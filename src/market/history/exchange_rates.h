#pragma once

// The exchange-rate records of a historical price source: one record per block, sorted by
// block number, block numbers unique. Chunks are turned into records on the loader's thread
// and merged on the engine's thread without re-sorting what is already loaded.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "market/data/client.h"
#include "records/datetime.h"

namespace corvane::market::history {

struct RateRecord {
  std::uint64_t block = 0;
  records::DateTime timestamp;
  double rate = 0.0;
  friend bool operator==(const RateRecord& a, const RateRecord& b) {
    // Bit-exact on the rate so that NaN records compare equal to themselves.
    return a.block == b.block && a.timestamp == b.timestamp &&
           (a.rate == b.rate || (a.rate != a.rate && b.rate != b.rate));
  }
};

class ExchangeRates {
 public:
  ExchangeRates() = default;
  // Records already sorted by block with unique blocks (as read back from a stored form).
  // Unsorted or repeated input is put in order, the first record of a block kept.
  explicit ExchangeRates(std::vector<RateRecord> records);

  // The rows of one loaded range: stable-sorted by block, of rows with the same block the first
  // one kept. Rows delivered in order (the usual case) are not sorted again.
  static ExchangeRates from_rows(std::vector<market::data::ExchangeRateRow> rows);

  // Adds the records of a loaded chunk. A record already present wins over a newly loaded one
  // for the same block. A chunk after everything loaded (the usual case) is appended; an
  // overlapping one is merged in place from its first block on.
  void merge_chunk(ExchangeRates&& chunk);

  // The rate at the block: the record of the block, else the last one before it, else (before
  // every record) the first one; nothing when there are no records.
  [[nodiscard]] std::optional<double> rate_at(std::uint64_t block) const;

  [[nodiscard]] const std::vector<RateRecord>& records() const { return records_; }
  [[nodiscard]] std::size_t size() const { return records_.size(); }
  [[nodiscard]] bool empty() const { return records_.empty(); }

  // "ExchangeRates([RateRecord { block: 1, timestamp: …, rate: 1.5 }, …])"
  [[nodiscard]] std::string debug() const;

 private:
  void normalise();
  std::vector<RateRecord> records_;
};

}  // namespace corvane::market::history
