/*
 * Writes and reads JSON text. `JsonWriter` appends to `out_` and keeps a stack `first_` with one
 * flag per open container. Each flag is true until the container gets its first element, and it
 * decides both the separators and how empty containers are closed. `after_key_` lets the value
 * after a key follow its colon directly. `JsonReader` is a pull tokenizer over `text_`, with
 * cursor `pos_` and nesting count `depth_`. Callers take tokens from `next`, step through
 * containers with `seq_next`/`map_next` and `next_key`, and skip subtrees with `skip`. A key
 * leaves `expect_colon_` set, so the following `next` consumes the colon first. Every error
 * carries a line and column computed by `position_of`.
 */
#include "records/json.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "records/float_text.h"

namespace corvane::records {

// ---- writer ---------------------------------------------------------------------------------

void JsonWriter::newline_indent() {
  out_.push_back('\n');
  // Indents two spaces per open container. `close` pops before calling this, so a closing bracket
  // lines up with its parent.
  out_.append(first_.size() * 2, ' ');
}

void JsonWriter::value_prefix() {
  // A value right after a key already has its colon, so it gets no comma or newline. At top level
  // the stack is empty and nothing is added.
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (first_.empty()) return;
  if (!first_.back()) out_.push_back(',');
  first_.back() = false;
  if (style_ == JsonStyle::Pretty) newline_indent();
}

void JsonWriter::open(char c) {
  // The opening bracket is itself an element of the enclosing container, so it gets that
  // container's comma and indent before the new flag is pushed.
  value_prefix();
  out_.push_back(c);
  first_.push_back(true);
}

void JsonWriter::close(char c) {
  // A container that is still marked first never got an element, so it closes as "[]" or "{}" on
  // the same line even in Pretty style. This requires a matching `open`.
  bool empty = first_.back();
  first_.pop_back();
  if (!empty && style_ == JsonStyle::Pretty) newline_indent();
  out_.push_back(c);
}

namespace {
// Characters written as escapes inside a string.
constexpr auto kNeedsEscape = [] {
  std::array<bool, 256> t{};
  // Only control bytes, the quote and the backslash need escapes. Bytes at 0x80 and above are
  // written as they are.
  for (int c = 0; c < 0x20; ++c) t[static_cast<size_t>(c)] = true;
  t['"'] = true;
  t['\\'] = true;
  return t;
}();
bool plain_text(std::string_view s) {
  for (unsigned char c : s)
    if (kNeedsEscape[c]) return false;
  return true;
}
}  // namespace

void JsonWriter::key(std::string_view k) {
  // Requires an open object on the stack. The key takes the place of an element in the comma
  // bookkeeping, and `after_key_` keeps its value from adding another separator.
  const bool comma = !first_.back();
  first_.back() = false;
  after_key_ = true;
  if (style_ == JsonStyle::Compact && plain_text(k)) {
    // One growth of the buffer for the whole `,"key":`.
    size_t at = out_.size();
    // Sizes the buffer for the quotes, the colon and an optional comma. For example, a second key
    // "id" adds 2 + 3 + 1 = 6 bytes.
    out_.resize(at + k.size() + 3 + (comma ? 1 : 0));
    char* p = out_.data() + at;
    if (comma) *p++ = ',';
    *p++ = '"';
    std::memcpy(p, k.data(), k.size());
    p += k.size();
    *p++ = '"';
    *p = ':';
    return;
  }
  if (comma) out_.push_back(',');
  // In Pretty style each key starts on its own indented line and is followed by ": ".
  if (style_ == JsonStyle::Pretty) newline_indent();
  append_string(k);
  out_.append(style_ == JsonStyle::Pretty ? ": " : ":");
}

void JsonWriter::content_key(const Content& k) {
  std::string text;
  switch (k.kind()) {
    case Content::Kind::String: return key(*k.get<std::string>());
    // Non-string keys are written as their text. For example, U64 7 becomes the key "7", and F64 1
    // becomes "1.0" through the same float layout as values.
    case Content::Kind::U64: text = std::to_string(*k.get<uint64_t>()); break;
    case Content::Kind::I64: text = std::to_string(*k.get<int64_t>()); break;
    case Content::Kind::Bool: text = *k.get<bool>() ? "true" : "false"; break;
    case Content::Kind::F64: append_json_float(text, *k.get<double>()); break;
    case Content::Kind::Null: text = "null"; break;
    default: text = ""; break;
  }
  key(text);
}

void JsonWriter::u64(uint64_t v) {
  value_prefix();
  char buf[24];
  // 24 bytes hold the 20 digits of the largest uint64 and the sign plus 19 digits of the smallest
  // int64.
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out_.append(buf, r.ptr);
}

void JsonWriter::i64(int64_t v) {
  value_prefix();
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out_.append(buf, r.ptr);
}

void JsonWriter::f64(double v) {
  value_prefix();
  // JSON has no NaN or infinity, so these values are written as null.
  if (!std::isfinite(v)) {
    out_.append("null");
    return;
  }
  append_json_float(out_, v);
}

std::string describe_json_token(const Token& t) {
  // Finite floats are described in JSON float layout, which can include an exponent: 1e20 is
  // described as "floating point `1e20`". Non-finite values go to `describe_token`, which uses the
  // plain text "NaN", "inf" or "-inf".
  if (t.kind == Tok::Float && std::isfinite(t.f)) {
    std::string out = "floating point `";
    append_json_float(out, t.f);
    out.push_back('`');
    return out;
  }
  return describe_token(t, "null");
}

void JsonWriter::bytes(std::string_view b) {
  begin_seq(b.size());
  // Bytes become a sequence of numbers from 0 to 255, one `u64` element per byte.
  for (unsigned char c : b) u64(c);
  end_seq();
}

void JsonWriter::append_string(std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  if (plain_text(s)) {
    size_t at = out_.size();
    // A string with nothing to escape costs one resize and one copy.
    out_.resize(at + s.size() + 2);
    char* p = out_.data() + at;
    *p++ = '"';
    std::memcpy(p, s.data(), s.size());
    p[s.size()] = '"';
    return;
  }
  out_.push_back('"');
  size_t start = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    // `start` marks the first byte not yet copied. Unescaped runs are copied in bulk just before
    // each escape.
    out_.append(s.data() + start, i - start);
    start = i + 1;
    switch (c) {
      case '"': out_.append("\\\""); break;
      case '\\': out_.append("\\\\"); break;
      case '\b': out_.append("\\b"); break;
      case '\f': out_.append("\\f"); break;
      case '\n': out_.append("\\n"); break;
      case '\r': out_.append("\\r"); break;
      case '\t': out_.append("\\t"); break;
      default: {
        char esc[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
        out_.append(esc, 6);
      }
    }
  }
  out_.append(s.data() + start, s.size() - start);
  out_.push_back('"');
}

void append_json_float(std::string& out, double v) {
  // Expects a finite value. The layout is chosen from n digits and decimal exponent k, where the
  // value is 0.d1…dn × 10^k.
  ShortestDigits d = shortest_digits(v);
  char buf[64];
  char* p = buf;
  if (d.negative) *p++ = '-';
  const int n = d.n, k = d.k;
  // A whole number with at most 16 integer digits is written in full with ".0". For example, 100
  // with n = 1 and k = 3 gives "100.0", and -0.0 gives "-0.0".
  if (k >= n && k <= 16) {
    std::memcpy(p, d.digits, static_cast<size_t>(n));
    p += n;
    for (int i = n; i < k; ++i) *p++ = '0';
    *p++ = '.';
    *p++ = '0';
  } else if (k > 0 && k < n && k <= 16) {
    std::memcpy(p, d.digits, static_cast<size_t>(k));
    p += k;
    *p++ = '.';
    std::memcpy(p, d.digits + k, static_cast<size_t>(n - k));
    p += n - k;
  } else if (k > -5 && k <= 0) {
    *p++ = '0';
    *p++ = '.';
    for (int i = 0; i < -k; ++i) *p++ = '0';
    std::memcpy(p, d.digits, static_cast<size_t>(n));
    p += n;
  } else {
    *p++ = d.digits[0];
    if (n > 1) {
      *p++ = '.';
      std::memcpy(p, d.digits + 1, static_cast<size_t>(n - 1));
      p += n - 1;
    }
    *p++ = 'e';
    // Anything else uses one leading digit and the exponent k − 1. For example, 1.5e-7 with digits
    // "15" and k = −6 gives "1.5e-7", and 1e20 gives "1e20".
    p = std::to_chars(p, buf + sizeof buf, k - 1).ptr;
  }
  out.append(buf, p);
}

// ---- reader ---------------------------------------------------------------------------------

namespace {

constexpr int kMaxDepth = 128;  // the 128th nested container fails

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void append_utf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xc0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xe0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3f)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
  } else {
    // Code points at or above 0x10000 come only from combined surrogate pairs, so they are at most
    // U+10FFFF.
    out.push_back(static_cast<char>(0xf0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3f)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3f)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
  }
}

}  // namespace

