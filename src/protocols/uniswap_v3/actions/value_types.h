#pragma once

// The single-value wrappers that pool actions are made of, with their text forms.
//
// Integers wider than 64 bits travel as text (decimal, or hexadecimal after "0x") because JSON
// numbers that large are no longer exact integers by the time a reader sees them; small values may
// still come as plain numbers. Ticks travel as plain integers only.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "records/codec.h"
#include "records/error.h"
#include "records/token.h"
#include "types/eth_address.h"
#include "types/shared_str.h"
#include "wide_int/wide_int.h"

namespace corvane::uniswap_v3::actions {

using wide_int::I256;
using wide_int::U128;
using wide_int::U160;
using wide_int::U256;

// A tick as carried by an action: any 32-bit value; the pool checks the tick range on execution.
struct SimInt24Config {
  std::int32_t value = 0;
  friend bool operator==(const SimInt24Config&, const SimInt24Config&) = default;
};
struct SimUint128Config {
  U128 value;
  friend bool operator==(const SimUint128Config&, const SimUint128Config&) = default;
};
struct SimUint160Config {
  U160 value;
  friend bool operator==(const SimUint160Config&, const SimUint160Config&) = default;
};
struct SimInt256Config {
  I256 value;
  friend bool operator==(const SimInt256Config&, const SimInt256Config&) = default;
};
struct EthAddrConfig {
  types::AddressBytes value{};
  friend bool operator==(const EthAddrConfig&, const EthAddrConfig&) = default;
};
// Immutable shared text: copies of an action share the label.
using ArcStr = types::SharedStr;

// ---- text of wide integers -----------------------------------------------------------------

// The digits after the radix prefix: '_' skipped, letters of either case as digit values 10..35,
// an empty digit string is zero. Messages: "invalid digit: c", "digit D is out of range for base
// B", "the value is too large to fit the target type".
tl::expected<U256, std::string> parse_digits(std::string_view digits, unsigned radix, unsigned bits);

// Unsigned text: radix 16 after any number of leading "0x" pairs, else 10.
tl::expected<U256, std::string> parse_unsigned_text(std::string_view text, unsigned bits);
// Signed 256-bit text: leading '-' characters make it negative; the magnitude as above, then
// "overflow" outside [-2^255, 2^255 - 1].
tl::expected<I256, std::string> parse_signed_text(std::string_view text);

inline constexpr std::string_view kStringOrNumber = "StringOrNumber";

// Reads a text or an integer number into a wide integer. Texts fail with the parser's message;
// other kinds of value (fractions, booleans, null, containers, numbers outside the 64-bit range of
// the signedness) with "data did not match any variant of untagged enum StringOrNumber".
template <unsigned Bits, class R>
records::Status read_unsigned_string_or_number(R& r, records::Token& t, wide_int::UInt<Bits>& out) {
  using records::Tok;
  if (t.kind == Tok::Str || (t.kind == Tok::Bytes && !records::utf8_check(t.s))) {
    if (t.kind == Tok::Str && !t.utf8_ok) return records::fail(r.utf8_error(t));
    auto v = parse_unsigned_text(t.s, Bits);
    if (!v) return records::fail(r.error(records::Error::custom(std::move(v.error()))));
    out = v->template resize<Bits>();
    return {};
  }
  if (t.kind == Tok::UInt) {
    out = wide_int::UInt<Bits>(t.u);
    return {};
  }
  return records::fail(r.error(records::Error::untagged(kStringOrNumber)));
}

template <class R>
records::Status read_signed_string_or_number(R& r, records::Token& t, I256& out) {
  using records::Tok;
  if (t.kind == Tok::Str || (t.kind == Tok::Bytes && !records::utf8_check(t.s))) {
    if (t.kind == Tok::Str && !t.utf8_ok) return records::fail(r.utf8_error(t));
    auto v = parse_signed_text(t.s);
    if (!v) return records::fail(r.error(records::Error::custom(std::move(v.error()))));
    out = *v;
    return {};
  }
  if (t.kind == Tok::UInt && t.u <= static_cast<std::uint64_t>(INT64_MAX)) {
    out = I256(static_cast<std::int64_t>(t.u));
    return {};
  }
  if (t.kind == Tok::NegInt) {
    out = I256(t.i);
    return {};
  }
  return records::fail(r.error(records::Error::untagged(kStringOrNumber)));
}

// ---- addresses -----------------------------------------------------------------------------

// "0x" and 40 lower-case hexadecimal digits.
std::string address_text(const types::AddressBytes& a);
// 40 hexadecimal digits of either case, with or without "0x".
std::optional<types::AddressBytes> parse_address_text(std::string_view text);

// Shared text of a label: text, or a byte string that is valid UTF-8. (Not a general codec of
// SharedStr: the text types own that choice.)
struct ArcStrCodec {
  template <class W>
  static void write(W& w, const ArcStr& v) { w.str(v.as_str()); }
  template <class R>
  static records::Status read(R& r, records::Token& t, ArcStr& out) {
    std::string_view s;
    if (auto st = records::read_text(r, t, s); !st) return st;
    out = ArcStr(s);
    return {};
  }
};

// ---- debug texts -----------------------------------------------------------------------------

std::string debug_text(const SimInt24Config& v);   // SimInt24Config(-60)
std::string debug_text(const SimUint128Config& v); // SimUint128Config(5000)
std::string debug_text(const SimUint160Config& v);
std::string debug_text(const SimInt256Config& v);
std::string debug_text(const EthAddrConfig& v);    // EthAddrConfig(0x...)
std::string debug_text(const ArcStr& v);           // ArcStr("label")
std::string debug_text(bool v);
template <class T>
std::string debug_text(const std::optional<T>& v) {
  if (!v) return "None";
  return "Some(" + debug_text(*v) + ")";
}

}  // namespace corvane::uniswap_v3::actions

