/*
 * Declares the errors of the spot-price side as one closed set of alternatives. Each alternative
 * is a small payload struct, and all of them are listed in one std::variant. ValidationError takes
 * its constructors from its VariantError base and supplies, for each of the thirteen alternatives,
 * one display_of giving a user-facing message and one debug_of giving the alternative's name with
 * its payload.
 */
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "errors/variant_error.h"
#include "types/eth_address.h"
#include "types/token_symbol.h"
#include "types/validation.h"

namespace corvane::spot {

using types::TokenSymbol;
using types::TokenSymbolPair;

// A contract (pool or token) by its 20-byte address.
struct Asset {
  // Value-initialised to all zero bytes; since it is the only member, the defaulted equality below
  // compares exactly these bytes.
  types::AddressBytes address{};
  // "Asset { address: 0x<40 lower-case hex digits> }"
  [[nodiscard]] std::string debug() const;
  friend bool operator==(const Asset&, const Asset&) = default;
};

// "0x" and 40 lower-case hexadecimal digits.
std::string address_text(const types::AddressBytes& address);

// Only groups the payload types. Their order in Variant is the order of the std::variant indices,
// so reordering the list changes what index() reports for each alternative.
struct ValidationErrorAlternatives {
  struct Validation {
    // The whole validation report; its display and debug forms are embedded in the messages below.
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
    // A list of pairs rather than a single pair.
    std::vector<TokenSymbolPair> pairs;
  };
  // This alternative and the next two carry no payload, so their display messages are fixed
  // strings and their debug forms are bare names.
  struct BadGraph {};
  struct DecodeTokenError {};
  struct MissingEndTimestamp {};
  struct ProcessMisConfigured {
    // Free text appended after a fixed prefix in the display message.
    std::string text;
  };
  struct SpotOracleMisConfigured {
    std::string text;
  };
  struct NoDataSourceForThisPair {
    TokenSymbolPair pair;
  };
  struct TimestampLengthsNotEqualPathsLength {
    // The two sizes that disagree, such as 3 timestamps against a path of 4.
    std::size_t timestamps;
    std::size_t path;
  };
  struct TimestampOutOfBounds {};

  using Variant = std::variant<Validation, MissingMandatoryToken, MissingAsset, MissingTokenSymbol, DuplicateProcesses,
                               BadGraph, DecodeTokenError, MissingEndTimestamp, ProcessMisConfigured,
                               SpotOracleMisConfigured, NoDataSourceForThisPair, TimestampLengthsNotEqualPathsLength,
                               TimestampOutOfBounds>;
};

// The errors of the spot-price side. Each variant has a fixed message; the debug form is the
// variant's name with its payload in parentheses, or the bare name.
class ValidationError : public errors::VariantError<ValidationError, ValidationErrorAlternatives> {
 public:
  using VariantError::VariantError;

 private:
  // Lets the base call the private display_of and debug_of overloads, which overload resolution
  // picks by the alternative's type.
  friend VariantError;
  static std::string display_of(const Validation& v) { return "Validation error: " + v.report.display(); }
  static std::string display_of(const MissingMandatoryToken& v) {
    // The display form uses the bare symbol text, while debug_of below uses the symbol's debug
    // form.
    return "Missing mandatory token " + std::string(v.token.as_str());
  }
  // Embeds Asset::debug, so the message ends in "Asset { address: 0x" followed by 40 hexadecimal
  // digits and a closing brace.
  static std::string display_of(const MissingAsset& v) { return "Pool info missing token symbol: " + v.asset.debug(); }
  static std::string display_of(const MissingTokenSymbol& v) {
    return "Pool info missing token symbol: " + v.token.debug();
  }
  static std::string display_of(const DuplicateProcesses& v);
  static std::string display_of(const BadGraph&) { return "Spot Oracle pairs do not form a single acyclic graph"; }
  static std::string display_of(const DecodeTokenError&) { return "failed to convert &str into the expected type"; }
  static std::string display_of(const MissingEndTimestamp&) { return "Missing end timestamp"; }
  static std::string display_of(const ProcessMisConfigured& v) { return "Process misconfigured " + v.text; }
  static std::string display_of(const SpotOracleMisConfigured& v) { return "SpotOracle misconfigured " + v.text; }
  static std::string display_of(const NoDataSourceForThisPair& v) {
    return "No data source found for pair " + v.pair.display();
  }
  static std::string display_of(const TimestampLengthsNotEqualPathsLength& v);
  static std::string display_of(const TimestampOutOfBounds&) { return "Timestamp out of bounds for interpolation"; }

  // Each debug form wraps the payload's own debug text in a name and parentheses; for Validation
  // that name is ValidationError.
  static std::string debug_of(const Validation& v) { return "ValidationError(" + v.report.debug() + ")"; }
  static std::string debug_of(const MissingMandatoryToken& v) { return "MissingMandatoryToken(" + v.token.debug() + ")"; }
  static std::string debug_of(const MissingAsset& v) { return "MissingAsset(" + v.asset.debug() + ")"; }
  static std::string debug_of(const MissingTokenSymbol& v) { return "MissingTokenSymbol(" + v.token.debug() + ")"; }
  static std::string debug_of(const DuplicateProcesses& v);
  static std::string debug_of(const BadGraph&) { return "BadGraph"; }
  static std::string debug_of(const DecodeTokenError&) { return "DecodeTokenError"; }
  static std::string debug_of(const MissingEndTimestamp&) { return "MissingEndTimestamp"; }
  static std::string debug_of(const ProcessMisConfigured& v);
  static std::string debug_of(const SpotOracleMisConfigured& v);
  static std::string debug_of(const NoDataSourceForThisPair& v) { return "NoDataSourceForThisPair(" + v.pair.debug() + ")"; }
  static std::string debug_of(const TimestampLengthsNotEqualPathsLength& v);
  static std::string debug_of(const TimestampOutOfBounds&) { return "TimestampOutOfBounds"; }
};

}  // namespace corvane::spot
