/*
 * Builds the messages carried by `Error`, the texts that describe a value found in the input, a
 * UTF-8 checker and plain decimal text for doubles. The static factories fill fixed message
 * templates. The "found" part of those templates comes from the `describe_*` functions, and
 * `describe_float` gets its digits through `plain_float_text` and `shortest_digits`. `utf8_fault`
 * reports the byte index and a reason for the first bad sequence, and `utf8_check` keeps only the
 * reason. Positions are attached later by the readers and are printed only by `to_string`.
 */
#include "records/error.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "records/codec.h"
#include "records/content.h"
#include "records/float_text.h"
#include "records/token.h"

namespace corvane::records {

std::string Error::to_string() const {
  if (!position_) return message_;
  return message_ + " at line " + std::to_string(position_->line) + " column " + std::to_string(position_->column);
}

Error Error::invalid_type(std::string_view found, std::string_view expected) {
  std::string m = "invalid type: ";
  m.append(found).append(", expected ").append(expected);
  return Error(ErrorKind::InvalidType, std::move(m));
}
Error Error::invalid_value(std::string_view found, std::string_view expected) {
  std::string m = "invalid value: ";
  m.append(found).append(", expected ").append(expected);
  return Error(ErrorKind::InvalidValue, std::move(m));
}
Error Error::invalid_length(uint64_t n, std::string_view expected) {
  std::string m = "invalid length " + std::to_string(n) + ", expected ";
  m.append(expected);
  return Error(ErrorKind::InvalidLength, std::move(m));
}
Error Error::missing_field(std::string_view name) {
  return Error(ErrorKind::MissingField, "missing field `" + std::string(name) + "`");
}
Error Error::duplicate_field(std::string_view name) {
  return Error(ErrorKind::DuplicateField, "duplicate field `" + std::string(name) + "`");
}

namespace {
// "`a`", "`a` or `b`", "one of `a`, `b`, `c`"
void append_one_of(std::string& m, const std::string_view* names, size_t count) {
  // One name is quoted alone, two are joined by "or", and three or more get a comma list after
  // "one of".
  if (count == 1) {
    m.append("`").append(names[0]).append("`");
  } else if (count == 2) {
    m.append("`").append(names[0]).append("` or `").append(names[1]).append("`");
  } else {
    m.append("one of ");
    for (size_t i = 0; i < count; ++i) {
      if (i) m.append(", ");
      m.append("`").append(names[i]).append("`");
    }
  }
}
}  // namespace

Error Error::unknown_field(std::string_view name, const std::string_view* names, size_t count) {
  std::string m = "unknown field `" + std::string(name) + "`, ";
  if (count == 0) m.append("there are no fields");
  else m.append("expected "), append_one_of(m, names, count);
  return Error(ErrorKind::UnknownField, std::move(m));
}
Error Error::unknown_field_bare(std::string_view name) {
  return Error(ErrorKind::UnknownField, "unknown field `" + std::string(name) + "`");
}
Error Error::unknown_variant(std::string_view name, const std::string_view* names, size_t count) {
  std::string m = "unknown variant `" + std::string(name) + "`, ";
  if (count == 0) m.append("there are no variants");
  else m.append("expected "), append_one_of(m, names, count);
  return Error(ErrorKind::UnknownVariant, std::move(m));
}
Error Error::untagged(std::string_view enum_name) {
  return Error(ErrorKind::UntaggedNoMatch, "data did not match any variant of untagged enum " + std::string(enum_name));
}

std::string describe_bool(bool v) { return v ? "boolean `true`" : "boolean `false`"; }
std::string describe_uint(uint64_t v) { return "integer `" + std::to_string(v) + "`"; }
std::string describe_int(int64_t v) { return "integer `" + std::to_string(v) + "`"; }
std::string describe_float(double v) { return "floating point `" + plain_float_text(v) + "`"; }

namespace {
// Decodes one UTF-8 character of valid text at s[i]; returns its length.
size_t decode(std::string_view s, size_t i, uint32_t& cp) {
  // Assumes well-formed UTF-8. The lead byte gives the length, and a truncated tail is not read
  // past the end.
  auto b = static_cast<unsigned char>(s[i]);
  if (b < 0x80) { cp = b; return 1; }
  size_t n = b >= 0xf0 ? 4 : b >= 0xe0 ? 3 : 2;
  // Masks off the length marker bits of the lead byte: 0x1f for 2 bytes, 0x0f for 3 and 0x07 for
  // 4.
  cp = b & (0x7f >> n);
  for (size_t k = 1; k < n && i + k < s.size(); ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3f);
  return n;
}
bool printable(uint32_t cp) {
  // Rejects C0 and C1 controls, DEL, soft hyphen, zero-width and direction marks, line and
  // paragraph separators, and the byte order mark, so that invisible characters show up in
  // messages as escapes.
  if (cp < 0x20 || cp == 0x7f) return false;
  if (cp >= 0x80 && cp < 0xa0) return false;
  if (cp == 0xad || (cp >= 0x200b && cp <= 0x200f) || (cp >= 0x2028 && cp <= 0x202e) || cp == 0xfeff) return false;
  return true;
}
}  // namespace

std::string describe_str(std::string_view s) {
  std::string m = "string \"";
  for (size_t i = 0; i < s.size();) {
    uint32_t cp;
    size_t n = decode(s, i, cp);
    switch (cp) {
      case '"': m.append("\\\""); break;
      case '\\': m.append("\\\\"); break;
      case '\t': m.append("\\t"); break;
      case '\r': m.append("\\r"); break;
      case '\n': m.append("\\n"); break;
      case 0: m.append("\\0"); break;
      default:
        if (printable(cp)) {
          m.append(s.substr(i, n));
        } else {
          char buf[16];
          int len = std::snprintf(buf, sizeof buf, "\\u{%x}", cp);
          m.append(buf, static_cast<size_t>(len));
        }
    }
    i += n;
  }
  m.push_back('"');
  return m;
}

std::string describe_token(const Token& t, std::string_view null_text) {
  switch (t.kind) {
    // Each format chooses the word it uses for null. The final `return` covers enum values outside
    // the listed cases.
    case Tok::Null: return std::string(null_text);
    case Tok::Bool: return describe_bool(t.boolean);
    case Tok::UInt: return describe_uint(t.u);
    case Tok::NegInt: return describe_int(t.i);
    case Tok::Float: return describe_float(t.f);
    case Tok::Str: return describe_str(t.s);
    case Tok::Bytes: return "byte array";
    case Tok::Seq: return "sequence";
    case Tok::Map: return "map";
    case Tok::Ext: return "newtype struct";
    case Tok::Reserved: return "reserved";
  }
  return "value";
}

std::optional<std::string> utf8_check(std::string_view s) {
  auto fault = utf8_fault(s);
  if (!fault) return std::nullopt;
  return std::move(fault->reason);
}

std::optional<Utf8Fault> utf8_fault(std::string_view s) {
  // Bytes are read as unsigned, so the range tests below compare them as 0 to 255.
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  size_t n = s.size();
  size_t i = 0;
  auto invalid = [&](size_t len) {
    // Both the index and the message point at the lead byte of the sequence. `len` is the position
    // of the offending byte within the sequence, which is 1 when the byte right after the lead
    // byte is bad.
    return Utf8Fault{i, "invalid utf-8 sequence of " + std::to_string(len) + " bytes from index " + std::to_string(i)};
  };
  auto incomplete = [&] { return Utf8Fault{i, "incomplete utf-8 byte sequence from index " + std::to_string(i)}; };
  while (i < n) {
    // Runs of ASCII eight bytes at a time.
    while (i + 8 <= n) {
      uint64_t w;
      __builtin_memcpy(&w, p + i, 8);
      // Skips 8 bytes at once when no byte has its high bit set. A word with any non-ASCII byte
      // falls through to the byte-by-byte checks.
      if (w & 0x8080808080808080ULL) break;
      i += 8;
    }
    if (i >= n) break;
    unsigned char b = p[i];
    if (b < 0x80) { ++i; continue; }
    auto cont = [&](size_t k) { return i + k < n && (p[i + k] & 0xc0) == 0x80; };
    auto in = [&](size_t k, unsigned lo, unsigned hi) { return i + k < n && p[i + k] >= lo && p[i + k] <= hi; };
    // Lead bytes 0xc0 and 0xc1 would only form overlong encodings, so two-byte sequences start at
    // 0xc2.
    if (b >= 0xc2 && b <= 0xdf) {
      // Each continuation byte is checked for end of input before its value is checked. A sequence
      // cut off by the end of the text is therefore "incomplete", while a wrong byte is "invalid".
      if (i + 1 >= n) return incomplete();
      if (!cont(1)) return invalid(1);
      i += 2;
    } else if (b >= 0xe0 && b <= 0xef) {
      // After 0xe0 the second byte must be at least 0xa0, which excludes overlong forms. After
      // 0xed it must be at most 0x9f, which excludes the surrogate range.
      unsigned lo = b == 0xe0 ? 0xa0 : 0x80, hi = b == 0xed ? 0x9f : 0xbf;
      if (i + 1 >= n) return incomplete();
      if (!in(1, lo, hi)) return invalid(1);
      if (i + 2 >= n) return incomplete();
      if (!cont(2)) return invalid(2);
      i += 3;
    } else if (b >= 0xf0 && b <= 0xf4) {
      // After 0xf0 the second byte must be at least 0x90, which excludes overlong forms. After
      // 0xf4 it must be at most 0x8f, which keeps the value at or below U+10FFFF.
      unsigned lo = b == 0xf0 ? 0x90 : 0x80, hi = b == 0xf4 ? 0x8f : 0xbf;
      if (i + 1 >= n) return incomplete();
      if (!in(1, lo, hi)) return invalid(1);
      if (i + 2 >= n) return incomplete();
      if (!cont(2)) return invalid(2);
      if (i + 3 >= n) return incomplete();
      if (!cont(3)) return invalid(3);
      i += 4;
    } else {
      // Stray continuation bytes and lead bytes above 0xf4 fail here as one-byte faults.
      return invalid(1);
    }
  }
  return std::nullopt;
}

// ---- float text ---------------------------------------------------------------------------

ShortestDigits shortest_digits(double v) {
  ShortestDigits d;
  d.negative = std::signbit(v);
  double a = d.negative ? -v : v;
  // Zero of either sign becomes digits "0" with k = 1, so it prints as "0.0" or "-0.0".
  if (a == 0.0) {
    d.digits[0] = '0';
    d.n = 1;
    d.k = 1;
    return d;
  }
  char buf[40];
  // `to_chars` with scientific format and no precision gives the shortest round-trip digits. For
  // example, 1.5 becomes "1.5e+00", which yields digits "15", n = 2 and exponent 0.
  auto res = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::scientific);
  // d[.ddd]e[+-]XX
  const char* p = buf;
  const char* end = res.ptr;
  while (p < end && *p != 'e') {
    if (*p != '.') d.digits[d.n++] = *p;
    ++p;
  }
  int exp = 0;
  // Skips a leading '+' on the exponent because `from_chars` accepts only '-'.
  std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), end, exp);
  while (d.n > 1 && d.digits[d.n - 1] == '0') --d.n;
  // Converts from d.ddd × 10^exp to 0.dddd × 10^k. For example, 100 becomes "1e+02", which gives n
  // = 1 and k = 3.
  d.k = exp + 1;
  return d;
}