// ---- codecs ----------------------------------------------------------------------------------

namespace corvane::records {

template <>
struct Codec<uniswap_v3::actions::SimInt24Config> {
  static constexpr std::string_view expecting = "i32";
  template <class W>
  static void write(W& w, const uniswap_v3::actions::SimInt24Config& v) { w.i64(v.value); }
  template <class R>
  static Status read(R& r, Token& t, uniswap_v3::actions::SimInt24Config& out) {
    return Codec<std::int32_t>::read(r, t, out.value);
  }
};

template <>
struct Codec<uniswap_v3::actions::SimUint128Config> {
  template <class W>
  static void write(W& w, const uniswap_v3::actions::SimUint128Config& v) { w.str(v.value.to_string()); }
  template <class R>
  static Status read(R& r, Token& t, uniswap_v3::actions::SimUint128Config& out) {
    return uniswap_v3::actions::read_unsigned_string_or_number<128>(r, t, out.value);
  }
};

template <>
struct Codec<uniswap_v3::actions::SimUint160Config> {
  template <class W>
  static void write(W& w, const uniswap_v3::actions::SimUint160Config& v) { w.str(v.value.to_string()); }
  template <class R>
  static Status read(R& r, Token& t, uniswap_v3::actions::SimUint160Config& out) {
    return uniswap_v3::actions::read_unsigned_string_or_number<160>(r, t, out.value);
  }
};

template <>
struct Codec<uniswap_v3::actions::SimInt256Config> {
  template <class W>
  static void write(W& w, const uniswap_v3::actions::SimInt256Config& v) { w.str(v.value.to_string()); }
  template <class R>
  static Status read(R& r, Token& t, uniswap_v3::actions::SimInt256Config& out) {
    return uniswap_v3::actions::read_signed_string_or_number(r, t, out.value);
  }
};

template <>
struct Codec<uniswap_v3::actions::EthAddrConfig> {
  static constexpr std::string_view expecting = "an Ethereum address";
  template <class W>
  static void write(W& w, const uniswap_v3::actions::EthAddrConfig& v) {
    if (w.human_readable()) {
      w.str(uniswap_v3::actions::address_text(v.value));
    } else {
      w.bytes(std::string_view(reinterpret_cast<const char*>(v.value.data()), v.value.size()));
    }
  }
  template <class R>
  static Status read(R& r, Token& t, uniswap_v3::actions::EthAddrConfig& out) {
    switch (t.kind) {
      case Tok::Str: {
        if (!t.utf8_ok) return fail(r.utf8_error(t));
        auto a = uniswap_v3::actions::parse_address_text(t.s);
        if (!a) return fail(r.error(Error::invalid_value(describe_str(t.s), expecting)));
        out.value = *a;
        return {};
      }
      case Tok::Bytes:
        if (t.s.size() != out.value.size()) return fail(r.error(Error::invalid_length(t.s.size(), "20 bytes")));
        for (size_t i = 0; i < out.value.size(); ++i) out.value[i] = static_cast<std::uint8_t>(t.s[i]);
        return {};
      case Tok::Seq: {
        size_t n = 0;
        for (;;) {
          auto more = r.seq_next(t);
          if (!more) return fail(std::move(more.error()));
          if (!*more) break;
          std::uint8_t b = 0;
          if (auto st = read_value(r, b); !st) return st;
          if (n < out.value.size()) out.value[n] = b;
          ++n;
        }
        if (n != out.value.size()) return fail(r.error(Error::invalid_length(n, "20 bytes")));
        return {};
      }
      default: return fail(r.invalid_type(t, expecting, Want::Other));
    }
  }
};

}  // namespace corvane::records
