/*
 * Writes values in MessagePack, choosing the shortest marker for each integer, string, byte, array
 * and map length, with big-endian payloads written by `put_be`. The reader decodes one token per
 * `next()` call: strings and bytes are views into the input, while containers only record their
 * length, their elements coming from later calls. `need` checks the remaining input before each
 * fixed-width field is read. Opening a container or ext takes one unit of `depth_budget_`; `skip`
 * and `end_record_seq` return it, and an ext returns it at once.
 */
#include "records/msgpack.h"

#include <algorithm>
#include <cstring>

namespace corvane::records {

// ---- writer ---------------------------------------------------------------------------------

void MsgpackWriter::u64(uint64_t v) {
  // Values 0 to 127 are a single positive fixint byte; 200 takes the U8 form, cc c8.
  if (v <= 0x7f) {
    out_.push_back(static_cast<uint8_t>(v));
  } else if (v <= 0xff) {
    out_.push_back(0xcc);
    put_be(v, 1);
  } else if (v <= 0xffff) {
    out_.push_back(0xcd);
    put_be(v, 2);
  } else if (v <= 0xffffffffULL) {
    out_.push_back(0xce);
    put_be(v, 4);
  } else {
    out_.push_back(0xcf);
    put_be(v, 8);
  }
}

void MsgpackWriter::i64(int64_t v) {
  // Non-negative signed values share the unsigned encoding, so 5 as i64 and as u64 give the same
  // byte.
  if (v >= 0) return u64(static_cast<uint64_t>(v));
  auto bits = static_cast<uint64_t>(v);
  // -32 to -1 are negative fixints, the low byte of the two's-complement pattern: -1 is ff, -32 is
  // e0.
  if (v >= -32) {
    out_.push_back(static_cast<uint8_t>(bits));
  } else if (v >= -128) {
    out_.push_back(0xd0);
    put_be(bits, 1);
  } else if (v >= -32768) {
    out_.push_back(0xd1);
    put_be(bits, 2);
  } else if (v >= -2147483648LL) {
    out_.push_back(0xd2);
    put_be(bits, 4);
  } else {
    out_.push_back(0xd3);
    put_be(bits, 8);
  }
}

// Doubles are always written as F64, never narrowed to F32, so the value reads back bit for bit.
void MsgpackWriter::f64(double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, 8);
  out_.push_back(0xcb);
  put_be(bits, 8);
}

void MsgpackWriter::str(std::string_view s) {
  size_t n = s.size();
  // Up to 31 bytes fit the fixstr marker, 0xa0 | n; a 31-byte string starts with bf.
  if (n <= 31) {
    out_.push_back(static_cast<uint8_t>(0xa0 | n));
  } else if (n <= 0xff) {
    out_.push_back(0xd9);
    put_be(n, 1);
  } else if (n <= 0xffff) {
    out_.push_back(0xda);
    put_be(n, 2);
  } else {
    out_.push_back(0xdb);
    put_be(n, 4);
  }
  out_.insert(out_.end(), s.begin(), s.end());
}

void MsgpackWriter::bytes(std::string_view b) {
  size_t n = b.size();
  // Bytes have no fix form, so even empty bytes take two bytes, c4 00.
  if (n <= 0xff) {
    out_.push_back(0xc4);
    put_be(n, 1);
  } else if (n <= 0xffff) {
    out_.push_back(0xc5);
    put_be(n, 2);
  } else {
    out_.push_back(0xc6);
    put_be(n, 4);
  }
  out_.insert(out_.end(), b.begin(), b.end());
}

void MsgpackWriter::array_header(size_t n) {
  // MessagePack has no 8-bit array length, so 16 elements already takes dc 00 10.
  if (n <= 15) {
    out_.push_back(static_cast<uint8_t>(0x90 | n));
  } else if (n <= 0xffff) {
    out_.push_back(0xdc);
    put_be(n, 2);
  } else {
    out_.push_back(0xdd);
    put_be(n, 4);
  }
}

void MsgpackWriter::map_header(size_t n) {
  if (n <= 15) {
    out_.push_back(static_cast<uint8_t>(0x80 | n));
  } else if (n <= 0xffff) {
    out_.push_back(0xde);
    put_be(n, 2);
  } else {
    out_.push_back(0xdf);
    put_be(n, 4);
  }
}

// A content key is written as a whole value, so a map key may be a number, a sequence or any other
// content.
void MsgpackWriter::content_key(const Content& k) { Codec<Content>::write(*this, k); }

// ---- reader ---------------------------------------------------------------------------------

namespace {
// Reported when a marker's length or value field is cut short; `eof_bytes` is used when a string,
// bin or ext payload is.
Error eof_data() { return Error(ErrorKind::Eof, "IO error while reading data: failed to fill whole buffer"); }
Error eof_bytes() { return Error(ErrorKind::Eof, "IO error while reading data: unexpected end of file"); }
}  // namespace

Status MsgpackReader::need(size_t n) {
  // Written as a subtraction so that `pos_ + n` cannot overflow; this relies on `pos_` never
  // passing the end of the input.
  if (in_.size() - pos_ < n) return fail(eof_data());
  return {};
}

