/*
 * Builds the display and debug text for validation-error variants whose text needs their fields.
 * Pair lists print as comma-separated debug forms in brackets, and addresses print as 0x followed
 * by hex digits.
 */
#include "spot/validation_error.h"

#include <fmt/format.h>

#include "types/debug_text.h"

namespace corvane::spot {

namespace {

// An empty list gives "[]". Two pairs give "[a, b]", where a and b are each pair's debug text.
std::string pairs_debug(const std::vector<TokenSymbolPair>& pairs) {
  std::string out = "[";
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    if (i) out += ", ";
    out += pairs[i].debug();
  }
  return out + "]";
}

}  // namespace

// Each byte gives two lowercase hex digits, high nibble first; a last byte of 0xAB ends the text
// with "ab".
std::string address_text(const types::AddressBytes& address) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "0x";
  for (std::uint8_t b : address) {
    out += kHex[b >> 4];
    out += kHex[b & 0xF];
  }
  return out;
}

std::string Asset::debug() const { return "Asset { address: " + address_text(address) + " }"; }

std::string ValidationError::display_of(const DuplicateProcesses& v) {
  return "Duplicate processes: " + pairs_debug(v.pairs);
}
std::string ValidationError::display_of(const TimestampLengthsNotEqualPathsLength& v) {
  return fmt::format("Timestamps length ({}) and path length ({}) do not match", v.timestamps, v.path);
}

std::string ValidationError::debug_of(const DuplicateProcesses& v) {
  return "DuplicateProcesses(" + pairs_debug(v.pairs) + ")";
}
std::string ValidationError::debug_of(const ProcessMisConfigured& v) {
  // The free text is quoted through debug_quoted, so it reads as a string inside the variant's
  // parentheses.
  return "ProcessMisConfigured(" + types::debug_quoted(v.text) + ")";
}
std::string ValidationError::debug_of(const SpotOracleMisConfigured& v) {
  return "SpotOracleMisConfigured(" + types::debug_quoted(v.text) + ")";
}
std::string ValidationError::debug_of(const TimestampLengthsNotEqualPathsLength& v) {
  return fmt::format("TimestampLengthsNotEqualPathsLength({}, {})", v.timestamps, v.path);
}

}  // namespace corvane::spot
