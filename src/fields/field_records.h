#pragma once

// Record forms of the values that field parsers and field objects hold: whitelists and their
// indices, the parameter types and values of configurable fields, their option definitions and
// components. Include this header wherever such a value is read or written.
//
//   Whitelist                 ["WETH","USDC"]            (each element a token symbol)
//   WhitelistIndex            [1,null]                   (position, then a unit marker)
//   TokenIdPair               {"base":[1,null],"quote":[0,null]}
//   ConfigFieldParameterType  "Option<Token>"            (or {"Option<Token>":null})
//   ConfigFieldParameterValue {"TokenId":[1,null]} ... "None"
//   ConfigFieldParserOption   {"type":"Token","name":"token","positional":true}
//   ConfigFieldComponent      {"TokenWhitelist":["WETH","USDC"]}
//   ConfigFieldComponentType  "Whitelist<Token>"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fields/config_field.h"
#include "fields/whitelist.h"
#include "records/codec.h"
#include "records/record.h"
#include "records/variant_positions.h"
#include "type_records/codecs.h"

namespace corvane::fields {

// The kind of a component as a configuration names it; the only one is "Whitelist<Token>".
enum class ConfigFieldComponentType : std::uint8_t { WhitelistToken = 0 };

}  // namespace corvane::fields

namespace corvane::records {

template <>
struct Codec<fields::Whitelist> {
  static constexpr std::string_view expecting = "tuple struct Whitelist";
  template <class W>
  static void write(W& w, const fields::Whitelist& v) {
    w.begin_seq(v.size());
    for (const auto& symbol : v.symbols()) w.str(symbol.as_str());
    w.end_seq();
  }
  // Every element is validated as a token symbol; repetitions and order are kept as stored.
  template <class R>
  static Status read(R& r, Token& t, fields::Whitelist& out) {
    if (t.kind != Tok::Seq) {
      if (t.kind == Tok::Str && !t.utf8_ok) return fail(r.utf8_error(t));
      return fail(r.invalid_type(t, expecting, Want::Other));
    }
    std::vector<types::TokenSymbol> symbols;
    symbols.reserve(r.size_hint(t, sizeof(types::TokenSymbol)));
    for (;;) {
      auto more = r.seq_next(t);
      if (!more) return fail(std::move(more.error()));
      if (!*more) break;
      if (auto st = read_value(r, symbols.emplace_back()); !st) return st;
    }
    out = fields::Whitelist::from_stored(std::move(symbols));
    return {};
  }
};

template <>
struct Codec<fields::WhitelistIndex> {
  static constexpr std::string_view expecting = "tuple struct WhitelistIndex";
  template <class W>
  static void write(W& w, const fields::WhitelistIndex& v) {
    w.begin_seq(2);
    w.u64(v.position);
    w.null();
    w.end_seq();
  }
  template <class R>
  static Status read(R& r, Token& t, fields::WhitelistIndex& out) {
    static constexpr TupleFaults kFaults{expecting, "tuple struct WhitelistIndex with 2 elements"};
    return read_tuple<2>(r, t, kFaults, [&](std::size_t i) -> Status {
      if (i == 0) return read_value(r, out.position);
      // The marker records the element kind for the type checker; it carries no value.
      auto marker = r.next();
      if (!marker) return fail(std::move(marker.error()));
      if (marker->kind != Tok::Null) return fail(r.invalid_type(*marker, "unit", Want::Other));
      return {};
    });
  }
};

template <>
struct Describe<fields::TokenIdPair> {
  static constexpr auto describe() {
    return record<fields::TokenIdPair>("TokenIdPair", field("base", &fields::TokenIdPair::base),
                                       field("quote", &fields::TokenIdPair::quote));
  }
};

template <>
struct Describe<fields::ConfigFieldParameterType> {
  static constexpr auto describe() {
    using T = fields::ConfigFieldParameterType;
    return named_enum<T>("ConfigFieldParameterType",
                         {{T::Token, "Token"},
                          {T::OptionalToken, "Option<Token>"},
                          {T::TokenPair, "TokenPair"},
                          {T::OptionalTokenPair, "Option<TokenPair>"},
                          {T::Identifier, "Identifier"},
                          {T::OptionalIdentifier, "Option<Identifier>"},
                          {T::IdentifierOrAddress, "IdentifierOrAddress"},
                          {T::OptionalIdentifierOrAddress, "Option<IdentifierOrAddress>"},
                          {T::Address, "Address"},
                          {T::OptionalAddress, "Option<Address>"},
                          {T::String, "String"},
                          {T::OptionalString, "Option<String>"}});
  }
};

template <>
struct Describe<fields::ConfigFieldComponentType> {
  static constexpr auto describe() {
    using T = fields::ConfigFieldComponentType;
    return named_enum<T>("ConfigFieldComponentType", {{T::WhitelistToken, "Whitelist<Token>"}});
  }
};

// Plain enums named in configurations: a text format gives the name (or {"Name": null}); only a
// binary format may give the position instead.
template <class E>
struct NameOnlyInTextCodec : NamedEnumCodec<E> {
  template <class R>
  static Status read(R& r, Token& t, E& out) {
    if ((t.kind == Tok::UInt || t.kind == Tok::NegInt) && r.human_readable()) {
      return fail(r.invalid_type(t, NamedEnumCodec<E>::expecting(), Want::Other));
    }
    return NamedEnumCodec<E>::read(r, t, out);
  }
};

template <>
struct Codec<fields::ConfigFieldParameterType> : NameOnlyInTextCodec<fields::ConfigFieldParameterType> {};
template <>
struct Codec<fields::ConfigFieldComponentType> : NameOnlyInTextCodec<fields::ConfigFieldComponentType> {};

template <>
struct Describe<fields::ConfigFieldParameterValue> {
  static constexpr auto describe() {
    return externally_tagged<fields::ConfigFieldParameterValue>(
        "ConfigFieldParameterValue", alternative<0>("Token"), alternative<1>("TokenId"), alternative<2>("TokenPair"),
        alternative<3>("TokenIdPair"), alternative<4>("Identifier"), alternative<5>("IdentifierOrAddress"),
        alternative<6>("Address"), alternative<7>("String"), unit_alternative<8>("None"));
  }
};

template <>
struct Codec<fields::ConfigFieldParameterValue> : VariantByPositionCodec<fields::ConfigFieldParameterValue> {};

template <>
struct Describe<fields::ConfigFieldParserOption> {
  static constexpr auto describe() {
    using O = fields::ConfigFieldParserOption;
    return record<O>("ConfigFieldParserOption", field("type", &O::type), field("name", &O::name),
                     field("positional", &O::positional));
  }
};

template <>
struct Describe<fields::ConfigFieldComponent> {
  static constexpr auto describe() {
    return externally_tagged<fields::ConfigFieldComponent>("ConfigFieldComponent", alternative<0>("TokenWhitelist"));
  }
};

template <>
struct Codec<fields::ConfigFieldComponent> : VariantByPositionCodec<fields::ConfigFieldComponent> {};

}  // namespace corvane::records