Position JsonReader::position_of(size_t i) const {
  if (i > text_.size()) i = text_.size();
  Position p{1, 0};
  size_t line_start = 0;
  for (size_t k = 0; k < i; ++k) {
    if (text_[k] == '\n') {
      ++p.line;
      line_start = k + 1;
    }
  }
  p.column = static_cast<uint32_t>(i - line_start);
  return p;
}

Error JsonReader::fail_at(size_t consumed, ErrorKind kind, std::string_view msg) const {
  Error e(kind, std::string(msg));
  // `consumed` is the number of bytes read when the fault was found. The position therefore points
  // just past the offending byte.
  e.at(position_of(consumed));
  return e;
}

Error JsonReader::syntax_peek(std::string_view msg) const {
  // Reports the byte at `pos_` as if it had been read, without moving `pos_`. For example, in "[1
  // 2]" the unexpected '2' at index 3 is reported at column 4.
  return fail_at(std::min(pos_ + 1, text_.size()), ErrorKind::Syntax, msg);
}

Error JsonReader::utf8_error(const Token& t) {
  // The message ends with the reason from `utf8_check` for the token's text.
  return error(Error(ErrorKind::InvalidUtf8, "string found to be invalid utf8: " + utf8_check(t.s).value_or("")));
}

Status JsonReader::parse_ident(std::string_view rest) {
  // The caller has already consumed the first letter. A mismatch is reported just past the wrong
  // byte, and running out of text is reported as EOF.
  for (char c : rest) {
    if (pos_ >= text_.size()) return fail(fail_at(text_.size(), ErrorKind::Eof, "EOF while parsing a value"));
    if (text_[pos_++] != c) return fail(fail_at(pos_, ErrorKind::Syntax, "expected ident"));
  }
  return {};
}

