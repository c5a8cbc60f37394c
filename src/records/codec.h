#pragma once

// The core of the record framework: `Codec<T>` tells how a value of type T is written to any
// writer and read from any reader. Readers and writers are concrete classes of each format
// (JSON, MessagePack, buffered content; YAML goes through buffered content) that share one
// method set, so codecs are templates and no virtual call sits on the hot path.
//
// Reader interface (R):
//   Result<Token> next();                  head of the next value; containers are entered
//   Result<bool>  seq_next(Token& seq);    another element follows? false consumes the end
//   Result<bool>  map_next(Token& map);    another entry follows? false consumes the end
//   Result<Token> next_key(Token& map);    head of the entry's key (then read the value)
//   Status        skip(Token& t);          consume the rest of a container token
//   Error         error(Error e);          attach the reader's position to an error
//   Error         invalid_type(const Token&, std::string_view expected, Want);
//   Error         utf8_error(const Token&);  for a Str token with utf8_ok == false
//   Error         seq_surplus(Token& seq, size_t n);  a record sequence holds more than n
//   size_t        size_hint(const Token& seq, size_t element_size);  safe reserve count
//   const ReadOptions& options();
//   bool          human_readable();        false for binary MessagePack
//
// Writer interface (W):
//   null() boolean(b) u64(v) i64(v) f64(v) str(sv) bytes(sv)
//   begin_seq(n) end_seq() begin_map(n) key(sv) end_map()   (after key() write the value)
//   begin_record(name, n) field(name, index) end_record()
//   bool human_readable()   false for binary MessagePack (raw bytes for addresses etc.)

#include <array>
#include <concepts>
#include <cstdint>
#include <limits>
#include <map>
#include <unordered_map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "records/content.h"
#include "records/error.h"
#include "records/token.h"

