#pragma once

// The table of known ERC-20 tokens carried inside the module, keyed by symbol (exact bytes).
// The rows come in the data file's order (verified first); the first row of a symbol wins, and
// two verified rows of one symbol make the text invalid. Iteration follows the row order, so it
// is the same in every process.

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <tl/expected.hpp>

#include "market/data/records.h"
#include "market/data/values.h"
#include "records/ordered_map.h"

namespace corvane::market::tables {

using market::data::AddressBytes;
using market::data::TokenInfo;

// One kept row; the texts are views into the text the table was parsed from.
struct KnownTokenEntry {
  std::string_view symbol;
  AddressBytes address{};
  std::string_view name;
  std::uint8_t decimals = 0;
  bool verified = false;
};

// Hash of 20 address bytes (SipHash-1-3 with the fixed key: the same in every process).
struct AddressHash {
  std::size_t operator()(const AddressBytes& a) const noexcept;
};

class KnownTokenTable {
 public:
  // Reads the CSV text (header "symbol,address,name,decimals,verified", skipped unread). The text
  // must outlive the table. Fails with "known_tokens.csv:{line}: {reason}" at the first bad line.
  static tl::expected<KnownTokenTable, std::string> parse(std::string_view text);
  // The entries would point into a string about to be destroyed.
  template <class S>
    requires std::same_as<S, std::string>
  static tl::expected<KnownTokenTable, std::string> parse(S&& text) = delete;

  // Exact bytes; "weth" does not find "WETH".
  [[nodiscard]] std::optional<TokenInfo> find_by_symbol(std::string_view symbol) const;
  // The first kept entry, in iteration order, with these bytes; a row dropped for its symbol is
  // not found. One hash probe.
  [[nodiscard]] std::optional<TokenInfo> find_by_address(const AddressBytes& address) const;
  // The kept entry of a symbol, or null.
  [[nodiscard]] const KnownTokenEntry* entry(std::string_view symbol) const { return by_symbol_.find(symbol); }
  // One TokenInfo per kept entry, in iteration order.
  [[nodiscard]] std::vector<TokenInfo> all() const;

  [[nodiscard]] std::size_t size() const { return by_symbol_.size(); }
  [[nodiscard]] const records::OrderedMap<std::string_view, KnownTokenEntry>& entries() const { return by_symbol_; }

 private:
  records::OrderedMap<std::string_view, KnownTokenEntry> by_symbol_;
  std::unordered_map<AddressBytes, std::size_t, AddressHash> by_address_;  // position of the entry
};

TokenInfo to_token_info(const KnownTokenEntry& entry);

namespace known_tokens {

// The module's table, built from the embedded text on first use. A failed build is reported to
// every caller with its message.
tl::expected<const KnownTokenTable*, std::string> table();

tl::expected<std::optional<TokenInfo>, std::string> find_by_symbol(std::string_view symbol);
tl::expected<std::optional<TokenInfo>, std::string> find_by_address(const AddressBytes& address);
tl::expected<std::vector<TokenInfo>, std::string> all();

}  // namespace known_tokens

// The token of a descriptor: by address or by the symbol's exact text; an unknown token is no
// error.
tl::expected<std::optional<TokenInfo>, std::string> token_info(const market::data::TokenDescriptor& descriptor);

}  // namespace corvane::market::tables