Status MsgpackReader::enter() {
  // Decrements first and fails when the count reaches zero, so a budget of 3 admits two open
  // containers.
  if (--depth_budget_ <= 0) return fail(Error(ErrorKind::DepthLimit, "depth limit exceeded"));
  return {};
}

std::string MsgpackReader::marker_name(uint8_t m) {
  // The fix families carry their count or value: 0x93 is "FixArray(3)" and 0xff is "FixNeg(-1)".
  // Markers 0xc0 to 0xdf fall through to the table, indexed from 0xc0.
  if (m <= 0x7f) return "FixPos(" + std::to_string(m) + ")";
  if (m >= 0xe0) return "FixNeg(" + std::to_string(static_cast<int8_t>(m)) + ")";
  if (m <= 0x8f) return "FixMap(" + std::to_string(m & 0x0f) + ")";
  if (m <= 0x9f) return "FixArray(" + std::to_string(m & 0x0f) + ")";
  if (m <= 0xbf) return "FixStr(" + std::to_string(m & 0x1f) + ")";
  static constexpr const char* kNames[] = {
      "Null",  "Reserved", "False",    "True",     "Bin8",     "Bin16",    "Bin32", "Ext8",  "Ext16",   "Ext32",
      "F32",   "F64",      "U8",       "U16",      "U32",      "U64",      "I8",    "I16",   "I32",     "I64",
      "FixExt1", "FixExt2", "FixExt4", "FixExt8", "FixExt16", "Str8",     "Str16", "Str32", "Array16", "Array32",
      "Map16", "Map32"};
  return kNames[m - 0xc0];
}

Result<Token> MsgpackReader::next() {
  // The token is built in place in the result: copying it out of a local costs more than
  // decoding a small value.
  Result<Token> out{tl::in_place};
  Token& t = *out;
  // An empty remaining input reports the marker read failing, a different text from a short
  // payload.
  if (pos_ >= in_.size()) {
    out = fail(Error(ErrorKind::Eof, "IO error while reading marker: failed to fill whole buffer"));
    return out;
  }
  auto m = static_cast<uint8_t>(in_[pos_++]);
  t.marker = m;
  Status st;
  // The view points into the input, so a token stays valid only while the input does; only strings
  // are UTF-8 checked, and the failure text is kept for `utf8_error`.
  auto str_or_bin = [&](Tok kind, uint64_t n) -> Status {
    if (in_.size() - pos_ < n) return fail(eof_bytes());
    t.kind = kind;
    t.s = in_.substr(pos_, n);
    pos_ += n;
    if (kind == Tok::Str) t.utf8_ok = !utf8_check(t.s).has_value();
    return {};
  };
  auto container = [&](Tok kind, uint64_t n) -> Status {
    if (auto e = enter(); !e) return e;
    t.kind = kind;
    t.len = n;
    t.len_known = true;
    return {};
  };
  // The ext's type byte and payload are skipped and nothing is kept; the depth taken by `enter` is
  // returned at once, so an ext is checked against the limit but holds no depth afterwards.
  auto ext = [&](uint64_t n) -> Status {
    if (auto e = enter(); !e) return e;
    if (auto e = need(1); !e) return e;
    ++pos_;  // type byte
    if (in_.size() - pos_ < n) return fail(eof_bytes());
    pos_ += n;
    ++depth_budget_;
    t.kind = Tok::Ext;
    return {};
  };
  // A signed marker carrying a non-negative value still yields a UInt token, so d0 05 reads the
  // same as 05.
  auto int_token = [&](int64_t v) {
    if (v < 0) {
      t.kind = Tok::NegInt;
      t.i = v;
    } else {
      t.kind = Tok::UInt;
      t.u = static_cast<uint64_t>(v);
    }
  };
  if (m <= 0x7f) {
    t.kind = Tok::UInt;
    t.u = m;
  } else if (m >= 0xe0) {
    t.kind = Tok::NegInt;
    t.i = static_cast<int8_t>(m);
  } else if (m <= 0x8f) {
    st = container(Tok::Map, m & 0x0f);
  } else if (m <= 0x9f) {
    st = container(Tok::Seq, m & 0x0f);
  } else if (m <= 0xbf) {
    st = str_or_bin(Tok::Str, m & 0x1f);
  } else {
    switch (m) {
      case 0xc0: t.kind = Tok::Null; break;
      case 0xc1: st = fail(Error(ErrorKind::WrongMarker, "wrong msgpack marker Reserved")); break;
      case 0xc2: t.kind = Tok::Bool; t.boolean = false; break;
      case 0xc3: t.kind = Tok::Bool; t.boolean = true; break;
      case 0xc4: case 0xc5: case 0xc6: {
        // Bin8, Bin16 and Bin32 have 1-, 2- and 4-byte length fields.
        size_t w = m == 0xc4 ? 1 : m == 0xc5 ? 2 : 4;
        st = need(w);
        if (st) st = str_or_bin(Tok::Bytes, be(w));
        break;
      }
      case 0xc7: case 0xc8: case 0xc9: {
        size_t w = m == 0xc7 ? 1 : m == 0xc8 ? 2 : 4;
        st = need(w);
        if (st) st = ext(be(w));
        break;
      }
      case 0xca: {
        st = need(4);
        if (!st) break;
        auto bits = static_cast<uint32_t>(be(4));
        float f;
        std::memcpy(&f, &bits, 4);
        t.kind = Tok::Float;
        // An F32 value is widened to double in the token.
        t.f = f;
        break;
      }
      case 0xcb: {
        st = need(8);
        if (!st) break;
        uint64_t bits = be(8);
        std::memcpy(&t.f, &bits, 8);
        t.kind = Tok::Float;
        break;
      }
      case 0xcc: case 0xcd: case 0xce: case 0xcf: {
        // 0xcc to 0xcf give widths 1, 2, 4 and 8; for 0xce the shift is 1 << 2 = 4.
        size_t w = size_t{1} << (m - 0xcc);
        st = need(w);
        if (!st) break;
        t.kind = Tok::UInt;
        t.u = be(w);
        break;
      }
      case 0xd0: st = need(1); if (st) int_token(static_cast<int8_t>(be(1))); break;
      case 0xd1: st = need(2); if (st) int_token(static_cast<int16_t>(be(2))); break;
      case 0xd2: st = need(4); if (st) int_token(static_cast<int32_t>(be(4))); break;
      case 0xd3: st = need(8); if (st) int_token(static_cast<int64_t>(be(8))); break;
      // Fixext payloads are 1, 2, 4, 8 or 16 bytes; 0xd8 gives 1 << 4 = 16.
      case 0xd4: case 0xd5: case 0xd6: case 0xd7: case 0xd8: st = ext(uint64_t{1} << (m - 0xd4)); break;
      case 0xd9: case 0xda: case 0xdb: {
        size_t w = size_t{1} << (m - 0xd9);
        st = need(w);
        if (st) st = str_or_bin(Tok::Str, be(w));
        break;
      }
      case 0xdc: case 0xdd: {
        size_t w = m == 0xdc ? 2 : 4;
        st = need(w);
        if (st) st = container(Tok::Seq, be(w));
        break;
      }
      // Every other marker from 0xc0 to 0xdd has its own case, so only 0xde and 0xdf reach here.
      default: {  // 0xde, 0xdf
        size_t w = m == 0xde ? 2 : 4;
        st = need(w);
        if (st) st = container(Tok::Map, be(w));
        break;
      }
    }
  }
  // On failure the partly built token is replaced by the error.
  if (!st) out = fail(std::move(st.error()));
  return out;
}

