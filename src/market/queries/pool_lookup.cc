/*
 * Finds the Uniswap v3 pool for a token pair. The cached token-pair pools query yields candidate
 * rows, `retain_pair_rows` drops those that match the pair in neither orientation,
 * `choose_max_tvl` picks the row to use, and the cached pool-info query supplies that pool's fee
 * tier. The answer is a map whose six keys always come in the same order. Every failure becomes a
 * message text rather than an exception.
 */
#include "market/queries/pool_lookup.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "market/data/values.h"
#include "market/queries/queries.h"

namespace corvane::market::queries {

namespace {

bool symbol_is(const std::optional<std::string>& symbol, std::string_view expected) {
  return symbol && *symbol == expected;
}

std::string address_text(const types::AddressBytes& address) {
  // Each byte becomes two lower-case digits, high half first, so byte 0xAB gives "ab" and a
  // 20-byte address gives "0x" plus 40 digits.
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out = "0x";
  for (const auto byte : address) {
    const auto b = static_cast<unsigned>(byte);
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 15]);
  }
  return out;
}

}  // namespace

void retain_pair_rows(PairRows& rows, std::string_view token0, std::string_view token1,
                      const types::AddressBytes& token0_address, const types::AddressBytes& token1_address) {
  const auto unmatched = [&](const market::data::UniswapV3TokenPairPoolsRowData& row) {
    const bool straight = row.token0_address == token0_address && row.token1_address == token1_address &&
                          symbol_is(row.token0_symbol, token0) && symbol_is(row.token1_symbol, token1);
    const bool crossed = row.token0_address == token1_address && row.token1_address == token0_address &&
                         symbol_is(row.token0_symbol, token1) && symbol_is(row.token1_symbol, token0);
    // A row survives when it matches in either orientation; a row with no symbol never matches,
    // since `symbol_is` is false for an empty optional.
    return !straight && !crossed;
  };
  // Erase-remove keeps the survivors in their order and reuses the vector's buffer, with no new
  // allocation.
  rows.erase(std::remove_if(rows.begin(), rows.end(), unmatched), rows.end());
}

std::optional<std::size_t> choose_max_tvl(const PairRows& rows) {
  std::optional<std::size_t> chosen;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const double tvl = rows[i].total_value_locked_usd;
    if (std::isnan(tvl)) continue;
    // The negated comparison lets an equal TVL replace the current choice, so the later of equals
    // wins: for {1, 3, 3, 2} it picks index 2. Infinity compares like any other number and can be
    // picked.
    if (!chosen || !(rows[*chosen].total_value_locked_usd > tvl)) chosen = i;
  }
  return chosen;
}

tl::expected<records::Content::Map, std::string> get_pool_info(const market::cache::KestrixContext& context,
                                                               std::string_view token0, std::string_view token1,
                                                               std::string_view token0_address,
                                                               std::string_view token1_address) {
  const auto address0 = market::data::parse_eth_address(token0_address);
  if (!address0) return tl::make_unexpected("Invalid token0 address: " + std::string(token0_address));
  const auto address1 = market::data::parse_eth_address(token1_address);
  if (!address1) return tl::make_unexpected("Invalid token1 address: " + std::string(token1_address));

  auto rows = market::queries::uniswap_v3_token_pair_pools(context, market::data::TokenDescriptor::address(*address0),
                                                           market::data::TokenDescriptor::address(*address1));
  if (!rows) return tl::make_unexpected(std::move(rows.error()));
  // An empty query answer gets its own message. Rows that exist but are all filtered out, or all
  // have a NaN TVL, get the "No valid pools" message below instead.
  if (rows->empty()) return tl::make_unexpected(std::string("No pools found for the given token pair"));
  retain_pair_rows(*rows, token0, token1, *address0, *address1);
  const auto chosen = choose_max_tvl(*rows);
  if (!chosen) return tl::make_unexpected(std::string("No valid pools found for the given token pair"));
  const auto& row = (*rows)[*chosen];

  auto record = market::queries::uniswap_v3_pool_info(context, row.pool_address);
  if (!record) return tl::make_unexpected(std::move(record.error()));
  // The query can succeed and still find no record for the chosen address; that case gets this
  // message with the address in hex.
  if (!*record) return tl::make_unexpected("Failed to get pool info for address: " + address_text(row.pool_address));

  using records::Content;
  const double tvl = row.total_value_locked_usd;
  Content::Map out;
  out.emplace_back(Content("spot"), Content(Content::Seq{Content(token0), Content(token1)}));
  out.emplace_back(Content("pool_address"), Content(address_text(row.pool_address)));
  // The stored tier is divided by one million, so a fee_tier of 3000 is reported as 0.003.
  out.emplace_back(Content("fee_tier"), Content(static_cast<double>((*record)->fee_tier) / 1'000'000.0));
  // An infinite TVL, which `choose_max_tvl` can pick, is reported as the integer 0. A NaN never
  // reaches here.
  out.emplace_back(Content("TVL"), std::isfinite(tvl) ? Content(tvl) : Content(std::uint64_t{0}));
  out.emplace_back(Content("protocol_name"), Content("amm_uniswap_v3"));
  out.emplace_back(Content("calibration_param"), Content("max_tvl"));
  return out;
}

}  // namespace corvane::market::queries
