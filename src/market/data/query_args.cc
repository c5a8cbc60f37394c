/*
 * Builds the argument texts under which each market-data query is cached and logged, as "name =
 * value" pairs joined by ", ". Optional values print as Some(...) or None, and contracts print in
 * their Asset debug form. Date-times print either as Timestamp(...) of the records text or as a
 * space-separated UTC text. The block-range and position texts reuse the pool-info text for their
 * contract part.
 */
#include "market/data/query_args.h"

#include "market/data/client.h"

namespace corvane::market::data {

namespace {
std::string optional_number(std::optional<std::uint64_t> v) {
  // Some(7) for 7, None when absent, so a number and an optional text print alike.
  return optional_text(v ? std::optional<std::string>(std::to_string(*v)) : std::nullopt);
}
std::string chain_args(Blockchain chain) { return "blockchain = " + std::string(to_string(chain)); }
}  // namespace

std::string utc_text(const DateTime& time) {
  std::string text = records::datetime_text(time);
  // Turns the date-time separator into a space and a trailing Z into " UTC". A text without these
  // characters is returned unchanged.
  if (const auto t = text.find('T'); t != std::string::npos) text[t] = ' ';
  if (!text.empty() && text.back() == 'Z') text.replace(text.size() - 1, 1, " UTC");
  return text;
}

std::string timestamp_text(const DateTime& time) { return "Timestamp(" + records::datetime_text(time) + ")"; }

std::string optional_text(const std::optional<std::string>& text) {
  // The inner text is inserted as it is, without quotes, as in "token1 = Some(USDC)".
  return text ? "Some(" + *text + ")" : std::string("None");
}

std::string token_info_args(Blockchain chain, const TokenDescriptor& descriptor) {
  return chain_args(chain) + ", descriptor = " + descriptor.to_string();
}

std::string all_token_info_args(Blockchain chain) { return chain_args(chain); }

std::string blocks_by_number_args(Blockchain chain, std::uint64_t begin, std::optional<std::uint64_t> end) {
  return chain_args(chain) + ", begin = " + std::to_string(begin) + ", end = " + optional_number(end);
}

std::string blocks_by_timestamp_args(Blockchain chain, const DateTime& begin, const std::optional<DateTime>& end) {
  // The two ends use different forms: begin is always a Timestamp(...) text, while end, when
  // present, is the UTC text inside Some(...).
  return chain_args(chain) + ", begin = " + timestamp_text(begin) + ", end = " +
         optional_text(end ? std::optional<std::string>(utc_text(*end)) : std::nullopt);
}

std::string block_before_timestamp_args(Blockchain chain, const DateTime& at) {
  return chain_args(chain) + ", at = " + timestamp_text(at);
}

std::string pool_info_args(const types::AddressBytes& contract) { return "contract = " + asset_debug(contract); }

std::string token_pair_pools_args(const std::string& token0, const std::optional<std::string>& token1) {
  return "token0 = " + token0 + ", token1 = " + optional_text(token1);
}

std::string block_range_args(const types::AddressBytes& contract, const BlockNumberOrTimestamp& begin,
                             const std::optional<BlockNumberOrTimestamp>& end, std::optional<std::uint64_t> limit,
                             std::optional<std::uint64_t> offset) {
  // For example, a contract ending in 01 with blocks 999 to 1050 and no limit or offset gives
  // "contract = Asset { address: 0x…01 }, begin = BlockNumber(999), end = Some(BlockNumber(1050)),
  // limit = None, offset = None".
  return pool_info_args(contract) + ", begin = " + begin.to_string() + ", end = " +
         optional_text(end ? std::optional<std::string>(end->to_string()) : std::nullopt) +
         ", limit = " + optional_number(limit) + ", offset = " + optional_number(offset);
}

std::string positions_by_number_args(const types::AddressBytes& contract, std::uint64_t at) {
  return pool_info_args(contract) + ", at = " + std::to_string(at);
}

std::string positions_by_timestamp_args(const types::AddressBytes& contract, const DateTime& at) {
  // Uses the UTC text rather than Timestamp(...), unlike the block texts above.
  return pool_info_args(contract) + ", at = " + utc_text(at);
}

}  // namespace corvane::market::data