Result<std::string_view> JsonReader::parse_string() {
  // pos_ is just after the opening quote.
  size_t start = pos_;
  const size_t n = text_.size();
  // `high` records whether any byte at 0x80 or above was seen, so UTF-8 validation runs only on
  // non-ASCII strings.
  bool high = false;
  while (pos_ < n) {
    auto c = static_cast<unsigned char>(text_[pos_]);
    if (c == '"') {
      // With no escapes the result is a view into the input text and nothing is copied.
      std::string_view s = text_.substr(start, pos_ - start);
      ++pos_;
      // Bad UTF-8 in the raw input is reported as a syntax error just past the closing quote.
      if (high && utf8_check(s)) return fail(fail_at(pos_, ErrorKind::Syntax, "invalid unicode code point"));
      return s;
    }
    if (c == '\\') break;
    if (c < 0x20) {
      ++pos_;
      return fail(fail_at(pos_, ErrorKind::Syntax, "control character (\\u0000-\\u001F) found while parsing a string"));
    }
    high |= c >= 0x80;
    ++pos_;
  }
  // The scan stopped either at the end of input or on a backslash. `pos_` stays on the backslash,
  // and the slow path reads it first.
  if (pos_ >= n) return fail(fail_at(n, ErrorKind::Eof, "EOF while parsing a string"));
  // Slow path with escapes: unescape into the scratch buffer.
  scratch_.assign(text_.data() + start, pos_ - start);
  auto read_hex4 = [&](uint32_t& v) -> Status {
    // Reads exactly four hex digits of either case. For example, "00e9" gives 0xe9, which is
    // appended as two UTF-8 bytes.
    v = 0;
    for (int k = 0; k < 4; ++k) {
      if (pos_ >= n) return fail(fail_at(n, ErrorKind::Eof, "EOF while parsing a string"));
      int h = hex_value(text_[pos_++]);
      if (h < 0) return fail(fail_at(pos_, ErrorKind::Syntax, "unexpected end of hex escape"));
      v = (v << 4) | static_cast<uint32_t>(h);
    }
    return {};
  };
  while (pos_ < n) {
    auto c = static_cast<unsigned char>(text_[pos_++]);
    if (c == '"') {
      if (high && utf8_check(scratch_)) return fail(fail_at(pos_, ErrorKind::Syntax, "invalid unicode code point"));
      return std::string_view(scratch_);
    }
    if (c < 0x20)
      return fail(fail_at(pos_, ErrorKind::Syntax, "control character (\\u0000-\\u001F) found while parsing a string"));
    if (c != '\\') {
      high |= c >= 0x80;
      scratch_.push_back(static_cast<char>(c));
      continue;
    }
    // A backslash as the last byte leaves the loop and ends in the EOF error below.
    if (pos_ >= n) break;
    char e = text_[pos_++];
    switch (e) {
      case '"': scratch_.push_back('"'); break;
      case '\\': scratch_.push_back('\\'); break;
      case '/': scratch_.push_back('/'); break;
      case 'b': scratch_.push_back('\b'); break;
      case 'f': scratch_.push_back('\f'); break;
      case 'n': scratch_.push_back('\n'); break;
      case 'r': scratch_.push_back('\r'); break;
      case 't': scratch_.push_back('\t'); break;
      case 'u': {
        uint32_t cp;
        if (auto st = read_hex4(cp); !st) return fail(std::move(st.error()));
        // A trailing surrogate without a leading one is refused.
        if (cp >= 0xdc00 && cp <= 0xdfff)
          return fail(fail_at(pos_, ErrorKind::Syntax, "invalid unicode code point"));
        if (cp >= 0xd800 && cp <= 0xdbff) {
          // The characters are consumed up to the one that breaks the pair.
          if (pos_ >= n) return fail(fail_at(n, ErrorKind::Eof, "EOF while parsing a string"));
          if (text_[pos_++] != '\\') return fail(fail_at(pos_, ErrorKind::Syntax, "lone leading surrogate in hex escape"));
          if (pos_ >= n) return fail(fail_at(n, ErrorKind::Eof, "EOF while parsing a string"));
          if (text_[pos_++] != 'u') return fail(fail_at(pos_, ErrorKind::Syntax, "lone leading surrogate in hex escape"));
          uint32_t lo;
          if (auto st = read_hex4(lo); !st) return fail(std::move(st.error()));
          if (lo < 0xdc00 || lo > 0xdfff) return fail(fail_at(pos_, ErrorKind::Syntax, "invalid unicode code point"));
          cp = 0x10000 + ((cp - 0xd800) << 10) + (lo - 0xdc00);
        }
        append_utf8(scratch_, cp);
        break;
      }
      default: return fail(fail_at(pos_, ErrorKind::Syntax, "invalid escape"));
    }
  }
  return fail(fail_at(n, ErrorKind::Eof, "EOF while parsing a string"));
}

