/*
 * Builds the known-token table from CSV text. Each data line is split, checked column by column
 * and kept in an ordered map by symbol. A side hash map records each address's position in that
 * map. Address lookups go through that position, so both indexes are filled together in row order.
 * The module table is parsed once from the embedded text, and the free functions forward to it,
 * passing on a failed build.
 */
#include "market/tables/known_tokens.h"

#include <algorithm>

#include <fmt/format.h>

#include "market/data/client.h"
#include "market/tables/csv_utils.h"
#include "market/tables/embedded_data.h"
#include "market/tables/once_built.h"
#include "market/tables/text_values.h"
#include "types/siphash.h"

namespace corvane::market::tables {

std::size_t AddressHash::operator()(const AddressBytes& a) const noexcept {
  // Hashes all 20 address bytes with SipHash-1-3.
  return static_cast<std::size_t>(types::siphash13(a.data(), a.size()));
}

namespace {

constexpr std::size_t kColumns = 5;

// "true" or "false" in any ASCII letter case.
std::optional<bool> parse_verified(std::string_view text) {
  // Letter case is ignored, but nothing is trimmed, so " true" fails.
  if (equals_ascii_ignoring_case(text, "true")) return true;
  if (equals_ascii_ignoring_case(text, "false")) return false;
  return std::nullopt;
}

}  // namespace

TokenInfo to_token_info(const KnownTokenEntry& entry) {
  return TokenInfo{entry.address, std::string(entry.name), std::string(entry.symbol), entry.decimals, entry.verified};
}

tl::expected<KnownTokenTable, std::string> KnownTokenTable::parse(std::string_view text) {
  KnownTokenTable table;
  std::vector<std::string_view> fields;
  fields.reserve(kColumns);
  // Counting newlines only sizes the reservations: the header makes the count one too many, and a
  // last line with no newline makes it one too few.
  const auto rows = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
  table.by_symbol_.reserve(rows);
  table.by_address_.reserve(rows);
  std::string error;
  // Stores the message with its line number and returns false, so the walk stops; only the first
  // bad line is reported.
  auto fail = [&](std::size_t line, std::string message) {
    error = fmt::format("known_tokens.csv:{}: {}", line, message);
    return false;
  };
  csv_utils::for_each_data_line(text, [&](std::string_view line, std::size_t n) {
    csv_utils::split_line(line, fields);
    // Fewer than five fields fail, but extra fields are accepted and ignored.
    if (fields.size() < kColumns) return fail(n, fmt::format("expected 5 columns, got {}", fields.size()));
    KnownTokenEntry entry;
    entry.symbol = fields[0];
    entry.name = fields[2];
    // The symbol is checked before the address, so ",0Xbad,..." reports "empty symbol".
    if (entry.symbol.empty()) return fail(n, "empty symbol");
    auto address = market::data::parse_eth_address(fields[1]);
    if (!address) return fail(n, fmt::format("invalid address '{}': {}", fields[1], address.error().to_string()));
    entry.address = *address;
    auto decimals = parse_integer<std::uint8_t>(fields[3]);
    if (!decimals) return fail(n, fmt::format("invalid decimals '{}': {}", fields[3], decimals.error()));
    entry.decimals = *decimals;
    auto verified = parse_verified(fields[4]);
    if (!verified)
      return fail(n, fmt::format("invalid verified value '{}', expected 'true' or 'false'", fields[4]));
    entry.verified = *verified;
    // If the symbol was seen before, two verified rows are an error. Otherwise the later row is
    // dropped, even a verified one that follows an unverified one.
    if (const KnownTokenEntry* first = table.by_symbol_.find(entry.symbol)) {
      if (first->verified && entry.verified)
        return fail(n,
                    fmt::format("duplicate verified symbol '{}' (first at address {}, duplicate at {})", entry.symbol,
                                market::data::address_hex(first->address), market::data::address_hex(entry.address)));
      return true;  // the first row of a symbol wins
    }
    // The address index keeps the first entry of an address, as a scan in row order finds it.
    table.by_address_.try_emplace(entry.address, table.by_symbol_.size());
    // The symbol was not found above, so this adds a new entry, which must land at the position
    // just recorded.
    table.by_symbol_.insert_or_assign(entry.symbol, entry);
    return true;
  });
  if (!error.empty()) return tl::unexpected(std::move(error));
  return table;
}

std::optional<TokenInfo> KnownTokenTable::find_by_symbol(std::string_view symbol) const {
  const KnownTokenEntry* e = by_symbol_.find(symbol);
  if (e == nullptr) return std::nullopt;
  return to_token_info(*e);
}

std::optional<TokenInfo> KnownTokenTable::find_by_address(const AddressBytes& address) const {
  auto it = by_address_.find(address);
  if (it == by_address_.end()) return std::nullopt;
  // The stored position indexes by_symbol_ directly, so no second lookup by symbol is needed.
  return to_token_info(by_symbol_.at_index(it->second).second);
}

std::vector<TokenInfo> KnownTokenTable::all() const {
  std::vector<TokenInfo> out;
  out.reserve(by_symbol_.size());
  for (const auto& [symbol, entry] : by_symbol_) out.push_back(to_token_info(entry));
  return out;
}

namespace known_tokens {

tl::expected<const KnownTokenTable*, std::string> table() {
  static OnceBuilt<KnownTokenTable> once;
  // The lambda runs on the first call only. Later calls get the same table pointer or the same
  // failure.
  return once.get_pointer([] { return KnownTokenTable::parse(embedded::known_tokens_csv()); });
}

tl::expected<std::optional<TokenInfo>, std::string> find_by_symbol(std::string_view symbol) {
  return table().map([&](const KnownTokenTable* t) { return t->find_by_symbol(symbol); });
}

tl::expected<std::optional<TokenInfo>, std::string> find_by_address(const AddressBytes& address) {
  return table().map([&](const KnownTokenTable* t) { return t->find_by_address(address); });
}

tl::expected<std::vector<TokenInfo>, std::string> all() {
  return table().map([](const KnownTokenTable* t) { return t->all(); });
}

}  // namespace known_tokens

tl::expected<std::optional<TokenInfo>, std::string> token_info(const market::data::TokenDescriptor& descriptor) {
  // A descriptor that is not an address is taken as a symbol.
  if (const AddressBytes* address = descriptor.as_address()) return known_tokens::find_by_address(*address);
  return known_tokens::find_by_symbol(descriptor.as_symbol()->as_str());
}

}  // namespace corvane::market::tables
