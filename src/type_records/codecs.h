#pragma once

// Record forms of the value types: in every record format each of them is one string, its display
// text. Reading accepts only a string (anything else fails with the reader's invalid-type error,
// expecting "a string") and passes it through the type's own parser; a rejected text fails with
// the reader's custom error carrying the parser's message, so a value read back is always valid.
//
// Include this header wherever a record with such a field is read or written.

#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "records/codec.h"
#include "types/eth_address.h"
#include "types/identifier.h"
#include "types/shared_str.h"
#include "types/token_symbol.h"

namespace corvane::records {

template <>
struct Codec<types::SharedStr> : TextLeaf<types::SharedStr> {
  static void to_text(const types::SharedStr& v, std::string& out) { out += v.as_str(); }
  static tl::expected<types::SharedStr, std::string> from_text(std::string_view s) { return types::SharedStr(s); }
};

template <>
struct Codec<types::EthAddress> : TextLeaf<types::EthAddress> {
  static void to_text(const types::EthAddress& v, std::string& out) { out += v.as_str(); }
  static tl::expected<types::EthAddress, std::string> from_text(std::string_view s) {
    auto parsed = types::EthAddress::from_str(s);
    if (!parsed) return tl::unexpected(parsed.error().display());
    return std::move(*parsed);
  }
};

template <>
struct Codec<types::Identifier> : TextLeaf<types::Identifier> {
  static void to_text(const types::Identifier& v, std::string& out) { out += v.as_str(); }
  static tl::expected<types::Identifier, std::string> from_text(std::string_view s) {
    auto parsed = types::Identifier::make(s);
    if (!parsed) return tl::unexpected(parsed.error().display());
    return std::move(*parsed);
  }
};

template <>
struct Codec<types::IdentifierOrAddr> : TextLeaf<types::IdentifierOrAddr> {
  static void to_text(const types::IdentifierOrAddr& v, std::string& out) { out += v.as_str(); }
  static tl::expected<types::IdentifierOrAddr, std::string> from_text(std::string_view s) {
    auto parsed = types::IdentifierOrAddr::from_str(s);
    if (!parsed) return tl::unexpected(parsed.error().display());
    return std::move(*parsed);
  }
};

template <>
struct Codec<types::TokenSymbol> : TextLeaf<types::TokenSymbol> {
  static void to_text(const types::TokenSymbol& v, std::string& out) { out += v.as_str(); }
  static tl::expected<types::TokenSymbol, std::string> from_text(std::string_view s) {
    auto parsed = types::TokenSymbol::make(s);
    if (!parsed) return tl::unexpected(parsed.error().display());
    return std::move(*parsed);
  }
};

template <>
struct Codec<types::TokenSymbolPair> : TextLeaf<types::TokenSymbolPair> {
  static void to_text(const types::TokenSymbolPair& v, std::string& out) { out += v.display(); }
  static tl::expected<types::TokenSymbolPair, std::string> from_text(std::string_view s) {
    auto parsed = types::TokenSymbolPair::from_str(s);
    if (!parsed) return tl::unexpected(parsed.error().display());
    return std::move(*parsed);
  }
};

}  // namespace corvane::records