Status JsonReader::parse_number(Token& t) {
  const size_t n = text_.size();
  const size_t start = pos_;
  struct SetRaw {
    // The destructor stores the text consumed so far in `t.s` on every return path, failures
    // included.
    Token& t;
    std::string_view text;
    const size_t& pos;
    size_t start;
    ~SetRaw() { t.s = text.substr(start, pos - start); }
  } set_raw{t, text_, pos_, start};
  bool negative = false;
  if (text_[pos_] == '-') {
    negative = true;
    ++pos_;
  }
  auto is_digit = [&](size_t i) { return i < n && text_[i] >= '0' && text_[i] <= '9'; };
  if (pos_ >= n) return fail(fail_at(n, ErrorKind::Eof, "EOF while parsing a value"));
  if (!is_digit(pos_)) return fail(syntax_peek("invalid number"));
  uint64_t sig = 0;
  int64_t exp10 = 0;
  bool overflow = false;
  bool is_float = false;
  // A leading zero cannot be followed by more digits, so "01" is an invalid number.
  if (text_[pos_] == '0') {
    ++pos_;
    if (is_digit(pos_)) return fail(syntax_peek("invalid number"));
  } else {
    while (is_digit(pos_)) {
      auto d = static_cast<uint64_t>(text_[pos_] - '0');
      if (!overflow) {
        // The test means sig × 10 + d would pass UINT64_MAX. For example, 18446744073709551615
        // still fits and …616 does not. After overflow, each further integer digit only raises
        // `exp10`.
        if (sig > (UINT64_MAX - d) / 10) {
          overflow = true;
          ++exp10;
        } else {
          sig = sig * 10 + d;
        }
      } else {
        ++exp10;
      }
      ++pos_;
    }
  }
  if (pos_ < n && text_[pos_] == '.') {
    is_float = true;
    ++pos_;
    if (pos_ >= n) return fail(fail_at(n, ErrorKind::Eof, "EOF while parsing a value"));
    if (!is_digit(pos_)) return fail(syntax_peek("invalid number"));
    while (is_digit(pos_)) {
      auto d = static_cast<uint64_t>(text_[pos_] - '0');
      if (!overflow) {
        // Fraction digits lower `exp10` only while they fit in `sig`. Digits past overflow are
        // dropped, since they do not move the leading digit.
        if (sig > (UINT64_MAX - d) / 10) overflow = true;
        else {
          sig = sig * 10 + d;
          --exp10;
        }
      }
      ++pos_;
    }
  }
  if (pos_ < n && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
    is_float = true;
    ++pos_;
    bool eneg = false;
    if (pos_ < n && (text_[pos_] == '+' || text_[pos_] == '-')) {
      eneg = text_[pos_] == '-';
      ++pos_;
    }
    if (pos_ >= n) return fail(fail_at(n, ErrorKind::Eof, "EOF while parsing a value"));
    if (!is_digit(pos_)) return fail(syntax_peek("invalid number"));
    int64_t e = 0;
    while (is_digit(pos_)) {
      // The exponent stops growing at about 1e8 so that `e` cannot overflow. That is far beyond
      // the double range.
      if (e < 100000000) e = e * 10 + (text_[pos_] - '0');
      ++pos_;
    }
    exp10 += eneg ? -e : e;
  }
  if (!is_float && !overflow) {
    if (!negative) {
      t.kind = Tok::UInt;
      t.u = sig;
      return {};
    }
    // Negative integers reach down to −2^63, which is set directly because negating 2^63 as int64
    // would overflow. "-0" has sig 0, so it goes on to the float path and becomes -0.0.
    if (sig != 0 && sig <= uint64_t{1} << 63) {
      t.kind = Tok::NegInt;
      t.i = sig == uint64_t{1} << 63 ? INT64_MIN : -static_cast<int64_t>(sig);
      return {};
    }
  }
  // Correctly rounded from the whole number text, so that every double we write in its shortest
  // form reads back bit for bit (a two-step conversion loses the last bit of some 17-digit texts).
  const char* first = text_.data() + start + (negative ? 1 : 0);
  const char* last = text_.data() + pos_;
  double f = 0.0;
  const auto converted = std::from_chars(first, last, f, std::chars_format::general);
  if (converted.ec == std::errc::result_out_of_range) {
    // Too small underflows to zero; too large is refused. The magnitude is the position of the
    // first significant digit, which the significand and exponent gathered above still tell.
    const auto digits = static_cast<int64_t>(sig == 0 ? 0 : std::to_string(sig).size());
    if (sig != 0 && digits + exp10 > 0) return fail(fail_at(pos_, ErrorKind::Syntax, "number out of range"));
    f = 0.0;
  } else if (converted.ec != std::errc() || converted.ptr != last) {
    return fail(fail_at(pos_, ErrorKind::Syntax, "invalid number"));
  } else if (std::isinf(f)) {
    return fail(fail_at(pos_, ErrorKind::Syntax, "number out of range"));
  }
  t.kind = Tok::Float;
  t.f = negative ? -f : f;
  return {};
}

