#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "types/eth_address.h"
#include "types/token_symbol.h"
#include "types/validation.h"

namespace corvane::spot {

using types::TokenSymbol;
using types::TokenSymbolPair;

// A contract (pool or token) by its 20-byte address.
struct Asset {
  types::AddressBytes address{};
  // "Asset { address: 0x<40 lower-case hex digits> }"
  [[nodiscard]] std::string debug() const;
  friend bool operator==(const Asset&, const Asset&) = default;
};

// "0x" and 40 lower-case hexadecimal digits.
std::string address_text(const types::AddressBytes& address);

// The errors of the spot-price side. Each variant has a fixed message.
class ValidationError {
 public:
  struct Validation {
    types::ValidationReport report;
  };
  struct MissingMandatoryToken {
    TokenSymbol token;
  };
  struct MissingAsset {
    Asset asset;
  };
  struct MissingTokenSymbol {
    TokenSymbol token;
  };
  struct DuplicateProcesses {
    std::vector<TokenSymbolPair> pairs;
  };
  struct BadGraph {};
  struct DecodeTokenError {};
  struct MissingEndTimestamp {};
  struct ProcessMisConfigured {
    std::string text;
  };
  struct SpotOracleMisConfigured {
    std::string text;
  };
  struct NoDataSourceForThisPair {
    TokenSymbolPair pair;
  };
  struct TimestampLengthsNotEqualPathsLength {
    std::size_t timestamps;
    std::size_t path;
  };
  struct TimestampOutOfBounds {};

  using Variant = std::variant<Validation, MissingMandatoryToken, MissingAsset, MissingTokenSymbol, DuplicateProcesses,
                               BadGraph, DecodeTokenError, MissingEndTimestamp, ProcessMisConfigured,
                               SpotOracleMisConfigured, NoDataSourceForThisPair, TimestampLengthsNotEqualPathsLength,
                               TimestampOutOfBounds>;

  template <class V>
  ValidationError(V value) : value_(std::move(value)) {}  // NOLINT(implicit): each variant is an error

  [[nodiscard]] const Variant& variant() const { return value_; }
  template <class V>
  [[nodiscard]] const V* get_if() const {
    return std::get_if<V>(&value_);
  }

  [[nodiscard]] std::string display() const;
  // The variant's name with its payload in parentheses, or the bare name.
  [[nodiscard]] std::string debug() const;

 private:
  Variant value_;
};

}  // namespace corvane::spot