Status MsgpackReader::skip(Token& t) {
  if (t.kind == Tok::Seq) {
    // `t.index` counts the elements already consumed, so a partly read container skips only the
    // rest; each map entry skips a key and a value. Other token kinds need nothing.
    while (t.index < t.len) {
      ++t.index;
      if (auto st = skip_value(); !st) return st;
    }
    // Returns the depth taken when `next` opened this container.
    ++depth_budget_;
  } else if (t.kind == Tok::Map) {
    while (t.index < t.len) {
      ++t.index;
      if (auto st = skip_value(); !st) return st;
      if (auto st = skip_value(); !st) return st;
    }
    ++depth_budget_;
  }
  return {};
}

Status MsgpackReader::end_record_seq(Token& seq, size_t n) {
  // A record read from an array must use all its elements; any left over fail with the field count
  // `n`, and the depth is returned only on success.
  if (seq.index < seq.len)
    return fail(Error(ErrorKind::LengthMismatch, "array had incorrect length, expected " + std::to_string(n)));
  ++depth_budget_;
  return {};
}

Error MsgpackReader::invalid_type(const Token& t, std::string_view expected, Want want) {
  bool scalar_wanted = want == Want::Number || want == Want::Bool;
  bool scalar_found = t.kind == Tok::Null || t.kind == Tok::Bool || t.kind == Tok::UInt || t.kind == Tok::NegInt ||
                      t.kind == Tok::Float;
  // When a number or bool is wanted and a string, bytes, container or ext is found, the error
  // names the marker instead: a u32 read meeting 0x91 reports "wrong msgpack marker FixArray(1)".
  // Other mismatches use the common form, with null described as "unit value".
  if (scalar_wanted && !scalar_found) return Error(ErrorKind::WrongMarker, "wrong msgpack marker " + marker_name(t.marker));
  return Error::invalid_type(describe_token(t, "unit value"), expected);
}

Error MsgpackReader::utf8_error(const Token& t) {
  return Error(ErrorKind::InvalidUtf8, "string found to be invalid utf8: " + utf8_check(t.s).value_or(""));
}

size_t MsgpackReader::size_hint(const Token& t, size_t element_size) const {
  // The reserved size is capped at 1 MiB worth of elements and at `remaining()`, so a declared
  // length larger than the input does not cause a large reservation; with 8-byte elements the cap
  // is 131072.
  uint64_t cap = (uint64_t{1} << 20) / std::max<size_t>(element_size, 1);
  return static_cast<size_t>(std::min<uint64_t>({t.len, cap, remaining()}));
}

}  // namespace corvane::records