std::string plain_float_text(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  ShortestDigits d = shortest_digits(v);
  std::string s;
  if (d.negative) s.push_back('-');
  // With k ≤ 0 the digits follow "0." and −k zeros. For example, 0.001 has digits "1" and k = −2,
  // giving "0.001".
  if (d.k <= 0) {
    s.append("0.");
    s.append(static_cast<size_t>(-d.k), '0');
    s.append(d.digits, static_cast<size_t>(d.n));
  } else if (d.k >= d.n) {
    s.append(d.digits, static_cast<size_t>(d.n));
    s.append(static_cast<size_t>(d.k - d.n), '0');
    s.append(".0");
  } else {
    // The point falls inside the digits. For example, 1.5 has n = 2 and k = 1, giving "1.5".
    s.append(d.digits, static_cast<size_t>(d.k));
    s.push_back('.');
    s.append(d.digits + d.k, static_cast<size_t>(d.n - d.k));
  }
  return s;
}

std::string describe_content(const Content& v) {
  switch (v.kind()) {
    case Content::Kind::Null: return "null";
    case Content::Kind::Bool: return describe_bool(*v.get<bool>());
    case Content::Kind::U64: return describe_uint(*v.get<std::uint64_t>());
    case Content::Kind::I64: return describe_int(*v.get<std::int64_t>());
    case Content::Kind::F64: return describe_float(*v.get<double>());
    case Content::Kind::String: return describe_str(*v.get<std::string>());
    case Content::Kind::Bytes: return "byte array";
    case Content::Kind::Seq: return "sequence";
    case Content::Kind::Map: return "map";
  }
  return "value";
}

}  // namespace corvane::records
