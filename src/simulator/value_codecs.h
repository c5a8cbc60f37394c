#pragma once

// Record codecs of the value types the engine's records carry: written as their text, read from a
// text (a MessagePack string, or bin bytes that are valid UTF-8) and then validated; a text the
// type rejects fails the read with the type's own message.

#include <string>
#include <string_view>

#include "records/codec.h"
#include "simulator/eth_addr.h"
#include "types/identifier.h"
#include "types/shared_str.h"
#include "types/token_symbol.h"

namespace corvane::simulator::codecs {

// Shared read path: the token's text, then the type's parse; `Parse` returns expected<T, E> where
// E has display().
template <class T, class R, class Parse>
records::Status read_validated(R& r, records::Token& t, T& out, std::string_view expecting, Parse parse) {
  using records::Tok;
  if (t.kind != Tok::Str && t.kind != Tok::Bytes) return records::fail(r.invalid_type(t, expecting, records::Want::Other));
  std::string_view text;
  if (auto st = records::read_text(r, t, text); !st) return st;
  auto v = parse(text);
  if (!v) return records::fail(r.error(records::Error::custom(v.error().display())));
  out = std::move(*v);
  return {};
}

}  // namespace corvane::simulator::codecs

namespace corvane::records {

template <>
struct Codec<types::SharedStr> {
  static constexpr std::string_view expecting = "a string";
  template <class W>
  static void write(W& w, const types::SharedStr& v) { w.str(v.as_str()); }
  template <class R>
  static Status read(R& r, Token& t, types::SharedStr& out) {
    std::string_view text;
    if (auto st = read_text(r, t, text); !st) return st;
    out = types::SharedStr(text);
    return {};
  }
};

template <>
struct Codec<types::TokenSymbol> {
  static constexpr std::string_view expecting = "a string";
  template <class W>
  static void write(W& w, const types::TokenSymbol& v) { w.str(v.as_str()); }
  template <class R>
  static Status read(R& r, Token& t, types::TokenSymbol& out) {
    return simulator::codecs::read_validated(r, t, out, expecting,
                                             [](std::string_view s) { return types::TokenSymbol::make(s); });
  }
};

template <>
struct Codec<types::Identifier> {
  static constexpr std::string_view expecting = "a string";
  template <class W>
  static void write(W& w, const types::Identifier& v) { w.str(v.as_str()); }
  template <class R>
  static Status read(R& r, Token& t, types::Identifier& out) {
    return simulator::codecs::read_validated(r, t, out, expecting,
                                             [](std::string_view s) { return types::Identifier::make(s); });
  }
};

template <>
struct Codec<types::IdentifierOrAddr> {
  static constexpr std::string_view expecting = "a string";
  template <class W>
  static void write(W& w, const types::IdentifierOrAddr& v) { w.str(v.as_str()); }
  template <class R>
  static Status read(R& r, Token& t, types::IdentifierOrAddr& out) {
    return simulator::codecs::read_validated(r, t, out, expecting,
                                             [](std::string_view s) { return types::IdentifierOrAddr::from_str(s); });
  }
};

// Written as "0x" and 40 lower-case digits in every format.
template <>
struct Codec<simulator::EthAddr> {
  static constexpr std::string_view expecting = "a string";
  template <class W>
  static void write(W& w, const simulator::EthAddr& v) {
    char text[simulator::EthAddr::kTextLength];
    v.write_hex(text);
    w.str(std::string_view(text, sizeof text));
  }
  template <class R>
  static Status read(R& r, Token& t, simulator::EthAddr& out) {
    return simulator::codecs::read_validated(r, t, out, expecting,
                                             [](std::string_view s) { return simulator::EthAddr::from_str(s); });
  }
};

}  // namespace corvane::records
