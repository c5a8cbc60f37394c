#pragma once

// Record codecs of the value types inside the engine's records. The general forms (a string read
// through the type's own parser) come from type_records; this header adds the address type of the
// requests and the lenient text readers that the wallet's MessagePack form needs.

#include <string>
#include <string_view>

#include "records/codec.h"
#include "ledger/eth_addr.h"
#include "type_records/codecs.h"
#include "types/identifier.h"
#include "types/shared_str.h"
#include "types/token_symbol.h"

namespace corvane::ledger::codecs {

// Reads a text (a string, or bin bytes that are valid UTF-8), then the type's parse; a rejected
// text fails with the type's own message. `Parse` returns expected<T, E> where E has display().
template <class T, class R, class Parse>
records::Status read_validated(R& r, records::Token& t, T& out, std::string_view expecting, Parse parse) {
  using records::Tok;
  if (t.kind != Tok::Str && t.kind != Tok::Bytes) {
    return records::fail(r.invalid_type(t, expecting, records::Want::Other));
  }
  std::string_view text;
  if (auto st = records::read_text(r, t, text); !st) return st;
  auto v = parse(text);
  if (!v) return records::fail(r.error(records::Error::custom(v.error().display())));
  out = std::move(*v);
  return {};
}

// Text fields of the wallet's records: written as strings, read from strings or UTF-8 bin values.
template <class T>
struct LenientText;

template <>
struct LenientText<types::SharedStr> {
  template <class W>
  static void write(W& w, const types::SharedStr& v) { w.str(v.as_str()); }
  template <class R>
  static records::Status read(R& r, records::Token& t, types::SharedStr& out) {
    std::string_view text;
    if (auto st = records::read_text(r, t, text); !st) return st;
    out = types::SharedStr(text);
    return {};
  }
};

template <>
struct LenientText<types::TokenSymbol> {
  template <class W>
  static void write(W& w, const types::TokenSymbol& v) { w.str(v.as_str()); }
  template <class R>
  static records::Status read(R& r, records::Token& t, types::TokenSymbol& out) {
    return read_validated(r, t, out, "a string", [](std::string_view s) { return types::TokenSymbol::make(s); });
  }
};

template <>
struct LenientText<types::Identifier> {
  template <class W>
  static void write(W& w, const types::Identifier& v) { w.str(v.as_str()); }
  template <class R>
  static records::Status read(R& r, records::Token& t, types::Identifier& out) {
    return read_validated(r, t, out, "a string", [](std::string_view s) { return types::Identifier::make(s); });
  }
};

}  // namespace corvane::ledger::codecs

namespace corvane::records {

// Written as "0x" and 40 lower-case digits in every format.
template <>
struct Codec<ledger::EthAddr> {
  static constexpr std::string_view expecting = "a string";
  template <class W>
  static void write(W& w, const ledger::EthAddr& v) {
    char text[ledger::EthAddr::kTextLength];
    v.write_hex(text);
    w.str(std::string_view(text, sizeof text));
  }
  template <class R>
  static Status read(R& r, Token& t, ledger::EthAddr& out) {
    return ledger::codecs::read_validated(r, t, out, expecting,
                                             [](std::string_view s) { return ledger::EthAddr::from_str(s); });
  }
};

}  // namespace corvane::records
