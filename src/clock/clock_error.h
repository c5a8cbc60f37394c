#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace corvane::clock {

// Errors of the simulation time and the block providers. The texts of the
// first four kinds are those of the engine error variants of the same names,
// into which the engine maps them one to one.
class ClockError {
 public:
  enum class Kind {
    UnderRangeBlockRetrieve,        // a block or date-time before the first known block
    MismatchedBlockIntervalBounds,  // bounds of different kinds
    Generic,                        // a market-data query failed
    Kestrix,                        // the market-data context could not be initialised
    NoTimeForBlock,                 // the block's date-time cannot be represented
    NoFirstBlock,                   // a fallback needed a first block that the provider does not have
  };

  static ClockError under_range() { return ClockError(Kind::UnderRangeBlockRetrieve, {}, 0); }
  static ClockError mismatched_bounds() { return ClockError(Kind::MismatchedBlockIntervalBounds, {}, 0); }
  static ClockError generic(std::string text) { return ClockError(Kind::Generic, std::move(text), 0); }
  static ClockError kestrix(std::string text) { return ClockError(Kind::Kestrix, std::move(text), 0); }
  static ClockError no_time_for_block(std::uint64_t block) { return ClockError(Kind::NoTimeForBlock, {}, block); }
  // `text` is "Cannot get the first block" or "Cannot get the timestamp at the first block".
  static ClockError no_first_block(std::string text) { return ClockError(Kind::NoFirstBlock, std::move(text), 0); }

  [[nodiscard]] Kind kind() const { return kind_; }
  [[nodiscard]] const std::string& text() const { return text_; }
  [[nodiscard]] std::uint64_t block() const { return block_; }

  [[nodiscard]] std::string display() const {
    switch (kind_) {
      case Kind::UnderRangeBlockRetrieve: return "Cannot retrieve block info before first known block";
      case Kind::MismatchedBlockIntervalBounds:
        return "Mismatched block interval bounds: start and end must be the same type (both BlockNumber or both "
               "Timestamp)";
      case Kind::Generic: return "Generic error: " + text_;
      case Kind::Kestrix: return "Kestrix error: " + text_;
      case Kind::NoTimeForBlock: return "No representable date-time for block " + std::to_string(block_);
      case Kind::NoFirstBlock: return text_;
    }
    return {};
  }

  friend bool operator==(const ClockError&, const ClockError&) = default;

 private:
  ClockError(Kind k, std::string text, std::uint64_t block) : kind_(k), text_(std::move(text)), block_(block) {}
  Kind kind_;
  std::string text_;
  std::uint64_t block_;
};

}  // namespace corvane::clock
