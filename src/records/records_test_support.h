/*
 * Supplies the fixtures that the record framework's tests share. Two helpers turn spaced hex text
 * into bytes and back. A set of toy records covers each field kind the framework describes: Toy
 * nests Inner records, a Symbol with its own text-leaf codec and a named Color enum, and
 * sample_toy fills every Toy field except the defaulted extra with a non-default value. read_as
 * sends one buffered Content value through a chosen format and reads it back as a typed value.
 */
#pragma once

// The toy records and the format helpers shared by the record framework's tests.
#include <cmath>
#include <limits>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "records/records.h"

namespace corvane::records {
namespace {

using Bytes = std::vector<uint8_t>;

// Takes two hex digits at a time and skips a space found where a pair would start. The loop stops
// once fewer than two characters remain, so a lone trailing digit is dropped. Example: "0a ff"
// gives {0x0a, 0xff}. A pair that is not hex makes std::stoi throw.
inline Bytes hex(std::string_view h) {
  Bytes out;
  for (size_t i = 0; i + 1 < h.size();) {
    if (h[i] == ' ') {
      ++i;
      continue;
    }
    out.push_back(static_cast<uint8_t>(std::stoi(std::string(h.substr(i, 2)), nullptr, 16)));
    i += 2;
  }
  return out;
}
// Writes each byte as two lowercase digits, high nibble first, with one space between bytes. This
// is the form hex reads back: {0x0a, 0xff} gives "0a ff".
inline std::string hex_of(const Bytes& b) {
  static const char* d = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < b.size(); ++i) {
    if (i) s.push_back(' ');
    s.push_back(d[b[i] >> 4]);
    s.push_back(d[b[i] & 15]);
  }
  return s;
}

// ---- toy records ------------------------------------------------------------------------------

struct Pair {
  uint8_t a = 0;
  std::string b;
  static constexpr auto describe() { return record<Pair>("Pair", field("a", &Pair::a), field("b", &Pair::b)); }
  friend bool operator==(const Pair&, const Pair&) = default;
};

// A text leaf with its own message.
struct Symbol {
  std::string text;
  friend bool operator==(const Symbol&, const Symbol&) = default;
};

}  // namespace

// Writing appends the text as it is. Reading refuses an empty text or any text holding a slash,
// with a message that quotes the text.
template <>
struct Codec<Symbol> : TextLeaf<Symbol> {
  static void to_text(const Symbol& s, std::string& out) { out += s.text; }
  static tl::expected<Symbol, std::string> from_text(std::string_view s) {
    if (s.empty() || s.find('/') != std::string_view::npos)
      return tl::unexpected(std::string("invalid token symbol: ") + std::string(s));
    return Symbol{std::string(s)};
  }
};

namespace {

enum class Color { Red, Green };

}  // namespace

template <>
struct Describe<Color> {
  static constexpr auto describe() { return named_enum<Color>("Color", {{Color::Red, "red"}, {Color::Green, "green"}}); }
};

namespace {

struct Inner {
  uint32_t depth = 0;
  std::optional<std::string> label;
  static constexpr auto describe() {
    return record<Inner>("Inner", field("depth", &Inner::depth), field("label", &Inner::label));
  }
  friend bool operator==(const Inner&, const Inner&) = default;
};

// A record with every field kind.
struct Toy {
  uint8_t u8 = 0;
  uint32_t u32 = 0;
  uint64_t u64 = 0;
  int32_t i32 = 0;
  int64_t i64 = 0;
  bool flag = false;
  double f = 0.0;
  std::string text;
  std::optional<std::string> opt_text;
  std::optional<uint64_t> opt_u64;
  DateTime when;
  Symbol symbol;
  Color color = Color::Red;
  std::vector<Inner> inners;
  uint32_t extra = 42;  // defaulted, may be left out at the end of a sequence

  // extra comes last and is marked defaulted, so a sequence that ends before it still reads and
  // leaves it at 42.
  static constexpr auto describe() {
    return record<Toy>("Toy", field("u8", &Toy::u8), field("u32", &Toy::u32), field("u64", &Toy::u64),
                       field("i32", &Toy::i32), field("i64", &Toy::i64), field("flag", &Toy::flag),
                       field("f", &Toy::f), field("text", &Toy::text), field("opt_text", &Toy::opt_text),
                       field("opt_u64", &Toy::opt_u64), field("when", &Toy::when), field("symbol", &Toy::symbol),
                       field("color", &Toy::color), field("inners", &Toy::inners),
                       field("extra", &Toy::extra).defaulted());
  }
  friend bool operator==(const Toy&, const Toy&) = default;
};

// Each number lies beyond a narrower type: 200 is past int8, 70000 past 16 bits, 2^40 past 32 bits
// and -5000000000 past int32. 0.1 has no exact binary form. The text mixes a non-ASCII letter with
// quotes that need escaping. opt_text is empty while opt_u64 is set, and the second Inner has no
// label.
inline Toy sample_toy() {
  Toy t;
  t.u8 = 200;
  t.u32 = 70000;
  t.u64 = 1ULL << 40;
  t.i32 = -33;
  t.i64 = -5000000000LL;
  t.flag = true;
  t.f = 0.1;
  t.text = "héllo \"q\"";
  t.opt_text = std::nullopt;
  t.opt_u64 = 9;
  t.when = DateTime::from_civil(2015, 7, 30, 15, 26, 13, 500000000);
  t.symbol = Symbol{"WETH"};
  t.color = Color::Green;
  t.inners = {Inner{1, "one"}, Inner{2, std::nullopt}};
  return t;
}

// ---- formats, applied the same way -------------------------------------------------------------

enum class Fmt { Json, Yaml, Msgpack };

template <class T>
Result<T> read_as(Fmt f, const Content& c) {
  // Writes the buffered value in the format and reads it back as T.
  switch (f) {
    case Fmt::Json: return from_json<T>(to_json(c));
    // The pretty-printed JSON text goes to the YAML reader unchanged.
    case Fmt::Yaml: return from_yaml<T>(to_json(c, JsonStyle::Pretty));  // JSON is YAML
    case Fmt::Msgpack: return from_msgpack<T>(to_msgpack(c));
  }
  // Reached only when f holds a value outside the three enumerators.
  return fail(Error::custom("unreachable"));
}

// A failed parse counts as a non-fatal test failure that carries the error text. The caller then
// gets an empty Content, so the test goes on.
inline Content parse(std::string_view json) {
  auto c = from_json<Content>(json);
  EXPECT_TRUE(c) << c.error().to_string();
  return c ? *c : Content();
}

}  // namespace
}  // namespace corvane::records