namespace corvane::records {

struct ReadOptions {
  // Float fields read `null` as NaN. Our JSON writer emits NaN and infinities as null; readers
  // of files we wrote ourselves switch this on so such files read back.
  bool null_float_as_nan = false;
};

template <class T, class Enable = void>
struct Codec;  // specialise for every type that is read or written

// A type describes its fields with `static constexpr auto describe()` (see record.h), or
// through a specialisation of Describe<T> when the type cannot be changed (plain enums).
template <class T>
struct Describe;

template <class T>
concept HasMemberDescribe = requires { T::describe(); };
template <class T>
concept HasExternalDescribe = requires { Describe<T>::describe(); };
template <class T>
concept Described = HasMemberDescribe<T> || HasExternalDescribe<T>;

template <class T>
constexpr auto description() {
  if constexpr (HasExternalDescribe<T>)
    return Describe<T>::describe();
  else
    return T::describe();
}

template <class T, class R>
Status read_value(R& r, T& out) {
  auto t = r.next();
  if (!t) return fail(std::move(t.error()));
  return Codec<T>::read(r, *t, out);
}

template <class T, class W>
void write_value(W& w, const T& v) {
  Codec<T>::write(w, v);
}

// The faults of the codecs' reading code, out of line: one copy per reader instead of one per
// codec and field that can meet them.
template <class R>
[[gnu::cold, gnu::noinline]] Status wrong_type(R& r, const Token& t, std::string_view expected, Want want) {
  return fail(r.invalid_type(t, expected, want));
}
template <class R>
[[gnu::cold, gnu::noinline]] Status not_utf8(R& r, const Token& t) {
  return fail(r.utf8_error(t));
}
// "invalid value: integer `300`, expected u8" for an integer token out of the type's range.
template <class R>
[[gnu::cold, gnu::noinline]] Status int_out_of_range(R& r, const Token& t, std::string_view expected) {
  return fail(r.error(Error::invalid_value(t.kind == Tok::UInt ? describe_uint(t.u) : describe_int(t.i), expected)));
}
template <class R>
[[gnu::cold, gnu::noinline]] Status length_fault(R& r, uint64_t n, std::string_view expected) {
  return fail(r.error(Error::invalid_length(n, expected)));
}

// The error of a UTF-8 check in the system's words, or nullopt when valid:
// "invalid utf-8 sequence of N bytes from index I" / "incomplete utf-8 byte sequence from index I".
std::optional<std::string> utf8_check(std::string_view bytes);
// The same check with the byte index at which the text stops being UTF-8.
struct Utf8Fault {
  size_t index = 0;
  std::string reason;
};
std::optional<Utf8Fault> utf8_fault(std::string_view bytes);

// ---- integers -------------------------------------------------------------------------------

template <class I>
constexpr std::string_view int_name() {
  if constexpr (std::is_signed_v<I>) {
    if constexpr (sizeof(I) == 1) return "i8";
    else if constexpr (sizeof(I) == 2) return "i16";
    else if constexpr (sizeof(I) == 4) return "i32";
    else return "i64";
  } else {
    if constexpr (sizeof(I) == 1) return "u8";
    else if constexpr (sizeof(I) == 2) return "u16";
    else if constexpr (sizeof(I) == 4) return "u32";
    else return "u64";
  }
}

template <class I>
  requires(std::is_integral_v<I> && !std::is_same_v<I, bool> && sizeof(I) <= 8)
struct Codec<I, void> {
  static constexpr std::string_view expecting = int_name<I>();
  template <class W>
  static void write(W& w, I v) {
    if constexpr (std::is_signed_v<I>) w.i64(static_cast<int64_t>(v));
    else w.u64(static_cast<uint64_t>(v));
  }
  template <class R>
  static Status read(R& r, Token& t, I& out) {
    if (t.kind == Tok::UInt) {
      if (t.u <= static_cast<uint64_t>(std::numeric_limits<I>::max())) {
        out = static_cast<I>(t.u);
        return {};
      }
      return int_out_of_range(r, t, expecting);
    }
    if (t.kind == Tok::NegInt) {
      if constexpr (std::is_signed_v<I>) {
        if (t.i >= static_cast<int64_t>(std::numeric_limits<I>::min())) {
          out = static_cast<I>(t.i);
          return {};
        }
      }
      return int_out_of_range(r, t, expecting);
    }
    return wrong_type(r, t, expecting, Want::Number);
  }
};

// ---- floats, booleans, text -------------------------------------------------------------------

template <>
struct Codec<double> {
  static constexpr std::string_view expecting = "f64";
  template <class W>
  static void write(W& w, double v) { w.f64(v); }
  template <class R>
  static Status read(R& r, Token& t, double& out) {
    switch (t.kind) {
      case Tok::Float: out = t.f; return {};
      case Tok::UInt: out = static_cast<double>(t.u); return {};
      case Tok::NegInt: out = static_cast<double>(t.i); return {};
      case Tok::Null:
        if (r.options().null_float_as_nan) {
          out = std::numeric_limits<double>::quiet_NaN();
          return {};
        }
        [[fallthrough]];
      default: return wrong_type(r, t, expecting, Want::Number);
    }
  }
};

template <>
struct Codec<bool> {
  static constexpr std::string_view expecting = "a boolean";
  template <class W>
  static void write(W& w, bool v) { w.boolean(v); }
  template <class R>
  static Status read(R& r, Token& t, bool& out) {
    if (t.kind == Tok::Bool) {
      out = t.boolean;
      return {};
    }
    return wrong_type(r, t, expecting, Want::Bool);
  }
};

// Reads the text of a Str token (or UTF-8 bytes) into `out`; shared by text leaves.
template <class R>
Status read_text(R& r, Token& t, std::string_view& out) {
  if (t.kind == Tok::Str) {
    if (!t.utf8_ok) return not_utf8(r, t);
    out = t.s;
    return {};
  }
  if (t.kind == Tok::Bytes) {
    if (utf8_check(t.s)) return fail(r.error(Error::invalid_value("byte array", "a string")));
    out = t.s;
    return {};
  }
  return wrong_type(r, t, "a string", Want::Other);
}

template <>
struct Codec<std::string> {
  static constexpr std::string_view expecting = "a string";
  template <class W>
  static void write(W& w, const std::string& v) { w.str(v); }
  template <class R>
  static Status read(R& r, Token& t, std::string& out) {
    std::string_view s;
    if (auto st = read_text(r, t, s); !st) return st;
    out.assign(s.data(), s.size());
    return {};
  }
};

// ---- optional, sequences --------------------------------------------------------------------

template <class T>
struct Codec<std::optional<T>> {
  static constexpr bool is_optional = true;
  template <class W>
  static void write(W& w, const std::optional<T>& v) {
    if (v) write_value(w, *v);
    else w.null();
  }
  template <class R>
  static Status read(R& r, Token& t, std::optional<T>& out) {
    if (t.kind == Tok::Null) {
      out.reset();
      return {};
    }
    return Codec<T>::read(r, t, out.emplace());
  }
};

template <class T>
struct Codec<std::vector<T>> {
  static constexpr std::string_view expecting = "a sequence";
  template <class W>
  static void write(W& w, const std::vector<T>& v) {
    w.begin_seq(v.size());
    for (const auto& e : v) write_value(w, e);
    w.end_seq();
  }
  template <class R>
  static Status read(R& r, Token& t, std::vector<T>& out) {
    out.clear();
    if (t.kind == Tok::Seq) {
      out.reserve(r.size_hint(t, sizeof(T)));
      for (;;) {
        auto more = r.seq_next(t);
        if (!more) return fail(std::move(more.error()));
        if (!*more) return {};
        auto& e = out.emplace_back();
        if (auto st = read_value(r, e); !st) return st;
      }
    }
    if (t.kind == Tok::Bytes) {
      // A binary value reads as the sequence of its bytes, each an unsigned integer.
      for (unsigned char c : t.s) {
        Token b;
        b.kind = Tok::UInt;
        b.u = c;
        b.marker = c;
        auto& e = out.emplace_back();
        if (auto st = Codec<T>::read(r, b, e); !st) return st;
      }
      return {};
    }
    if (t.kind == Tok::Str && !t.utf8_ok) return not_utf8(r, t);
    return wrong_type(r, t, expecting, Want::Other);
  }
};

// How a fixed-length sequence (a tuple) names itself in its faults, and where a surplus element
// is caught:
//   expecting          "invalid type: map, expected <expecting>"
//   length_expecting   "invalid length 1, expected <length_expecting>"
//   surplus            AsRecord: the format's own rule for a record's sequence (JSON "trailing
//                      characters", MessagePack "array had incorrect length, expected N", ...);
//                      Counted: "invalid length N+1, expected <length_expecting>" as soon as
//                      element N+1 shows
//   utf8_fault         a text that is not UTF-8 reports that fault (else it is a wrong type)
enum class SeqSurplus { AsRecord, Counted };
struct TupleFaults {
  std::string_view expecting;
  std::string_view length_expecting;
  SeqSurplus surplus = SeqSurplus::AsRecord;
  bool utf8_fault = true;
};

// Reads the N elements of a tuple: `read_at(i)` reads element i (its head not yet taken).
template <size_t N, class R, class ReadAt>
Status read_tuple(R& r, Token& t, const TupleFaults& f, ReadAt&& read_at) {
  if (t.kind != Tok::Seq) {
    if (f.utf8_fault && t.kind == Tok::Str && !t.utf8_ok) return not_utf8(r, t);
    return wrong_type(r, t, f.expecting, Want::Other);
  }
  for (size_t i = 0; i < N; ++i) {
    auto more = r.seq_next(t);
    if (!more) return fail(std::move(more.error()));
    if (!*more) return length_fault(r, i, f.length_expecting);
    if (auto st = read_at(i); !st) return st;
  }
  if (f.surplus == SeqSurplus::AsRecord) return r.end_record_seq(t, N);
  auto more = r.seq_next(t);
  if (!more) return fail(std::move(more.error()));
  if (*more) return length_fault(r, N + 1, f.length_expecting);
  return {};
}

// Fixed-size sequences: pairs ("a tuple of size 2") and arrays ("an array of length N").
template <class Elements, size_t N>
struct FixedSeq {
  template <class R, class ReadAt>
  static Status read(R& r, Token& t, std::string_view expected, ReadAt read_at) {
    return read_tuple<N>(r, t, TupleFaults{expected, expected}, read_at);
  }
};

template <class A, class B>
struct Codec<std::pair<A, B>> {
  static constexpr std::string_view expecting = "a tuple of size 2";
  template <class W>
  static void write(W& w, const std::pair<A, B>& v) {
    w.begin_seq(2);
    write_value(w, v.first);
    write_value(w, v.second);
    w.end_seq();
  }
  template <class R>
  static Status read(R& r, Token& t, std::pair<A, B>& out) {
    return FixedSeq<std::pair<A, B>, 2>::read(r, t, expecting, [&](size_t i) {
      return i == 0 ? read_value(r, out.first) : read_value(r, out.second);
    });
  }
};

template <class T, size_t N>
struct Codec<std::array<T, N>> {
  template <class W>
  static void write(W& w, const std::array<T, N>& v) {
    w.begin_seq(N);
    for (const auto& e : v) write_value(w, e);
    w.end_seq();
  }
  template <class R>
  static Status read(R& r, Token& t, std::array<T, N>& out) {
    const std::string expected = "an array of length " + std::to_string(N);
    return FixedSeq<std::array<T, N>, N>::read(r, t, expected, [&](size_t i) { return read_value(r, out[i]); });
  }
};

// Reads the entries of a map: `entry(key)` gets each entry's key token and reads the key, then
// the value. Anything but a map fails with "invalid type: …, expected <expecting>".
template <class R, class Entry>
Status read_map_entries(R& r, Token& t, Entry&& entry, std::string_view expecting = "a map") {
  if (t.kind != Tok::Map) return wrong_type(r, t, expecting, Want::Other);
  for (;;) {
    auto more = r.map_next(t);
    if (!more) return fail(std::move(more.error()));
    if (!*more) return {};
    auto kt = r.next_key(t);
    if (!kt) return fail(std::move(kt.error()));
    if (auto st = entry(*kt); !st) return st;
  }
}

// The fault of a one-entry map (an externally tagged value) that holds none or more than one.
inline Error single_key_fault() { return Error::invalid_value("map", "map with a single key"); }

// Reads a map token that must hold exactly one entry (the caller has checked it is a map):
// `entry(key)` gets the key token and reads the key and the value. `none()` and `surplus()` give
// the errors (the reader's position attached) for an empty map and for a second entry.
template <class R, class Entry, class None, class Surplus>
Status read_single_entry(R& r, Token& map, Entry&& entry, None&& none, Surplus&& surplus) {
  auto more = r.map_next(map);
  if (!more) return fail(std::move(more.error()));
  if (!*more) return fail(none());
  auto kt = r.next_key(map);
  if (!kt) return fail(std::move(kt.error()));
  if (auto st = entry(*kt); !st) return st;
  auto end = r.map_next(map);
  if (!end) return fail(std::move(end.error()));
  if (*end) return fail(surplus());
  return {};
}
template <class R, class Entry>
Status read_single_entry(R& r, Token& map, Entry&& entry) {
  auto fault = [&] { return r.error(single_key_fault()); };
  return read_single_entry(r, map, entry, fault, fault);
}

// Maps with text keys (or keys with a codec that reads them from a key token). A key given
// twice takes its last value. Unordered maps are written in their iteration order: use
// OrderedMap or std::map where the written order matters. Keys of other kinds: keyed_map.h.
template <class M>
struct MapCodec {
  static constexpr std::string_view expecting = "a map";
  template <class W>
  static void write(W& w, const M& m) {
    w.begin_map(m.size());
    for (const auto& [k, v] : m) {
      w.key(std::string_view(k));
      write_value(w, v);
    }
    w.end_map();
  }
  template <class R>
  static Status read(R& r, Token& t, M& out) {
    out.clear();
    return read_map_entries(r, t, [&](Token& kt) -> Status {
      typename M::key_type key{};
      if (auto st = Codec<typename M::key_type>::read(r, kt, key); !st) return st;
      typename M::mapped_type value{};
      if (auto st = read_value(r, value); !st) return st;
      out.insert_or_assign(std::move(key), std::move(value));
      return {};
    });
  }
};
template <class V, class C, class A>
struct Codec<std::map<std::string, V, C, A>> : MapCodec<std::map<std::string, V, C, A>> {};
template <class V, class H, class E, class A>
struct Codec<std::unordered_map<std::string, V, H, E, A>> : MapCodec<std::unordered_map<std::string, V, H, E, A>> {};

template <>
struct Codec<float> {
  static constexpr std::string_view expecting = "f32";
  template <class W>
  static void write(W& w, float v) { w.f64(static_cast<double>(v)); }
  template <class R>
  static Status read(R& r, Token& t, float& out) {
    double d = 0;
    if (t.kind == Tok::Null && r.options().null_float_as_nan) {
      out = std::numeric_limits<float>::quiet_NaN();
      return {};
    }
    if (t.kind != Tok::Float && t.kind != Tok::UInt && t.kind != Tok::NegInt)
      return wrong_type(r, t, expecting, Want::Number);
    if (auto st = Codec<double>::read(r, t, d); !st) return st;
    out = static_cast<float>(d);
    return {};
  }
};

// ---- buffered content -----------------------------------------------------------------------

template <class R>
Status read_content(R& r, Token& t, Content& out, int depth = 0);

template <>
struct Codec<Content> {
  template <class W>
  static void write(W& w, const Content& c);
  template <class R>
  static Status read(R& r, Token& t, Content& out) { return read_content(r, t, out); }
};

inline constexpr int kContentDepthLimit = 1024;

template <class R>
Status read_content(R& r, Token& t, Content& out, int depth) {
  switch (t.kind) {
    case Tok::Null: out = Content(); return {};
    case Tok::Bool: out = Content(t.boolean); return {};
    case Tok::UInt: out = Content(t.u); return {};
    case Tok::NegInt: out = Content(t.i); return {};
    case Tok::Float: out = Content(t.f); return {};
    case Tok::Str:
      if (!t.utf8_ok) return not_utf8(r, t);
      out = Content(std::string(t.s));
      return {};
    case Tok::Bytes: out = Content(Content::Bytes{std::string(t.s)}); return {};
    case Tok::Seq: {
      if (depth >= kContentDepthLimit) return fail(r.error(Error(ErrorKind::DepthLimit, "depth limit exceeded")));
      Content::Seq seq;
      seq.reserve(r.size_hint(t, sizeof(Content)));
      for (;;) {
        auto more = r.seq_next(t);
        if (!more) return fail(std::move(more.error()));
        if (!*more) break;
        auto e = r.next();
        if (!e) return fail(std::move(e.error()));
        if (auto st = read_content(r, *e, seq.emplace_back(), depth + 1); !st) return st;
      }
      out = Content(std::move(seq));
      return {};
    }
    case Tok::Map: {
      if (depth >= kContentDepthLimit) return fail(r.error(Error(ErrorKind::DepthLimit, "depth limit exceeded")));
      Content::Map map;
      map.reserve(r.size_hint(t, sizeof(Content) * 2));
      for (;;) {
        auto more = r.map_next(t);
        if (!more) return fail(std::move(more.error()));
        if (!*more) break;
        auto& entry = map.emplace_back();
        auto k = r.next_key(t);
        if (!k) return fail(std::move(k.error()));
        if (auto st = read_content(r, *k, entry.first, depth + 1); !st) return st;
        auto v = r.next();
        if (!v) return fail(std::move(v.error()));
        if (auto st = read_content(r, *v, entry.second, depth + 1); !st) return st;
      }
      out = Content(std::move(map));
      return {};
    }
    case Tok::Ext: return wrong_type(r, t, "any value", Want::Other);
    case Tok::Reserved: return wrong_type(r, t, "any value", Want::Other);
  }
  return {};
}

template <class W>
void Codec<Content>::write(W& w, const Content& c) {
  switch (c.kind()) {
    case Content::Kind::Null: w.null(); return;
    case Content::Kind::Bool: w.boolean(*c.get<bool>()); return;
    case Content::Kind::U64: w.u64(*c.get<uint64_t>()); return;
    case Content::Kind::I64: w.i64(*c.get<int64_t>()); return;
    case Content::Kind::F64: w.f64(*c.get<double>()); return;
    case Content::Kind::String: w.str(*c.get<std::string>()); return;
    case Content::Kind::Bytes: w.bytes(c.get<Content::Bytes>()->data); return;
    case Content::Kind::Seq: {
      const auto& s = *c.get<Content::Seq>();
      w.begin_seq(s.size());
      for (const auto& e : s) write(w, e);
      w.end_seq();
      return;
    }
    case Content::Kind::Map: {
      const auto& m = *c.get<Content::Map>();
      w.begin_map(m.size());
      for (const auto& entry : m) {
        const Content& k = entry.first;
        if (const auto* ks = k.template get<std::string>()) w.key(*ks);
        else w.content_key(k);
        write(w, entry.second);
      }
      w.end_map();
      return;
    }
  }
}

// ---- text leaves ----------------------------------------------------------------------------

// Base for a value type that is written as its display text and read only from a string,
// failing with its own message. The specialisation supplies:
//   static void to_text(const T&, std::string& out);            append the display text
//   static tl::expected<T, std::string> from_text(std::string_view);  parse, or the message
// e.g.  template <> struct records::Codec<Address> : records::TextLeaf<Address> { ... };
template <class T>
struct TextLeaf {
  static constexpr std::string_view expecting = "a string";
  template <class W>
  static void write(W& w, const T& v) {
    std::string text;
    Codec<T>::to_text(v, text);
    w.str(text);
  }
  template <class R>
  static Status read(R& r, Token& t, T& out) {
    if (t.kind != Tok::Str) return wrong_type(r, t, Codec<T>::expecting, Want::Other);
    if (!t.utf8_ok) return not_utf8(r, t);
    auto v = Codec<T>::from_text(t.s);
    if (!v) return fail(r.error(Error::custom(std::move(v.error()))));
    out = std::move(*v);
    return {};
  }
};

}  // namespace corvane::records
