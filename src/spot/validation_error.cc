#include "spot/validation_error.h"

#include <fmt/format.h>

#include "types/debug_text.h"

namespace corvane::spot {

namespace {

template <class... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

std::string pairs_debug(const std::vector<TokenSymbolPair>& pairs) {
  std::string out = "[";
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    if (i) out += ", ";
    out += pairs[i].debug();
  }
  return out + "]";
}

}  // namespace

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

std::string ValidationError::display() const {
  return std::visit(
      Overloaded{
          [](const Validation& v) { return "Validation error: " + v.report.display(); },
          [](const MissingMandatoryToken& v) { return "Missing mandatory token " + std::string(v.token.as_str()); },
          [](const MissingAsset& v) { return "Pool info missing token symbol: " + v.asset.debug(); },
          [](const MissingTokenSymbol& v) { return "Pool info missing token symbol: " + v.token.debug(); },
          [](const DuplicateProcesses& v) { return "Duplicate processes: " + pairs_debug(v.pairs); },
          [](const BadGraph&) { return std::string("Spot Oracle pairs do not form a single acyclic graph"); },
          [](const DecodeTokenError&) { return std::string("failed to convert &str into the expected type"); },
          [](const MissingEndTimestamp&) { return std::string("Missing end timestamp"); },
          [](const ProcessMisConfigured& v) { return "Process misconfigured " + v.text; },
          [](const SpotOracleMisConfigured& v) { return "SpotOracle misconfigured " + v.text; },
          [](const NoDataSourceForThisPair& v) { return "No data source found for pair " + v.pair.display(); },
          [](const TimestampLengthsNotEqualPathsLength& v) {
            return fmt::format("Timestamps length ({}) and path length ({}) do not match", v.timestamps, v.path);
          },
          [](const TimestampOutOfBounds&) { return std::string("Timestamp out of bounds for interpolation"); },
      },
      value_);
}

std::string ValidationError::debug() const {
  return std::visit(
      Overloaded{
          [](const Validation& v) { return "ValidationError(" + v.report.debug() + ")"; },
          [](const MissingMandatoryToken& v) { return "MissingMandatoryToken(" + v.token.debug() + ")"; },
          [](const MissingAsset& v) { return "MissingAsset(" + v.asset.debug() + ")"; },
          [](const MissingTokenSymbol& v) { return "MissingTokenSymbol(" + v.token.debug() + ")"; },
          [](const DuplicateProcesses& v) { return "DuplicateProcesses(" + pairs_debug(v.pairs) + ")"; },
          [](const BadGraph&) { return std::string("BadGraph"); },
          [](const DecodeTokenError&) { return std::string("DecodeTokenError"); },
          [](const MissingEndTimestamp&) { return std::string("MissingEndTimestamp"); },
          [](const ProcessMisConfigured& v) { return "ProcessMisConfigured(" + types::debug_quoted(v.text) + ")"; },
          [](const SpotOracleMisConfigured& v) {
            return "SpotOracleMisConfigured(" + types::debug_quoted(v.text) + ")";
          },
          [](const NoDataSourceForThisPair& v) { return "NoDataSourceForThisPair(" + v.pair.debug() + ")"; },
          [](const TimestampLengthsNotEqualPathsLength& v) {
            return fmt::format("TimestampLengthsNotEqualPathsLength({}, {})", v.timestamps, v.path);
          },
          [](const TimestampOutOfBounds&) { return std::string("TimestampOutOfBounds"); },
      },
      value_);
}

}  // namespace corvane::spot