Status JsonReader::colon() {
  // The colon after a key is consumed here, before the value that follows it is read.
  expect_colon_ = false;
  skip_ws();
  if (pos_ >= text_.size()) return fail(fail_at(text_.size(), ErrorKind::Eof, "EOF while parsing an object"));
  if (text_[pos_] != ':') return fail(syntax_peek("expected `:`"));
  ++pos_;
  return {};
}

Status JsonReader::next_into(Token& t) {
  if (expect_colon_) {
    if (auto st = colon(); !st) return st;
  }
  skip_ws();
  if (pos_ >= text_.size()) return fail(fail_at(text_.size(), ErrorKind::Eof, "EOF while parsing a value"));
  char c = text_[pos_];
  switch (c) {
    case 'n':
      ++pos_;
      if (auto st = parse_ident("ull"); !st) return st;
      t.kind = Tok::Null;
      return {};
    case 't':
      ++pos_;
      if (auto st = parse_ident("rue"); !st) return st;
      t.kind = Tok::Bool;
      t.boolean = true;
      return {};
    case 'f':
      ++pos_;
      if (auto st = parse_ident("alse"); !st) return st;
      t.kind = Tok::Bool;
      t.boolean = false;
      return {};
    case '"': {
      ++pos_;
      auto s = parse_string();
      if (!s) return fail(std::move(s.error()));
      t.kind = Tok::Str;
      t.s = *s;
      return {};
    }
    case '[':
    case '{':
      // The opening index is recorded in `t.index`. `depth_` counts open containers and goes down
      // in `next_element` and `end_record_seq` at the closing bracket.
      t.index = pos_;
      ++pos_;
      if (++depth_ >= kMaxDepth) return fail(fail_at(pos_, ErrorKind::Syntax, "recursion limit exceeded"));
      t.kind = c == '[' ? Tok::Seq : Tok::Map;
      return {};
    default:
      if (c == '-' || (c >= '0' && c <= '9')) {
        return parse_number(t);
      }
      return fail(syntax_peek("expected value"));
  }
}

