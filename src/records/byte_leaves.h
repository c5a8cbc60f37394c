#pragma once

// Reading and writing the two byte-string field kinds of the stored records: a 20-byte
// address and an unsigned 128-bit integer. The types that hold them plug these into their
// Codec specialisations:
//
//   template <> struct Codec<Address> {
//     template <class W> static void write(W& w, const Address& a) { write_address(w, a.bytes()); }
//     template <class R> static Status read(R& r, Token& t, Address& a) { return read_address(r, t, a.bytes_mut()); }
//   };

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "records/codec.h"

namespace corvane::records {

using AddressBytes = std::array<uint8_t, 20>;

inline constexpr std::string_view kAddressExpected =
    "20 bytes, represented as a hex string of length 40, an array of u8, or raw bytes";
inline constexpr std::string_view kU128Expected = "128 bits of binary data in big endian order";

namespace detail {
inline int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
// The hexadecimal text of an address: only a lower-case "0x" prefix is removed.
inline tl::expected<AddressBytes, std::string> address_from_hex(std::string_view s) {
  if (s.size() >= 2 && s[0] == '0' && s[1] == 'x') s.remove_prefix(2);
  if (s.size() % 2 != 0) return tl::unexpected(std::string("Odd number of digits"));
  if (s.size() != 40) return tl::unexpected(std::string("Invalid string length"));
  AddressBytes out{};
  for (size_t i = 0; i < 40; ++i) {
    int d = hex_digit(s[i]);
    if (d < 0) {
      // The character as it is written in the text, quoted.
      std::string c(1, s[i]);
      if (static_cast<unsigned char>(s[i]) >= 0x80) {
        size_t n = 1;
        while (i + n < s.size() && (static_cast<unsigned char>(s[i + n]) & 0xc0) == 0x80) ++n;
        c.assign(s.substr(i, n));
      }
      return tl::unexpected("Invalid character '" + c + "' at position " + std::to_string(i));
    }
    if (i % 2 == 0) out[i / 2] = static_cast<uint8_t>(d << 4);
    else out[i / 2] = static_cast<uint8_t>(out[i / 2] | d);
  }
  return out;
}
}  // namespace detail

// Binary writers: 0xc4 0x14 and the bytes; text writers: "0x" and 40 lower-case digits.
template <class W>
void write_address(W& w, const AddressBytes& a) {
  if (!w.human_readable()) {
    w.bytes(std::string_view(reinterpret_cast<const char*>(a.data()), a.size()));
    return;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  char buf[42] = {'0', 'x'};
  for (size_t i = 0; i < 20; ++i) {
    buf[2 + 2 * i] = kHex[a[i] >> 4];
    buf[3 + 2 * i] = kHex[a[i] & 15];
  }
  w.str(std::string_view(buf, sizeof buf));
}

template <class R>
Status read_address(R& r, Token& t, AddressBytes& out) {
  switch (t.kind) {
    case Tok::Bytes:
      if (t.s.size() != 20) return fail(r.error(Error::custom("could not convert slice to array")));
      std::copy(t.s.begin(), t.s.end(), out.begin());
      return {};
    case Tok::Str: {
      if (!t.utf8_ok) {
        if (t.s.size() != 20) return not_utf8(r, t);
        std::copy(t.s.begin(), t.s.end(), out.begin());
        return {};
      }
      auto v = detail::address_from_hex(t.s);
      if (!v) return fail(r.error(Error::custom(std::move(v.error()))));
      out = *v;
      return {};
    }
    case Tok::Seq: {
      for (size_t i = 0; i < 21; ++i) {
        auto more = r.seq_next(t);
        if (!more) return fail(std::move(more.error()));
        if (!*more) {
          if (i == 20) return {};
          return fail(r.error(Error::invalid_length(i, "exactly 20 bytes")));
        }
        uint8_t b = 0;
        if (auto st = read_value(r, b); !st) return st;
        if (i == 20) return fail(r.error(Error::invalid_length(21, "exactly 20 bytes")));
        out[i] = b;
      }
      return {};
    }
    default: return wrong_type(r, t, kAddressExpected, Want::Other);
  }
}

// Binary writers: 0xc4 0x10 and 16 bytes, most significant first; text writers: "0x" and the
// value in lower-case hexadecimal without leading zeros ("0x0" for zero).
// Field codec of a raw 20-byte address member: `field_with<AddressField>("address", &T::address)`.
struct AddressField {
  template <class W>
  static void write(W& w, const AddressBytes& a) { write_address(w, a); }
  template <class R>
  static Status read(R& r, Token& t, AddressBytes& out) { return read_address(r, t, out); }
};

template <class W>
void write_u128(W& w, unsigned __int128 v) {
  if (!w.human_readable()) {
    char buf[16];
    for (int i = 15; i >= 0; --i) {
      buf[i] = static_cast<char>(static_cast<uint8_t>(v));
      v >>= 8;
    }
    w.bytes(std::string_view(buf, 16));
    return;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  char buf[34];
  int n = 34;
  do {
    buf[--n] = kHex[static_cast<unsigned>(v & 15)];
    v >>= 4;
  } while (v != 0);
  buf[--n] = 'x';
  buf[--n] = '0';
  w.str(std::string_view(buf + n, static_cast<size_t>(34 - n)));
}

// Binary: exactly 16 bytes (also a non-UTF-8 string of 16 bytes). Text forms: a string with
// "0x" and hexadecimal digits or with decimal digits, or a non-negative integer.
template <class R>
Status read_u128(R& r, Token& t, unsigned __int128& out) {
  auto from_bytes = [&](std::string_view b) {
    unsigned __int128 v = 0;
    for (unsigned char c : b) v = (v << 8) | c;
    out = v;
  };
  switch (t.kind) {
    case Tok::Bytes:
      if (t.s.size() != 16) return fail(r.error(Error::invalid_length(t.s.size(), kU128Expected)));
      from_bytes(t.s);
      return {};
    case Tok::Str: {
      if (!t.utf8_ok) {
        if (t.s.size() != 16) return not_utf8(r, t);
        from_bytes(t.s);
        return {};
      }
      if (!r.human_readable()) return wrong_type(r, t, kU128Expected, Want::Other);
      std::string_view s = t.s;
      unsigned __int128 v = 0;
      bool hex = s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X');
      if (hex) s.remove_prefix(2);
      bool ok = !s.empty();
      for (char c : s) {
        int d = hex ? detail::hex_digit(c) : (c >= '0' && c <= '9' ? c - '0' : -1);
        unsigned base = hex ? 16 : 10;
        if (d < 0 || v > (~static_cast<unsigned __int128>(0) - static_cast<unsigned>(d)) / base) {
          ok = false;
          break;
        }
        v = v * base + static_cast<unsigned>(d);
      }
      if (!ok) return fail(r.error(Error::invalid_value(describe_str(t.s), "an unsigned 128-bit integer")));
      out = v;
      return {};
    }
    case Tok::UInt:
      if (!r.human_readable()) return wrong_type(r, t, kU128Expected, Want::Other);
      out = t.u;
      return {};
    default: return wrong_type(r, t, kU128Expected, Want::Other);
  }
}

}  // namespace corvane::records
