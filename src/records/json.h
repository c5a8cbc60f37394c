#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "records/codec.h"
#include "records/content.h"
#include "records/error.h"
#include "records/token.h"

namespace corvane::records {

enum class JsonStyle : uint8_t { Compact, Pretty };

// Appends JSON text to a caller's buffer: compact (no white space at all) or pretty (two
// spaces per level, "key": value, no trailing newline). NaN and infinities are written as null.
class JsonWriter {
 public:
  explicit JsonWriter(std::string& out, JsonStyle style = JsonStyle::Compact) : out_(out), style_(style) {}

  static constexpr bool human_readable() { return true; }

  void null() { value_prefix(); out_.append("null"); }
  void boolean(bool v) { value_prefix(); out_.append(v ? "true" : "false"); }
  void u64(uint64_t v);
  void i64(int64_t v);
  void f64(double v);
  void str(std::string_view s) { value_prefix(); append_string(s); }
  // A number given as its JSON text (integers wider than 64 bits); the caller vouches for the text.
  void raw_number(std::string_view digits) { value_prefix(); out_.append(digits); }
  // Bytes have no JSON form of their own: an array of their values.
  void bytes(std::string_view b);

  void begin_seq(size_t) { open('['); }
  void end_seq() { close(']'); }
  void begin_map(size_t) { open('{'); }
  void key(std::string_view k);
  void content_key(const Content& k);
  void end_map() { close('}'); }
  void begin_record(std::string_view, size_t) { open('{'); }
  void field(std::string_view name, size_t) { key(name); }
  void end_record() { close('}'); }

  // The string form: quotes, \" \\ \b \f \n \r \t, other controls as \u00xx, all else raw.
  void append_string(std::string_view s);

 private:
  void value_prefix();
  void open(char c);
  void close(char c);
  void newline_indent();

  std::string& out_;
  JsonStyle style_;
  bool after_key_ = false;
  std::vector<bool> first_;  // per open container: nothing written in it yet
};

// Appends the JSON float form of a finite double (0.1, 100.0, 1e16, 1e-6, -0.0).
void append_json_float(std::string& out, double v);

// The description of a value found, as JSON errors give it: null as "null", and a float in the
// float form the writer uses ("floating point `1e16`"), where other formats write it plainly.
std::string describe_json_token(const Token& t);

// Reads one JSON value from a whole text; positions are line and byte column, both from 1.
class JsonReader {
 public:
  explicit JsonReader(std::string_view text, ReadOptions options = {}) : text_(text), options_(options) {}

  Result<Token> next();
  Result<bool> seq_next(Token& seq);
  Result<bool> map_next(Token& map);
  Result<Token> next_key(Token& map);
  Status skip(Token& t);
  Status skip_value();
  Status end_record_seq(Token& seq, size_t n);
  // Only white space may follow the value.
  Status finish();

  Error error(Error e) { return std::move(e.at(position_of(pos_))); }
  // A container of the wrong kind is reported where it begins, before its bracket.
  Error invalid_type(const Token& t, std::string_view expected, Want) {
    Error e = Error::invalid_type(describe_json_token(t), expected);
    if (t.is_container()) return std::move(e.at(position_of(t.index)));
    return error(std::move(e));
  }
  Error utf8_error(const Token& t);
  size_t size_hint(const Token&, size_t) const { return 0; }
  const ReadOptions& options() const { return options_; }
  static constexpr bool human_readable() { return true; }

  // Position of the byte before index i (the last one consumed when i is the read offset).
  Position position_of(size_t i) const;

 private:
  Error fail_at(size_t consumed, ErrorKind kind, std::string_view msg) const;
  Error syntax_peek(std::string_view msg) const;  // at the next unread byte
  Result<bool> next_element(Token& container, char close, std::string_view eof_text, std::string_view expected_text);
  Result<std::string_view> parse_string();
  Status parse_number(Token& t);
  Status parse_ident(std::string_view rest);
  void skip_ws() {
    while (pos_ < text_.size()) {
      char c = text_[pos_];
      if (c != ' ' && c != '\n' && c != '\t' && c != '\r') break;
      ++pos_;
    }
  }

  Status colon();
  Status next_into(Token& t);

  std::string_view text_;
  size_t pos_ = 0;
  bool expect_colon_ = false;  // a key was read; its colon comes before the value
  int depth_ = 0;
  std::string scratch_;
  ReadOptions options_;
};

template <class T>
void append_json(std::string& out, const T& v, JsonStyle style = JsonStyle::Compact) {
  JsonWriter w(out, style);
  write_value(w, v);
}

template <class T>
std::string to_json(const T& v, JsonStyle style = JsonStyle::Compact) {
  std::string out;
  out.reserve(128);
  append_json(out, v, style);
  return out;
}

// Reads a whole text as one T; the error text carries " at line L column C".
template <class T>
Result<T> from_json(std::string_view text, ReadOptions options = {}) {
  JsonReader r(text, options);
  T out{};
  if (auto st = read_value(r, out); !st) return fail(std::move(st.error()));
  if (auto st = r.finish(); !st) return fail(std::move(st.error()));
  return out;
}

}  // namespace corvane::records