// The token is built in place in the result (one return path): copying it out of a local
// costs more than reading a small value.
Result<Token> JsonReader::next() {
  Result<Token> out{tl::in_place};
  Status st = next_into(*out);
  if (!st) out = fail(std::move(st.error()));
  return out;
}

// One step through a list or an object: false at its closing character, true before the next
// element; a separating comma must be followed by an element.
Result<bool> JsonReader::next_element(Token& container, char close, std::string_view eof_text,
                                      std::string_view expected_text) {
  skip_ws();
  // Reaching the end before the closing character is an EOF error with the container-specific
  // text.
  if (pos_ >= text_.size()) return fail(fail_at(text_.size(), ErrorKind::Eof, eof_text));
  const char c = text_[pos_];
  if (c == close) {
    ++pos_;
    --depth_;
    return false;
  }
  // `len` counts the elements seen so far. The first element needs no comma, so "[,1]" passes here
  // and then fails in `next` with "expected value".
  if (container.len == 0) {
    ++container.len;
    return true;
  }
  if (c != ',') return fail(syntax_peek(expected_text));
  ++pos_;
  skip_ws();
  // A comma directly before the closing character, as in "[1,]", is a trailing-comma error.
  if (pos_ < text_.size() && text_[pos_] == close) return fail(syntax_peek("trailing comma"));
  ++container.len;
  return true;
}

Result<bool> JsonReader::seq_next(Token& seq) {
  return next_element(seq, ']', "EOF while parsing a list", "expected `,` or `]`");
}

Result<bool> JsonReader::map_next(Token& map) {
  return next_element(map, '}', "EOF while parsing an object", "expected `,` or `}`");
}

// The container argument is unused. Setting `expect_colon_` makes the next `next` consume the ':'
// before the value.
Result<Token> JsonReader::next_key(Token&) {
  skip_ws();
  if (pos_ >= text_.size()) return fail(fail_at(text_.size(), ErrorKind::Eof, "EOF while parsing a value"));
  if (text_[pos_] != '"') return fail(syntax_peek("key must be a string"));
  ++pos_;
  auto s = parse_string();
  if (!s) return fail(std::move(s.error()));
  Token t;
  t.kind = Tok::Str;
  t.s = *s;
  expect_colon_ = true;
  return t;
}

Status JsonReader::skip(Token& t) {
  // Walks the rest of an already opened container, recursing through nested values. `kMaxDepth`
  // bounds how deep this can go. Scalar tokens need no further reading.
  if (t.kind == Tok::Seq) {
    for (;;) {
      auto more = seq_next(t);
      if (!more) return fail(std::move(more.error()));
      if (!*more) return {};
      if (auto st = skip_value(); !st) return st;
    }
  }
  if (t.kind == Tok::Map) {
    for (;;) {
      auto more = map_next(t);
      if (!more) return fail(std::move(more.error()));
      if (!*more) return {};
      if (auto k = next_key(t); !k) return fail(std::move(k.error()));
      if (auto st = skip_value(); !st) return st;
    }
  }
  return {};
}

Status JsonReader::skip_value() {
  auto t = next();
  if (!t) return fail(std::move(t.error()));
  return skip(*t);
}

Status JsonReader::end_record_seq(Token&, size_t) {
  skip_ws();
  // The list must close right here. More elements, whether or not a comma comes first, are
  // "trailing characters", and a comma directly before ']' is a "trailing comma".
  if (pos_ >= text_.size()) return fail(fail_at(text_.size(), ErrorKind::Eof, "EOF while parsing a list"));
  char c = text_[pos_];
  if (c == ']') {
    ++pos_;
    --depth_;
    return {};
  }
  if (c == ',') {
    ++pos_;
    skip_ws();
    if (pos_ < text_.size() && text_[pos_] == ']') return fail(syntax_peek("trailing comma"));
  }
  return fail(syntax_peek("trailing characters"));
}

Status JsonReader::finish() {
  skip_ws();
  // Only whitespace may follow the top-level value.
  if (pos_ < text_.size()) return fail(syntax_peek("trailing characters"));
  return {};
}

}  // namespace corvane::records
